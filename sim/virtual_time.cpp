#include "sim/virtual_time.h"

#include <algorithm>

namespace velsetup::sim {

namespace {
constexpr std::int64_t kDeviceStepUs = 50;  // fine enough for a byte at 256000 baud

// The entry with this id, or null (entries are in id order).
template <typename Entries>
auto FindEntry(Entries& entries, int id) {
    const auto it =
        std::lower_bound(entries.begin(), entries.end(), id,
                         [](const auto& entry, int value) { return entry->id < value; });
    return it != entries.end() && (*it)->id == id ? it->get() : nullptr;
}
}  // namespace

// Counts a run of devices or handlers as under way, also when one of them throws.
class VirtualTime::RunningScope {
  public:
    explicit RunningScope(VirtualTime& time) : time_(time) { ++time_.running_; }
    ~RunningScope() {
        --time_.running_;
        time_.dropRemoved();
    }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

  private:
    VirtualTime& time_;
};

void VirtualTime::runDevices() {
    // A device may add or remove devices: the ones there at the start run, in id order, unless
    // removed meanwhile.
    const RunningScope scope(*this);
    const std::size_t count = devices_.size();
    for (std::size_t i = 0; i < count; ++i) {
        DeviceEntry& device = *devices_[i];
        if (!device.removed) {
            device.run(nowUs_);
        }
    }
}

void VirtualTime::runUiHandlers() {
    // As the devices: a handler may add or remove handlers, and may pump again.
    const RunningScope scope(*this);
    const std::size_t count = uiHandlers_.size();
    for (std::size_t i = 0; i < count; ++i) {
        UiEntry& handler = *uiHandlers_[i];
        if (!handler.removed) {
            handler.run();
        }
    }
}

void VirtualTime::dropRemoved() {
    if (running_ > 0 || !removedPending_) {
        return;
    }
    removedPending_ = false;
    std::erase_if(devices_, [](const auto& e) { return e->removed; });
    std::erase_if(uiHandlers_, [](const auto& e) { return e->removed; });
}

std::int64_t VirtualTime::nextDeviceEventUs() const {
    if (devicesWithoutNextEvent_ > 0) {
        return nowUs_;
    }
    std::int64_t earliest = kNoEvent;
    for (const auto& device : devices_) {
        if (!device->removed) {
            earliest = std::min(earliest, device->next());
            if (earliest <= nowUs_) {
                break;
            }
        }
    }
    return earliest;
}

void VirtualTime::advanceUs(std::int64_t us) {
    const std::int64_t end = nowUs_ + us;
    while (nowUs_ < end) {
        // The steps lie every 50 µs from the start of the advance (or from the last scheduled
        // action); devices run on the first of them at or after their next event.
        const std::int64_t due = nextDeviceEventUs();
        std::int64_t next = end;
        if (due < end) {
            const std::int64_t steps =
                std::max<std::int64_t>(1, (due - nowUs_ + kDeviceStepUs - 1) / kDeviceStepUs);
            next = std::min(end, nowUs_ + steps * kDeviceStepUs);
        }
        bool act = due <= next;
        if (!scheduled_.empty() && scheduled_.begin()->first < next) {
            next = std::max(nowUs_, scheduled_.begin()->first);
            act = due <= next;
        }
        nowUs_ = next;
        while (!scheduled_.empty() && scheduled_.begin()->first <= nowUs_) {
            auto action = std::move(scheduled_.begin()->second);
            scheduled_.erase(scheduled_.begin());
            action();
            act = true;  // the action may have given a device something to do
        }
        if (act) {
            runDevices();
        }
    }
}

void VirtualTime::pumpOnce() {
    ++pumps_;
    advanceUs(1000);
    runUiHandlers();
}

void VirtualTime::runMs(std::int64_t ms) {
    for (std::int64_t i = 0; i < ms; ++i) {
        pumpOnce();
    }
}

int VirtualTime::addDevice(Device device, NextEvent next) {
    if (!next) {
        ++devicesWithoutNextEvent_;
    }
    devices_.push_back(
        std::make_unique<DeviceEntry>(DeviceEntry{nextId_, std::move(device), std::move(next)}));
    return nextId_++;
}

int VirtualTime::addUiHandler(UiHandler handler) {
    uiHandlers_.push_back(std::make_unique<UiEntry>(UiEntry{nextId_, std::move(handler)}));
    return nextId_++;
}

void VirtualTime::removeDevice(int id) {
    DeviceEntry* device = FindEntry(devices_, id);
    if (device != nullptr && !device->removed) {
        if (!device->next) {
            --devicesWithoutNextEvent_;
        }
        device->removed = true;
        removedPending_ = true;
        dropRemoved();
    }
}

void VirtualTime::removeUiHandler(int id) {
    UiEntry* handler = FindEntry(uiHandlers_, id);
    if (handler != nullptr && !handler->removed) {
        handler->removed = true;
        removedPending_ = true;
        dropRemoved();
    }
}

void VirtualTime::scheduleAtUs(std::int64_t atUs, std::function<void()> action) {
    scheduled_.emplace(atUs, std::move(action));
}

}  // namespace velsetup::sim
