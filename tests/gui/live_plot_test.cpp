// The Diagnostics page's live plot and the unit's USB device found again under another path.
#include <QChart>
#include <QLabel>
#include <QLineSeries>

#include "core/app/live_history.h"
#include "core/link/live_stream.h"
#include "gui/shell/window_shell.h"
#include "gui/widgets/live_plot.h"
#include "main_window_fixture.h"
#include "sim/simulated_unit.h"

namespace velsetup::test {
namespace {

LivePlot* PlotOf(TMain& window) {
    return window.findChild<LivePlot*>(QStringLiteral("LivePlot"));
}

TEST_F(MainWindowTest, ThePlotFollowsTheLiveCellsForAMinute) {
    open();
    connectUnit();
    LivePlot* plot = PlotOf(*window);
    ASSERT_NE(plot, nullptr);
    EXPECT_TRUE(plot->isVisibleTo(pages()->widget(0)));
    for (int second = 0; second < 70; ++second) {
        time.runMs(1000);
        plot->Sample();
    }
    // One sample a second, only the last 60 s kept, each the numbers the cells show (the speed
    // in the window's unit, as the Speed cell shows it).
    ASSERT_EQ(plot->SpeedSeries()->count(), 61);
    EXPECT_EQ(plot->SatellitesSeries()->count(), 61);
    const QPointF last = plot->SpeedSeries()->at(60);
    EXPECT_DOUBLE_EQ(last.x(), 0.0);
    EXPECT_DOUBLE_EQ(last.y(), *CellNumber(window->ShownSpeed().toStdString()));
    EXPECT_TRUE(window->ShownSpeed().endsWith(QStringLiteral(" km/h")));
    EXPECT_DOUBLE_EQ(plot->SpeedSeries()->at(0).x(), -60.0);
    EXPECT_DOUBLE_EQ(plot->SatellitesSeries()->at(60).y(),
                     *CellNumber(window->Decoder().cell(LiveCell::Satellites)));
    EXPECT_FALSE(plot->Paused());
}

TEST_F(MainWindowTest, ThePlotPausesWhileASequenceRuns) {
    open();
    connectUnit();
    LivePlot* plot = PlotOf(*window);
    time.runMs(1000);
    plot->Sample();
    const qsizetype before = plot->SpeedSeries()->count();
    bool sampledWhileBusy = false;
    const int handler = time.addUiHandler([&] {
        if (window->Comms().Busy && !sampledWhileBusy) {
            sampledWhileBusy = true;
            plot->Sample();
            EXPECT_TRUE(plot->Paused());
            EXPECT_EQ(plot->chart()->title(), QStringLiteral("Paused while the unit is busy"));
        }
    });
    click("TBItem6");
    tick();
    time.removeUiHandler(handler);
    ASSERT_TRUE(sampledWhileBusy);
    EXPECT_EQ(plot->SpeedSeries()->count(), before);
    plot->Sample();
    EXPECT_FALSE(plot->Paused());
    EXPECT_EQ(plot->chart()->title(), QStringLiteral("Last 60 s"));
}

PortEntry UsbPort(const std::string& device, const std::string& serial) {
    PortEntry entry;
    entry.device = device;
    entry.systemName = device.substr(5);
    entry.vendorId = 0x0403;
    entry.productId = 0x6001;
    entry.serialNumber = serial;
    return entry;
}

TEST_F(MainWindowTest, AUnitDeviceThatMovesIsFoundAgain) {
    WindowOptions options;
    options.startSimulated = false;
    options.ports = {UsbPort("/dev/ttyUSB0", "A10K3"), UsbPort("/dev/ttyUSB1", "B7")};
    open(options);
    window->PortMenu().SelectPort(0);
    window->PortMenu().RefreshPortMenu(false);
    ASSERT_EQ(device.pc().deviceName(), "/dev/ttyUSB0");
    auto* shell = window->findChild<WindowShell*>();
    auto* moved = window->findChild<QLabel*>(QStringLiteral("PortMoved_Label"));

    // Still there: nothing changes.
    shell->FollowMovedDevice();
    EXPECT_EQ(device.pc().deviceName(), "/dev/ttyUSB0");
    EXPECT_FALSE(moved->isVisible());

    // Unplugged and back as ttyUSB2; the other adapter stays where it was.
    machinePorts = {UsbPort("/dev/ttyUSB1", "B7"), UsbPort("/dev/ttyUSB2", "A10K3")};
    shell->FollowMovedDevice();
    EXPECT_EQ(device.pc().deviceName(), "/dev/ttyUSB2");
    EXPECT_TRUE(device.pc().isOpen());
    EXPECT_TRUE(moved->isVisible());
    EXPECT_EQ(moved->text(), QStringLiteral("Unit found again at /dev/ttyUSB2 (was /dev/ttyUSB0)"));
    EXPECT_EQ(window->PortPanelText(), QStringLiteral("ttyUSB2 OPEN"));
}

// A simulated unit on the machine's serial line, as a production station's unit is: its own
// USB adapter, plugged in and pulled out with it.
class StationUnit {
  public:
    StationUnit(sim::VirtualTime& time, sim::MemoryLine& line, const std::string& serial)
        : time_(time), unit_(line.unit(), time, Config(serial)) {
        device_ = time_.addDevice([this](std::int64_t) { unit_.poll(); },
                                  [this] { return unit_.nextEventUs(); });
    }
    ~StationUnit() { time_.removeDevice(device_); }
    StationUnit(const StationUnit&) = delete;
    StationUnit& operator=(const StationUnit&) = delete;

