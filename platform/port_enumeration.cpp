// The system's list of serial ports through QSerialPortInfo.
#include "platform/port_enumeration.h"

#include <QSerialPortInfo>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include "core/link/serial_port_map.h"
#include "platform/serial_port_map_windows.h"
#endif

namespace velsetup {

namespace {

#ifndef _WIN32
// Orders "ttyS2" before "ttyS10": runs of digits compare by value.
bool NaturalLess(std::string_view a, std::string_view b) {
    auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && isDigit(a[ei])) {
                ++ei;
            }
            while (ej < b.size() && isDigit(b[ej])) {
                ++ej;
            }
            auto da = a.substr(i, ei - i);
            auto db = b.substr(j, ej - j);
            // Leading zeros are dropped, keeping at least one digit, so "007" and "7" compare as
            // the same number.
            while (da.size() > 1 && da.front() == '0') {
                da.remove_prefix(1);
            }
            while (db.size() > 1 && db.front() == '0') {
                db.remove_prefix(1);
            }
            // Of two digit runs with different lengths, the shorter is the smaller number: "2"
            // (ttyS2) comes before "10" (ttyS10). Runs of equal length compare character by
            // character, which matches numeric order.
            if (da.size() != db.size()) {
                return da.size() < db.size();
            }
            if (da != db) {
                return da < db;
            }
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) {
                return a[i] < b[j];
            }
            ++i;
            ++j;
        }
    }
    // Once one string is used up, the one with fewer characters left is smaller. So "ttyS" sorts
    // before "ttyS0", and equal names give false, as a strict ordering needs.
    return a.size() - i < b.size() - j;
}

// This resolves links such as /dev/serial/by-id/... When resolution fails, for example for a
// missing path, the path is returned unchanged so comparisons still work on the text.
std::string CanonicalPath(const std::string& path) {
    std::error_code error;
    auto canonical = std::filesystem::canonical(path, error);
    return error ? path : canonical.string();
}
#endif

}  // namespace

SystemPortList ListPorts([[maybe_unused]] const std::string& chosenDevice) {
    SystemPortList list;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortEntry entry;
#ifdef _WIN32
        entry.device = info.portName().toStdString();
#else
        // On POSIX the device is the full path such as /dev/ttyUSB0, while Windows uses the bare
        // port name such as COM3.
        entry.device = info.systemLocation().toStdString();
#endif
        entry.systemName = info.portName().toStdString();
        if (info.hasVendorIdentifier()) {
            entry.vendorId = info.vendorIdentifier();
        }
        if (info.hasProductIdentifier()) {
            entry.productId = info.productIdentifier();
        }
        entry.description = info.description().toStdString();
        entry.manufacturer = info.manufacturer().toStdString();
        entry.serialNumber = info.serialNumber().toStdString();
        list.ports.push_back(std::move(entry));
    }

#ifdef _WIN32
    // The menu lists the serial port map, in its order; its value names tell real ports from
    // virtual ones. The system's port list only adds each port's USB details.
    const auto map = ReadSerialPortMap();
    // An unreadable map marks the whole list as unavailable and drops even the ports
    // QSerialPortInfo listed.
    if (!map) {
        return {false, {}};
    }
    list.ports = PortsFromSerialMap(*map, list.ports);
    return list;
#else
    std::ranges::sort(list.ports, [](const PortEntry& a, const PortEntry& b) {
        return NaturalLess(a.device, b.device);
    });

    if (!chosenDevice.empty()) {
        const auto chosenTarget = CanonicalPath(chosenDevice);
        // An entry matches by exact path or by the same canonical target, so a by-id link chosen
        // earlier finds the entry it points to.
        auto listed = std::ranges::find_if(list.ports, [&](const PortEntry& entry) {
            return entry.device == chosenDevice || CanonicalPath(entry.device) == chosenTarget;
        });
        if (listed != list.ports.end()) {
            // The listed entry takes the chosen spelling, so the chosen path is shown and can be
            // selected again.
            listed->device = chosenDevice;
        } else {
            std::error_code error;
            // The entry is pushed after sorting, so it stays last. An error from exists() counts
            // as absent, and nothing is added.
            if (std::filesystem::exists(chosenDevice, error)) {
                PortEntry entry;
                entry.device = chosenDevice;
                list.ports.push_back(std::move(entry));
            }
        }
    }
    return list;
#endif
}

}  // namespace velsetup
