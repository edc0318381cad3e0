// The unit port's "COM Port" submenu rules.
#include "core/link/port_menu.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace velsetup {

namespace {

constexpr int kFallbackPortCount = 6;

// The port number in a serial port map entry such as "COM12": its text from the fourth
// character on, which must be a whole decimal number.
std::optional<int> WindowsPortNumber(std::string_view data) {
    // Only the text after the first three characters is checked, so "COM" and "" are rejected. The
    // all_of test rejects "COM3a" or "COM+3", which from_chars alone would accept in part. "COM12"
    // gives "12", then 12. Digits too large for int make from_chars fail.
    if (data.size() <= 3) {
        return std::nullopt;
    }
    const auto digits = data.substr(3);
    if (!std::ranges::all_of(digits,
                             [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return std::nullopt;
    }
    int number = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), number).ec != std::errc()) {
        return std::nullopt;
    }
    return number;
}

// On Windows the match is by port number, so a chosen "COM3" matches the item with tag 3. A tag of
// 0 never matches. Elsewhere the full device path must be equal.
bool IsChosen(const PortMenuItem& item, const PortMenuInput& input) {
    if (input.chosenDevice.empty()) {
        return false;
    }
    if (input.naming == PortNaming::Windows) {
        return item.tag != 0 && item.tag == PortNumberOfDevice(input.chosenDevice);
    }
    return item.device == input.chosenDevice;
}

PortMenuItem MakeItem(std::string device, const PortMenuInput& input) {
    PortMenuItem item;
    item.tag = PortNumberOfDevice(device);
    item.caption = PortCaption(device, input.naming);
    item.device = std::move(device);
    item.chosen = IsChosen(item, input);
    return item;
}

// On Windows the devices are rebuilt from 1 to 6; elsewhere they are /dev/ttyS0 to /dev/ttyS5. The
// chosen item shows Com only when already open, and an open is asked for only when openSelected is
// set and the port is closed.
PortMenu FallbackMenu(const PortMenuInput& input) {
    PortMenu menu;
    menu.reportOpenFailure = true;
    for (int i = 0; i < kFallbackPortCount; ++i) {
        auto item = MakeItem(input.naming == PortNaming::Windows ? DeviceForPortNumber(i + 1)
                                                                 : "/dev/ttyS" + std::to_string(i),
                             input);
        if (item.chosen) {
            menu.openChosen = input.openSelected && !input.chosenOpen;
            item.image = input.chosenOpen ? PortImage::Com : PortImage::None;
            item.imageFollowsOpen = true;
        }
        menu.items.push_back(std::move(item));
    }
    return menu;
}

}  // namespace

bool IsVirtualPort(const PortEntry& entry, PortNaming naming) {
    if (naming == PortNaming::Windows) {
        return entry.systemName.find("Serial") == std::string::npos &&
               entry.systemName.find("U2SPORT") == std::string::npos;
    }
    return entry.systemName.empty() || entry.device.starts_with("/dev/pts/");
}

bool PortNeedsProbe(const PortEntry& entry, bool allowVirtualPorts, PortNaming naming) {
    return allowVirtualPorts || !IsVirtualPort(entry, naming);
}

int ImageIndex(PortImage image) {
    switch (image) {
        case PortImage::None:
            return -1;
        case PortImage::Com:
            return 0;
        case PortImage::Closed:
            return 1;
        case PortImage::Open:
            return 2;
    }
    return -1;
}

PortMenu BuildPortMenu(const PortMenuInput& input) {
    if (!input.systemListAvailable) {
        return FallbackMenu(input);
    }
    PortMenu menu;
    for (const auto& entry : input.ports) {
        std::string device = entry.device;
        // The device is rebuilt from the parsed number, so map data "COM03" becomes "COM3", which
        // matches how chosen ports are named.
        if (input.naming == PortNaming::Windows) {
            const auto number = WindowsPortNumber(entry.device);
            if (!number) {
                continue;  // names no port: offering it would only choose "no port"
            }
            device = DeviceForPortNumber(*number);
        }
        auto item = MakeItem(std::move(device), input);
        // A port that is virtual and not allowed, or that failed the probe, is enabled only when
        // it is the chosen port and already open.
        const bool chosenAndOpen = item.chosen && input.chosenOpen;

        if (!input.allowVirtualPorts && IsVirtualPort(entry, input.naming)) {
            item.enabled = chosenAndOpen;
        } else if (!entry.probeOk) {
            // Busy: either another program holds it, or it is our own open port.
            item.enabled = chosenAndOpen;
            if (chosenAndOpen) {
                item.image = PortImage::Open;
            }
        } else {
            item.enabled = true;
            // Only a probed, free port can set openChosen. Its picture is provisional until
            // ApplyOpenResult runs.
            if (item.chosen) {
                if (input.openSelected && !input.chosenOpen) {
                    menu.openChosen = true;
                }
                item.image = input.chosenOpen ? PortImage::Open : PortImage::Closed;
                item.imageFollowsOpen = true;
            }
        }
        menu.items.push_back(std::move(item));
    }
    return menu;
}

// Only items flagged imageFollowsOpen change. The fallback list uses Com or None, and the system
// list uses Open or Closed.
void ApplyOpenResult(PortMenu& menu, bool portOpen) {
    for (auto& item : menu.items) {
        if (!item.imageFollowsOpen) {
            continue;
        }
        if (menu.reportOpenFailure) {  // fallback list
            item.image = portOpen ? PortImage::Com : PortImage::None;
        } else {
            item.image = portOpen ? PortImage::Open : PortImage::Closed;
        }
    }
}

// The chosen device and open state in the input are overwritten from the port, so the caller's
// values are ignored. The pictures come from port.isOpen() after the attempt, not from open's
// return value.
PortMenu RefreshPortMenu(PortMenuInput input, SerialPort& port) {
    input.chosenDevice = port.deviceName();
    input.chosenOpen = port.isOpen();
    auto menu = BuildPortMenu(input);
    if (menu.openChosen) {
        (void)port.open();  // a failure shows as the item's picture; the caller may report it
        ApplyOpenResult(menu, port.isOpen());
    }
    return menu;
}

bool SelectPort(PortMenu& menu, std::size_t index, SerialPort& port, Clock& clock, EventPump& pump,
                TRegistryRoutines& options, PortNaming naming) {
    // An out-of-range index returns false before the menu or the port is touched.
    if (index >= menu.items.size()) {
        return false;
    }
    for (auto& item : menu.items) {
        item.image = PortImage::None;
        item.chosen = false;
        item.imageFollowsOpen = false;
    }
    port.close();
    // Give the system time to release the device before it is opened again.
    clock.sleepMs(100);
    pump.pumpOnce();

    // The reference stays valid because items is not resized after this point.
    auto& item = menu.items[index];
    item.chosen = true;
    port.setDeviceName(item.device);
    const bool opened = port.open();
    if (opened) {
        item.image = PortImage::Com;
    }
    StoreChosenPort(options, item.device, naming);
    return opened;
}

}  // namespace velsetup
