// The "COM Port" submenu of the unit's port: which ports it lists, which are enabled, which
// picture each shows, and when the chosen port is opened; and choosing a port from it.
//
// A port is virtual when the system does not describe it as a serial port of the machine:
// - Windows: its name in the system's serial port map contains neither "Serial" nor "U2SPORT"
//   (letter case counts).
// - Elsewhere: the system does not list it as a serial device (it has no system name), or it is
//   a pseudo-terminal (/dev/pts/...). Ports the system lists with a driver, such as ttyS, ttyUSB,
//   ttyACM and ttyAMA devices, are real.
// With AllowVirtualPorts False a virtual port is listed disabled (unless it is the chosen port
// and open) and never probed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/link/clock.h"
#include "core/link/port_naming.h"
#include "core/link/registry_routines.h"
#include "core/link/serial_port.h"

namespace velsetup {

// One serial port as the system lists it.
struct PortEntry {
    // What to probe and open. Windows: the serial port map's data ("COM3"); elsewhere the device
    // path ("/dev/ttyUSB0").
    std::string device;
    // Windows: the serial port map's value name ("\Device\Serial0"). Elsewhere the system's name
    // for the port ("ttyUSB0"); empty for a port the system does not list (a pseudo-terminal).
    std::string systemName;
    // Whether the exclusive-open probe succeeded; only looked at where PortNeedsProbe says so.
    bool probeOk = false;
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
    std::string description;
    std::string manufacturer;
    // The USB device's serial number; empty for other ports.
    std::string serialNumber;
};

bool IsVirtualPort(const PortEntry& entry, PortNaming naming = kHostPortNaming);
// False for the ports the menu lists without probing them (virtual ports when they are not
// allowed): the caller probes only the others.
bool PortNeedsProbe(const PortEntry& entry, bool allowVirtualPorts,
                    PortNaming naming = kHostPortNaming);

// Pictures of the menu's image list: Com (index 0) marks a port opened by choosing it and the
// open port of the fallback list, Closed (1) the chosen port while closed, Open (2) the chosen
// port while open.
enum class PortImage { None, Com, Closed, Open };
// -1 for None, else 0, 1, 2.
int ImageIndex(PortImage image);

struct PortMenuInput {
    PortNaming naming = kHostPortNaming;
    // False when the system's list of serial ports could not be read: the menu then offers six
    // ports without probing them (COM1 to COM6; /dev/ttyS0 to /dev/ttyS5 elsewhere).
    bool systemListAvailable = true;
    // In the system's order.
    std::vector<PortEntry> ports;
    bool allowVirtualPorts = true;
    // The port chosen by the user ("COM3", "/dev/ttyUSB0"); empty when none.
    std::string chosenDevice;
    bool chosenOpen = false;
    // Open the chosen port when it is listed and can be opened.
    bool openSelected = false;
};

struct PortMenuItem {
    std::string caption;  // "COM 3" on Windows, "ttyUSB0" or "pts/3" elsewhere
    std::string device;   // what choosing the item opens: "COM3", "/dev/ttyUSB0"
    int tag = 0;          // the port number: "COM" + tag on Windows, the device's trailing number
    bool enabled = true;
    PortImage image = PortImage::None;
    bool chosen = false;  // the item of the chosen port
    // The picture depends on whether the chosen port is open once the menu is built.
    bool imageFollowsOpen = false;
};

struct PortMenu {
    std::vector<PortMenuItem> items;
    // The chosen port should be opened now; then call ApplyOpenResult.
    bool openChosen = false;
    // An open failure is reported to the user (fallback list); in the system's list it is not.
    bool reportOpenFailure = false;
};

// The items of the submenu, for the chosen port's state before any open the menu asks for.
PortMenu BuildPortMenu(const PortMenuInput& input);
// Sets the pictures that depend on whether the chosen port is open after openChosen was acted on.
void ApplyOpenResult(PortMenu& menu, bool portOpen);

// The whole refresh against the unit's port: the chosen port and its state are taken from the
// port, which is opened when the menu asks for it. Open failure text: port.errorText().
PortMenu RefreshPortMenu(PortMenuInput input, SerialPort& port);

// Choosing items[index]: clears every picture, closes the port, waits 100 ms, runs pending
// events, opens the item's device and gives the item the Com picture when that worked; the
// choice is stored (CommPort on Windows, CommDevice elsewhere) even when opening fails. Returns
// whether the port opened; port.errorText() says why not.
bool SelectPort(PortMenu& menu, std::size_t index, SerialPort& port, Clock& clock, EventPump& pump,
                TRegistryRoutines& options, PortNaming naming = kHostPortNaming);

}  // namespace velsetup
