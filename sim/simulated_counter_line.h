// The built-in simulated frequency counter: a simulated counter on an in-memory serial line at
// 9600 baud on a virtual time (the simulated unit's, so it can measure that unit's digital
// output). Its computer end is named "Simulated counter".
#pragma once

#include "core/link/serial_port.h"
#include "sim/memory_port.h"
#include "sim/simulated_counter.h"
#include "sim/virtual_time.h"

namespace velsetup::sim {

inline constexpr const char* kSimulatedCounterName = "Simulated counter";

class SimulatedCounterLine {
  public:
    SimulatedCounterLine(VirtualTime& time, SimulatedCounter::FrequencySource source);
    ~SimulatedCounterLine();
    SimulatedCounterLine(const SimulatedCounterLine&) = delete;
    SimulatedCounterLine& operator=(const SimulatedCounterLine&) = delete;

    // The computer's end of the line, named "Simulated counter".
    SerialPort& port() { return line_.pc(); }
    SimulatedCounter& counter() { return counter_; }

  private:
    VirtualTime& time_;
    MemoryLine line_;
    SimulatedCounter counter_;
    int device_ = 0;
};

}  // namespace velsetup::sim
