// The "COM Port" submenu of the unit's port: lists the machine's serial ports by the port menu
// rule (which are enabled, which picture each shows, when the chosen port opens), opens the one
// the user picks and remembers it, and offers the built-in simulated unit as one more line.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/link/clock.h"
#include "core/link/device_identity.h"
#include "core/link/port_menu.h"
#include "core/link/registry_routines.h"
#include "gui/main/switched_port.h"
#include "platform/port_enumeration.h"

class QAction;

namespace velsetup {

// The system's serial ports (ListPorts in the program, a fixed list in tests).
using PortLister = std::function<SystemPortList(const std::string& chosenDevice)>;
// The exclusive-open probe: 0 when the device can be opened (CheckPort in the program).
using PortProbe = std::function<int(const std::string& device)>;

inline constexpr const char* kSimulatedUnitCaption = "Simulated unit";
inline constexpr const char* kOtherDeviceCaption = "Other device...";
inline constexpr const char* kOtherDevicePrompt =
    "The unit's serial device (for example /dev/ttyUSB0 or /dev/pts/3):";

class ComPortMenu : public QObject {
    Q_OBJECT

  public:
    // unitPort is the port the link uses; device is the machine's serial port behind it and
    // simulated the simulated unit's line (null: no such entry).
    ComPortMenu(SwitchedPort& unitPort, SerialPort& device, SerialPort* simulated, Clock& clock,
                EventPump& pump, TRegistryRoutines& options, bool allowVirtualPorts,
                PortLister listPorts, PortProbe checkPort, QObject* parent = nullptr);
    ~ComPortMenu() override;

    // Builds the "COM Port" submenu as the first item of parent and refreshes it once, opening
    // the chosen port. The submenu refreshes itself (and opens the chosen port) whenever it opens.
    void BuildMenus(QMenu* parent);
    // Removes the submenu and closes the port.
    void DestroyMenus();
    void RefreshPortMenu(bool openSelected);
    // Choosing the port item at index: closes the port in use, opens the item's device and
    // stores the choice (also when opening fails).
    void SelectPort(std::size_t index);
    // Choosing the simulated unit: the device is closed and the simulated line opened instead.
    // Not stored: the next start uses the stored port again (velsetup --simulate starts with it).
    void SelectSimulated();
    // Choosing a device by its path (a port the system does not list, such as a pseudo-terminal,
    // or velsetup --port): opens it and stores the choice as a menu item would. False when it
    // could not be opened (the reason is the device's error text) or the link is busy.
    bool SelectDevice(const std::string& device);
    // When the chosen USB device is no longer at its path but a listed port has its vendor,
    // product and serial number, chooses that port (deviceMoved tells it); returns the new path,
    // empty when nothing moved.
    std::string FollowMovedDevice();
    // Whether the chosen serial device is on the machine now (the simulated unit always is).
    bool ChosenDevicePresent();
    // The serial devices on the machine now (empty for a list that cannot be had).
    std::vector<std::string> ListedDevices();
    // "Other device...": asks for a device path and chooses it.
    void OtherDevice_ItemClick();
    // Asks for the device path of "Other device..." (the current one as the default); nullopt
    // when the user cancels. Without it the entry is not offered.
    void setDeviceQuestion(std::function<std::optional<std::string>(const std::string&)> ask) {
        askDevice_ = std::move(ask);
    }

    // While this says the link is busy (a sequence or request runs), choosing a line does
    // nothing: the running work keeps its port.
    void setBusyCheck(std::function<bool()> busy) { busy_ = std::move(busy); }

    bool SimulatedChosen() const { return simulatedChosen_; }
    // A port is chosen: a device (its number is not 0) or the simulated unit.
    bool PortChosen() const;
    // How the chosen port is named in texts: "COM 3", "ttyUSB0", "Simulated unit"; empty when
    // no port is chosen.
    std::string PortLabel() const;
    // No port is chosen any more (the chosen device could not be opened).
    void ForgetPort();

    QMenu* Menu() const { return submenu_; }
    QAction* SimulatedItem() const { return simulatedItem_; }
    QAction* OtherDeviceItem() const { return otherDeviceItem_; }
    const PortMenu& Items() const { return menu_; }
    // The submenu's port items, in menu order (without the simulated unit's entry).
    const std::vector<QAction*>& PortActions() const { return actions_; }

  signals:
    // The chosen line or its state changed.
    void portChanged();
    // The chosen device was found again under another path and is chosen there.
    void deviceMoved(const QString& from, const QString& to);

  private:
    void clearPortActions();
    void rememberIdentity(const std::vector<PortEntry>& ports);
    void showPictures();
    QIcon pictureOf(PortImage image) const;

    SwitchedPort& unitPort_;
    SerialPort& device_;
    SerialPort* simulated_;
    Clock& clock_;
    EventPump& pump_;
    TRegistryRoutines& options_;
    bool allowVirtualPorts_;
    PortLister listPorts_;
    PortProbe checkPort_;
    std::function<bool()> busy_;
    // Vendor, product and serial number of the chosen device when it was last listed.
    std::optional<DeviceIdentity> chosenIdentity_;
    std::function<std::optional<std::string>(const std::string&)> askDevice_;
    bool simulatedChosen_ = false;

    QPointer<QMenu> parent_;
    QPointer<QMenu> submenu_;
    QAction* separator_ = nullptr;
    QAction* simulatedItem_ = nullptr;
    QAction* otherDeviceItem_ = nullptr;
    PortMenu menu_;
    std::vector<QAction*> actions_;
    QIcon pictures_[3];
};

}  // namespace velsetup
