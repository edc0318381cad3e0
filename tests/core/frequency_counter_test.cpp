// The frequency counter driver on the virtual clock: against a scripted counter on an in-memory
// line (every kind of bad reply gives its own error naming the device), and against the
// simulated counter that measures a frequency.
#include "core/calibration/frequency_counter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "sim/memory_port.h"
#include "sim/simulated_counter.h"
#include "sim/virtual_time.h"
#include "tests/core/scripted_instrument.h"

namespace velsetup::test {
namespace {

// Every error message starts with this name, which is set on the PC end below.
constexpr const char* kDevice = "/dev/ttyUSB1";

// A counter that answers "MEAS:FREQ?" with the next scripted reply.
struct ScriptedCounter : ScriptedInstrument {
    // The request text includes its line feed, the same way the driver writes it, as the check on
    // written() shows.
    explicit ScriptedCounter(sim::MemoryPortEnd& end) : ScriptedInstrument(end, "MEAS:FREQ?\n") {}
};

class CounterDriverTest : public ::testing::Test {
  protected:
    CounterDriverTest() {
        line.pc().setDeviceName(kDevice);
        // The unit end runs at the driver's baud rate, so both ends of the line agree.
        line.unit().setBaudRate(SerialFrequencyCounter::kBaudRate);
        EXPECT_TRUE(line.pc().open());
        EXPECT_TRUE(line.unit().open());
    }

