// The built-in simulated unit: a simulated Varnok-7 on an in-memory serial line, so the program
// can be tried and tested without hardware. The line runs on a virtual time; in tests that time
// is the tests' own clock, in the program a RealTimeDriver keeps it level with the wall clock.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "core/link/serial_port.h"
#include "sim/memory_port.h"
#include "sim/simulated_unit.h"
#include "sim/unit_config.h"
#include "sim/virtual_time.h"

namespace velsetup {

class SimulatedUnitLine {
  public:
    explicit SimulatedUnitLine(sim::VirtualTime& time, sim::UnitConfig config = {});
    ~SimulatedUnitLine();
    SimulatedUnitLine(const SimulatedUnitLine&) = delete;
    SimulatedUnitLine& operator=(const SimulatedUnitLine&) = delete;

    // The computer's end of the line: what the program opens in place of a serial port.
    SerialPort& port() { return line_.pc(); }
    sim::MemoryPortEnd& pcEnd() { return line_.pc(); }
    sim::SimulatedUnit& unit() { return unit_; }
    sim::VirtualTime& time() { return time_; }

  private:
    sim::VirtualTime& time_;
    sim::MemoryLine line_;
    sim::SimulatedUnit unit_;
    int device_ = 0;
};

// Advances a virtual time to the wall clock from a timer of the event loop, so what runs on it
// (the simulated unit and its line) keeps pace with the program's real time; data from the line
// is handed to the program as the time's user-interface handlers run.
class RealTimeDriver : public QObject {
    Q_OBJECT

  public:
    static constexpr int kIntervalMs = 1;

    explicit RealTimeDriver(sim::VirtualTime& time, QObject* parent = nullptr);

    // Brings the virtual time up to the wall clock.
    void catchUp();

  private:
    sim::VirtualTime& time_;
    QElapsedTimer wall_;
    std::int64_t startUs_;
    QTimer timer_;
};

}  // namespace velsetup
