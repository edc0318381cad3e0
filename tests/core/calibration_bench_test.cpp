// The analogue calibration with the real meter driver and the simulated bench meter on the
// virtual clock: the whole procedure over both serial lines, and the meter's faults as the
// operator sees them.
#include <gtest/gtest.h>

#include "core/calibration/tti1906.h"
#include "production_fixture.h"
#include "sim/simulated_meter_line.h"

namespace velsetup::test {
namespace {

class CalibrationBenchTest : public ProductionTest {
  protected:
    CalibrationBenchTest() { EXPECT_TRUE(meterLine.port().open()); }

    sim::SimulatedMeterLine meterLine{time, [this] { return unit->analogueOutputVolts(); }};
    TTTi1906Form driver{meterLine.port(), time, time};
    AnalogueCalibration calibration{engine, driver, results};
};

TEST_F(CalibrationBenchTest, WholeCalibrationThroughTheMeterDriver) {
    ASSERT_TRUE(calibration.Start()) << ui.texts().at(0);
    ASSERT_TRUE(calibration.Upload()) << ui.texts().at(0);
    EXPECT_TRUE(ui.messages.empty());
    const auto& commands = meterLine.meter().commands();
    // VDC and RANGE 2 first, then one READ? per reading: the meter check, the 5 V check, 51
    // points and 7 verification voltages.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "VDC\n");
    EXPECT_EQ(commands[1], "RANGE 2\n");
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "READ?\n"), 1 + 1 + 51 + 7);
    EXPECT_EQ(meterLine.meter().readingsAnswered(), 60);
    EXPECT_EQ(unit->settingsMemory()[169], 0xAA);
    EXPECT_TRUE(std::filesystem::exists(resultsFile()));
}

struct MeterFaultCase {
    std::string name;
    std::string fault;  // as varnok-sim --meter-fault takes it
    bool upload;        // the fault is set after a complete sweep
    std::string message;
};

class CalibrationMeterFaultTest : public CalibrationBenchTest,
                                  public ::testing::WithParamInterface<MeterFaultCase> {};

TEST_P(CalibrationMeterFaultTest, ShowsItsMessage) {
    sim::MeterFault fault;
    std::string error;
    ASSERT_TRUE(sim::ParseMeterFault(GetParam().fault, fault, error)) << error;
    if (GetParam().upload) {
        ASSERT_TRUE(calibration.Start()) << ui.texts().at(0);
        meterLine.meter().setFault(fault);
        EXPECT_FALSE(calibration.Upload());
    } else {
        meterLine.meter().setFault(fault);
        EXPECT_FALSE(calibration.Start());
    }
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{GetParam().message}));
    EXPECT_TRUE(calibration.buttonsEnabled());
    EXPECT_FALSE(std::filesystem::exists(resultsFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CalibrationMeterFaultTest,
    ::testing::Values(
        MeterFaultCase{"Silent", "silent", false,
                       "No comms with TTi1906. Please check comm port and connections"},
        MeterFaultCase{"ShortReply", "short", false,
                       "No comms with TTi1906. Please check comm port and connections"},
        MeterFaultCase{"WrongTwelfthByte", "twelfth", false,
                       "No comms with TTi1906. Please check comm port and connections"},
        MeterFaultCase{"OffsetAtFiveVolts", "offset:at=5:by=0.3", false,
                       "5v check is out of range - 05.3080v"},
        MeterFaultCase{"SilentAtOnePoint", "silent:at=2.5", false, "Failed checking 2.5v"},
        MeterFaultCase{"SilentInVerification", "silent:at=3", true, "Failed 3.0v verification"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velsetup::test
