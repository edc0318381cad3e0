// The built-in simulated unit and the driver that runs it in real time.
#include "gui/simulated_line.h"

namespace velsetup {

SimulatedUnitLine::SimulatedUnitLine(sim::VirtualTime& time, sim::UnitConfig config)
    : time_(time), line_(time), unit_(line_.unit(), time, std::move(config)) {
    line_.pc().setDeviceName("Simulated unit");
    device_ = time_.addDevice([this](std::int64_t) { unit_.poll(); });
}

SimulatedUnitLine::~SimulatedUnitLine() {
    time_.removeDevice(device_);
}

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
