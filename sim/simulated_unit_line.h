// The built-in simulated unit: a simulated Varnok-7 on an in-memory serial line running on a
// virtual time, so the program can be tried and tested without hardware. Tests advance the time
// themselves; the programs keep it level with the wall clock or run it as fast as they can.
#pragma once

#include "core/link/serial_port.h"
#include "sim/memory_port.h"
#include "sim/simulated_unit.h"
#include "sim/unit_config.h"
#include "sim/virtual_time.h"

namespace velsetup::sim {

class SimulatedUnitLine {
  public:
    explicit SimulatedUnitLine(VirtualTime& time, UnitConfig config = {});
    ~SimulatedUnitLine();
    SimulatedUnitLine(const SimulatedUnitLine&) = delete;
    SimulatedUnitLine& operator=(const SimulatedUnitLine&) = delete;

    // The computer's end of the line: what the program opens in place of a serial port.
    SerialPort& port() { return line_.pc(); }
    MemoryPortEnd& pcEnd() { return line_.pc(); }
    SimulatedUnit& unit() { return unit_; }
    VirtualTime& time() { return time_; }

  private:
    VirtualTime& time_;
    MemoryLine line_;
    SimulatedUnit unit_;
    int device_ = 0;
};

}  // namespace velsetup::sim
