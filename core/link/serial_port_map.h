// The unit port menu's list of ports on Windows: the system's serial port map
// (HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM) joined with what the system's port list
// knows about each port (USB identifiers, description, maker).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/link/port_menu.h"

namespace velsetup {

// One value of the serial port map: its name is the driver's device name ("\Device\Serial0",
// "\Device\VCP0"), its data the port name ("COM3").
struct SerialMapValue {
    std::string name;
    std::string data;
};

// One entry per map value, in the map's order: device = the value's data, systemName = the
// value's name (what tells real ports from virtual ones), and the USB identifiers, description
// and maker of the port of that name in details (port names compare without letter case, as
// Windows does). probeOk is left false.
std::vector<PortEntry> PortsFromSerialMap(std::span<const SerialMapValue> map,
                                          std::span<const PortEntry> details);

}  // namespace velsetup
