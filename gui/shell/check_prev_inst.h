// TCheckPrevInst: the single-instance guard. The first copy of the program for a user holds a
// lock file and listens on a local socket named after the title and the user; a second copy finds
// the lock taken, hands its command-line arguments to the first over the socket and ends. A lock
// or socket left behind by a copy that crashed does not stop the next start.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;

namespace velsetup {

class TCheckPrevInst : public QObject {
    Q_OBJECT

  public:
    // title names the program ("Corvane - ZEMOSpeedSensor"); folder holds the lock file and the
    // socket (empty: the system's temporary folder).
    explicit TCheckPrevInst(const QString& title, const QString& folder = QString(),
                            QObject* parent = nullptr);
    ~TCheckPrevInst() override;

    enum class Outcome {
        FirstCopy,     // this copy runs; later copies' arguments arrive as argumentsReceived
        HandedOver,    // another copy runs and has this copy's arguments: end with exit code 0
        NotReachable,  // another copy holds the lock but did not answer: end with exit code 0
    };
    // CheckPreviousInstance: decides whether this copy runs.
    Outcome CheckPreviousInstance(const QStringList& arguments);

    // The name of the local socket: the title and the user, in characters every system accepts.
    static QString ServerName(const QString& title);
    QString serverPath() const;

  signals:
    // A later copy started with these arguments (possibly none): come to the front, take them.
    void argumentsReceived(const QStringList& arguments);

  private:
    void acceptConnection();

    QString name_;
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace velsetup
