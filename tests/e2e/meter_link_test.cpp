// End to end over real pseudo-terminals: varnok-sim serves the bench meter beside the unit, and
// the meter driver talks to it through QSerialPort.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/calibration/tti1906.h"
#include "core/link/steady_clock.h"
#include "e2e_app.h"
#include "platform/qt_event_pump.h"
#include "platform/qt_serial_port.h"
#include "sim_process.h"

namespace velsetup::test {
namespace {

// One meter scenario: extra varnok-sim arguments that set a meter fault, and the outcome expected
// from the driver.
struct MeterLinkCase {
    const char* name;
    std::vector<std::string> faultArgs;
    // The reading the driver takes (the unit's output starts near 0 V), or none.
    std::optional<double> reading;
};

// Fixture whose temp folder holds the link to the meter's pseudo-terminal; the folder is removed
// after each case.
class MeterLinkTest : public ::testing::TestWithParam<MeterLinkCase> {
  protected:
    MeterLinkTest() {
        char pattern[] = "/tmp/velsetup-meter-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~MeterLinkTest() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
};

TEST_P(MeterLinkTest, DriverOnQSerialPortReadsTheSimulatedMeter) {
    // The driver uses QSerialPort and a Qt event pump, so a QCoreApplication must exist first;
    // E2eApp creates one on the first call and reuses it afterwards.
    E2eApp();
    const std::string link = (dir / "meter").string();
    // varnok-sim is asked to make `link` a symbolic link to the meter's pseudo-terminal.
    std::vector<std::string> args{"--meter-link", link};
    args.insert(args.end(), GetParam().faultArgs.begin(), GetParam().faultArgs.end());
    SimProcess sim(args);
    ASSERT_FALSE(sim.device().empty()) << "varnok-sim did not start";
    ASSERT_TRUE(std::filesystem::is_symlink(link));

    // Port, clock and pump are declared before the driver that takes them, so they are destroyed
    // after it.
    QtSerialPort port;
    SteadyClock clock;
    QtEventPump pump;
    TTTi1906Form meter(port, clock, pump);
    port.setDeviceName(link);
    // The device name must be set before open; on failure the port's error text explains why.
    ASSERT_TRUE(port.open()) << port.errorText();

    meter.SelectVDC();
    // DC volts and range 2 are chosen before any reading is taken.
    meter.SelectRange(2);
    double value = -99.0;
    const bool read = meter.ReadMeasurement(value);
    // The read must succeed exactly when the case expects a value; the reply line shows what the
    // meter sent.
    ASSERT_EQ(read, GetParam().reading.has_value()) << meter.ReplyLine();
    if (read) {
        EXPECT_NEAR(value, *GetParam().reading, 0.05);
        // A good reply line is 18 characters long.
        EXPECT_EQ(meter.ReplyLine().size(), 18u);
    } else {
        // A failed read leaves the output value untouched at its starting -99.
        EXPECT_EQ(value, -99.0);
    }
}

// Healthy reads about 0 V; "offset:at=0:by=1.5" shifts the 0 V reading to 1.5. The three other
// faults must each make the read fail.
INSTANTIATE_TEST_SUITE_P(
    Meters, MeterLinkTest,
    ::testing::Values(MeterLinkCase{"Healthy", {}, 0.0},
                      MeterLinkCase{"OffsetAtZero", {"--meter-fault", "offset:at=0:by=1.5"}, 1.5},
                      MeterLinkCase{"Silent", {"--meter-fault", "silent"}, std::nullopt},
                      MeterLinkCase{"ShortReply", {"--meter-fault", "short"}, std::nullopt},
                      MeterLinkCase{
                          "WrongTwelfthByte", {"--meter-fault", "twelfth"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Exit code 2 is a usage error: a meter fault without --meter-link, and a fault name ("loud") the
// simulator does not accept.
TEST(MeterLinkOptions, AFaultWithoutTheMeterIsAUsageError) {
    std::string out;
    EXPECT_EQ(RunCommand(std::string(VARNOK_SIM_PATH) + " --meter-fault silent 2>/dev/null", out),
              2);
    EXPECT_EQ(RunCommand(std::string(VARNOK_SIM_PATH) +
                             " --meter-link /tmp/x --meter-fault loud 2>/dev/null",
                         out),
              2);
}

}  // namespace
}  // namespace velsetup::test
