#include "sim/virtual_time.h"

namespace velsetup::sim {

namespace {
constexpr std::int64_t kDeviceStepUs = 50;  // fine enough for a byte at 256000 baud
}

void VirtualTime::runDevices() {
    // A device may add or remove devices: the ones there at the start run, in id order, unless
    // removed meanwhile; each runs through its own reference, so removing itself is safe. Nothing
    // is copied, as this runs every 50 microseconds of virtual time.
    const int end = nextId_;
    for (auto it = devices_.begin(); it != devices_.end() && it->first < end;) {
        const int id = it->first;
        const std::shared_ptr<Device> device = it->second;
        (*device)(nowUs_);
        it = devices_.upper_bound(id);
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
    // As the devices: a handler may add or remove handlers.
    const int end = nextId_;
    for (auto it = uiHandlers_.begin(); it != uiHandlers_.end() && it->first < end;) {
        const int id = it->first;
        const std::shared_ptr<UiHandler> handler = it->second;
        (*handler)();
        it = uiHandlers_.upper_bound(id);
    }
}

void VirtualTime::runMs(std::int64_t ms) {
    for (std::int64_t i = 0; i < ms; ++i) {
        pumpOnce();
    }
}

int VirtualTime::addDevice(Device device) {
    devices_[nextId_] = std::make_shared<Device>(std::move(device));
    return nextId_++;
}

int VirtualTime::addUiHandler(UiHandler handler) {
    uiHandlers_[nextId_] = std::make_shared<UiHandler>(std::move(handler));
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
