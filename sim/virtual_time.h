// A virtual clock for tests: time advances only when the code under test waits, so a
// 3 x 1500 ms time-out costs microseconds and lasts exactly 4500 ms of virtual time.
//
// Devices run on a grid of 50 µs steps. A device may tell when it next has something to do (its
// next event); while no device has anything to do the clock jumps over the steps in between to
// the first step at or after the earliest next event, so a long wait costs a handful of steps.
// The devices still see exactly the times they would have seen stepping through every one.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "core/link/clock.h"

namespace velsetup::sim {

class VirtualTime : public Clock, public EventPump {
  public:
    // A device moves bytes and acts on its own (the line, the simulated unit); it runs on the
    // steps of every advance of time, also during plain sleeps.
    using Device = std::function<void(std::int64_t nowUs)>;
    // When the device next acts, in microseconds of virtual time, given everything as it is now:
    // running the device at any earlier step would do nothing. kNoEvent: nothing until something
    // else changes (bytes arrive, a test calls it). It is asked again after every step that ran
    // the devices and at the start of every advance, so an answer only has to hold until then.
    using NextEvent = std::function<std::int64_t()>;
    static constexpr std::int64_t kNoEvent = std::numeric_limits<std::int64_t>::max();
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

    // A device without a next event runs on every step.
    int addDevice(Device device, NextEvent next = {});
    int addUiHandler(UiHandler handler);
    void removeDevice(int id);
    void removeUiHandler(int id);
    // Runs the action once when the virtual time reaches atUs.
    void scheduleAtUs(std::int64_t atUs, std::function<void()> action);

    std::int64_t pumpCount() const { return pumps_; }

  private:
    // Devices and handlers in id order (ids only grow). A removed entry stays, marked, until no
    // run of devices or handlers is under way (a handler may pump again, and the function that
    // runs must outlive its own removal); each entry keeps its place when entries are added.
    struct DeviceEntry {
        int id;
        Device run;
        NextEvent next;
        bool removed = false;
    };
    struct UiEntry {
        int id;
        UiHandler run;
        bool removed = false;
    };

    class RunningScope;

    void runDevices();
    void runUiHandlers();
    // The earliest next event of all devices (nowUs_ or earlier: one may act on the next step).
    std::int64_t nextDeviceEventUs() const;
    void dropRemoved();

    std::int64_t nowUs_ = 0;
    std::int64_t pumps_ = 0;
    int nextId_ = 1;
    int devicesWithoutNextEvent_ = 0;
    int running_ = 0;  // runs of devices or handlers under way (they nest)
    bool removedPending_ = false;
    std::vector<std::unique_ptr<DeviceEntry>> devices_;
    std::vector<std::unique_ptr<UiEntry>> uiHandlers_;
    std::multimap<std::int64_t, std::function<void()>> scheduled_;
};

}  // namespace velsetup::sim
