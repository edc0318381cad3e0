// A main window on the virtual clock, with the simulated unit on its in-memory line, a serial
// "device" line with nothing on it, scripted dialogs and options in a temporary file.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/settings/unit_data.h"
#include "core/ui/recording_ui.h"
#include "gui/main/main_window.h"
#include "gui/widgets/decimal_separator.h"
#include "platform/qt_options.h"
#include "sim/memory_port.h"
#include "sim/simulated_unit_line.h"
#include "sim/virtual_time.h"

namespace velsetup::test {

struct WindowOptions {
    bool simulatedUnit = true;   // the "COM Port" menu offers the simulated unit
    bool startSimulated = true;  // and it is chosen at start
    bool production = false;     // velsetup --production
    sim::UnitConfig unit;
    std::vector<PortEntry> ports;            // the machine's serial ports
    SerialPort* simulatedMeter = nullptr;    // the meter's port menu offers this simulated meter
    SerialPort* simulatedCounter = nullptr;  // a production run's counter "simulated"
};

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        UnitData() = TUnitData{};
        SetProgramDecimalSeparator('.');
    }
    void TearDown() override {
        window.reset();
        SetProgramDecimalSeparator('\0');
    }

    QString optionsFile() const { return dir_.filePath(QStringLiteral("options.ini")); }
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    void open(WindowOptions options = {}) {
        if (options.simulatedUnit) {
            simulated = std::make_unique<sim::SimulatedUnitLine>(time, options.unit);
        }
        store = std::make_unique<QtOptionStore>(optionsFile());
        MainWindowSetup setup;
        setup.clock = &time;
        setup.pump = &time;
        setup.options = store.get();
        setup.devicePort = &device.pc();
        setup.simulatedPort = simulated ? &simulated->port() : nullptr;
        setup.startSimulated = options.startSimulated && options.simulatedUnit;
        setup.production = options.production;
        setup.meterDevicePort = &meterDevice.pc();
        setup.simulatedMeterPort = options.simulatedMeter;
        setup.simulatedCounterPort = options.simulatedCounter;
        setup.listPorts = [this, ports = options.ports](const std::string&) {
            return SystemPortList{true, machinePorts ? *machinePorts : ports};
        };
        setup.checkPort = [this](const std::string& name) {
            return busyPorts.count(name) != 0 ? EBUSY : 0;
        };
        setup.scriptedDialogs = &dialogs;
        setup.logFolder = dir_.path().toStdString();
        setup.now = [] { return std::tm{}; };
        window = std::make_unique<TMain>(std::move(setup));
        // Ticks are run by the tests, never by the timer.
        window->findChild<QTimer*>(QStringLiteral("Timer1"))->setInterval(3600 * 1000);
        window->show();
    }

    void tick() { window->Timer1Timer(); }
    QAction* action(const char* name) const {
        auto* found = window->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char* name) { action(name)->trigger(); }
    QTabWidget* pages() const {
        return window->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    }
    QString cell(const char* grid, int row) const {
        auto* table = window->findChild<QTableWidget*>(QString::fromLatin1(grid));
        return table->item(row, 1)->text();
    }
    // Frames the unit received whose first byte is command.
    std::vector<Bytes> framesStartingWith(std::uint8_t command) const {
        std::vector<Bytes> frames;
        for (const auto& frame : simulated->unit().receivedFrames()) {
            if (!frame.empty() && frame[0] == command) {
                frames.push_back(frame);
            }
        }
        return frames;
    }

    // Gives the simulated unit's CAN message 7 a standard identifier above 0x7FF, which the
    // pages refuse to write.
    void giveUnitAnOutOfRangeIdentifier() {
        Bytes& memory = simulated->unit().settingsMemory();
        const std::uint32_t message7 = 76 + 6 * 4;
        memory[message7] = 0xFF;
        memory[message7 + 1] = 0x0F;
        memory[message7 + 2] = 0x00;
        memory[message7 + 3] = 0x00;
    }

    // Connect, run the tick, and check that the settings are shown without any message.
    void connectUnit() {
        click("TBItem6");
        tick();
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
        ASSERT_EQ(UnitData().Connected, 1);
        ASSERT_TRUE(pages()->isVisible());
    }

    sim::VirtualTime time;
    sim::MemoryLine device{time};
    sim::MemoryLine meterDevice{time};
    std::unique_ptr<sim::SimulatedUnitLine> simulated;
    RecordingUi dialogs;
    std::set<std::string> busyPorts;
    // Replaces the machine's serial ports of WindowOptions from now on (a device unplugged or
    // plugged in).
    std::optional<std::vector<PortEntry>> machinePorts;
    std::unique_ptr<QtOptionStore> store;
    std::unique_ptr<TMain> window;

  private:
    QTemporaryDir dir_;
};

}  // namespace velsetup::test
