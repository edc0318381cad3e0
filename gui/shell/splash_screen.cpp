/*
 * Shows the program's picture in a frameless, translucent window that stays on top, and fades it
 * out. The first timer tick comes after 250 ms and only records that it ran. Once RequestFade has
 * also been called, each 5 ms tick lowers alpha and the window opacity by 3. When alpha is used
 * up, one last tick stops the timer and emits fadeFinished. closeEvent refuses to close until the
 * timer has stopped.
 */
#include "gui/shell/splash_screen.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/shell/program_info.h"

namespace velsetup {

namespace {

constexpr int kPictureSize = 256;

}  // namespace

TSplashScreen::TSplashScreen(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("SplashScreen"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Image1_ = new QLabel(this);
    Image1_->setObjectName(QStringLiteral("Image1"));
    Image1_->setPixmap(ProgramIcon().pixmap(kPictureSize, kPictureSize));
    layout->addWidget(Image1_);
    setWindowOpacity(1.0);

    Timer1_ = new QTimer(this);
    Timer1_->setObjectName(QStringLiteral("Timer1"));
    Timer1_->setInterval(kFirstIntervalMs);
    connect(Timer1_, &QTimer::timeout, this, &TSplashScreen::Timer1Timer);
    Timer1_->start();
}

void TSplashScreen::RequestFade() {
    if (ticked_) {
        Timer1_->start(kFadeIntervalMs);
    }
    fadeRequested_ = true;
}

bool TSplashScreen::FadeFinished() const {
    return !Timer1_->isActive();
}

void TSplashScreen::Timer1Timer() {
    ticked_ = true;
    if (!fadeRequested_) {
        return;
    }
    Timer1_->setInterval(kFadeIntervalMs);
    // Alpha ends the fade before countdown_ does: after 84 steps alpha is 255 − 84·3 = 3, so
    // countdown_ (still 16) is set to 0.
    if (countdown_ > 0) {
        --countdown_;
        alpha_ -= kOpacityStep;
        ++steps_;
        setWindowOpacity(alpha_ / 255.0);
        // The window never becomes fully transparent: the fade ends at 3 of 255.
        if (alpha_ <= kOpacityStep) {
            countdown_ = 0;
        }
        return;
    }
    Timer1_->stop();
    emit fadeFinished();
}

void TSplashScreen::closeEvent(QCloseEvent* event) {
    if (!FadeFinished()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace velsetup
