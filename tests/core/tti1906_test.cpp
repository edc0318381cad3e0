// The bench meter driver on the virtual clock, against a scripted meter on an in-memory line.
#include "core/calibration/tti1906.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "sim/memory_port.h"
#include "sim/virtual_time.h"
#include "tests/core/scripted_instrument.h"

namespace velsetup::test {
namespace {

// A meter that answers "READ?" with the next scripted reply.
struct ScriptedMeter : ScriptedInstrument {
    explicit ScriptedMeter(sim::MemoryPortEnd& end) : ScriptedInstrument(end, "READ?\n") {}
};

class MeterDriverTest : public ::testing::Test {
  protected:
    // Only the unit end's baud rate is set here; the next test shows that the driver has already
    // set the PC end to 9600.
    MeterDriverTest() {
        line.unit().setBaudRate(TTTi1906Form::kBaudRate);
        EXPECT_TRUE(line.pc().open());
        EXPECT_TRUE(line.unit().open());
    }

    // Everything the driver has written since the last clearWritten.
    std::string wire() { return TextOf(line.pc().written()); }

    sim::VirtualTime time;
    sim::MemoryLine line{time};
    TTTi1906Form meter{line.pc(), time, time};
    ScriptedMeter bench{line.unit()};
};

TEST_F(MeterDriverTest, HoldsThePortAt9600WithDtrAndRtsInactive) {
    EXPECT_EQ(line.pc().baudRate(), 9600);
    EXPECT_FALSE(line.pc().dataTerminalReady());
    EXPECT_FALSE(line.pc().requestToSend());
}

TEST_F(MeterDriverTest, CommandsOnTheWire) {
    meter.SelectVDC();
    EXPECT_EQ(wire(), "VDC\n");
    line.pc().clearWritten();

    meter.SelectRange(2);
    // "RANGE 2\n" is 8 bytes long: no padding and no terminator beyond the line feed.
    EXPECT_EQ(line.pc().written().size(), 8u);
    EXPECT_EQ(wire(), "RANGE 2\n");
    line.pc().clearWritten();

    meter.SelectRange(12);
    EXPECT_EQ(wire(), "RANGE 12\n");
    line.pc().clearWritten();

    double value = 0.0;
    (void)meter.ReadMeasurement(value);
    EXPECT_EQ(wire(), "READ?\n");
    // The meter side keeps every command it received, since clearWritten clears only the PC end's
    // record.
    EXPECT_EQ(bench.commands(),
              (std::vector<std::string>{"VDC\n", "RANGE 2\n", "RANGE 12\n", "READ?\n"}));
}

struct ReplyCase {
    const char* name;
    std::string reply;
    bool accepted;
    double value;  // the reading when accepted
};

class MeterReplyTest : public MeterDriverTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(MeterReplyTest, ReadingIsTakenOnlyFromAWellFormedReply) {
    // A meter that answers every "READ?" with the same reply: one that is not a reading is asked
    // for again, up to three requests in all.
    const ReplyCase& c = GetParam();
    // One scripted reply for each request the driver may send, so a refused reply is met by the
    // same reply again.
    for (int i = 0; i < TTTi1906Form::kReadRequests; ++i) {
        bench.reply(c.reply);
    }
    double value = 99.0;
    const std::int64_t start = time.nowMs();
    EXPECT_EQ(meter.ReadMeasurement(value), c.accepted);
    const std::int64_t elapsed = time.nowMs() - start;
    const std::size_t requests = c.accepted ? 1 : TTTi1906Form::kReadRequests;
    EXPECT_EQ(bench.commands(), std::vector<std::string>(requests, "READ?\n"));
    if (c.accepted) {
        EXPECT_DOUBLE_EQ(value, c.value);
    } else {
        // A value is written only when a reading is accepted.
        EXPECT_EQ(value, 99.0) << "a refused reply leaves the value unchanged";
    }
    const auto n = static_cast<std::int64_t>(requests);
    if (c.reply.ends_with('\n')) {
        // Each wait ends with the line feed: 6 bytes out and the reply back at 9600 baud.
        EXPECT_LT(elapsed, 40 * n);
        // ReplyLine holds the last reply exactly as it came, line feed included.
        EXPECT_EQ(meter.ReplyLine(), c.reply);
    } else {
        // Without a line feed, each request waits out its full 1000 ms before giving up.
        EXPECT_GE(elapsed, 1000 * n);
    }
}

TEST(MeterDriverSpoiltReply, IsAskedForAgain) {
    const std::string good = "+2.30510000 VDC  \n";
    struct Spoilt {
        const char* name;
        std::string reply;
    };
    // Each spoilt reply differs from the good one in one way: 17 bytes, '(' in place of the space
    // (one bit apart), or no line feed.
    const Spoilt cases[] = {{"a byte lost", "+2.3051000 VDC  \n"},
                            {"a bit changed in the space", "+2.30510000(VDC  \n"},
                            {"the line feed lost", "+2.30510000 VDC  "}};
    for (const Spoilt& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VirtualTime t;
        sim::MemoryLine l{t};
        l.unit().setBaudRate(TTTi1906Form::kBaudRate);
        ASSERT_TRUE(l.pc().open());
        ASSERT_TRUE(l.unit().open());
        TTTi1906Form driver{l.pc(), t, t};
        ScriptedMeter scripted{l.unit()};
        scripted.reply(c.reply);
        scripted.reply(good);
        double value = 0.0;
        ASSERT_TRUE(driver.ReadMeasurement(value));
        EXPECT_DOUBLE_EQ(value, 2.3051);
        EXPECT_EQ(scripted.commands(), (std::vector<std::string>{"READ?\n", "READ?\n"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, MeterReplyTest,
    ::testing::Values(ReplyCase{"Reading18Bytes", "+2.30510000 VDC  \n", true, 2.3051},
                      ReplyCase{"NegativeReading", "-0.00400000 VDC  \n", true, -0.004},
                      ReplyCase{"BlankPaddedReading", "   4.999800 VDC  \n", true, 4.9998},
                      ReplyCase{"Short17Bytes", "+2.30510000 VDC \n", false, 0},
                      ReplyCase{"Long19Bytes", "+2.30510000 VDC   \n", false, 0},
                      ReplyCase{"TwelfthByteNotASpace", "+2.30510000,VDC  \n", false, 0},
                      ReplyCase{"CommaDecimalPoint", "+2,30510000 VDC  \n", false, 0},
                      ReplyCase{"NotANumber", "  OVERLOAD  VDC  \n", false, 0},
                      ReplyCase{"NoLineFeed", "+2.30510000 VDC  ", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeterDriverTest, SilentMeterFailsAfter1000Ms) {
    bench.reply(std::nullopt);
    double value = 1.5;
    const std::int64_t start = time.nowMs();
    EXPECT_FALSE(meter.ReadMeasurement(value));
    const std::int64_t elapsed = time.nowMs() - start;
    EXPECT_GE(elapsed, 1000);
    // The 15 ms over 1000 leaves room for a single wait, so a meter that stays silent is not asked
    // again.
    EXPECT_LE(elapsed, 1015);
    EXPECT_EQ(value, 1.5);
}

TEST_F(MeterDriverTest, StaleBytesArePurgedBeforeACommand) {
    // One old reading already in the ring, part of another still in the port's queue.
    bench.send("+9.99990000 VDC  \n");
    // 40 ms is enough for the whole old reading to arrive.
    time.runMs(40);
    bench.send("+8.88880000 VD");
    time.advanceUs(30'000);
    // Some of the second old reply must still be waiting in the port, so the driver has to throw
    // away stale bytes from both places.
    ASSERT_GT(line.pc().bytesWaitingIn(), 0u);

    bench.reply("+2.30510000 VDC  \n");
    double value = 0.0;
    ASSERT_TRUE(meter.ReadMeasurement(value));
    EXPECT_DOUBLE_EQ(value, 2.3051);
    EXPECT_EQ(meter.ReplyLine(), "+2.30510000 VDC  \n");
}

// A numeric punctuation with "," as the decimal point, as in a German or French locale.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
};

class CommaLocale {
  public:
    CommaLocale()
        : previous_(std::locale::global(std::locale(std::locale::classic(), new CommaPoint))) {
        const char* before = std::setlocale(LC_NUMERIC, nullptr);
        // The name is copied, because a later setlocale call may overwrite the text the pointer
        // refers to.
        previousC_ = before != nullptr ? before : "C";
        // The first name the system knows is used; if it knows none, only the C++ locale changes.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr) {
                break;
            }
        }
    }
    ~CommaLocale() {
        std::locale::global(previous_);
        std::setlocale(LC_NUMERIC, previousC_.c_str());
    }

  private:
    std::locale previous_;
    std::string previousC_;
};

TEST_F(MeterDriverTest, CommaLocaleStillReadsThePoint) {
    // Lives to the end of the test, so the read below runs under the comma locale.
    CommaLocale comma;
    bench.reply("+2.30510000 VDC  \n");
    double value = 0.0;
    ASSERT_TRUE(meter.ReadMeasurement(value));
    EXPECT_DOUBLE_EQ(value, 2.3051);
}

struct ValueCase {
    const char* name;
    const char* text;
    std::optional<double> value;
};

class MeterReadingValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(MeterReadingValueTest, Converts) {
    EXPECT_EQ(MeterReadingValue(GetParam().text), GetParam().value);
}

// Each text is 11 characters wide, like the number field of a reply; a sign must be followed by a
// digit, a comma is not a decimal point, and inf, nan and trailing text are refused.
INSTANTIATE_TEST_SUITE_P(Texts, MeterReadingValueTest,
                         ::testing::Values(ValueCase{"PlusSign", "+2.30510000", 2.3051},
                                           ValueCase{"MinusSign", "-0.00120000", -0.0012},
                                           ValueCase{"Exponent", "+2.3051E+00", 2.3051},
                                           ValueCase{"Blanks", "  5.0000   ", 5.0},
                                           ValueCase{"Empty", "           ", {}},
                                           ValueCase{"TwoSigns", "+-2.3051000", {}},
                                           ValueCase{"Comma", "+2,30510000", {}},
                                           ValueCase{"Infinity", "+inf       ", {}},
                                           ValueCase{"NotANumber", "+nan       ", {}},
                                           ValueCase{"TrailingText", "2.3051V    ", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velsetup::test
