// Recovery on a damaged line: a reply spoilt on the way (bad checksum, bytes missing) is asked
// for again with the same request, and a port that goes away ends the work at once with one
// error naming it. All on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "link_fixture.h"
#include "sequence_fixture.h"
#include "sim/unit_faults.h"

namespace velsetup::test {
namespace {

using sim::CommandId;
using sim::FaultKind;
using sim::UnitFault;

const Bytes kAckBytes = {0xFF, 0x01, 0x13, 0xDE};

// A reply as the line spoils it: one bit changed, or its last byte lost.
enum class Damage { FlippedBit, LostByte };
Bytes Damaged(Bytes reply, Damage damage) {
    if (damage == Damage::FlippedBit) {
        reply[reply.size() / 2] ^= 0x10;
    } else {
        reply.pop_back();
    }
    return reply;
}

struct DamageCase {
    const char* name;
    Damage damage;
};
const DamageCase kDamages[] = {{"FlippedBit", Damage::FlippedBit}, {"LostByte", Damage::LostByte}};

class DamagedReplyTest : public LinkTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedReplyTest, BlockReadAsksAgainWithTheSameFrame) {
    Bytes good = {0xFF, 0x01, 0x05, 10, 20, 30, 40, 50};
    good = Framed(good);
    unit.reply(Damaged(good, GetParam().damage));
    unit.reply(good);
    EXPECT_EQ(engine.ReadBlock(0x0102, 5, false), (Bytes{10, 20, 30, 40, 50}));
    const Bytes request = Framed({0x04, 0x08, 0x00, 0x01, 0x02, 0x05});
    EXPECT_EQ(unit.frames(), (std::vector<Bytes>{request, request}));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_P(DamagedReplyTest, WriteAcknowledgmentAsksAgainWithTheSameFrame) {
    unit.reply(Damaged(kAckBytes, GetParam().damage));
    unit.reply(kAckBytes);
    const Bytes data(50, 0x33);
    EXPECT_TRUE(engine.WriteBlock(100, data, false, 50));
    Bytes write = {0x03, 50, 0x00, 0x00, 100};
    write.insert(write.end(), data.begin(), data.end());
    EXPECT_EQ(unit.frames(), (std::vector<Bytes>{Framed(write), Framed(write)}));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_P(DamagedReplyTest, CommandExchangesAskAgainWithinTheirBudget) {
    const Bytes rates = Framed({0xFF, 0x01, 0x0D, 0, 0, 0, 1, 0, 0, 0, 20});
    unit.reply(Damaged(rates, GetParam().damage));
    unit.reply(rates);
    EXPECT_EQ(engine.SendCommand(0x43, 5, 13, 3), (Bytes{0, 0, 0, 1, 0, 0, 0, 20}));
    EXPECT_EQ(unit.frames().size(), 2u);

    const Bytes seed = Framed({0xFF, 0x01, 0x12, 0x34});
    unit.reply(Damaged(seed, GetParam().damage));
    unit.reply(seed);
    EXPECT_EQ(engine.GetSeed(true), 0x1234);
    EXPECT_EQ(unit.frames().size(), 4u);
    EXPECT_EQ(unit.frames()[2], unit.frames()[3]);
    EXPECT_TRUE(ui.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedReplyTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// A refusal is the unit's own answer, not damage: a block read still hears it as no reply (and
// sends nothing more), a write still takes the locked path
// (LockedWriteUnlocksAndSendsTheSameFrameAgain).
TEST_F(LinkTest, ShortRefusalOfABlockReadIsNotAskedAgain) {
    unit.reply(Framed({0xFF, 0x00}));
    EXPECT_TRUE(engine.ReadBlock(0, 50, false).empty());
    EXPECT_EQ(unit.frames().size(), 1u);
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"No response from unit"}));
}

// Every reply damaged: the exchange still makes its three attempts and shows the Part's message
// in the last, as before.
TEST_F(LinkTest, ABlockReadThatIsAlwaysDamagedFailsAfterThreeRequests) {
    Bytes bad = Framed({0xFF, 0x01, 0x02, 1, 2});
    bad.back() ^= 0x01;
    for (int i = 0; i < 3; ++i) {
        unit.reply(bad);
    }
    EXPECT_TRUE(engine.ReadBlock(0, 2, false).empty());
    EXPECT_EQ(unit.frames().size(), 3u);
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Checksum Error Upload \r\n" + TextOf(bad)}));
}

// A request the line spoilt never reaches the unit, which then says nothing: a memory read or
// write asks again after one silent window (both are harmless to repeat). A unit that stays
// silent still ends the exchange after three windows, as before, having heard three requests.
TEST_F(LinkTest, LostMemoryRequestsAreSentAgainAfterOneSilentWindow) {
    unit.silence();
    unit.reply(kAckBytes);
    const auto start = time.nowMs();
    EXPECT_TRUE(engine.WriteBlock(0, Bytes(50, 1), false, 50));
    // One silent window, the acknowledgment, then the time a slow unit's late answer to the
    // first request would take to come (one window and a margin).
    EXPECT_LT(time.nowMs() - start, 4000);
    ASSERT_EQ(unit.frames().size(), 2u);
    EXPECT_EQ(unit.frames()[0], unit.frames()[1]);

    const auto silentStart = time.nowMs();
    EXPECT_TRUE(engine.ReadBlock(0, 50, false).empty());
    EXPECT_GE(time.nowMs() - silentStart, 4500);
    EXPECT_LT(time.nowMs() - silentStart, 9000);
    EXPECT_EQ(unit.frames().size(), 5u);
    EXPECT_EQ(ui.messages,
              (std::vector<RecordedMessage>{{MessageKind::Information, "No response from unit"}}));
}

// The other exchanges keep their rule for silence (one request, the window budget, "No
// response from unit") until the line has spoilt a reply in the sequence; after that, silence is
// taken as a lost request too and the request is sent again within the budget.
TEST_F(LinkTest, SilenceAfterTheLineSpoiltAReplyIsALostRequest) {
    EXPECT_TRUE(engine.SendCommand(0x43, 5, 13, 3).empty());
    EXPECT_EQ(unit.frames().size(), 1u);
    EXPECT_FALSE(engine.LineSpoilt());

    Bytes bad = Framed({0xFF, 0x01, 0x06, 0x01});
    bad[4] ^= 0x40;
    unit.reply(bad);
    unit.silence();
    unit.reply(Framed({0xFF, 0x01, 0x06, 0x07}));
    EXPECT_EQ(engine.SendCommand(0x42, 5, 6, 3), (Bytes{0x07}));
    EXPECT_TRUE(engine.LineSpoilt());
    EXPECT_EQ(unit.frames().size(), 4u);
    engine.ResetAbort();
    EXPECT_FALSE(engine.LineSpoilt());
}

// ---- a port that goes away ----

TEST_F(LinkTest, PortThatGoesAwayMidReadEndsTheExchangeWithOneError) {
    time.scheduleAtUs(300'000, [this] { line.pc().vanish("the line was hung up"); });
    const auto start = time.nowMs();
    EXPECT_TRUE(engine.ReadBlock(0, 50, false).empty());
    EXPECT_LT(time.nowMs() - start, 400);
    EXPECT_TRUE(engine.PortLost());
    EXPECT_TRUE(engine.Aborted());
    EXPECT_EQ(
        ui.messages,
        (std::vector<RecordedMessage>{{MessageKind::Error, "The unit's port sim went away"}}));
    // Later exchanges return at once without another message.
    EXPECT_TRUE(engine.SendCommand(0x43, 5, 13, 3).empty());
    EXPECT_EQ(ui.messages.size(), 1u);
}

class RecoveringSequenceTest : public SequenceTest {
  protected:
    RecoveringSequenceTest() : SequenceTest(Config()) {}
    static sim::UnitConfig Config() {
        sim::UnitConfig config;
        config.gpsAckStyle = sim::GpsAckStyle::UnitAck;
        return config;
    }
    // How many frames the unit received that start with these bytes.
    std::size_t count(const Bytes& head) const {
        return static_cast<std::size_t>(std::count_if(
            unit->receivedFrames().begin(), unit->receivedFrames().end(), [&](const Bytes& f) {
                return f.size() >= head.size() && std::equal(head.begin(), head.end(), f.begin());
            }));
    }
    bool imageMatchesUnit() const {
        return std::equal(data.Settings.bytes().begin(), data.Settings.bytes().end(),
                          unit->settingsMemory().begin());
    }
};

struct SequenceDamageCase {
    const char* name;
    CommandId command;
    FaultKind kind;
    Bytes head;  // the first bytes of the request whose reply is damaged
    // The reply is damaged once the unit has received this many memory reads (the firmware
    // version read comes first, then the image's blocks).
    std::size_t readsBefore = 0;
};

class DamageInASequenceTest : public RecoveringSequenceTest,
                              public ::testing::WithParamInterface<SequenceDamageCase> {};

TEST_P(DamageInASequenceTest, ReadSucceedsWithTheExactImageAndOneExtraRequest) {
    const SequenceDamageCase& c = GetParam();
    bool injected = false;
    time.addDevice([&](std::int64_t) {
        if (!injected && framesOf(0x04).size() == c.readsBefore) {
            injected = true;
            unit->injectFault(c.command, UnitFault{c.kind, 1, 0});
        }
    });
    run(SequenceKind::ReadSettings);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
    EXPECT_EQ(data.Connected, 1);
    EXPECT_TRUE(imageMatchesUnit());
    EXPECT_EQ(unit->faultsPending(c.command), 0);
    // A read over a clean line sends each of these requests once.
    EXPECT_EQ(count(c.head), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamageInASequenceTest,
    ::testing::Values(
        // The image's second block, at address 50.
        SequenceDamageCase{"BlockReadChecksum",
                           CommandId::Plain(0x04),
                           FaultKind::WrongChecksum,
                           {0x04, 0x08, 0x00, 0x00, 50, 50},
                           2},
        SequenceDamageCase{"BlockReadBytesMissing",
                           CommandId::Plain(0x04),
                           FaultKind::ShortReply,
                           {0x04, 0x08, 0x00, 0x00, 50, 50},
                           2},
        SequenceDamageCase{"SerialNumberChecksum",
                           CommandId::Config(0x06),
                           FaultKind::WrongChecksum,
                           {0x07, 0x05, 0x06}},
        SequenceDamageCase{"SerialNumberBytesMissing",
                           CommandId::Config(0x06),
                           FaultKind::ShortReply,
                           {0x07, 0x05, 0x06}},
        SequenceDamageCase{"GpsAcknowledgmentChecksum",
                           CommandId::Plain(0x06),
                           FaultKind::WrongChecksum,
                           {0x06, 20}},
        SequenceDamageCase{
            "KeyChecksum", CommandId::Plain(0x13), FaultKind::WrongChecksum, {0x13, 0x06}},
        SequenceDamageCase{"CapabilityBytesMissing",
                           CommandId::Config(0x43),
                           FaultKind::ShortReply,
                           {0x07, 0x05, 0x43}}),
    [](const auto& info) { return std::string(info.param.name); });

// A unit slower than a reply window is asked again, and then answers both requests: the answer
// to the second must never be taken for the next block's.
TEST_F(RecoveringSequenceTest, ASlowUnitsLateAnswersAreNeverTakenForTheNextBlock) {
    unit->injectFault(CommandId::Plain(0x04), UnitFault{FaultKind::Delay, 99, 2000});
    run(SequenceKind::ReadSettings);
    EXPECT_EQ(data.Connected, 1);
    EXPECT_TRUE(imageMatchesUnit());
    run(SequenceKind::ReadSettings);
    for (std::size_t offset : {3u, 77u, 212u, 399u}) {
        data.Settings[offset] ^= 0x3C;
    }
    unit->injectFault(CommandId::Plain(0x03), UnitFault{FaultKind::Delay, 99, 2000});
    run(SequenceKind::WriteSettings);
    EXPECT_FALSE(host.sequenceFailed);
    EXPECT_TRUE(imageMatchesUnit());
}

TEST_F(RecoveringSequenceTest, WriteSucceedsAfterADamagedAcknowledgment) {
    run(SequenceKind::ReadSettings);
    ASSERT_EQ(data.Connected, 1);
    for (std::size_t offset : {3u, 77u, 212u, 399u}) {
        data.Settings[offset] ^= 0x3C;
    }
    unit->clearReceivedFrames();
    unit->injectFault(CommandId::Plain(0x03), UnitFault{FaultKind::ShortReply, 1, 0});
    run(SequenceKind::WriteSettings);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
    EXPECT_FALSE(host.sequenceFailed);
    EXPECT_TRUE(imageMatchesUnit());
    const auto writes = framesOf(0x03);
    ASSERT_EQ(writes.size(), 9u);
    EXPECT_EQ(writes[0], writes[1]);  // the first block, sent again
}

TEST_F(RecoveringSequenceTest, PortThatGoesAwayMidReadEndsTheSequenceWithinTwoSeconds) {
    // The baud search is over and the image read runs when the line goes.
    bool gone = false;
    std::int64_t goneAtMs = 0;
    time.addDevice([&](std::int64_t nowUs) {
        if (!gone && framesOf(0x04).size() >= 3) {
            gone = true;
            goneAtMs = nowUs / 1000;
            line.pc().vanish("the line was hung up");
        }
    });
    run(SequenceKind::ReadSettings);
    ASSERT_TRUE(gone);
    EXPECT_LT(time.nowMs() - goneAtMs, 2000);
    EXPECT_TRUE(host.sequenceFailed);
    EXPECT_EQ(data.Connected, 0);
    EXPECT_EQ(
        ui.messages,
        (std::vector<RecordedMessage>{{MessageKind::Error, "The unit's port sim went away"}}));
    // The next sequence finds the port gone and runs no step.
    const std::size_t frames = unit->receivedFrames().size();
    ui.messages.clear();
    run(SequenceKind::ReadSettings);
    EXPECT_EQ(unit->receivedFrames().size(), frames);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, MessageKind::Warning);
}

TEST_F(RecoveringSequenceTest, PortGoneBeforeTheBaudSearchRunsNoSearch) {
    time.scheduleAtUs(time.nowUs() + 100'000, [this] { line.pc().vanish("device removed"); });
    const auto start = time.nowMs();
    run(SequenceKind::ReadSettings);
    EXPECT_LT(time.nowMs() - start, 2000);
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"The unit's port sim went away"}));
}

}  // namespace
}  // namespace velsetup::test