  private:
    static sim::UnitConfig Config(const std::string& serial) {
        sim::UnitConfig config;
        config.serialNumber = serial + " ";
        return config;
    }
    sim::VirtualTime& time_;
    sim::SimulatedUnit unit_;
    int device_ = 0;
};

struct SwapCase {
    const char* name;
    const char* newPath;  // where the next unit's adapter appears
};

class ProductionSwap : public MainWindowTest, public ::testing::WithParamInterface<SwapCase> {};

// Under --production with "Connect at start", the operator only swaps units: the window notices
// the unit's USB device go and the next one come, and connects to it by itself.
TEST_P(ProductionSwap, TheNextUnitIsConnectedWithoutAClick) {
    {
        QtOptionStore stored(optionsFile());
        ASSERT_TRUE(stored.createKey());
        ASSERT_TRUE(stored.writeBool("ConnectAtStart", true));
    }
    WindowOptions options;
    options.startSimulated = false;
    options.production = true;
    options.ports = {UsbPort("/dev/ttyS0", "")};
    machinePorts = {UsbPort("/dev/ttyS0", ""), UsbPort("/dev/ttyUSB0", "A10K3")};
    auto unit = std::make_unique<StationUnit>(time, device, "S111111");
    open(options);
    ASSERT_TRUE(window->PortMenu().SelectDevice("/dev/ttyUSB0"));
    connectUnit();
    ASSERT_EQ(UnitData().SerialNumber, "111111");
    auto* shell = window->findChild<WindowShell*>();
    shell->FollowMovedDevice();
    EXPECT_EQ(window->PendingAction(), 0);

    // The unit and its adapter are pulled out: nothing to connect to.
    machinePorts = {UsbPort("/dev/ttyS0", "")};
    device.pc().vanish("No such device");
    unit.reset();
    shell->FollowMovedDevice();
    shell->FollowMovedDevice();
    EXPECT_EQ(window->PendingAction(), 0);

    // The next unit, with an adapter of its own.
    unit = std::make_unique<StationUnit>(time, device, "S222222");
    device.pc().failOpenWith("");
    const std::string path = GetParam().newPath;
    machinePorts = {UsbPort("/dev/ttyS0", ""), UsbPort(path, "B7Q2")};
    shell->FollowMovedDevice();
    EXPECT_EQ(window->PendingAction(), 1);
    EXPECT_EQ(device.pc().deviceName(), path);
    tick();
    EXPECT_EQ(UnitData().Connected, 1);
    EXPECT_EQ(UnitData().SerialNumber, "222222");
    EXPECT_TRUE(pages()->isVisible());
    EXPECT_EQ(window->PortPanelText(), QString::fromStdString(path.substr(5) + " OPEN"));
    // It is connected once: later looks leave it be.
    shell->FollowMovedDevice();
    EXPECT_EQ(window->PendingAction(), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, ProductionSwap,
                         ::testing::Values(SwapCase{"SamePath", "/dev/ttyUSB0"},
                                           SwapCase{"NextFreePath", "/dev/ttyUSB1"}),
                         [](const ::testing::TestParamInfo<SwapCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(MainWindowTest, OtherDeviceChoosesATypedPath) {
    WindowOptions options;
    options.startSimulated = false;
    open(options);
    dialogs.inputAnswers.push_back("/dev/pts/9");
    ASSERT_NE(window->PortMenu().OtherDeviceItem(), nullptr);
    window->PortMenu().OtherDeviceItem()->trigger();
    ASSERT_EQ(dialogs.inputPrompts.size(), 1u);
    EXPECT_EQ(dialogs.inputPrompts[0],
              "Other device...|The unit's serial device (for example /dev/ttyUSB0 or /dev/pts/3):");
    EXPECT_EQ(device.pc().deviceName(), "/dev/pts/9");
    EXPECT_EQ(window->PortPanelText(), QStringLiteral("pts/9 OPEN"));
}

}  // namespace
}  // namespace velsetup::test
