// The bench meter's port menu in the window: the submenu, its items, the remembered port, the
// simulated meter and a meter that moved to another USB socket.
#include "gui/widgets/cv_com_port.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <cerrno>
#include <memory>

#include "core/calibration/tti1906.h"
#include "core/link/option_store.h"
#include "sim/memory_port.h"
#include "sim/simulated_meter_line.h"
#include "sim/virtual_time.h"

namespace velsetup {
namespace {

// Builds a plain port entry with only a device path and system name set.
PortEntry Port(std::string device, std::string systemName) {
    PortEntry entry;
    entry.device = std::move(device);
    entry.systemName = std::move(systemName);
    return entry;
}

// The system name is the device path minus its first five characters: "/dev/ttyACM1" gives
// "ttyACM1". The vendor, product and description make it a USB meter entry.
PortEntry CorvaneMeter(std::string device) {
    PortEntry entry = Port(device, device.substr(5));
    entry.vendorId = 0x0483;
    entry.productId = 0x3401;
    entry.description = "Corvane Meter Interface";
    return entry;
}

class CvComPortTest : public ::testing::Test {
  protected:
    // With Language 1 the submenu's title is "COMPort", which the tests expect. The calibration
    // menu gets the object name the submenu is added under.
    CvComPortTest() {
        store.put("Language", 1);
        calibration.setObjectName("AnalogueOutputCalibration_Menu");
    }

    // The lister always returns the fixture's ports. The probe returns an errno for a path: ENOENT
    // for gone, EBUSY for held and 0 otherwise. autoOpen must be set before CreateCOMMenu, which
    // builds the submenu as the calibration menu's last action.
    void Create(bool withSimulated = false) {
        com = std::make_unique<TCVCOMPort>(
            meterPort, device, withSimulated ? &meterLine.port() : nullptr, time, time, options,
            [this](const std::string&) {
                return SystemPortList{true, ports};
            },
            [this](const std::string& path) {
                // With held and gone empty, the probe reports every port as free.
                return path == gone ? ENOENT : path == held ? EBUSY : 0;
            });
        com->setAutoOpen(autoOpen);
        com->CreateCOMMenu(&calibration);
    }

    // A separator appears as "-", so the list shows where the simulated meter item is split off.
    QStringList Captions() const {
        QStringList captions;
        for (QAction* action : com->Menu()->actions()) {
            captions << (action->isSeparator() ? "-" : action->text());
        }
        return captions;
    }

