// The simulated bench meter, driven by the meter driver over an in-memory line on the virtual
// clock.
#include "sim/simulated_meter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/calibration/tti1906.h"
#include "sim/memory_port.h"
#include "sim/virtual_time.h"

namespace velsetup::test {
namespace {

// Fixture whose members depend on those declared before them: the line runs on the clock, the
// meter sits on the line's unit end, and the driver sits on its PC end. The declaration order
// below is therefore what lets construction succeed.
class SimulatedMeterTest : public ::testing::Test {
  protected:
    SimulatedMeterTest() {
        // The PC end is opened before anything is sent. The meter is then registered with the
        // virtual clock, so each sleep polls it and asks when its next event falls. Without this
        // the meter would never see a command.
        EXPECT_TRUE(line.pc().open());
        time.addDevice([this](std::int64_t) { meter.poll(); },
                       [this] { return meter.nextEventUs(); });
    }

    // What the driver makes of one "READ?": the reading, or nullopt when it refused the reply.
    std::optional<double> read() {
        double value = 0;
        return driver.ReadMeasurement(value) ? std::optional<double>(value) : std::nullopt;
    }
    void selectDcVoltsRange2() {
        driver.SelectVDC();
        driver.SelectRange(2);
    }

    sim::VirtualTime time;
    sim::MemoryLine line{time};
    // The meter's source: the lambda given to the meter reads this on each request, so a test
    // changes the next reading by assigning it.
    double volts = 2.3051;
    sim::SimulatedMeter meter{line.unit(), time, [this] { return volts; }};
    TTTi1906Form driver{line.pc(), time, time};
};

// One row of the setup table: the commands to send in order, and whether a READ? should then be
// answered.
struct SetupCase {
    const char* name;
    std::vector<std::string> commands;
    bool answers;
};

class MeterSetupTest : public SimulatedMeterTest,
                       public ::testing::WithParamInterface<SetupCase> {};

TEST_P(MeterSetupTest, AnswersReadOnlyAfterDcVoltsAndRange2) {
    for (const auto& command : GetParam().commands) {
        driver.SendString(command);
    }
    // A refused read leaves the reply line empty. An answered one shows the meter's text exactly
    // as the driver received it.
    const auto reading = read();
    EXPECT_EQ(reading.has_value(), GetParam().answers);
    if (GetParam().answers) {
        EXPECT_DOUBLE_EQ(*reading, 2.3051);
        EXPECT_EQ(driver.ReplyLine(), "+2.30510000 VDC  \n");
    } else {
        EXPECT_EQ(driver.ReplyLine(), "");
    }
}

// Only VDC together with RANGE 2 gets an answer, in either order. RANGE 1 instead of 2, or VAC
// sent after the pair, leaves the meter refusing.
INSTANTIATE_TEST_SUITE_P(
    Setups, MeterSetupTest,
    ::testing::Values(SetupCase{"Nothing", {}, false}, SetupCase{"OnlyVdc", {"VDC\n"}, false},
                      SetupCase{"OnlyRange2", {"RANGE 2\n"}, false},
                      SetupCase{"VdcRange1", {"VDC\n", "RANGE 1\n"}, false},
                      SetupCase{"VdcRange2", {"VDC\n", "RANGE 2\n"}, true},
                      SetupCase{"Range2ThenVdc", {"RANGE 2\n", "VDC\n"}, true},
                      SetupCase{"VdcRange2ThenVac", {"VDC\n", "RANGE 2\n", "VAC\n"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatedMeterTest, ReceivesTheDriversCommandsInOrder) {
    selectDcVoltsRange2();
    (void)read();
    // The meter logs each command verbatim, newline included, in arrival order.
    EXPECT_EQ(meter.commands(), (std::vector<std::string>{"VDC\n", "RANGE 2\n", "READ?\n"}));
    EXPECT_TRUE(meter.dcVoltsSelected());
    EXPECT_EQ(meter.range(), 2);
}

TEST_F(SimulatedMeterTest, ReadsItsSourceAtEachRequest) {
    selectDcVoltsRange2();
    EXPECT_EQ(read(), 2.3051);
    // Changed between two reads, so the second reply shows the source is read at each request
    // rather than kept from the first.
    volts = -0.004;
    EXPECT_EQ(read(), -0.004);
    EXPECT_EQ(driver.ReplyLine(), "-0.00400000 VDC  \n");
}

struct FaultCase {
    const char* name;
    const char* fault;
    // Replies to two reads of 2.3051 V then one of 1.0 V, as the driver sees them.
    std::vector<std::string> replies;
};

class MeterFaultTest : public SimulatedMeterTest,
                       public ::testing::WithParamInterface<FaultCase> {};

TEST_P(MeterFaultTest, RepliesAsTheFaultSays) {
    // The fault is parsed from text and set before the setup commands. The three reads change the
    // source between them, so a fault keyed on a voltage is seen catching some reads and passing
    // others.
    sim::MeterFault fault;
    std::string error;
    ASSERT_TRUE(sim::ParseMeterFault(GetParam().fault, fault, error)) << error;
    meter.setFault(fault);
    selectDcVoltsRange2();
    std::vector<std::string> replies;
    for (double v : {2.3051, 2.3051, 1.0}) {
        volts = v;
        (void)read();
        replies.push_back(driver.ReplyLine());
    }
    EXPECT_EQ(replies, GetParam().replies);
}

// at= picks reads by voltage: at=2.3 catches both 2.3051 V reads but not the 1.0 V one, and skip=1
// lets the first caught read through. short drops one of the two spaces, giving 17 bytes. twelfth
// puts a comma at byte 11, the space after the number. offset adds by= to a caught reading: 1.0 +
// 0.3 = 1.3.
INSTANTIATE_TEST_SUITE_P(
    Faults, MeterFaultTest,
    ::testing::Values(
        FaultCase{"Silent", "silent", {"", "", ""}},
        FaultCase{"SilentAtOneVoltage",
                  "silent:at=1.0",
                  {"+2.30510000 VDC  \n", "+2.30510000 VDC  \n", ""}},
        FaultCase{"SilentAfterOneGoodReading",
                  "silent:at=2.3:skip=1",
                  {"+2.30510000 VDC  \n", "", "+1.00000000 VDC  \n"}},
        FaultCase{"ShortReply",
                  "short",
                  {"+2.30510000 VDC \n", "+2.30510000 VDC \n", "+1.00000000 VDC \n"}},
        FaultCase{"WrongTwelfthByte",
                  "twelfth:at=2.3",
                  {"+2.30510000,VDC  \n", "+2.30510000,VDC  \n", "+1.00000000 VDC  \n"}},
        FaultCase{"OffsetAtOneVoltage",
                  "offset:at=1.0:by=0.3",
                  {"+2.30510000 VDC  \n", "+2.30510000 VDC  \n", "+1.30000000 VDC  \n"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeterFaultText, RefusesWhatItDoesNotKnow) {
    // Each text must be refused and leave an error message: empty, an unknown kind, at= with no
    // value or a non-number, offset without at=, a negative skip, and an unknown key.
    for (const char* text : {"", "loud", "silent:at=", "silent:at=x", "offset", "offset:by=0.2",
                             "short:skip=-1", "twelfth:when=2"}) {
        sim::MeterFault fault;
        std::string error;
        EXPECT_FALSE(sim::ParseMeterFault(text, fault, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

struct ReplyTextCase {
    const char* name;
    double volts;
    const char* reply;
};

class MeterReplyTextTest : public ::testing::TestWithParam<ReplyTextCase> {};

TEST_P(MeterReplyTextTest, Is18BytesWithTheReadingFirst) {
    // The number fills 11 characters with its sign, then comes " VDC  " and a newline, 18 bytes in
    // all. At 10 V and above the extra integer digit takes one of the eight decimals, as
    // +12.5000000 shows.
    const std::string reply = sim::MeterReply(GetParam().volts);
    EXPECT_EQ(reply, GetParam().reply);
    EXPECT_EQ(reply.size(), 18u);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, MeterReplyTextTest,
    ::testing::Values(ReplyTextCase{"Positive", 2.3051, "+2.30510000 VDC  \n"},
                      ReplyTextCase{"Zero", 0.0, "+0.00000000 VDC  \n"},
                      ReplyTextCase{"Negative", -0.0012, "-0.00120000 VDC  \n"},
                      ReplyTextCase{"FiveVolts", 5.0049, "+5.00490000 VDC  \n"},
                      ReplyTextCase{"TenVoltsAndMore", 12.5, "+12.5000000 VDC  \n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velsetup::test
