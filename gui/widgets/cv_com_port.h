// TCVCOMPort: the bench meter's port menu. It adds a COM port submenu (caption by the
// "Language" option: "COMPort", "Port COM", "COM Anschlussbuchse Auswahl", "Porta COM") to a
// given menu, lists the machine's serial ports with their state (free, held by another program,
// the meter's own port closed or open), opens the port the user picks, remembers it in the
// options under the instance's name ("CVCOMPort1"), and finds a USB meter again when its device
// path changed. The built-in simulated meter can be offered as one more line.
//
// How a window uses it:
//
//     QtSerialPort meterDevice;                      // the machine's serial port for the meter
//     SwitchedPort meterPort(meterDevice);           // what TTTi1906Form talks to
//     TCVCOMPort comPort(meterPort, meterDevice, simulatedMeterPort /* or nullptr */, clock,
//                        pump, options, ListPorts, CheckPort);
//     comPort.setAutoOpen(false);                    // the calibration window opens it itself
//     comPort.CreateCOMMenu(analogueOutputCalibrationMenu);
//     // comPort.Menu() is the submenu (objectName "CVCOMPort1_Menu"); its port items are named
//     // "CVCOMPort1_Item0", "CVCOMPort1_Item1", ..., the simulated meter "SimulatedMeter_Item".
//     // portChanged() is emitted whenever the choice or its state changes; PortLabel() names it.
//     comPort.DestroyCOMMenu();                      // closes the port, removes the submenu
//
// `velsetup --simulate --production` passes the simulated meter's line (sim/simulated_meter_line.h)
// as simulatedMeterPort; choosing "Simulated meter" switches meterPort to it (not remembered).
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/link/clock.h"
#include "core/link/registry_routines.h"
#include "core/tools/cv_com_port.h"
#include "gui/main/switched_port.h"
#include "platform/port_enumeration.h"

class QAction;

namespace velsetup {

inline constexpr const char* kSimulatedMeterCaption = "Simulated meter";

class TCVCOMPort : public QObject {
    Q_OBJECT

  public:
    // The system's serial ports (ListPorts in the program, a fixed list in tests).
    using Lister = std::function<SystemPortList(const std::string& chosenDevice)>;
    // The exclusive-open probe: 0 when the device can be opened, else the system's error code
    // (CheckPort in the program).
    using Probe = std::function<int(const std::string& device)>;

    // meterPort is the port the meter driver uses (COMM1); device is the machine's serial port
    // behind it and simulated the simulated meter's line (null: no such entry).
    TCVCOMPort(SwitchedPort& meterPort, SerialPort& device, SerialPort* simulated, Clock& clock,
               EventPump& pump, TRegistryRoutines& options, Lister listPorts, Probe checkPort,
               QObject* parent = nullptr,
               std::string instanceName = std::string(kMeterPortInstance));
    ~TCVCOMPort() override;

    // Open the remembered port when the menu is created (default true).
    void setAutoOpen(bool on) { autoOpen_ = on; }
    bool AutoOpen() const { return autoOpen_; }
    int Language() const { return language_; }

    // Reads the language and the remembered port (finding a USB meter that moved), gives the
    // port to the meter's port, opens it when AutoOpen is set, and adds the COM submenu to
    // comMenu (COM_Menu). The port list is refreshed each time the submenu opens.
    void CreateCOMMenu(QMenu* comMenu);
    // Closes the meter's port and removes what CreateCOMMenu made.
    void DestroyCOMMenu();
    void RefreshPortList();
    // Choosing the port item at index.
    void SelectPort(std::size_t index);
    // Choosing the simulated meter: the device is closed and the simulated line opened instead.
    void SelectSimulated();

    bool SimulatedChosen() const { return simulatedChosen_; }
    // The chosen device ("/dev/ttyUSB0", "COM3"); "Simulated meter" for the simulated one.
    std::string ChosenDevice() const;
    // How the choice is shown: "COM 3", "ttyUSB0", "Simulated meter"; empty for none.
    std::string PortLabel() const;

    QMenu* Menu() const { return submenu_; }
    QAction* SimulatedItem() const { return simulatedItem_; }
    const MeterPortMenu& Items() const { return menu_; }
    // The port items in menu order (without the simulated meter's entry).
    const std::vector<QAction*>& PortActions() const { return actions_; }

  signals:
    void portChanged();

  private:
    // Makes line the meter port's line, with the port's rate and control lines.
    void attach(SerialPort& line);
    void clearPortActions();
    void showPictures();
    QIcon pictureOf(PortImage image) const;

    SwitchedPort& meterPort_;
    SerialPort& device_;
    SerialPort* simulated_;
    Clock& clock_;
    EventPump& pump_;
    TRegistryRoutines& options_;
    Lister listPorts_;
    Probe checkPort_;
    std::string instance_;
    bool autoOpen_ = true;
    int language_ = 1;
    bool simulatedChosen_ = false;

    QPointer<QMenu> comMenu_;
    QPointer<QMenu> submenu_;
    QAction* separator_ = nullptr;
    QAction* simulatedItem_ = nullptr;
    MeterPortMenu menu_;
    std::vector<QAction*> actions_;
    QIcon pictures_[3];
};

}  // namespace velsetup
