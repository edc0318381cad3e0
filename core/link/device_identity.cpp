/*
 * Turns a listed port's vendor, product and serial number into an identity, and scans a port list
 * for the single other path that carries a given identity.
 */
#include "core/link/device_identity.h"

namespace velsetup {

std::optional<DeviceIdentity> IdentityOf(const PortEntry& entry) {
    if (!entry.vendorId || !entry.productId || entry.serialNumber.empty()) {
        return std::nullopt;
    }
    return DeviceIdentity{*entry.vendorId, *entry.productId, entry.serialNumber};
}

std::optional<std::string> MovedDevice(const DeviceIdentity& identity,
                                       const std::string& chosenDevice,
                                       const std::vector<PortEntry>& ports) {
    std::optional<std::string> found;
    for (const PortEntry& entry : ports) {
        // Ports that IdentityOf rejects give nullopt, which never equals an identity. Matches at A
        // and B with chosenDevice elsewhere: found becomes A, then B returns nullopt.
        if (IdentityOf(entry) != identity) {
            continue;
        }
        if (entry.device == chosenDevice) {
            return std::nullopt;  // still where it was
        }
        if (found) {
            return std::nullopt;  // two devices claim it: choose neither
        }
        found = entry.device;
    }
    return found;
}

}  // namespace velsetup
