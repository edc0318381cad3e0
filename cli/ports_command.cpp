/*
 * Turns the platform's serial port list into candidates marked unit, meter or other, used by the
 * ports command and for choosing a port with --port auto. SystemPortCandidates gathers the system
 * list, reads the virtual-ports option and probes the entries that need it. It then passes them to
 * PortCandidates, which builds the port menu and adds USB details and a kind to each item.
 * ChooseUnitPort picks the single free unit-like port or explains why none was picked, and
 * PrintPorts writes either tab-separated lines or JSON. AddPortCommands registers the "ports"
 * subcommand, whose callback defers the printing through ctx.runTool using ctx.listPorts.
 */
#include "cli/ports_command.h"

#include <cstdio>
#include <memory>

#include "cli/command_line.h"
#include "cli/unit_commands.h"
#include "core/link/registry_routines.h"
#include "core/tools/cv_com_port.h"
#include "platform/port_enumeration.h"
#include "platform/qt_options.h"

namespace velsetup::cli {

namespace {

// Nothing for an absent id, otherwise four lower-case hex digits, e.g. 0x403 becomes "0403".
std::string Hex4(std::optional<std::uint16_t> value) {
    if (!value) {
        return {};
    }
    char text[8];
    std::snprintf(text, sizeof text, "%04x", *value);
    return text;
}

// A dash only when both ids are absent; with just one present the other side stays empty, e.g.
// "0403:".
std::string UsbText(const PortCandidate& port) {
    if (!port.vendorId && !port.productId) {
        return "-";
    }
    return Hex4(port.vendorId) + ":" + Hex4(port.productId);
}

std::string StateText(const PortCandidate& port) {
    return port.enabled ? "free" : "busy";
}

}  // namespace

// Other breaks out of the switch to the final return, which also answers for any value outside the
// three named kinds.
const char* PortKindName(PortKind kind) {
    switch (kind) {
        case PortKind::Unit:
            return "unit";
        case PortKind::Meter:
            return "meter";
        case PortKind::Other:
            break;
    }
    return "other";
}

// One candidate per menu item, in menu order, filled in from the port entry with the same device;
// when several entries share a device the last one wins, and an item with no entry keeps its
// default-constructed details.
std::vector<PortCandidate> PortCandidates(const PortMenuInput& input) {
    const PortMenu menu = BuildPortMenu(input);
    const std::optional<std::string> meter = FindUsbMeter(input.ports);
    std::vector<PortCandidate> out;
    for (const PortMenuItem& item : menu.items) {
        PortCandidate port;
        port.device = item.device;
        port.enabled = item.enabled;
        const PortEntry* entry = nullptr;
        for (const PortEntry& e : input.ports) {
            if (e.device == item.device) {
                entry = &e;
            }
        }
        if (entry != nullptr) {
            port.vendorId = entry->vendorId;
            port.productId = entry->productId;
            port.description = entry->description;
            port.manufacturer = entry->manufacturer;
            // The meter test comes first, so the meter FindUsbMeter found, or a device with
            // accepted USB ids, is a meter even though it has a vendor id; other ports with a
            // vendor id, or virtual by the naming rules, look like the unit, and the rest keep
            // their default kind.
            if ((meter && *meter == entry->device) ||
                IsAcceptedUsbDevice(entry->vendorId, entry->productId)) {
                port.kind = PortKind::Meter;
            } else if (entry->vendorId || IsVirtualPort(*entry, input.naming)) {
                port.kind = PortKind::Unit;
            }
        }
        out.push_back(std::move(port));
    }
    return out;
}

std::vector<PortCandidate> SystemPortCandidates() {
    SystemPortList list = ListPorts();
    PortMenuInput input;
    input.systemListAvailable = list.available;
    QtOptionStore store;
    TRegistryRoutines routines(store);
    // The virtual-ports option is only read here, with true passed as its value, and it decides
    // which entries PortNeedsProbe wants checked.
    input.allowVirtualPorts =
        routines.ReadWriteBool(kOptionAllowVirtualPorts, false, OptionMode::Read, true);
    for (PortEntry& entry : list.ports) {
        if (PortNeedsProbe(entry, input.allowVirtualPorts)) {
            // Probing changes the entries in place before they are moved into input; a CheckPort
            // result of 0 marks the probe as passed.
            entry.probeOk = CheckPort(entry.device) == 0;
        }
    }
    input.ports = std::move(list.ports);
    return PortCandidates(input);
}

// Busy ports and ports that do not look like the unit are skipped. If exactly one remains, its
// device is returned; otherwise the result is nullopt and why lists every port. For example, two
// free unit ports give "--port auto: 2 free ports look like the unit; choose one with --port
// DEVICE; ports: ...".
std::optional<std::string> ChooseUnitPort(const std::vector<PortCandidate>& ports,
                                          std::string& why) {
    std::vector<const PortCandidate*> units;
    for (const PortCandidate& port : ports) {
        if (port.kind == PortKind::Unit && port.enabled) {
            units.push_back(&port);
        }
    }
    if (units.size() == 1) {
        return units.front()->device;
    }
    std::string listed;
    for (const PortCandidate& port : ports) {
        listed += (listed.empty() ? "" : ", ") + port.device + " (" + PortKindName(port.kind) +
                  ", " + StateText(port) + ")";
    }
    why = (units.empty() ? std::string("--port auto: no free port looks like the unit")
                         : "--port auto: " + std::to_string(units.size()) +
                               " free ports look like the unit; choose one with --port DEVICE") +
          (listed.empty() ? "; no serial ports found" : "; ports: " + listed);
    return std::nullopt;
}

void PrintPorts(const std::vector<PortCandidate>& ports, bool json, std::ostream& out) {
    if (!json) {
        for (const PortCandidate& port : ports) {
            out << port.device << '\t' << PortKindName(port.kind) << '\t' << StateText(port) << '\t'
                << UsbText(port) << '\t' << port.description << '\n';
        }
        return;
    }
    out << "[";
    // Each object sits on its own line, the first preceded by a newline and the rest by a comma
    // and newline, so an empty list prints "[]" and a filled one ends with "\n]".
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const PortCandidate& port = ports[i];
        out << (i == 0 ? "\n" : ",\n") << "  {\"device\": " << JsonString(port.device)
            << ", \"looksLike\": " << JsonString(PortKindName(port.kind))
            << ", \"free\": " << (port.enabled ? "true" : "false")
            << ", \"vendorId\": " << (port.vendorId ? JsonString(Hex4(port.vendorId)) : "null")
            << ", \"productId\": " << (port.productId ? JsonString(Hex4(port.productId)) : "null")
            << ", \"description\": " << JsonString(port.description)
            << ", \"manufacturer\": " << JsonString(port.manufacturer) << "}";
    }
    out << (ports.empty() ? "]\n" : "\n]\n");
}

void AddPortCommands(CLI::App& app, Context& ctx) {
    // The flag's storage lives in a shared_ptr held by the callbacks, so it outlives this
    // function; the callback runs after parsing and only hands the printing to runTool, and an
    // unset listPorts prints an empty list.
    auto json = std::make_shared<bool>(false);
    CLI::App* ports =
        app.add_subcommand("ports", "list the serial ports the unit's port menu would offer");
    ports->footer(
        "One tab-separated line per port: device, what it looks like (unit: a USB serial adapter "
        "or a pseudo-terminal; meter: the bench meter by its USB identifiers; other: a serial "
        "port of the machine itself), free or busy (held by another program, or a virtual port "
        "while virtual ports are not allowed), USB vendor:product and description. "
        "--port auto takes the only free port that looks like the unit.");
    ports->group("Other commands");
    ports->add_flag("--json", *json, "print a JSON array instead of tab-separated lines");
    ports->callback([&ctx, json] {
        ctx.runTool([&ctx, json] {
            PrintPorts(ctx.listPorts ? ctx.listPorts() : std::vector<PortCandidate>{}, *json,
                       ctx.out());
            return 0;
        });
    });
}

}  // namespace velsetup::cli
