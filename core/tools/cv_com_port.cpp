// The bench meter's COM port menu rules.
#include "core/tools/cv_com_port.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "core/text/texts.h"

namespace velsetup {

namespace {

// The fallback list has six ports: COM1 to COM6 on Windows, or /dev/ttyS0 to /dev/ttyS5 elsewhere.
constexpr int kFallbackPortCount = 6;
constexpr int kReopenWaitMs = 150;
#ifdef _WIN32
// This is the Windows system error code for access denied, which ProbeResultOf reads as a port
// held open.
constexpr int kWindowsAccessDenied = 5;
#endif

std::string Upper(std::string_view text) {
    std::string out(text);
    // Each char is cast to unsigned char because std::toupper and std::tolower need a non-negative
    // value. Upper and Lower serve the case-insensitive matches of the USB rule.
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The Windows serial port map's data ("COM12") names a port when a whole number follows its
// first three characters.
bool EndsInPortNumber(std::string_view data) {
    // Example: "COM12" gives true, while "COM" and "COMX" give false. The first three characters
    // themselves are not checked.
    return data.size() > 3 && std::ranges::all_of(data.substr(3), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) != 0;
           });
}

bool SamePort(std::string_view a, std::string_view b, PortNaming naming) {
    // An empty name never matches, so an empty chosenDevice marks no item as chosen.
    if (a.empty() || b.empty()) {
        return false;
    }
    if (naming == PortNaming::Windows) {
        // On Windows, two names are the same port when PortNumberOfDevice gives them the same
        // number.
        return PortNumberOfDevice(a) == PortNumberOfDevice(b);
    }
    return a == b;
}

// A port the system knows as a USB device: "USB" in its system name, or (where ports are device
// paths, and USB modems are named ttyACM) a USB vendor identifier.
bool IsUsbPort(const PortEntry& entry, PortNaming naming) {
    if (Upper(entry.systemName).find("USB") != std::string::npos) {
        return true;
    }
    // The vendor identifier counts only where ports are device paths; on Windows, only the system
    // name decides.
    return naming == PortNaming::Posix && entry.vendorId.has_value();
}

// The device's instance as the system names USB devices: "USB\VID_0483&PID_3401\" and its
// serial number, upper case.
std::string UsbInstance(const PortEntry& entry) {
    char ids[32];
    // This dereferences both identifiers, so a caller must have both present. FindUsbMeter calls
    // it only after IsAcceptedUsbDevice, which requires both. Example: 0483 and 3401 with serial
    // "ab12" give "USB\VID_0483&PID_3401\AB12".
    std::snprintf(ids, sizeof ids, "USB\\VID_%04X&PID_%04X\\", *entry.vendorId, *entry.productId);
    return Upper(std::string(ids) + entry.serialNumber);
}

}  // namespace

std::string ComSubmenuCaption(int language) {
    return Text("IDS_CVCOMPORT_MENU", LanguageFromNumber(language));
}

int ReadComMenuLanguage(TRegistryRoutines& options) {
    // When the options key is missing and cannot be created, the result is 1 and nothing is read.
    if (options.KeyMissing() && !options.store().createKey()) {
        return 1;
    }
    const std::int32_t language =
        options.ReadWriteInteger(kOptionLanguage, true, OptionMode::Read, 1);
    // A stored value outside 1..4 also gives 1, even though ComSubmenuCaption would map it to
    // English anyway.
    return language >= 1 && language <= 4 ? language : 1;
}

std::string FirstFallbackPort(PortNaming naming) {
    return naming == PortNaming::Windows ? DeviceForPortNumber(1) : "/dev/ttyS0";
}

std::string ReadRememberedPort(TRegistryRoutines& options, std::string_view instance,
                               PortNaming naming) {
    // Without the options key, port 1 is used and the options are not touched.
    if (options.KeyMissing()) {
        return FirstFallbackPort(naming);
    }
    if (naming == PortNaming::Windows) {
        // Windows stores only the port number, and DeviceForPortNumber turns it back into a device
        // name.
        return DeviceForPortNumber(options.ReadWriteInteger(instance, true, OptionMode::Read, 1));
    }
    // The fallback path is the default passed to ReadWriteString, which fills device in place with
    // what it reads.
    std::string device = FirstFallbackPort(naming);
    options.ReadWriteString(instance, true, OptionMode::Read, device);
    return device;
}

