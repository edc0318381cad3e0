// The bench meter's COM port menu rules: the submenu's caption by language, the remembered port
// (a value named after the menu's instance in the options), which ports the menu lists with
// which state and picture, choosing a port, and the USB rule that finds the meter among the
// machine's ports.
//
// Port states: a port that can be opened is enabled; a port another program holds is disabled;
// the meter's own open port is enabled with the "connected" picture. When the meter's own open
// port has gone from the system (a USB adapter unplugged), its item is hidden and the port is
// closed, unless the USB rule finds the meter on that very port.
//
// USB rule: a serial port is an accepted USB device when its vendor identifier is 0483 with
// product 3401, or 1781 with a product from 0A46 to 0A59. Among accepted devices, one whose
// instance (vendor, product and serial number) contains the name of a marked module of the
// maker's module table is taken at once; otherwise the last one whose description contains
// "corvane" (any letter case) is the meter. The module table is empty until its rows are known.
// Where ports are device paths (not on Windows) the rule also finds the meter again when its
// device path has changed (plugged into another USB socket): the remembered path is replaced by
// the path the meter has now.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/clock.h"
#include "core/link/port_menu.h"
#include "core/link/port_naming.h"
#include "core/link/registry_routines.h"
#include "core/link/serial_port.h"

namespace velsetup {

// The menu's instance on the calibration window; the options value of the chosen port is named
// after it.
inline constexpr std::string_view kMeterPortInstance = "CVCOMPort1";

// The caption of the COM submenu: "COMPort", "Port COM", "COM Anschlussbuchse Auswahl",
// "Porta COM" for languages 1 to 4; English for any other number.
std::string ComSubmenuCaption(int language);

// The submenu's language from the "Language" option: a missing value is written as 1; an
// unreachable key or a value outside 1..4 gives 1.
int ReadComMenuLanguage(TRegistryRoutines& options);

// The remembered port of the instance. Windows: the value holds the port number ("COM" + n; 0 is
// no port, empty); elsewhere the device path. A missing value is written as port 1 ("COM1";
// "/dev/ttyS0" elsewhere) and port 1 is used; so is port 1 when the key cannot be opened.
std::string ReadRememberedPort(TRegistryRoutines& options, std::string_view instance,
                               PortNaming naming = kHostPortNaming);
// Stores the choice (only when the options key exists).
void StoreRememberedPort(TRegistryRoutines& options, std::string_view instance,
                         std::string_view device, PortNaming naming = kHostPortNaming);

// Port 1 of the fallback list: "COM1", or "/dev/ttyS0" where ports are device paths.
std::string FirstFallbackPort(PortNaming naming = kHostPortNaming);

bool IsAcceptedUsbDevice(std::optional<std::uint16_t> vendorId,
                         std::optional<std::uint16_t> productId);

// One row of the maker's module table: a module name, four small codes and a product code. A
// row is marked when its second code is 1.
struct MakerModule {
    const char* name;
    std::array<std::uint8_t, 4> codes;
    std::uint32_t productCode;
};
// The maker's module table (empty until its rows are known).
std::span<const MakerModule> MakerModules();

// The device the USB rule finds among the ports (nullopt: none).
std::optional<std::string> FindUsbMeter(std::span<const PortEntry> ports,
                                        std::span<const MakerModule> modules = MakerModules());

// Where ports are device paths: when the remembered device is not among the listed ports and
// the USB rule finds the meter elsewhere, the device it has now; else nullopt.
std::optional<std::string> RelocatedMeter(std::string_view remembered,
                                          std::span<const PortEntry> ports,
                                          PortNaming naming = kHostPortNaming);

// What the exclusive-open probe of a port said.
enum class ProbeResult {
    Free,      // it could be opened
    Held,      // held open (by another program, or by the meter's own port): "access denied"
    NotThere,  // any other failure: no such device, or it stopped working
};
// The probe's result from the system's error code (0: opened).
ProbeResult ProbeResultOf(int systemError);

struct MeterPortInput {
    PortNaming naming = kHostPortNaming;
    // False when the system's list of serial ports could not be read: six ports, not probed.
    bool systemListAvailable = true;
    std::vector<PortEntry> ports;
    // The probe of each port, in the order of ports.
    std::vector<ProbeResult> probes;
    // The meter port's device and whether it is open.
    std::string chosenDevice;
    bool chosenOpen = false;
};

struct MeterPortItem {
    std::string caption;  // "COM 3" on Windows, "ttyUSB0" elsewhere
    std::string device;
    int tag = 0;  // the port number
    bool enabled = true;
    bool visible = true;
    PortImage image = PortImage::None;
};

struct MeterPortMenu {
    std::vector<MeterPortItem> items;
    // The meter's open port has gone: close it.
    bool closeChosen = false;
};

MeterPortMenu BuildMeterPortMenu(const MeterPortInput& input);

// Choosing items[index]: clears every picture and closes the port; when the chosen port is the
// one just closed, waits 150 ms; runs pending events; opens the item's device (its picture
// shows "connected" when that worked); runs pending events; stores the choice. Returns whether
// the port opened; port.errorText() says why not.
bool ChooseMeterPort(MeterPortMenu& menu, std::size_t index, SerialPort& port, Clock& clock,
                     EventPump& pump, TRegistryRoutines& options,
                     std::string_view instance = kMeterPortInstance,
                     PortNaming naming = kHostPortNaming);

}  // namespace velsetup
