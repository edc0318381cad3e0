// The frame transport: checksum, dumps, and the request/reply engine's retries, budgets and
// failure dialogs.
#include <gtest/gtest.h>

#include "core/link/bytes.h"
#include "core/link/crc.h"
#include "core/link/key_transform.h"
#include "core/text/texts.h"
#include "link_fixture.h"

namespace velsetup::test {
namespace {

// The acknowledgment frame is 0xFF and 0x01, followed by their checksum 0x13DE from the first
// check below, high byte first. That is why ChecksumOK accepts it.
const Bytes kAckBytes = {0xFF, 0x01, 0x13, 0xDE};

TEST(Checksum, KnownValues) {
    // The two-byte input gives 0x13DE, the checksum that ends kAckBytes. The third call passes a
    // length of 9 and 0x1021 explicitly and gets the same 0x31C3 as the call with default
    // arguments.
    EXPECT_EQ(CalcCrc16(Bytes{0xFF, 0x01}), 0x13DE);
    EXPECT_EQ(CalcCrc16(BytesOf("123456789")), 0x31C3);
    EXPECT_EQ(CalcCrc16(BytesOf("123456789"), 9, 0x1021), 0x31C3);
    EXPECT_TRUE(ChecksumOK(kAckBytes));
    // An empty buffer has no checksum to compare, so it is rejected rather than treated as a
    // match.
    EXPECT_FALSE(ChecksumOK(Bytes{}));
    EXPECT_FALSE(ChecksumOK(Bytes{0xFF, 0x01, 0x12, 0xDE}));  // high byte differs
    // Changing only the last byte also fails, so both checksum bytes are compared.
    EXPECT_FALSE(ChecksumOK(Bytes{0xFF, 0x01, 0x13, 0xDF}));
}

TEST(HexDumpText, AppendsGroupsAfterExistingText) {
    std::string text = "reply: ";
    // Each byte is appended as "$", two upper-case hex digits and a space, after what the string
    // already held. The count limits how many bytes are dumped, so a count of 0 leaves "x"
    // unchanged.
    HexDump(Bytes{0x07, 0x05, 0x42}, 3, text);
    EXPECT_EQ(text, "reply: $07 $05 $42 ");
    std::string empty = "x";
    HexDump(Bytes{0x01}, 0, empty);
    EXPECT_EQ(empty, "x");
}

TEST(ByteHelpers, ReverseAndAddress) {
    EXPECT_EQ(ReverseBytes(Bytes{1, 2, 3}), (Bytes{3, 2, 1}));
    // The address becomes three bytes, most significant first: 0xFEC gives 0x00, 0x0F, 0xEC.
    EXPECT_EQ(AddressBytes(0xFEC), (Bytes{0x00, 0x0F, 0xEC}));
    Bytes target(4, 0);
    // Copies two bytes starting at source index 1 (8 and 7) into the target starting at index 2.
    // The first two target bytes stay 0.
    CopyBytes(Bytes{9, 8, 7}, 1, target, 2, 2);
    EXPECT_EQ(target, (Bytes{0, 0, 8, 7}));
    Bytes parsed;
    // Spaces and "$" both separate byte pairs, and unseparated digits pair up, so "3435" gives two
    // bytes. An odd digit count or a non-hex digit makes the parse fail.
    EXPECT_TRUE(ParseHexBytes("31 32$33 3435", parsed));
    EXPECT_EQ(parsed, BytesOf("12345"));
    EXPECT_FALSE(ParseHexBytes("3", parsed));
    EXPECT_FALSE(ParseHexBytes("3G", parsed));
}

TEST(KeyTransform, IsAOneToOneMapOfSeeds) {
    // There is one flag per possible 16-bit key. If all 65536 seeds land on distinct keys,
    // SeedToKey never maps two seeds to one key.
    std::vector<bool> seen(65536, false);
    for (int seed = 0; seed < 65536; ++seed) {
        const auto key = SeedToKey(static_cast<std::uint16_t>(seed));
        ASSERT_FALSE(seen[key]);
        seen[key] = true;
    }
    EXPECT_EQ(SeedToKey(0x1234), SeedToKey(0x1234));
}

using SendCommandTest = LinkTest;

TEST_F(SendCommandTest, AcknowledgmentBecomesSingleByte) {
    unit.reply(kAckBytes);
    // An acknowledgment comes back as the single byte after 0xFF. The request frame carries 0x07,
    // 0x05 and the command 0x15 before its checksum.
    EXPECT_EQ(engine.SendCommand(0x15, 5, 4, 7), (Bytes{0x01}));
    ASSERT_EQ(unit.frames().size(), 1u);
    EXPECT_EQ(unit.frames()[0], Framed({0x07, 0x05, 0x15}));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(SendCommandTest, PayloadNeedsMatchingLengthByte) {
    unit.reply(Framed({0xFF, 0x01, 0x06, 0x0F}));
    // The byte after the status, 0x06, equals the expected length 6 of this framed reply, so the
    // payload 0x0F is returned.
    EXPECT_EQ(engine.SendCommand(0x42, 5, 6, 3), (Bytes{0x0F}));

    const Bytes wrong = Framed({0xFF, 0x01, 0x05, 0x0F});
    // One wrong reply is queued per attempt. With a budget of 3, all three are used and the call
    // returns empty.
    for (int i = 0; i < 3; ++i) {
        unit.reply(wrong);
    }
    EXPECT_TRUE(engine.SendCommand(0x42, 5, 6, 3).empty());
    ASSERT_EQ(ui.messages.size(), 1u);  // the last attempt only
    // The command is printed in decimal (0x42 is 66), followed by a hex dump of the rejected
    // reply.
    EXPECT_EQ(ui.messages[0],
              (RecordedMessage{MessageKind::Error, "Error cmd = 66\r\n" + HexDump(wrong)}));
    // One frame comes from the first, successful call and three from the failing attempts.
    EXPECT_EQ(unit.frames().size(), 4u);
}

TEST_F(SendCommandTest, SilentUnitUsesTheWholeBudgetOnceAndDoesNotResend) {
    const auto start = time.nowMs();
    // With a budget of 3, the silent wait lasts between 4.5 and 4.6 s of virtual time on a single
    // frame, and the recorded step count ends at 3.
    EXPECT_TRUE(engine.SendCommand(0x43, 5, 13, 3).empty());
    EXPECT_GE(time.nowMs() - start, 4500);
    EXPECT_LT(time.nowMs() - start, 4600);
    EXPECT_EQ(unit.frames().size(), 1u);
    EXPECT_EQ(ui.messages,
              (std::vector<RecordedMessage>{{MessageKind::Information, "No response from unit"}}));
    EXPECT_EQ(ui.steps, 3);
}

TEST_F(SendCommandTest, BadChecksumIsResentAndTheResendAnswered) {
    Bytes bad = Framed({0xFF, 0x01, 0x06, 0x01});
    // Flips the low bit of the last checksum byte, so the reply fails its checksum but keeps its
    // length.
    bad[5] ^= 0x01;
    unit.reply(bad);
    unit.reply(Framed({0xFF, 0x01, 0x06, 0x03}));
    // A checksum failure causes a resend, and the reply to the resend is accepted without any
    // dialog.
    EXPECT_EQ(engine.SendCommand(0x42, 5, 6, 3), (Bytes{0x03}));
    EXPECT_EQ(unit.frames().size(), 2u);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(SendCommandTest, BudgetIsSharedByAllAttempts) {
    Bytes bad = Framed({0xFF, 0x01, 0x06, 0x01});
    // Corrupts the high checksum byte of the first reply, with a budget of 1 for the whole call.
    bad[4] ^= 0x80;
    unit.reply(bad);
    unit.reply(Framed({0xFF, 0x01, 0x06, 0x03}));  // never read: no window left
    const auto start = time.nowMs();
    EXPECT_TRUE(engine.SendCommand(0x42, 5, 6, 1).empty());
    EXPECT_EQ(unit.frames().size(), 3u);  // resent, but no window is left to read a reply
    // All attempts together finish under 1.5 s; a resend does not get a fresh window of its own.
    EXPECT_LT(time.nowMs() - start, 1500);
    EXPECT_TRUE(ui.messages.empty());
}

using SendCommandExTest = LinkTest;

TEST_F(SendCommandExTest, NoReplyAwaitedSendsOnceAndReturnsAtOnce) {
    const auto start = time.nowMs();
    // An expected length of 0 means no reply is awaited: the frame goes out once and the call
    // returns empty without waiting.
    EXPECT_TRUE(engine.SendCommandEx(0x1B, 5, 0, 1, true, {}, 0x07).empty());
    // Runs the clock a little further to show that no resend follows.
    time.runMs(5);
    EXPECT_LT(time.nowMs() - start, 20);
    ASSERT_EQ(unit.frames().size(), 1u);
    EXPECT_EQ(unit.frames()[0], Framed({0x07, 0x05, 0x1B}));
}

TEST_F(SendCommandExTest, ReturnsStatusAndPayload) {
    unit.reply(Framed({0xFF, 0x01, 0x12, 0x34}));
    // SendCommandEx keeps the status byte with the payload (0x01, 0x12, 0x34) and drops only the
    // 0xFF and the checksum. Without the last argument, no leading byte is sent in the frame.
    EXPECT_EQ(engine.SendCommandEx(0x12, 4, 6, 3, true), (Bytes{0x01, 0x12, 0x34}));
    EXPECT_EQ(unit.frames().at(0), Framed({0x12, 0x04}));
}

struct ExFailure {
    const char* name;
    Bytes reply;
    std::string text;
};

TEST_F(SendCommandExTest, FailuresShowTheirTextInTheLastAttemptOnly) {
    // Flipping every bit of the last byte breaks the checksum. notFf differs from it by starting
    // with 0xFE instead of 0xFF.
    Bytes badCrc = Framed({0xFF, 0x01, 0x02, 0x03, 0x04, 0x05});
    badCrc.back() ^= 0xFF;
    const Bytes notFf = Framed({0xFE, 0x01, 0x02, 0x03, 0x04, 0x05});
    const ExFailure cases[] = {
        {"checksum", badCrc, "Checksum Error cmd = 17\r\n" + HexDump(badCrc)},
        {"head", notFf, "Incorrect response from unit cmd = 17\r\n" + HexDump(notFf)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so each case checks only its own dialogs.
        ui.messages.clear();
        for (int i = 0; i < 3; ++i) {
            unit.reply(c.reply);
        }
        EXPECT_TRUE(engine.SendCommandEx(0x11, 5, 8, 3, true, {}, 0x07).empty());
        EXPECT_EQ(ui.messages, (std::vector<RecordedMessage>{{MessageKind::Error, c.text}}));
        // The same failure without showErrors is silent.
        ui.messages.clear();
        for (int i = 0; i < 3; ++i) {
            unit.reply(c.reply);
        }
        // With showErrors false, the same three failing attempts end empty without any dialog.
        EXPECT_TRUE(engine.SendCommandEx(0x11, 5, 8, 3, false, {}, 0x07).empty());
        EXPECT_TRUE(ui.messages.empty());
    }
}

TEST_F(SendCommandExTest, ExhaustedBudgetReportsTheLengthError) {
    Bytes badCrc = Framed({0xFF, 0x01});
    // Corrupts a checksum byte of the four-byte reply. Once the budget of 1 runs out, the report
    // is the length error with no hex dump, not the checksum error.
    badCrc[2] ^= 1;
    unit.reply(badCrc);
    EXPECT_TRUE(engine.SendCommandEx(0x16, 5, 4, 1, true, {}, 0x07).empty());
    EXPECT_EQ(ui.messages,
              (std::vector<RecordedMessage>{
                  {MessageKind::Error, "Error - Incorrect response length cmd = 22\r\n"}}));
}

TEST_F(SendCommandExTest, SilenceWithoutShowErrorsIsQuiet) {
    EXPECT_TRUE(engine.SendCommandEx(0x16, 5, 4, 3, false, {}, 0x07).empty());
    EXPECT_TRUE(ui.messages.empty());
    // The time-out is still recorded in comms.TimedOut.
    EXPECT_TRUE(comms.TimedOut);
}

using AbortTest = LinkTest;

TEST_F(AbortTest, SilencesTheRunningExchangeAndLaterOnes) {
    // The user presses Abort 2 s into a silent exchange.
    time.scheduleAtUs(2'000'000, [this] { engine.Close_BtnClick(); });
    const auto start = time.nowMs();
    // The abort at 2 s cuts the exchange short. The call returns before 3.1 s instead of using its
    // full budget of 3, and the only dialog is the abort notice.
    EXPECT_TRUE(engine.SendCommand(0x43, 5, 13, 3).empty());
    EXPECT_LT(time.nowMs() - start, 3100);  // stops after the window it was in
    EXPECT_EQ(ui.messages,
              (std::vector<RecordedMessage>{
                  {MessageKind::Information,
                   "Aborting Set-up\r\nPlease power cycle unit after leaving set-up"}}));
    // After the abort, further exchanges, GetSeed and WriteBlock all fail at once and add no
    // dialog, until ResetAbort is called.
    const auto framesBefore = unit.frames().size();
    EXPECT_TRUE(engine.SendCommandEx(0x12, 4, 6, 3, true).empty());
    EXPECT_EQ(engine.GetSeed(true), 0);
    EXPECT_FALSE(engine.WriteBlock(0, Bytes(50, 1), false, 50));
    EXPECT_EQ(ui.messages.size(), 1u);
    time.runMs(5);
    // The write frame itself is still sent once; nothing waits for it.
    EXPECT_LE(unit.frames().size(), framesBefore + 1);
    // ResetAbort clears the abort state, so the next command is exchanged normally.
    engine.ResetAbort();
    unit.reply(kAckBytes);
    EXPECT_EQ(engine.SendCommand(0x15, 5, 4, 7), (Bytes{0x01}));
}

using ReplyTest = LinkTest;

TEST_F(ReplyTest, BytesLeftByATimeOutAreDiscardedByTheNextSend) {
    // Only the first two acknowledgment bytes answer the first frame, so that call times out with
    // those bytes still in the input.
    unit.reply({0xFF, 0x01});  // half an acknowledgment
    unit.reply(kAckBytes);
    EXPECT_TRUE(engine.SendCommandEx(0x16, 5, 4, 1, false, {}, 0x07).empty());
    EXPECT_EQ(line.pc().bytesWaitingIn(), 2u);
    // The second send discards the two stale bytes before reading, so the full acknowledgment
    // queued for it decodes as 0x01.
    EXPECT_EQ(engine.SendCommandEx(0x16, 5, 4, 1, false, {}, 0x07), (Bytes{0x01}));
}

TEST_F(ReplyTest, ReadWriteAckCodes) {
    struct Case {
        const char* name;
        std::vector<Bytes> replies;
        int code;
        std::vector<RecordedMessage> messages;
    };
    const Bytes refused = Framed({0xFF, 0x00});
    const Bytes odd = Framed({0xFE, 0x01});
    Bytes bad = kAckBytes;
    // Zeroing the low checksum byte keeps the length and the 0xFF head but fails the checksum.
    bad[3] = 0;
    // ReadWriteAck reads up to three replies. A refusal (0xFF 0x00) makes it read again, and an
    // acknowledgment is accepted even in a later read. One or more refusals followed by silence
    // still count as locked. A refusal followed by a bad checksum ends as no reply, and only three
    // bad or three odd replies raise a "Download" dialog.
    const Case cases[] = {
        {"accepted", {kAckBytes}, kAckAccepted, {}},
        {"accepted in the second read", {refused, kAckBytes}, kAckAccepted, {}},
        {"locked", {refused, refused, refused}, kAckLocked, {}},
        {"locked: one refusal, then silence", {refused}, kAckLocked, {}},
        {"locked: two refusals, then silence", {refused, refused}, kAckLocked, {}},
        {"refusal, bad checksum, then silence", {refused, bad}, kAckNone, {}},
        {"checksum",
         {bad, bad, bad},
         kAckChecksum,
         {{MessageKind::Error, "Checksum Error Download \r\n" + TextOf(bad)}}},
        {"incorrect",
         {odd, odd, odd},
         kAckIncorrect,
         {{MessageKind::Error, "Incorrect response from unit Download \r\n" + TextOf(odd)}}},
        {"silent", {}, kAckNone, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.messages.clear();
        // Empties the PC side between cases, so bytes left by one case cannot answer the next.
        line.pc().purgeInput();
        Bytes all;
        for (const auto& r : c.replies) {
            all.insert(all.end(), r.begin(), r.end());
        }
        // Writes every reply at once onto the line, ahead of the read, rather than as answers to
        // frames.
        line.unit().write(all);
        EXPECT_EQ(engine.ReadWriteAck(4), c.code);
        EXPECT_EQ(ui.messages, c.messages);
    }
}

using CommandTest = LinkTest;

TEST_F(CommandTest, WriteOf256BytesCarriesCountZeroAndThreeAddressBytes) {
    Bytes data(256);
    for (int i = 0; i < 256; ++i) {
        data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    unit.reply(kAckBytes);
    // A count of 256 does not fit in a byte and is sent as 0x00. The address 0x000102 follows as
    // 0x00, 0x01, 0x02 after the command byte 0x30.
    EXPECT_TRUE(engine.WriteBlock(0x000102, data, true, 256));
    Bytes expected = data;
    const Bytes head = {0x30, 0x00, 0x00, 0x01, 0x02};
    expected.insert(expected.begin(), head.begin(), head.end());
    EXPECT_EQ(unit.frames().at(0), Framed(expected));
}

TEST_F(CommandTest, ReadOf256BytesAcceptsCountByteZero) {
    // The reply announces count 0 for 256 data bytes, and ReadBlock takes that as 256.
    Bytes reply = {0xFF, 0x01, 0x00};
    for (int i = 0; i < 256; ++i) {
        reply.push_back(static_cast<std::uint8_t>(255 - i));
    }
    unit.reply(Framed(reply));
    const Bytes data = engine.ReadBlock(1, 256, true);
    ASSERT_EQ(data.size(), 256u);
    EXPECT_EQ(data.front(), 255);
    EXPECT_EQ(data.back(), 0);
    EXPECT_EQ(unit.frames().at(0), Framed({0x31, 0x08, 0x00, 0x00, 0x01, 0x00}));
}

TEST_F(CommandTest, ReadBlockFailures) {
    Bytes wrongCount = Framed({0xFF, 0x01, 0x03, 1, 2});  // count 2 asked, 3 announced
    for (int i = 0; i < 3; ++i) {
        // Three copies are written, one per read attempt, so every try meets the same failure.
        line.unit().write(wrongCount);
    }
    int status = 0;
    EXPECT_TRUE(engine.ReadBlockReply(2, status).empty());
    // An announced count different from the one asked for is an incorrect reply, reported as
    // "Upload" with the raw bytes.
    EXPECT_EQ(status, kBlockIncorrect);
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Incorrect response from unit Upload \r\n" +
                                                    TextOf(wrongCount)}));
    ui.messages.clear();
    Bytes badCrc = Framed({0xFF, 0x01, 0x02, 1, 2});
    badCrc.back() ^= 0x01;
    for (int i = 0; i < 3; ++i) {
        line.unit().write(badCrc);
    }
    EXPECT_TRUE(engine.ReadBlockReply(2, status).empty());
    EXPECT_EQ(status, kBlockChecksum);
    EXPECT_EQ(ui.messages,
              (std::vector<RecordedMessage>{
                  {MessageKind::Error, "Checksum Error Upload \r\n" + TextOf(badCrc)}}));
    ui.messages.clear();
    // A short refusal never fills count + 5 bytes: it ends as no reply.
    unit.reply(Framed({0xFF, 0x00}));
    // A reply is read as count + 5 bytes: 0xFF, status, count, data and two checksum bytes. For a
    // count of 50 that is 55 bytes, which the four-byte refusal never reaches, so the call ends as
    // no reply.
    EXPECT_TRUE(engine.ReadBlock(0, 50, false).empty());
    EXPECT_EQ(ui.messages,
              (std::vector<RecordedMessage>{{MessageKind::Information, "No response from unit"}}));
}

TEST_F(CommandTest, LockedWriteUnlocksAndSendsTheSameFrameAgain) {
    const Bytes refused = Framed({0xFF, 0x00});
    Bytes threeRefusals;
    for (int i = 0; i < 3; ++i) {
        threeRefusals.insert(threeRefusals.end(), refused.begin(), refused.end());
    }
    // The three refusals come back together as one burst, enough for every read ReadWriteAck
    // makes, so the write is found locked.
    unit.reply(threeRefusals);
    unit.silence();                                // quiet: nothing arrives afterwards
    unit.reply(Framed({0xFF, 0x01, 0xAB, 0xCD}));  // seed
    unit.reply(kAckBytes);                         // key accepted
    unit.reply(kAckBytes);                         // write accepted
    const Bytes data(50, 0x5A);
    EXPECT_TRUE(engine.WriteBlock(350, data, false, 50));
    Bytes write = data;
    // 350 is 0x00015E, so the address bytes 0x00, 0x01, 0x5E follow the command 0x03 and the count
    // 50. WriteBlock unlocks with the seed 0xABCD, sends this same frame again, and succeeds with
    // no dialog.
    const Bytes head = {0x03, 50, 0x00, 0x01, 0x5E};
    write.insert(write.begin(), head.begin(), head.end());
    EXPECT_EQ(unit.frames(), LockedWriteFrames(Framed(write), 0xABCD));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CommandTest, LockedWriteWithoutSeedSendsNoKey) {
    const Bytes refused = Framed({0xFF, 0x00});
    Bytes threeRefusals;
    for (int i = 0; i < 3; ++i) {
        threeRefusals.insert(threeRefusals.end(), refused.begin(), refused.end());
    }
    unit.reply(threeRefusals);
    unit.silence();
    unit.reply(Framed({0xFF, 0x00, 0x00, 0x00}));  // seed refused
    // With the seed refused, WriteBlock fails and sends no key: the seed request Framed({0x12,
    // 0x04}) is the last of the three frames.
    EXPECT_FALSE(engine.WriteBlock(0, Bytes(50, 0), false, 50));
    ASSERT_EQ(unit.frames().size(), 3u);
    EXPECT_EQ(unit.frames()[2], Framed({0x12, 0x04}));
}

}  // namespace
}  // namespace velsetup::test