void StoreRememberedPort(TRegistryRoutines& options, std::string_view instance,
                         std::string_view device, PortNaming naming) {
    // Nothing is stored without the key, which matches ReadRememberedPort using port 1 in that
    // case.
    if (options.KeyMissing()) {
        return;
    }
    if (naming == PortNaming::Windows) {
        options.ReadWriteInteger(instance, false, OptionMode::Write, PortNumberOfDevice(device));
    } else {
        std::string path(device);
        options.ReadWriteString(instance, false, OptionMode::Write, path);
    }
}

bool IsAcceptedUsbDevice(std::optional<std::uint16_t> vendorId,
                         std::optional<std::uint16_t> productId) {
    if (!vendorId || !productId) {
        return false;
    }
    // Vendor 0483 accepts product 3401 only. Vendor 1781 accepts products 0A46 to 0A59 inclusive,
    // which is 20 products.
    if (*vendorId == 0x0483) {
        return *productId == 0x3401;
    }
    return *vendorId == 0x1781 && *productId >= 0x0A46 && *productId <= 0x0A59;
}

std::span<const MakerModule> MakerModules() {
    // With this empty table, the module loop in FindUsbMeter never matches, and only the
    // description rule decides.
    return {};
}

std::optional<std::string> FindUsbMeter(std::span<const PortEntry> ports,
                                        std::span<const MakerModule> modules) {
    std::optional<std::string> candidate;
    for (const auto& entry : ports) {
        if (!IsAcceptedUsbDevice(entry.vendorId, entry.productId)) {
            continue;
        }
        const std::string instance = UsbInstance(entry);
        for (const auto& module : modules) {
            // Only rows whose second code is 1 take part.
            if (module.codes[1] != 1) {
                continue;
            }
            // The key is the first eight characters of the module name, with spaces turned into
            // underscores and then upper-cased. Example: "Meter Box A" becomes "METER_BO", which
            // is searched for in the upper-case instance.
            std::string key = std::string(module.name).substr(0, 8);
            std::ranges::replace(key, ' ', '_');
            if (instance.find(Upper(key)) != std::string::npos) {
                // A module match returns at once and overrides any "corvane" candidate found
                // earlier.
                return entry.device;
            }
        }
        if (Lower(entry.description).find("corvane") != std::string::npos) {
            // A later match overwrites an earlier one, so the last matching port in list order
            // wins.
            candidate = entry.device;
        }
    }
    return candidate;
}

std::optional<std::string> RelocatedMeter(std::string_view remembered,
                                          std::span<const PortEntry> ports, PortNaming naming) {
    // Windows never relocates. Elsewhere, a remembered device that is still listed stays in use as
    // it is.
    if (naming == PortNaming::Windows ||
        std::ranges::any_of(ports, [&](const PortEntry& e) { return e.device == remembered; })) {
        return std::nullopt;
    }
    auto found = FindUsbMeter(ports);
    if (found && *found != remembered) {
        return found;
    }
    return std::nullopt;
}

ProbeResult ProbeResultOf(int systemError) {
    if (systemError == 0) {
        return ProbeResult::Free;
    }
#ifdef _WIN32
    // On non-Windows systems, a busy device or a lock that would block counts as held; any other
    // nonzero error counts as gone.
    return systemError == kWindowsAccessDenied ? ProbeResult::Held : ProbeResult::NotThere;
#else
    return systemError == EBUSY || systemError == EWOULDBLOCK || systemError == EAGAIN
               ? ProbeResult::Held
               : ProbeResult::NotThere;
#endif
}

