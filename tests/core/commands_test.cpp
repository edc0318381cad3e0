// The unit's command operations: quiet and noise, GPS engine output, serial number, seed and key,
// cold start.
#include <gtest/gtest.h>

#include "core/link/key_transform.h"
#include "core/link/log_sink.h"
#include "link_fixture.h"

namespace velsetup::test {
namespace {

// A complete acknowledgement as the unit sends it, queued with unit.reply directly rather than
// through Framed. Flipping one bit of byte 2 is enough for the engine to report a checksum error.
const Bytes kAckBytes = {0xFF, 0x01, 0x13, 0xDE};

// Records each line the engine logs and counts flushes. The tests read the lines to see the "PC -
// " hex dump of each sent frame and the "ZEMO - " verdict.
struct LinesLog : LogSink {
    void writeLine(std::string_view text) override { lines.emplace_back(text); }
    void flush() override { ++flushes; }
    std::vector<std::string> lines;
    int flushes = 0;
};

using QuietTest = LinkTest;

// SetQuiet(true, ...) asks for quiet with last byte 0xFF. With an idle unit one frame is enough,
// and the log holds the sent frame followed by OK.
TEST_F(QuietTest, QuietSucceedsWhenTheQueueStaysEmpty) {
    LinesLog log;
    engine.setLog(&log);
    EXPECT_TRUE(engine.SetQuiet(true, true));
    const Bytes frame = Framed({0x07, 0x06, 0x02, 0xFF});
    EXPECT_EQ(unit.frames(), std::vector<Bytes>{frame});
    EXPECT_EQ(log.lines, (std::vector<std::string>{"PC - " + HexDump(frame), "ZEMO - OK"}));
}

// unit.stream keeps the unit sending, so the queue never stays empty. Five frames go out, six log
// lines end in FAIL, and the error dialog appears only when the second argument asks for it.
TEST_F(QuietTest, QuietFailsAfterFiveTriesWhileTheUnitKeepsTalking) {
    LinesLog log;
    engine.setLog(&log);
    unit.stream(true, 100);
    EXPECT_FALSE(engine.SetQuiet(true, true));
    EXPECT_EQ(unit.frames().size(), 5u);
    EXPECT_EQ(ui.messages,
              (std::vector<RecordedMessage>{
                  {MessageKind::Error,
                   "Quiet command failed\r\nIf using Compact Flash please remove and try again"}}));
    ASSERT_EQ(log.lines.size(), 6u);
    EXPECT_EQ(log.lines.back(), "ZEMO - FAIL");
    // Silent when not announced.
    ui.messages.clear();
    EXPECT_FALSE(engine.SetQuiet(true, false));
    EXPECT_TRUE(ui.messages.empty());
}

// SetQuiet(false, ...) asks for noise with last byte 0x00 and succeeds only when bytes are
// waiting. Its failure shows no dialog even when announced.
TEST_F(QuietTest, NoiseNeedsBytesWaiting300msAfterTheFlush) {
    EXPECT_FALSE(engine.SetQuiet(false, true));  // a unit that stays silent
    EXPECT_TRUE(ui.messages.empty());            // noise failures show nothing
    unit.stream(true, 100);
    EXPECT_TRUE(engine.SetQuiet(false, true));
    EXPECT_EQ(unit.frames().back(), Framed({0x07, 0x06, 0x02, 0x00}));
}

// Per the table, an ACK matches in both modes, and the $GPGGA line and $PSAT match only when off
// is false. STOP matches only when off is true, and a NAK does not match when off is true.
TEST(GpsReply, MatchRules) {
    struct Case {
        std::string text;
        bool off;
        bool match;
    };
    // The length is passed explicitly because the bytes contain a zero, where the pointer-only
    // constructor would stop.
    const std::string ubx("\xB5\x42\x05\x01\x02\x00\x06\x01\x0F\x38", 10);
    const Case cases[] = {
        {"$PASHR,ACK*3D", false, true},
        {"$PASHR,ACK*3D", true, true},
        {"$GPGGA,1,2", false, true},
        {"$GPGGA,1,2", true, false},
        {"STOP", true, true},
        {"STOP", false, false},
        {"$>", true, true},
        {"$PSAT", false, true},
        {"XX" + ubx, true, true},
        {"$PASHR,NAK*30", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchGpsReply(c.text, c.off), c.match) << c.text << " off=" << c.off;
    }
}

using GpsOutputTest = LinkTest;

// The first frame is 0x06, then 20 (the length of the 20-character command text), then the text.
// The unit's own ack frame is accepted as well as the text ACK.
TEST_F(GpsOutputTest, AcceptsTheEngineAckAndTheUnitsOwnAck) {
    unit.reply(BytesOf("$PASHR,ACK*3D\r\n"));
    EXPECT_TRUE(engine.SetGpsPositionOutput(true));
    Bytes off = {0x06, 20};
    const Bytes text = BytesOf("$PASHS,NME,POS,A,OFF");
    off.insert(off.end(), text.begin(), text.end());
    EXPECT_EQ(unit.frames().at(0), Framed(off));
    unit.reply(kAckBytes);
    EXPECT_TRUE(engine.SetGpsPositionOutput(false));
    EXPECT_EQ(unit.frames().at(1).at(1), 19);
}

// Two sends without an answer end the call, and no dialog is shown.
TEST_F(GpsOutputTest, TwoTriesWithoutAnswerFail) {
    EXPECT_FALSE(engine.SetGpsPositionOutput(true));
    EXPECT_EQ(unit.frames().size(), 2u);
    EXPECT_TRUE(ui.messages.empty());
}

using SerialTest = LinkTest;

// The request is 07 05 06. A reply with status 0x08 and one trailing blank yields the
// seven-character serial.
TEST_F(SerialTest, TrailingBlanksAreTrimmed) {
    Bytes reply = {0xFF, 0x08};
    const Bytes text = BytesOf("S123456 ");
    reply.insert(reply.end(), text.begin(), text.end());
    unit.reply(Framed(reply));
    EXPECT_EQ(engine.GetSerialNumber(), "S123456");
    EXPECT_EQ(unit.frames().at(0), Framed({0x07, 0x05, 0x06}));
    EXPECT_TRUE(ui.messages.empty());
}

// Serial number replies: status 0x08 or 0x01, all eight characters, trailing characters other
// than digits and "-" removed.
struct SerialCase {
    const char* name;
    // Status byte after 0xFF; both 0x08 and 0x01 are accepted.
    std::uint8_t status;
    const char* text;
    // Expected result once trailing characters other than digits and "-" are removed.
    const char* serial;
};

// Lets gtest print a case by its name in failure output.
void PrintTo(const SerialCase& c, std::ostream* os) {
    *os << c.name;
}

class SerialReplies : public LinkTest, public ::testing::WithParamInterface<SerialCase> {};

TEST_P(SerialReplies, AreReadInFull) {
    Bytes reply = {0xFF, GetParam().status};
    const Bytes text = BytesOf(GetParam().text);
    reply.insert(reply.end(), text.begin(), text.end());
    unit.reply(Framed(reply));
    EXPECT_EQ(engine.GetSerialNumber(), GetParam().serial);
    EXPECT_EQ(unit.frames(), std::vector<Bytes>{Framed({0x07, 0x05, 0x06})});
    // The message text is streamed only if the check fails, so front() is never reached on an
    // empty list.
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
}

INSTANTIATE_TEST_SUITE_P(
    Serial, SerialReplies,
    ::testing::Values(SerialCase{"EightCharacters", 0x08, "S1234567", "S1234567"},
                      SerialCase{"StatusOne", 0x01, "S1234567", "S1234567"},
                      SerialCase{"TwoTrailingBlanks", 0x08, "I12-34  ", "I12-34"},
                      SerialCase{"TrailingLetterDropped", 0x01, "S123456X", "S123456"}),
    [](const ::testing::TestParamInfo<SerialCase>& info) { return info.param.name; });

// One attempt of three sends without a reply gives an empty serial, the no-response notice and
// then the error.
TEST_F(SerialTest, SilentUnitShowsBothDialogs) {
    EXPECT_EQ(engine.GetSerialNumber(), "");
    EXPECT_EQ(ui.messages,
              (std::vector<RecordedMessage>{{MessageKind::Information, "No response from unit"},
                                            {MessageKind::Error, "Unable to read serial number"}}));
    EXPECT_EQ(unit.frames().size(), 3u);  // three sends in the one attempt
}

// Three replies carry status 0x02, yet the hex-text error appears once, just before the final
// error, so earlier attempts stay silent.
TEST_F(SerialTest, WrongHeadReportedInTheLastAttempt) {
    Bytes bad = {0xFF, 0x02};
    const Bytes text = BytesOf("S1234567");
    bad.insert(bad.end(), text.begin(), text.end());
    const Bytes framed = Framed(bad);
    for (int i = 0; i < 3; ++i) {
        unit.reply(framed);
    }
    EXPECT_EQ(engine.GetSerialNumber(), "");
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Error Get Serial = \r\n" + TextOf(framed),
                                                    "Unable to read serial number"}));
}

