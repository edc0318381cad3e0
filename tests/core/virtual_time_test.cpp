// The virtual clock jumps over the steps on which no device has anything to do; the devices and
// the code under test must see exactly what they would see if it went through every step.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "param_name.h"
#include "sequence_fixture.h"
#include "sim/virtual_time.h"

namespace velsetup::test {
namespace {

using sim::VirtualTime;

// How the code under test lets the time pass.
enum class Wait { Sleep, Pump };

struct StepCase {
    std::string what;
    Wait wait;
    std::int64_t waitMs;
    std::vector<std::int64_t> scheduledUs;  // actions that do nothing but are due then
    std::vector<std::int64_t> eventsUs;     // when the device has something to do
    std::vector<std::int64_t> actedAtUs;    // the steps it does it on
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.what;
}

// A device that does something on the first step at or after each of its events.
struct EventDevice {
    explicit EventDevice(std::vector<std::int64_t> eventsUs) : events(std::move(eventsUs)) {}

    std::vector<std::int64_t> events;
    std::size_t next = 0;
    std::vector<std::int64_t> actedAt;
    std::vector<std::int64_t> ranAt;

    void run(std::int64_t nowUs) {
        ranAt.push_back(nowUs);
        if (next < events.size() && nowUs >= events[next]) {
            actedAt.push_back(nowUs);
            ++next;
        }
    }
    std::int64_t nextEventUs() const {
        return next < events.size() ? events[next] : VirtualTime::kNoEvent;
    }
};

class ClockStepTest : public ::testing::TestWithParam<StepCase> {
  protected:
    // Runs the case; stepping: the device gives no next event, so it runs on every step.
    EventDevice run(bool stepping) {
        const StepCase& c = GetParam();
        VirtualTime time;
        EventDevice device{c.eventsUs};
        if (stepping) {
            time.addDevice([&](std::int64_t now) { device.run(now); });
        } else {
            time.addDevice([&](std::int64_t now) { device.run(now); },
                           [&] { return device.nextEventUs(); });
        }
        for (std::int64_t at : c.scheduledUs) {
            time.scheduleAtUs(at, [] {});
        }
        if (c.wait == Wait::Sleep) {
            time.sleepMs(static_cast<int>(c.waitMs));
        } else {
            time.runMs(c.waitMs);
        }
        EXPECT_EQ(time.nowUs(), c.waitMs * 1000);
        EXPECT_EQ(time.pumpCount(), c.wait == Wait::Pump ? c.waitMs : 0);
        return device;
    }
};

TEST_P(ClockStepTest, DevicesActOnTheStepsTheyWouldActOnStepByStep) {
    const EventDevice stepped = run(true);
    const EventDevice jumped = run(false);
    EXPECT_EQ(stepped.actedAt, GetParam().actedAtUs);
    EXPECT_EQ(jumped.actedAt, GetParam().actedAtUs);
    // With its next event known the device runs on its own steps only (and after scheduled
    // actions, which may give it work).
    EXPECT_LT(jumped.ranAt.size(), stepped.ranAt.size() / 10);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClockStepTest,
    ::testing::Values(
        // A sleep's steps run every 50 µs from its start to its end.
        StepCase{"SleepOnTheGrid", Wait::Sleep, 5000, {}, {130, 4'000'020}, {150, 4'000'050}},
        StepCase{"SleepAnEventOnAStep", Wait::Sleep, 5000, {}, {0, 200, 200}, {50, 200, 250}},
        StepCase{"SleepEventAtTheEnd", Wait::Sleep, 5000, {}, {4'999'990}, {5'000'000}},
        StepCase{"SleepEventAfterTheEnd", Wait::Sleep, 5000, {}, {5'000'001}, {}},
        // A scheduled action is a step of its own and the steps go on from it.
        StepCase{"ScheduledActionShiftsTheSteps", Wait::Sleep, 5000, {77}, {130}, {177}},
        StepCase{"ScheduledActionAtTheEvent", Wait::Sleep, 5000, {1234}, {1234}, {1234}},
        // Each pump is a millisecond of its own: the steps start again at every millisecond.
        StepCase{"PumpOnTheGrid", Wait::Pump, 300, {}, {1030, 2990}, {1050, 3000}},
        StepCase{"PumpScheduledMidway", Wait::Pump, 300, {1525}, {1560, 1990}, {1575, 2000}}),
    NameFromWhat{});

// A whole session (two connections, a write that moves the unit to another rate, the live
// stream, a disconnection) against the simulated unit, recorded as the unit and the program see
// it.
struct Session {
    std::vector<std::pair<std::int64_t, std::size_t>> unitReceived;  // (time, bytes waiting)
    std::vector<std::pair<std::int64_t, std::size_t>> unitSent;      // (time, bytes sent so far)
    Bytes pcWritten;
    Bytes unitWritten;
    std::vector<RecordedMessage> messages;
    std::vector<std::string> activities;
    Bytes image;
    std::int32_t unitRate = 0;
    std::int64_t endUs = 0;
    std::int64_t pumps = 0;
};

struct SessionCase {
    std::string what;
    sim::UnitConfig config;
};

void PrintTo(const SessionCase& c, std::ostream* os) {
    *os << c.what;
}

Session RecordSession(const sim::UnitConfig& config, bool stepping) {
    Session s;
    VirtualTime time;
    sim::MemoryLine line{time};
    sim::SimulatedUnit unit{line.unit(), time, config};
    time.addDevice([&](std::int64_t) { unit.poll(); }, [&] { return unit.nextEventUs(); });
    line.unit().setDataReceivedHandler(
        [&](std::size_t count) { s.unitReceived.emplace_back(time.nowUs(), count); });
    // Runs after the unit on every step the unit runs on; never asks for a step itself.
    time.addDevice(
        [&](std::int64_t now) {
            const std::size_t sent = line.unit().written().size();
            if (sent != (s.unitSent.empty() ? 0 : s.unitSent.back().second)) {
                s.unitSent.emplace_back(now, sent);
            }
        },
        [] { return VirtualTime::kNoEvent; });
    if (stepping) {
        time.addDevice([](std::int64_t) {});  // no next event: every step runs
    }
    line.pc().setBaudRate(115200);
    EXPECT_TRUE(line.pc().open());
    UnitPort unitPort{line.pc(), time};
    RecordingUi ui;
    TComms comms;
    TZEMO_Comms engine{unitPort, time, time, ui, comms};
    TUnitData data;
    RecordingHost host;
    SequenceSettings settings;
    settings.now = FixedNow;
    TLoggerSetup setup(engine, data, host, settings);
    const auto run = [&](SequenceKind kind) { setup.RunSetupSequence(kind); };
    run(SequenceKind::ReadSettings);
    data.Settings.SetSerialOutBaudRate(38400);
    data.Settings.SetCanTiming1(0xCB);
    run(SequenceKind::WriteSettings);
    time.runMs(700);
    run(SequenceKind::ReadSettings);
    run(SequenceKind::Disconnect);
    s.pcWritten = line.pc().written();
    s.unitWritten = line.unit().written();
    s.messages = ui.messages;
    s.activities = ui.activityHistory;
    s.image.assign(data.Settings.bytes().begin(), data.Settings.bytes().end());
    s.unitRate = unit.baudRate();
    s.endUs = time.nowUs();
    s.pumps = time.pumpCount();
    return s;
}

class SessionTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SessionTest, JumpingOverIdleStepsChangesNothingTheUnitOrTheProgramSees) {
    const Session jumped = RecordSession(GetParam().config, false);
    const Session stepped = RecordSession(GetParam().config, true);
    EXPECT_TRUE(jumped.messages.empty()) << jumped.messages.front().text;
    EXPECT_EQ(jumped.unitRate, 38400);
    EXPECT_GT(jumped.unitReceived.size(), 100u);
    EXPECT_GT(jumped.unitSent.size(), 100u);

