// Injected time: every wait of the link runs on a Clock and lets the application run its
// pending events through an EventPump, so tests can run the same waits on a virtual clock.
#pragma once

#include <cstdint>

namespace velsetup {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; never goes back.
    virtual std::int64_t nowMs() const = 0;
    // A plain sleep: no events run meanwhile (bytes still arrive in the port's queue).
    virtual void sleepMs(int ms) = 0;
};

class EventPump {
  public:
    virtual ~EventPump() = default;
    // Runs the application's pending events once (port data, timers, user commands). Returns
    // quickly; a caller waiting for a deadline calls it in a loop.
    virtual void pumpOnce() = 0;
};

}  // namespace velsetup
