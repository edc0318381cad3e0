#include "sim/virtual_time.h"

namespace velsetup::sim {

namespace {
constexpr std::int64_t kDeviceStepUs = 50;  // fine enough for a byte at 256000 baud
}

void VirtualTime::runDevices() {
    // Copy: a device may add or remove devices.
    auto devices = devices_;
    for (auto& [id, device] : devices) {
        if (devices_.count(id) != 0) {
            device(nowUs_);
        }
    }
}

void VirtualTime::advanceUs(std::int64_t us) {
    const std::int64_t end = nowUs_ + us;
    while (nowUs_ < end) {
        std::int64_t next = std::min(end, nowUs_ + kDeviceStepUs);
        if (!scheduled_.empty() && scheduled_.begin()->first < next) {
            next = std::max(nowUs_, scheduled_.begin()->first);
        }
        nowUs_ = next;
        while (!scheduled_.empty() && scheduled_.begin()->first <= nowUs_) {
            auto action = std::move(scheduled_.begin()->second);
            scheduled_.erase(scheduled_.begin());
            action();
        }
        runDevices();
    }
}

void VirtualTime::pumpOnce() {
    ++pumps_;
    advanceUs(1000);
    auto handlers = uiHandlers_;
    for (auto& [id, handler] : handlers) {
        if (uiHandlers_.count(id) != 0) {
            handler();
        }
    }
}

void VirtualTime::runMs(std::int64_t ms) {
    for (std::int64_t i = 0; i < ms; ++i) {
        pumpOnce();
    }
}

int VirtualTime::addDevice(Device device) {
    devices_[nextId_] = std::move(device);
    return nextId_++;
}

int VirtualTime::addUiHandler(UiHandler handler) {
    uiHandlers_[nextId_] = std::move(handler);
    return nextId_++;
}

void VirtualTime::removeDevice(int id) {
    devices_.erase(id);
}
void VirtualTime::removeUiHandler(int id) {
    uiHandlers_.erase(id);
}

void VirtualTime::scheduleAtUs(std::int64_t atUs, std::function<void()> action) {
    scheduled_.emplace(atUs, std::move(action));
}

}  // namespace velsetup::sim
