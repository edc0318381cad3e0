// TAboutForm: the About window. A borderless window on top of the others with the program's
// version, the running system, the processor speed, the physical memory, the maker's logo and
// contact lines; a click anywhere closes it, Shift + right click on a logo runs the credits.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace velsetup {

// The main window caption of the standard edition, and of the two other editions whose logos the
// window carries.
inline constexpr const char* kFleetEditionCaption = "Corvane - ZEMOSpeedSensor Fleet";
inline constexpr const char* kTrackEditionCaption = "Corvane - ZEMOSpeedSensor Track";
inline constexpr int kAboutWidth = 416;
inline constexpr int kAboutHeight = 402;

class TAboutForm : public QWidget {
    Q_OBJECT

  public:
    // mainCaption is the main window's caption, which decides the branding.
    TAboutForm(const QString& mainCaption, QWidget* owner);
    ~TAboutForm() override;

    // The window while one exists (one at a time).
    static TAboutForm* Current();
    // The credits are running.
    bool CreditsRunning() const;
    // The scroll step of the credits, in pixels so far.
    int CreditsOffset() const { return creditsOffset_; }
    // The time between two scroll steps of the credits (5 ms; tests make it shorter).
    void setCreditsStepMs(int milliseconds);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormCreate(const QString& mainCaption);
    void showProcessorSpeed();
    void Image1MouseDown();
    void creditsStep();
    QLabel* addLabel(QVBoxLayout* layout, const char* name, const QString& text);

    class CreditsBox;
    QWidget* Panel1_ = nullptr;
    QWidget* Panel2_ = nullptr;
    CreditsBox* PaintBox1_ = nullptr;
    QLabel* Image_[3] = {};
    QLabel* Label5_ = nullptr;
    QLabel* CPUSpeed_Label_ = nullptr;
    QTimer* creditsTimer_ = nullptr;
    int creditsOffset_ = 0;
    int creditsEnd_ = 0;
};

// ShowAbout: creates the window when there is none, centres it on the owner's screen and shows
// it without making it modal.
TAboutForm* ShowAbout(QWidget* owner, const QString& mainCaption);

}  // namespace velsetup