MeterPortMenu BuildMeterPortMenu(const MeterPortInput& input) {
    MeterPortMenu menu;
    // Without the system list, no ports are probed: all six items stay enabled, the chosen one
    // gets the Com picture only while it is open, and the tag is 1 to 6 even where the device is
    // ttyS0 to ttyS5.
    if (!input.systemListAvailable) {
        for (int number = 1; number <= kFallbackPortCount; ++number) {
            MeterPortItem item;
            item.device = input.naming == PortNaming::Windows
                              ? DeviceForPortNumber(number)
                              : "/dev/ttyS" + std::to_string(number - 1);
            item.caption = PortCaption(item.device, input.naming);
            item.tag = number;
            if (input.chosenOpen && SamePort(item.device, input.chosenDevice, input.naming)) {
                item.image = PortImage::Com;
            }
            menu.items.push_back(std::move(item));
        }
        return menu;
    }
    for (std::size_t i = 0; i < input.ports.size(); ++i) {
        const PortEntry& entry = input.ports[i];
        // This uses break, not continue, so every entry after the first bad Windows name is left
        // out of the menu.
        if (input.naming == PortNaming::Windows && !EndsInPortNumber(entry.device)) {
            break;  // the list cannot be read on from here
        }
        MeterPortItem item;
        // The Windows device name is rebuilt from its number, so every item shows the same form of
        // name.
        item.device = input.naming == PortNaming::Windows
                          ? DeviceForPortNumber(PortNumberOfDevice(entry.device))
                          : entry.device;
        item.caption = PortCaption(item.device, input.naming);
        item.tag = PortNumberOfDevice(item.device);
        const bool chosen = SamePort(item.device, input.chosenDevice, input.naming);
        // A port without a probe result counts as gone, so it is disabled unless it is the chosen,
        // open port.
        const ProbeResult probe = i < input.probes.size() ? input.probes[i] : ProbeResult::NotThere;

        // A free port is enabled, and the chosen one shows whether it is open. A port that is not
        // free and is not the chosen open port is disabled. The chosen open port keeps the Open
        // picture when it is not USB or is held. A USB port that is gone keeps the picture only if
        // the USB rule still finds the meter on it; otherwise its item is hidden and the caller is
        // told to close it.
        if (probe == ProbeResult::Free) {
            item.enabled = true;
            if (chosen) {
                item.image = input.chosenOpen ? PortImage::Open : PortImage::Closed;
            }
        } else if (!(chosen && input.chosenOpen)) {
            item.enabled = false;  // in use by another program
        } else if (!IsUsbPort(entry, input.naming) || probe == ProbeResult::Held) {
            item.image = PortImage::Open;  // the meter's own open port
        } else {
            const auto found = FindUsbMeter(input.ports);
            if (found && SamePort(*found, item.device, input.naming)) {
                item.image = PortImage::Open;
            } else {
                item.visible = false;  // the device has gone
                menu.closeChosen = true;
            }
        }
        menu.items.push_back(std::move(item));
    }
    return menu;
}

bool ChooseMeterPort(MeterPortMenu& menu, std::size_t index, SerialPort& port, Clock& clock,
                     EventPump& pump, TRegistryRoutines& options, std::string_view instance,
                     PortNaming naming) {
    // An out-of-range index returns false and leaves the menu and the port unchanged.
    if (index >= menu.items.size()) {
        return false;
    }
    // All pictures are cleared before closing, so a failed open leaves no item marked as
    // connected.
    for (auto& item : menu.items) {
        item.image = PortImage::None;
    }
    const bool wasOpen = port.isOpen();
    // The name is saved before close so it can be compared with the new choice.
    const std::string closed = port.deviceName();
    port.close();
    auto& item = menu.items[index];
    if (wasOpen && SamePort(closed, item.device, naming)) {
        // Give the system time to release the device before it is opened again.
        clock.sleepMs(kReopenWaitMs);
    }
    pump.pumpOnce();
    port.setDeviceName(item.device);
    const bool opened = port.open();
    if (opened) {
        item.image = PortImage::Open;
    }
    pump.pumpOnce();
    if (opened) {
        // The choice is stored only after a successful open, so a failed choice keeps the
        // previously remembered port.
        StoreRememberedPort(options, instance, item.device, naming);
    }
    return opened;
}

}  // namespace velsetup
