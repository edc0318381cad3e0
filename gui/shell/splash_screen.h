// TSplashScreen: the borderless window with the program's picture that shows at start and fades
// out once the main window exists. The fade waits 250 ms for the first tick, then lowers the
// opacity by 3 of 255 every 5 ms; the window agrees to close only when the fade is over.
#pragma once

#include <QWidget>

class QLabel;
class QTimer;

namespace velsetup {

class TSplashScreen : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kFirstIntervalMs = 250;
    static constexpr int kFadeIntervalMs = 5;
    static constexpr int kOpacityStep = 3;

    explicit TSplashScreen(QWidget* parent = nullptr);

    // The program start, once its windows exist: start the fade (at once when the timer has
    // already ticked, else at its first tick).
    void RequestFade();
    // The fade is over and the window may close.
    bool FadeFinished() const;
    // Opacity out of 255, and how many fade steps lowered it.
    int Alpha() const { return alpha_; }
    int FadeSteps() const { return steps_; }

  public slots:
    void Timer1Timer();

  signals:
    // The fade is over: the window may close now.
    void fadeFinished();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QLabel* Image1_ = nullptr;
    QTimer* Timer1_ = nullptr;
    unsigned char countdown_ = 100;
    bool ticked_ = false;
    bool fadeRequested_ = false;
    int alpha_ = 255;
    int steps_ = 0;
};

}  // namespace velsetup
