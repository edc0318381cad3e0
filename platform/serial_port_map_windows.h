// The system's serial port map read from the Windows registry. Windows only; needs no Qt.
#pragma once

#ifdef _WIN32

#include <optional>
#include <string>
#include <vector>

#include "core/link/serial_port_map.h"

namespace velsetup {

enum class RegistryRoot { LocalMachine, CurrentUser };

// The values of HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM in the registry's order (text
// values only); nullopt when the key cannot be opened or listed.
std::optional<std::vector<SerialMapValue>> ReadSerialPortMap();

// The same for any key (tests read a map of their own under HKEY_CURRENT_USER).
std::optional<std::vector<SerialMapValue>> ReadSerialPortMap(RegistryRoot root,
                                                             const std::wstring& keyPath);

}  // namespace velsetup

#endif  // _WIN32