    EXPECT_EQ(jumped.unitReceived, stepped.unitReceived);
    EXPECT_EQ(jumped.unitSent, stepped.unitSent);
    EXPECT_EQ(jumped.pcWritten, stepped.pcWritten);
    EXPECT_EQ(jumped.unitWritten, stepped.unitWritten);
    EXPECT_EQ(jumped.messages, stepped.messages);
    EXPECT_EQ(jumped.activities, stepped.activities);
    EXPECT_EQ(jumped.image, stepped.image);
    EXPECT_EQ(jumped.endUs, stepped.endUs);
    EXPECT_EQ(jumped.pumps, stepped.pumps);
}

sim::UnitConfig StreamingAroundReplies() {
    sim::UnitConfig c;
    c.streamAroundReplies = true;
    return c;
}
sim::UnitConfig AtRate(std::int32_t rate) {
    sim::UnitConfig c;
    c.baudRate = rate;
    return c;
}

INSTANTIATE_TEST_SUITE_P(Table, SessionTest,
                         ::testing::Values(SessionCase{"holds its stream", {}},
                                           SessionCase{"streams around replies",
                                                       StreamingAroundReplies()},
                                           SessionCase{"starts at another rate", AtRate(19200)}),
                         NameFromWhat{});

}  // namespace
}  // namespace velsetup::test
