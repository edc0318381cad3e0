/*
 * Runs a simulated meter on the meter end of an in-memory serial line, registered as a
 * virtual-time device that lives exactly as long as this object.
 */
#include "sim/simulated_meter_line.h"

namespace velsetup::sim {

SimulatedMeterLine::SimulatedMeterLine(VirtualTime& time, SimulatedMeter::VoltageSource source)
    : time_(time), line_(time), meter_(line_.unit(), time, std::move(source)) {
    line_.pc().setDeviceName(kSimulatedMeterName);
    line_.pc().setBaudRate(SimulatedMeter::kBaudRate);
    // Each virtual-time step polls the meter, and the meter's own next event tells the clock when
    // it must next be stepped.
    device_ = time_.addDevice([this](std::int64_t) { meter_.poll(); },
                              [this] { return meter_.nextEventUs(); });
}

SimulatedMeterLine::~SimulatedMeterLine() {
    time_.removeDevice(device_);
}

}  // namespace velsetup::sim