    sim::VirtualTime time;
    sim::MemoryLine line{time};
    // The driver writes on the PC end and takes the same virtual clock for both of its time
    // arguments, so its waits show up as elapsed virtual time.
    SerialFrequencyCounter counter{line.pc(), time, time};
    ScriptedCounter bench{line.unit()};
};

TEST_F(CounterDriverTest, AsksOnceAt9600AndTakesTheReading) {
    // Checked before any read: 9600 baud, with DTR and RTS both low.
    EXPECT_EQ(line.pc().baudRate(), 9600);
    EXPECT_FALSE(line.pc().dataTerminalReady());
    EXPECT_FALSE(line.pc().requestToSend());
    bench.reply("+7.50000120E+02\r\n");
    // Preset so the test shows that a successful read clears the error text.
    std::string error = "left over";
    const auto hz = counter.ReadFrequency(error);
    ASSERT_TRUE(hz) << error;
    // The reply "+7.50000120E+02" reads as 750.000120 Hz. ReplyLine keeps the raw line, including
    // its CR LF.
    EXPECT_DOUBLE_EQ(*hz, 750.0001200);
    EXPECT_EQ(error, "");
    EXPECT_EQ(TextOf(line.pc().written()), "MEAS:FREQ?\n");
    EXPECT_EQ(bench.commands(), std::vector<std::string>{"MEAS:FREQ?\n"});
    EXPECT_EQ(counter.ReplyLine(), "+7.50000120E+02\r\n");
}

TEST_F(CounterDriverTest, AReadingSentBeforeTheRequestIsNotTaken) {
    // A complete stale reading and half of another sit in the input before the request. The driver
    // must drop both and take only the reply to its own request, 1500 Hz.
    bench.send("+1.00000000E+00\r\n");
    time.runMs(40);
    bench.send("+1.0000");
    time.advanceUs(10'000);
    // Makes sure the stale bytes really are waiting, so the test cannot pass by accident.
    ASSERT_GT(line.pc().bytesWaitingIn(), 0u);
    bench.reply("+1.50000000E+03\r\n");
    std::string error;
    EXPECT_EQ(counter.ReadFrequency(error), 1500.0) << error;
}

struct ReplyCase {
    const char* name;
    std::optional<std::string> reply;  // nullopt: the counter stays silent
    std::optional<double> hz;
    std::string error;  // after "frequency counter /dev/ttyUSB1: "
    int leastMs;        // the virtual time the reading takes at least, and at most
    int mostMs;
};

class CounterReplyTest : public CounterDriverTest,
                         public ::testing::WithParamInterface<ReplyCase> {};

// Every case sends exactly one request: a bad or missing reply is reported, never retried.
TEST_P(CounterReplyTest, ReadingOrItsError) {
    const ReplyCase& c = GetParam();
    bench.reply(c.reply);
    std::string error;
    const std::int64_t start = time.nowMs();
    const auto hz = counter.ReadFrequency(error);
    const std::int64_t elapsed = time.nowMs() - start;
    EXPECT_EQ(hz, c.hz);
    EXPECT_EQ(error, c.error.empty() ? "" : "frequency counter /dev/ttyUSB1: " + c.error);
    EXPECT_GE(elapsed, c.leastMs);
    EXPECT_LE(elapsed, c.mostMs);
    EXPECT_EQ(bench.commands().size(), 1u) << "one request, never a silent retry";
}

// Only a number with a point, optional exponent and surrounding blanks parses; a comma, a unit or
// "nan" does not. Readings outside 0.1 Hz to 100 MHz, such as zero, negatives and 9.91E+37, are
// rejected and quoted as received. Silence, or a line with no end, takes the full 5 s. Control
// bytes are shown as \x escapes. A 100-character line fails within 200 ms with only its first 40
// characters quoted.
INSTANTIATE_TEST_SUITE_P(
    Replies, CounterReplyTest,
    ::testing::Values(
        ReplyCase{"LineFeedOnly", "+1.00012E+03\n", 1000.12, "", 0, 60},
        ReplyCase{"BlanksAround", "  1.5E+00 \r\n", 1.5, "", 0, 60},
        ReplyCase{"PlainDecimal", "10000.0\r\n", 10000.0, "", 0, 60},
        ReplyCase{"Garbage", "#?!x\r\n", std::nullopt, "the reply \"#?!x\" is not a frequency", 0,
                  60},
        ReplyCase{"CommaDecimalPoint", "+7,5E+02\r\n", std::nullopt,
                  "the reply \"+7,5E+02\" is not a frequency", 0, 60},
        ReplyCase{"WithAUnit", "+7.5E+02 HZ\r\n", std::nullopt,
                  "the reply \"+7.5E+02 HZ\" is not a frequency", 0, 60},
        ReplyCase{"EmptyLine", "\r\n", std::nullopt, "the reply \"\" is not a frequency", 0, 60},
        ReplyCase{"NotANumberWord", "nan\r\n", std::nullopt, "the reply \"nan\" is not a frequency",
                  0, 60},
        ReplyCase{"ControlBytes", std::string("\x01\xFF", 2) + "\r\n", std::nullopt,
                  "the reply \"\\x01\\xFF\" is not a frequency", 0, 60},
        ReplyCase{"ScpiNotANumber", "+9.91000000E+37\r\n", std::nullopt,
                  "the reading +9.91000000E+37 Hz is outside its range of 0.1 Hz to 100 MHz", 0,
                  60},
        ReplyCase{"Zero", "+0.00000000E+00\r\n", std::nullopt,
                  "the reading +0.00000000E+00 Hz is outside its range of 0.1 Hz to 100 MHz", 0,
                  60},
        ReplyCase{"Negative", "-7.5E+02\r\n", std::nullopt,
                  "the reading -7.5E+02 Hz is outside its range of 0.1 Hz to 100 MHz", 0, 60},
        ReplyCase{"Silent", std::nullopt, std::nullopt, "no reply to MEAS:FREQ? within 5 s", 5000,
                  5005},
        ReplyCase{"NoLineEnd", "+7.5E+02", std::nullopt,
                  "the reply \"+7.5E+02\" did not end within 5 s", 5000, 5005},
        ReplyCase{"RunawayLine", std::string(100, '7'), std::nullopt,
                  "the reply \"" + std::string(40, '7') + "...\" is not a frequency", 0, 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CounterDriverTest, ALostOrClosedLineIsSaid) {
    // A closed port fails at once with its own message.
    line.pc().close();
    std::string error;
    EXPECT_FALSE(counter.ReadFrequency(error));
    EXPECT_EQ(error, "frequency counter /dev/ttyUSB1: the port is not open");
    ASSERT_TRUE(line.pc().open());
    // The line vanishes 100 ms into the wait, and the reason passed to vanish appears in the
    // error.
    time.scheduleAtUs(time.nowUs() + 100'000, [this] { line.pc().vanish("device removed"); });
    EXPECT_FALSE(counter.ReadFrequency(error));
    EXPECT_EQ(error, "frequency counter /dev/ttyUSB1: the line was lost: device removed");
}

// A numeric punctuation with "," as the decimal point and "." between thousands, as in German.
struct GermanPoint : std::numpunct<char> {
    // With this facet global, a parse that follows the C++ global locale would take "," as the
    // decimal point.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
};

// Runs the test under a German locale: the C library's (where it is installed) and the C++
// library's global one, and restores both afterwards.
class GermanLocale {
  public:
    // std::locale::global returns the locale it replaces, which is kept in previous_. The C
    // library names are tried in turn. If none is installed, the C locale stays as it was and only
    // the C++ locale changes.
    GermanLocale()
        : previous_(std::locale::global(std::locale(std::locale::classic(), new GermanPoint))) {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                break;
            }
        }
    }
    // Sets the C library locale to "C" and reinstalls the saved C++ global locale.
    ~GermanLocale() {
        std::setlocale(LC_ALL, "C");
        std::locale::global(previous_);
    }

  private:
    std::locale previous_;
};

TEST_F(CounterDriverTest, AGermanLocaleStillReadsThePoint) {
    GermanLocale german;
    // Two replies for two reads: under the comma locale, the point is still accepted and the comma
    // still rejected.
    bench.reply("+7.50000120E+02\r\n");
    bench.reply("+7,50000120E+02\r\n");
    std::string error;
    EXPECT_EQ(counter.ReadFrequency(error), 750.00012) << error;
    EXPECT_FALSE(counter.ReadFrequency(error));
    EXPECT_EQ(error,
              "frequency counter /dev/ttyUSB1: the reply \"+7,50000120E+02\" is not a "
              "frequency");
    // The simulated counter writes its readings with the point too.
    EXPECT_EQ(sim::CounterReply(750.5), "+7.50500000E+02\r\n");
}

// The simulated counter, measuring a frequency, read by the driver.
class SimulatedCounterTest : public ::testing::Test {
  protected:
    // addDevice gives the virtual clock a poll callback and the time of the simulated counter's
    // next event, so the counter answers as the clock runs.
    SimulatedCounterTest() {
        line.pc().setDeviceName("Simulated counter");
        EXPECT_TRUE(line.pc().open());
        time.addDevice([this](std::int64_t) { simulated.poll(); },
                       [this] { return simulated.nextEventUs(); });
    }

    sim::VirtualTime time;
    sim::MemoryLine line{time};
    double hz = 750;
    // The counter measures whatever hz holds when it is asked, so each case sets hz before
    // reading.
    sim::SimulatedCounter simulated{line.unit(), time, [this] { return hz; }};
    SerialFrequencyCounter counter{line.pc(), time, time};
};

struct SimulatedCase {
    const char* name;
    double hz;
    sim::CounterFaultKind fault;
    std::optional<double> reading;
    std::string error;
    int leastMs;
};

class SimulatedCounterCases : public SimulatedCounterTest,
                              public ::testing::WithParamInterface<SimulatedCase> {};

TEST_P(SimulatedCounterCases, MeasuresTheFrequencyOrFails) {
    const SimulatedCase& c = GetParam();
    hz = c.hz;
    // The fault is set before the read. Silent and Garbage replace the measured answer.
    simulated.setFault(c.fault);
    std::string error;
    const std::int64_t start = time.nowMs();
    EXPECT_EQ(counter.ReadFrequency(error), c.reading);
    EXPECT_EQ(error, c.error);
    // The elapsed time is checked only as a lower bound.
    EXPECT_GE(time.nowMs() - start, c.leastMs);
    EXPECT_EQ(simulated.commands(), std::vector<std::string>{"MEAS:FREQ?\n"});
}

// 10 kHz reads in at least 100 ms and 1 Hz in at least 1100 ms. A missing signal gives the
// 9.91E+37 reading, which fails the range check after at least 1 s.
INSTANTIATE_TEST_SUITE_P(
    Counter, SimulatedCounterCases,
    ::testing::Values(
        SimulatedCase{"TenKilohertz", 10000, sim::CounterFaultKind::None, 10000.0, "", 100},
        // A slow signal takes a period more than the gate time.
        SimulatedCase{"OneHertz", 1, sim::CounterFaultKind::None, 1.0, "", 1100},
        SimulatedCase{"NoSignal", 0, sim::CounterFaultKind::None, std::nullopt,
                      "frequency counter Simulated counter: the reading +9.91000000E+37 Hz is "
                      "outside its range of 0.1 Hz to 100 MHz",
                      1000},
        SimulatedCase{"Silent", 750, sim::CounterFaultKind::Silent, std::nullopt,
                      "frequency counter Simulated counter: no reply to MEAS:FREQ? within 5 s",
                      5000},
        SimulatedCase{"Garbage", 750, sim::CounterFaultKind::Garbage, std::nullopt,
                      "frequency counter Simulated counter: the reply \"#?!x\" is not a "
                      "frequency",
                      100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimulatedCounterFault, ParsesItsTwoKinds) {
    sim::CounterFaultKind fault = sim::CounterFaultKind::None;
    std::string error;
    // Accepts the lower-case names "garbage" and "silent". Any other name fails, with an error
    // listing both.
    EXPECT_TRUE(sim::ParseCounterFault("garbage", fault, error));
    EXPECT_EQ(fault, sim::CounterFaultKind::Garbage);
    EXPECT_TRUE(sim::ParseCounterFault("silent", fault, error));
    EXPECT_EQ(fault, sim::CounterFaultKind::Silent);
    EXPECT_FALSE(sim::ParseCounterFault("loud", fault, error));
    EXPECT_EQ(error, "unknown counter fault \"loud\" (silent or garbage)");
}

}  // namespace
}  // namespace velsetup::test
