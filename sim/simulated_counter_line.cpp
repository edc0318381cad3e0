/*
 * Wires a simulated counter to the unit end of an in-memory line and registers it with the virtual
 * time as a device. The device polls the counter and reports the counter's next event, and the
 * destructor unregisters it.
 */
#include "sim/simulated_counter_line.h"

namespace velsetup::sim {

SimulatedCounterLine::SimulatedCounterLine(VirtualTime& time,
                                           SimulatedCounter::FrequencySource source)
    : time_(time), line_(time), counter_(line_.unit(), time, std::move(source)) {
    line_.pc().setDeviceName(kSimulatedCounterName);
    line_.pc().setBaudRate(SimulatedCounter::kBaudRate);
    device_ = time_.addDevice([this](std::int64_t) { counter_.poll(); },
                              [this] { return counter_.nextEventUs(); });
}

SimulatedCounterLine::~SimulatedCounterLine() {
    time_.removeDevice(device_);
}

}  // namespace velsetup::sim
