// A virtual clock for tests: time advances only when the code under test waits, so a
// 3 x 1500 ms time-out costs microseconds and lasts exactly 4500 ms of virtual time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/link/clock.h"

namespace velsetup::sim {

class VirtualTime : public Clock, public EventPump {
  public:
    // A device moves bytes and acts on its own (the line, the simulated unit); it runs on every
    // advance of time, also during plain sleeps.
    using Device = std::function<void(std::int64_t nowUs)>;
    // An event handler of the user-interface thread (data-received events, timers); runs only
    // inside pumpOnce, as window messages only run inside message loops.
    using UiHandler = std::function<void()>;

    std::int64_t nowMs() const override { return nowUs_ / 1000; }
    std::int64_t nowUs() const { return nowUs_; }

    // Advances by ms without running user-interface handlers.
    void sleepMs(int ms) override { advanceUs(static_cast<std::int64_t>(ms) * 1000); }
    // Advances by one step (1 ms) and runs the user-interface handlers once.
    void pumpOnce() override;

    // Advances to nowUs + us, running devices and scheduled actions in time order.
    void advanceUs(std::int64_t us);
    // Advances by ms and runs the user-interface handlers after every millisecond.
    void runMs(std::int64_t ms);

    int addDevice(Device device);
    int addUiHandler(UiHandler handler);
    void removeDevice(int id);
    void removeUiHandler(int id);
    // Runs the action once when the virtual time reaches atUs.
    void scheduleAtUs(std::int64_t atUs, std::function<void()> action);

    std::int64_t pumpCount() const { return pumps_; }

  private:
    void runDevices();

    std::int64_t nowUs_ = 0;
    std::int64_t pumps_ = 0;
    int nextId_ = 1;
    std::map<int, std::shared_ptr<Device>> devices_;
    std::map<int, std::shared_ptr<UiHandler>> uiHandlers_;
    std::multimap<std::int64_t, std::function<void()>> scheduled_;
};

}  // namespace velsetup::sim
