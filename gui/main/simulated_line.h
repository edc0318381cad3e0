// Runs the built-in simulated unit (sim/simulated_unit_line.h) in real time: a RealTimeDriver keeps
// its virtual time level with the wall clock.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "sim/virtual_time.h"

namespace velsetup {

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
    void scheduleNext();

    sim::VirtualTime& time_;
    QElapsedTimer wall_;
    std::int64_t startUs_;
};

}  // namespace velsetup
