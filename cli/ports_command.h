// The ports command and --port auto: the serial ports the unit's port menu would offer, with what
// the system says about each and whether it looks like the unit or the bench meter.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/link/port_menu.h"

namespace velsetup::cli {

// What a listed port looks like.
enum class PortKind {
    Unit,   // a USB serial adapter that is not the bench meter, or a pseudo-terminal (a
            // simulated unit): where the unit is usually connected
    Meter,  // the bench meter by the meter port menu's USB rule
    Other,  // a serial port of the machine itself (ttyS, ttyAMA): no telling what is on it
};

struct PortCandidate {
    std::string device;
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
    std::string description;
    std::string manufacturer;
    // The menu offers it enabled: it can be opened (not held by another program) and, when it
    // is virtual, virtual ports are allowed.
    bool enabled = true;
    PortKind kind = PortKind::Other;
};

// The menu's ports from the system's list (probeOk set for each port that PortNeedsProbe says
// to probe), in the menu's order: the port menu's rules decide what is listed and enabled; the
// meter port menu's USB rule finds the meter. Without the system's list: the menu's six
// fallback ports, with no details.
std::vector<PortCandidate> PortCandidates(const PortMenuInput& input);

// The machine's ports now: the system's list, each probed as the menu does, the
// AllowVirtualPorts option applied.
std::vector<PortCandidate> SystemPortCandidates();

// "unit", "meter" or "other".
const char* PortKindName(PortKind kind);

// --port auto: the only enabled port that looks like the unit. Otherwise nullopt and why (the
// message names the candidates).
std::optional<std::string> ChooseUnitPort(const std::vector<PortCandidate>& ports,
                                          std::string& why);

// The ports command's output: one tab-separated line per port (device, kind, state,
// vendor:product, description), or a JSON array.
void PrintPorts(const std::vector<PortCandidate>& ports, bool json, std::ostream& out);

}  // namespace velsetup::cli