using SeedKeyTest = LinkTest;

// Status 0x00 is a refusal and GetSeed returns 0. Status 0x01 gives the seed from bytes 2 and 3,
// high first, so 0x12 0x34 becomes 0x1234. Unlock then sends 0x13 0x06 and the SeedToKey result,
// high byte first.
TEST_F(SeedKeyTest, SeedAndUnlock) {
    unit.reply(Framed({0xFF, 0x00, 0x12, 0x34}));
    EXPECT_EQ(engine.GetSeed(true), 0);  // refused
    unit.reply(Framed({0xFF, 0x01, 0x12, 0x34}));
    EXPECT_EQ(engine.GetSeed(true), 0x1234);
    unit.reply(kAckBytes);
    EXPECT_TRUE(engine.Unlock(0x1234));
    const auto key = SeedToKey(0x1234);
    EXPECT_EQ(unit.frames().back(), Framed({0x13, 0x06, static_cast<std::uint8_t>(key >> 8),
                                            static_cast<std::uint8_t>(key)}));
}

// Three refusals, one per send, give three frames and a single failure dialog.
TEST_F(SeedKeyTest, RefusedKeyShowsUnlockFailureOnce) {
    for (int i = 0; i < 3; ++i) {
        unit.reply(Framed({0xFF, 0x00}));
    }
    EXPECT_FALSE(engine.Unlock(1));
    EXPECT_EQ(ui.messages, (std::vector<RecordedMessage>{{MessageKind::Error, "Unlock failure"}}));
    EXPECT_EQ(unit.frames().size(), 3u);
}