    // Members are built in declaration order. device binds to deviceLine's end, meterPort wraps
    // device and driver uses meterPort, so moving any of them above what it uses would read an
    // unbuilt member.
    sim::VirtualTime time;
    sim::MemoryLine deviceLine{time};
    sim::MemoryPortEnd& device = deviceLine.pc();
    SwitchedPort meterPort{device};
    TTTi1906Form driver{meterPort, time, time};
    double volts = 2.3051;
    // The simulated meter reads volts through the lambda at each measurement, so a test can change
    // the value between reads.
    sim::SimulatedMeterLine meterLine{time, [this] { return volts; }};
    MemoryOptionStore store;
    TRegistryRoutines options{store};
    std::vector<PortEntry> ports{Port("/dev/ttyS0", "ttyS0"), Port("/dev/ttyS1", "ttyS1")};
    std::string held;
    std::string gone;
    bool autoOpen = false;
    QMenu calibration{"Analogue Output Calibration"};
    std::unique_ptr<TCVCOMPort> com;
};

TEST_F(CvComPortTest, SubmenuListsThePortsAndRemembersPortOne) {
    held = "/dev/ttyS1";
    Create();
    ASSERT_NE(com->Menu(), nullptr);
    EXPECT_EQ(com->objectName(), "CVCOMPort1");
    EXPECT_EQ(com->Menu()->objectName(), "CVCOMPort1_Menu");
    EXPECT_EQ(com->Menu()->title(), "COMPort");
    // The submenu hangs from the calibration menu's last action.
    EXPECT_EQ(calibration.actions().constLast()->menu(), com->Menu());
    EXPECT_EQ(Captions(), (QStringList{"ttyS0", "ttyS1"}));
    EXPECT_EQ(com->PortActions()[0]->objectName(), "CVCOMPort1_Item0");
    EXPECT_TRUE(com->PortActions()[0]->isEnabled());
    // The EBUSY probe result disables the held port's item but keeps it listed.
    EXPECT_FALSE(com->PortActions()[1]->isEnabled()) << "held by another program";
    // Nothing remembered: port 1 is written and chosen, not opened (automatic opening is off).
    EXPECT_EQ(store.get("CVCOMPort1"), MemoryOptionStore::Value(std::string("/dev/ttyS0")));
    EXPECT_EQ(com->ChosenDevice(), "/dev/ttyS0");
    EXPECT_FALSE(meterPort.isOpen());
    EXPECT_FALSE(com->PortActions()[0]->icon().isNull()) << "the chosen port's picture";
}

TEST_F(CvComPortTest, CaptionFollowsTheLanguageOption) {
    store.put("Language", 3);
    Create();
    EXPECT_EQ(com->Menu()->title(), "COM Anschlussbuchse Auswahl");
}

TEST_F(CvComPortTest, ChoosingAPortOpensItAtTheMetersSettingsAndRemembersIt) {
    Create();
    com->PortActions()[1]->trigger();
    EXPECT_TRUE(device.isOpen());
    EXPECT_EQ(device.deviceName(), "/dev/ttyS1");
    // Choosing a device opens it at the meter's 9600 baud, and the store keeps its path under
    // CVCOMPort1.
    EXPECT_EQ(device.baudRate(), 9600);
    EXPECT_EQ(com->PortLabel(), "ttyS1");
    EXPECT_EQ(store.get("CVCOMPort1"), MemoryOptionStore::Value(std::string("/dev/ttyS1")));
}

TEST_F(CvComPortTest, SimulatedMeterIsOfferedAndReadsThroughTheDriver) {
    Create(true);
    EXPECT_EQ(Captions(), (QStringList{"ttyS0", "ttyS1", "-", "Simulated meter"}));
    ASSERT_NE(com->SimulatedItem(), nullptr);
    EXPECT_EQ(com->SimulatedItem()->objectName(), "SimulatedMeter_Item");
    // Choosing the simulated meter opens meterPort on the simulated line, so the driver below
    // talks to the simulated meter.
    com->SimulatedItem()->trigger();
    EXPECT_TRUE(com->SimulatedChosen());
    EXPECT_EQ(com->PortLabel(), "Simulated meter");
    EXPECT_TRUE(meterPort.isOpen());

    driver.SelectVDC();
    driver.SelectRange(2);
    double value = 0;
    ASSERT_TRUE(driver.ReadMeasurement(value));
    EXPECT_DOUBLE_EQ(value, 2.3051);
    // Each driver call sends one newline-terminated command, and the simulated meter logs them in
    // order.
    EXPECT_EQ(meterLine.meter().commands(),
              (std::vector<std::string>{"VDC\n", "RANGE 2\n", "READ?\n"}));
    EXPECT_EQ(store.get("CVCOMPort1"), MemoryOptionStore::Value(std::string("/dev/ttyS0")))
        << "the simulated meter is not remembered";

    // Back to a device: the simulated line is closed and the device runs at 9600 baud.
    com->RefreshPortList();
    com->PortActions()[0]->trigger();
    EXPECT_FALSE(com->SimulatedChosen());
    EXPECT_FALSE(meterLine.port().isOpen());
    EXPECT_EQ(device.baudRate(), 9600);
}

TEST_F(CvComPortTest, MeterThatMovedToAnotherUsbSocketIsFoundAgain) {
    store.put("CVCOMPort1", std::string("/dev/ttyACM0"));
    ports.push_back(CorvaneMeter("/dev/ttyACM1"));
    Create();
    // The remembered ttyACM0 is not listed. The meter entry at ttyACM1 is chosen instead and
    // written back to the store.
    EXPECT_EQ(com->ChosenDevice(), "/dev/ttyACM1");
    EXPECT_EQ(store.get("CVCOMPort1"), MemoryOptionStore::Value(std::string("/dev/ttyACM1")));
}

TEST_F(CvComPortTest, AutoOpenOpensTheRememberedPortAndForgetsOneThatFails) {
    autoOpen = true;
    store.put("CVCOMPort1", std::string("/dev/ttyS1"));
    Create();
    EXPECT_TRUE(device.isOpen());
    EXPECT_EQ(com->ChosenDevice(), "/dev/ttyS1");

    com->DestroyCOMMenu();
    // After the submenu is destroyed and rebuilt, the remembered port fails to open, so no device
    // stays chosen.
    device.failOpenWith("No such file or directory");
    Create();
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(com->ChosenDevice(), "");
}

TEST_F(CvComPortTest, OpeningTheSubmenuRefreshesItAndAGoneUsbPortIsHiddenAndClosed) {
    PortEntry adapter = Port("/dev/ttyUSB0", "ttyUSB0");
    adapter.vendorId = 0x0403;
    adapter.productId = 0x6001;
    ports.push_back(adapter);
    Create();
    // The adapter is the third entry, index 2, after the two default ports.
    com->PortActions()[2]->trigger();
    ASSERT_TRUE(meterPort.isOpen());

    // The adapter is unplugged: its device fails the probe, and no meter is found on it.
    gone = "/dev/ttyUSB0";
    int changes = 0;
    QObject::connect(com.get(), &TCVCOMPort::portChanged, [&] { ++changes; });
    // Emitting aboutToShow directly stands for opening the submenu, which refreshes the list and
    // probes each port.
    emit com->Menu()->aboutToShow();
    ASSERT_EQ(com->PortActions().size(), 3u);
    // The gone port's action is kept but hidden, its open port is closed and portChanged fires at
    // least once.
    EXPECT_FALSE(com->PortActions()[2]->isVisible());
    EXPECT_FALSE(meterPort.isOpen());
    EXPECT_GE(changes, 1);

    // A new port appears at the next opening of the submenu.
    ports.push_back(Port("/dev/ttyS2", "ttyS2"));
    emit com->Menu()->aboutToShow();
    // The hidden ttyUSB0 action still appears in the captions because actions() includes hidden
    // ones. The new port is appended at the end.
    EXPECT_EQ(Captions(), (QStringList{"ttyS0", "ttyS1", "ttyUSB0", "ttyS2"}));
}

TEST_F(CvComPortTest, DestroyRemovesTheSubmenuAndClosesThePort) {
    Create();
    com->PortActions()[0]->trigger();
    ASSERT_TRUE(meterPort.isOpen());
    const int before = calibration.actions().size();
    com->DestroyCOMMenu();
    // Destroying removes exactly the one submenu action, clears Menu() to null and closes the open
    // port.
    EXPECT_EQ(calibration.actions().size(), before - 1);
    EXPECT_EQ(com->Menu(), nullptr);
    EXPECT_FALSE(meterPort.isOpen());
}

}  // namespace
}  // namespace velsetup
