// The built-in simulated bench meter: a simulated meter on an in-memory serial line at 9600
// baud on a virtual time (the simulated unit's, so it can measure that unit's analogue output).
// The program offers its computer end as "Simulated meter" in the meter's port menu.
#pragma once

#include "core/link/serial_port.h"
#include "sim/memory_port.h"
#include "sim/simulated_meter.h"
#include "sim/virtual_time.h"

namespace velsetup::sim {

inline constexpr const char* kSimulatedMeterName = "Simulated meter";

class SimulatedMeterLine {
  public:
    SimulatedMeterLine(VirtualTime& time, SimulatedMeter::VoltageSource source);
    ~SimulatedMeterLine();
    SimulatedMeterLine(const SimulatedMeterLine&) = delete;
    SimulatedMeterLine& operator=(const SimulatedMeterLine&) = delete;

    // The computer's end of the line, named "Simulated meter".
    SerialPort& port() { return line_.pc(); }
    MemoryPortEnd& pcEnd() { return line_.pc(); }
    SimulatedMeter& meter() { return meter_; }

  private:
    VirtualTime& time_;
    MemoryLine line_;
    SimulatedMeter meter_;
    int device_ = 0;
};

}  // namespace velsetup::sim
