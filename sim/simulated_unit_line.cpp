/*
 * Registers a simulated unit, wired to one end of an in-memory line, as a device the virtual time
 * polls; the destructor unregisters it.
 */
#include "sim/simulated_unit_line.h"

namespace velsetup::sim {

SimulatedUnitLine::SimulatedUnitLine(VirtualTime& time, UnitConfig config)
    : time_(time), line_(time), unit_(line_.unit(), time, std::move(config)) {
    line_.pc().setDeviceName("Simulated unit");
    device_ = time_.addDevice([this](std::int64_t) { unit_.poll(); },
                              [this] { return unit_.nextEventUs(); });
}

SimulatedUnitLine::~SimulatedUnitLine() {
    time_.removeDevice(device_);
}

}  // namespace velsetup::sim
