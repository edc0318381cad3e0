// A USB serial device keeps its vendor, product and serial number when the system gives it
// another path (unplugged and plugged in again, or another hub port): finding the chosen device
// again by those.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/link/port_menu.h"

namespace velsetup {

struct DeviceIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serialNumber;
    friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};

// The identity of a listed port; nullopt for a port that cannot be told apart from others of its
// kind (no USB identifiers or no serial number).
std::optional<DeviceIdentity> IdentityOf(const PortEntry& entry);

// Where the device with this identity is now, when it is no longer at chosenDevice: the path of
// the one listed port with the same identity; nullopt while it is still at chosenDevice, is not
// listed, or more than one port carries the identity.
std::optional<std::string> MovedDevice(const DeviceIdentity& identity,
                                       const std::string& chosenDevice,
                                       const std::vector<PortEntry>& ports);

}  // namespace velsetup
