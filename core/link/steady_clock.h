// The real clock: monotonic milliseconds and a plain sleep.
#pragma once

#include <chrono>
#include <thread>

#include "core/link/clock.h"

namespace velsetup {

class SteadyClock : public Clock {
  public:
    std::int64_t nowMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace velsetup
