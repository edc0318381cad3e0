// Presence messages of the maker's programs on the session D-Bus: object /com/corvane/Product,
// interface com.corvane.Product. Another program asks IsAnyoneThere(); every running program
// answers YesIAm(title); a program that ends says Closing(title) once. Without a session bus the
// object does nothing and says nothing.
#pragma once

#include <QObject>
#include <QString>

namespace velsetup {

inline constexpr const char* kPresencePath = "/com/corvane/Product";
inline constexpr const char* kPresenceInterface = "com.corvane.Product";
// The program's task-bar title, which the presence messages carry.
inline constexpr const char* kTaskBarTitle = "Velsetup";

class ProductPresence : public QObject {
    Q_OBJECT

  public:
    explicit ProductPresence(const QString& title, QObject* parent = nullptr);
    // Says Closing when it has not been said yet.
    ~ProductPresence() override;

    bool onBus() const { return onBus_; }
    // Says Closing(title) on the bus; only the first call sends it.
    void announceClosing();

  private slots:
    void IsAnyoneThere();

  private:
    QString title_;
    bool onBus_ = false;
    bool closingSent_ = false;
};

// True when a session bus can be reached without starting one.
bool SessionBusAvailable();

}  // namespace velsetup
