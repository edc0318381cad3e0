// The driver that runs the built-in simulated unit in real time.
#include "gui/main/simulated_line.h"

namespace velsetup {

RealTimeDriver::RealTimeDriver(sim::VirtualTime& time, QObject* parent)
    : QObject(parent), time_(time), startUs_(time.nowUs()) {
    wall_.start();
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &RealTimeDriver::catchUp);
    timer_.start();
}

void RealTimeDriver::catchUp() {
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
