// Port names and captions for Windows and POSIX systems.
#include "core/link/port_naming.h"

#include <cctype>
#include <charconv>

namespace velsetup {

// Zero gives the empty string rather than "COM0", because 0 means no port.
std::string DeviceForPortNumber(int number) {
    return number == 0 ? std::string() : "COM" + std::to_string(number);
}

// Walks back over trailing digits. For "COM12", start is 3 and the digits are "12", giving 12.
// "ttyS" has no digits and gives 0. A digit run too large for int also gives 0.
int PortNumberOfDevice(std::string_view device) {
    std::size_t start = device.size();
    while (start > 0 && std::isdigit(static_cast<unsigned char>(device[start - 1]))) {
        --start;
    }
    int number = 0;
    const auto digits = device.substr(start);
    if (digits.empty() ||
        std::from_chars(digits.data(), digits.data() + digits.size(), number).ec != std::errc()) {
        return 0;
    }
    return number;
}

std::string PortCaption(std::string_view device, PortNaming naming) {
    if (device.empty()) {
        return {};
    }
    if (naming == PortNaming::Windows) {
        // The caption is rebuilt from the number, so "COM3" shows as "COM 3".
        return "COM " + std::to_string(PortNumberOfDevice(device));
    }
    constexpr std::string_view kDevFolder = "/dev/";
    // A bare "/dev/" keeps its whole text instead of becoming empty.
    if (device.starts_with(kDevFolder) && device.size() > kDevFolder.size()) {
        device.remove_prefix(kDevFolder.size());
    }
    return std::string(device);
}

}  // namespace velsetup
