// How serial ports are named and shown. On Windows a port is "COM" + number and its menu caption
// "COM " + number. Elsewhere a port is its device path ("/dev/ttyUSB0", "/dev/pts/3") and is
// shown by that path without the leading "/dev/" ("ttyUSB0", "pts/3"). No port chosen is port
// number 0 on Windows and the empty path elsewhere.
#pragma once

#include <string>
#include <string_view>

namespace velsetup {

enum class PortNaming { Windows, Posix };

#ifdef _WIN32
inline constexpr PortNaming kHostPortNaming = PortNaming::Windows;
#else
inline constexpr PortNaming kHostPortNaming = PortNaming::Posix;
#endif

// "COM3" for 3; empty for 0 (no port).
std::string DeviceForPortNumber(int number);

// The number a device name ends with ("COM12" -> 12, "/dev/ttyUSB0" -> 0, "/dev/pts/3" -> 3);
// 0 when it ends without digits.
int PortNumberOfDevice(std::string_view device);

// How a port is shown to the user in menus and the status bar: "COM 3" on Windows, the device
// path without a leading "/dev/" elsewhere. Empty for no port.
std::string PortCaption(std::string_view device, PortNaming naming = kHostPortNaming);

}  // namespace velsetup
