// The Windows port list from the serial port map.
#include "core/link/serial_port_map.h"

#include <algorithm>
#include <cctype>

namespace velsetup {

namespace {

// Port names compare without letter case, as Windows compares them.
bool SamePortName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::vector<PortEntry> PortsFromSerialMap(std::span<const SerialMapValue> map,
                                          std::span<const PortEntry> details) {
    std::vector<PortEntry> ports;
    ports.reserve(map.size());
    for (const auto& value : map) {
        PortEntry entry;
        const auto known = std::ranges::find_if(details, [&](const PortEntry& detail) {
            return SamePortName(detail.device, value.data);
        });
        if (known != details.end()) {
            entry = *known;
            entry.probeOk = false;
        }
        entry.device = value.data;
        entry.systemName = value.name;
        ports.push_back(std::move(entry));
    }
    return ports;
}

}  // namespace velsetup