// All three replies fail the checksum, but only the last attempt's report reaches the user,
// carrying the bad bytes as text.
TEST_F(SeedKeyTest, BadChecksumsAreReportedInTheLastAttemptOnly) {
    Bytes bad = kAckBytes;
    bad[2] ^= 0x10;
    for (int i = 0; i < 3; ++i) {
        unit.reply(bad);
    }
    EXPECT_FALSE(engine.Unlock(7));
    EXPECT_EQ(ui.messages, (std::vector<RecordedMessage>{
                               {MessageKind::Error, "Checksum Error Unlock\r\n" + TextOf(bad)}}));
}

// Silence ends Unlock after the first attempt's three sends, showing only the no-response notice.
TEST_F(SeedKeyTest, SilentUnitEndsTheUnlockAtOnce) {
    EXPECT_FALSE(engine.Unlock(7));
    EXPECT_EQ(ui.messages,
              (std::vector<RecordedMessage>{{MessageKind::Information, "No response from unit"}}));
    EXPECT_EQ(unit.frames().size(), 3u);  // three sends in the first attempt, no second attempt
}

using ColdStartTest = LinkTest;

// ColdStart opens a closed port, sends 07 05 01 and closes it again. The handler sees open then
// close, checked after 5 ms of virtual time.
TEST_F(ColdStartTest, OpensSendsAndClosesAClosedPort) {
    line.pc().close();
    std::vector<bool> events;
    line.pc().setOpenCloseHandler([&](bool open) { events.push_back(open); });
    engine.ColdStart();
    time.runMs(5);
    EXPECT_EQ(unit.frames(), std::vector<Bytes>{Framed({0x07, 0x05, 0x01})});
    EXPECT_FALSE(line.pc().isOpen());
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace velsetup::test
