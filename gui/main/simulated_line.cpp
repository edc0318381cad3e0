// The driver that runs the built-in simulated unit in real time.
#include "gui/main/simulated_line.h"

namespace velsetup {

RealTimeDriver::RealTimeDriver(sim::VirtualTime& time, QObject* parent)
    : QObject(parent), time_(time), startUs_(time.nowUs()) {
    wall_.start();
    scheduleNext();
}

void RealTimeDriver::scheduleNext() {
    // A fresh single-shot timer each time, armed before the work: the line's data handlers may
    // run the event loop themselves (a production window opened meanwhile waits inside one for
    // the bench meter), and Qt never fires a timer again while its own slot is still running,
    // which would stop the simulated unit's and meter's time for as long as that lasts.
    QTimer::singleShot(kIntervalMs, Qt::PreciseTimer, this, &RealTimeDriver::catchUp);
}

void RealTimeDriver::catchUp() {
    scheduleNext();
    const std::int64_t targetUs = startUs_ + wall_.nsecsElapsed() / 1000;
    const std::int64_t behindUs = targetUs - time_.nowUs();
    if (behindUs < 1000) {
        return;
    }
    // The last millisecond goes through pumpOnce, which also delivers the line's data events.
    time_.advanceUs(behindUs - 1000);
    time_.pumpOnce();
}

}  // namespace velsetup
