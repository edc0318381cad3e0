// The event pump over QCoreApplication's event loop.
#include "platform/qt_event_pump.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace velsetup {

QtEventPump::QtEventPump(int maxWaitMs) {
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    wake_.setInterval(maxWaitMs);
}

void QtEventPump::pumpOnce() {
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    // The timer bounds the wait: processEvents returns after the first batch of events, which is
    // at the latest the timer's own.
    wake_.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    wake_.stop();
}

}  // namespace velsetup
