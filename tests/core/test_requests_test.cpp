// The test group's requests: the frame each trigger puts on the wire, and the log lines its
// reply gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/link/crc.h"
#include "core/link/test_requests.h"

namespace velsetup::test {
namespace {

// The frame a request travels as: group, length, sub-command, parameters, CRC.
Bytes FrameOf(const TDataToSend& r) {
    // FrameLength counts the whole frame, CRC included: the CAN test's body {0x20, 5, 0x03} is 3
    // bytes long and its length is 5, so the CRC adds two bytes.
    Bytes frame = {r.GroupByte, static_cast<std::uint8_t>(r.FrameLength), r.Command};
    frame.insert(frame.end(), r.Parameters.begin(), r.Parameters.end());
    AppendCrc(frame);
    return frame;
}

// One trigger case: queue calls the trigger on the record and returns the activity text it gives;
// the other fields are what the record must hold afterwards.
struct RequestCase {
    std::string name;
    std::function<std::string(TDataToSend&)> queue;
    Bytes frameBody;  // without the CRC
    int replyLength;
    bool showErrors;
    bool reportInDialog;
    std::string activity;
};

class RequestFrameTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestFrameTest, FillsTheRecordAsItsTriggerDoes) {
    const RequestCase& c = GetParam();
    TDataToSend r;
    r.OkText = {"left over", "left over"};  // a request queued earlier is replaced
    const std::string activity = c.queue(r);
    Bytes expected = c.frameBody;
    AppendCrc(expected);
    // The frame rebuilt from the record's fields must match the expected body plus its CRC.
    EXPECT_EQ(FrameOf(r), expected);
    // The length field must equal the full frame size, CRC included.
    EXPECT_EQ(static_cast<std::size_t>(r.FrameLength), expected.size());
    EXPECT_EQ(r.ReplyLength, c.replyLength);
    EXPECT_EQ(r.ShowErrors, c.showErrors);
    EXPECT_EQ(r.ReportInDialog, c.reportInDialog);
    // Every trigger leaves the record marked as waiting to be sent.
    EXPECT_TRUE(r.Pending);
    EXPECT_EQ(activity, c.activity);
}

INSTANTIATE_TEST_SUITE_P(
    TestGroup, RequestFrameTest,
    ::testing::Values(
        RequestCase{"AnalogueOutput2_5V",
                    [](TDataToSend& r) {
                        return QueueSetOutput(r, TestOutput::Analogue, OutputValueOf("2.5", '.'));
                    },
                    {0x20, 9, 0x01, 0x00, 0x00, 0x20, 0x40},
                    4,
                    false,
                    false,
                    "Setting output please wait..."},
        RequestCase{"AnalogueOutputCommaLocale",
                    [](TDataToSend& r) {
                        // Gives the same bytes as "2.5" read with '.', so it is the separator
                        // passed in, not the process locale, that decides how the text is read.
                        return QueueSetOutput(r, TestOutput::Analogue, OutputValueOf("2,5", ','));
                    },
                    {0x20, 9, 0x01, 0x00, 0x00, 0x20, 0x40},
                    4,
                    false,
                    false,
                    "Setting output please wait..."},
        RequestCase{"DigitalOutputNotANumberSendsZero",
                    [](TDataToSend& r) {
                        // Text that is not a number is sent as zero, so all four parameter bytes
                        // are 0.
                        return QueueSetOutput(r, TestOutput::Digital, OutputValueOf("abc", '.'));
                    },
                    {0x20, 9, 0x02, 0x00, 0x00, 0x00, 0x00},
                    4,
                    false,
                    false,
                    "Setting output please wait..."},
        RequestCase{"DigitalOutput750Hz",
                    [](TDataToSend& r) {
                        return QueueSetOutput(r, TestOutput::Digital, OutputValueOf("750", '.'));
                    },
                    {0x20, 9, 0x02, 0x00, 0x80, 0x3B, 0x44},
                    4,
                    false,
                    false,
                    "Setting output please wait..."},
        RequestCase{"CanTest",
                    [](TDataToSend& r) { return QueueSelfTest(r, SelfTest::Can); },
                    {0x20, 5, 0x03},
                    6,
                    true,
                    false,
                    "Testing CAN please wait..."},
        RequestCase{"EepromTest",
                    [](TDataToSend& r) { return QueueSelfTest(r, SelfTest::Eeprom); },
                    {0x20, 5, 0x06},
                    5,
                    true,
                    false,
                    "Testing EEPROM please wait..."},
        RequestCase{"ModeNormal",
                    [](TDataToSend& r) { return QueueSetMode(r, kModeNormal); },
                    {0x20, 6, 0x07, 0x04},
                    4,
                    true,
                    false,
                    "Setting Mode please wait..."},
        RequestCase{"TestPageInputMask",
                    [](TDataToSend& r) { return QueueDiagnosticMask(r, 0x7F00); },
                    {0x20, 9, 0x05, 0x00, 0x00, 0x7F, 0x00},
                    4,
                    true,
                    true,
                    ""},
        RequestCase{"LocalGyroCalibrate",
                    [](TDataToSend& r) {
                        // The local gyro triggers return no activity text, so the case supplies an
                        // empty one; the three gyro requests share sub-command 0x09 and differ in
                        // their first parameter byte.
                        QueueLocalGyroCalibration(r, LocalGyroCommand::Calibrate);
                        return std::string();
                    },
                    {0x20, 8, 0x09, 0x01, 0x75, 0x30},
                    4,
                    true,
                    true,
                    ""},
        RequestCase{"LocalGyroClear",
                    [](TDataToSend& r) {
                        QueueLocalGyroCalibration(r, LocalGyroCommand::Clear);
                        return std::string();
                    },
                    {0x20, 6, 0x09, 0x03},
                    4,
                    true,
                    true,
                    ""},
        RequestCase{"LocalGyroStatus",
                    [](TDataToSend& r) {
                        // Status is the only request here that waits for an 11-byte reply, the
                        // form ReadLocalGyroStatus reads.
                        QueueLocalGyroStatus(r);
                        return std::string();
                    },
                    {0x20, 6, 0x09, 0x02},
                    11,
                    true,
                    true,
                    ""}),
    [](const auto& info) { return info.param.name; });

// One reply case: the trigger to queue, the reply bytes, and the log lines expected for them in
// order.
struct LinesCase {
    std::string name;
    std::function<void(TDataToSend&)> queue;
    Bytes reply;  // status byte first; empty: no reply
    std::vector<std::string> lines;
};

class ResultLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(ResultLinesTest, LogsTheTextOfEachResult) {
    TDataToSend r;
    GetParam().queue(r);
    // The lines depend both on the queued request, which chooses the texts, and on the reply.
    EXPECT_EQ(ResultLines(r, GetParam().reply), GetParam().lines);
}

const auto kCan = [](TDataToSend& r) { QueueSelfTest(r, SelfTest::Can); };
const auto kEeprom = [](TDataToSend& r) { QueueSelfTest(r, SelfTest::Eeprom); };
// This queues the analogue output with a number directly, not with parsed text.
const auto kAnalogue = [](TDataToSend& r) { QueueSetOutput(r, TestOutput::Analogue, 1.0); };
const auto kMask = [](TDataToSend& r) { QueueDiagnosticMask(r, 0x7F00); };

INSTANTIATE_TEST_SUITE_P(
    TestGroup, ResultLinesTest,
    ::testing::Values(
        LinesCase{"CanTxOkRxFail", kCan, {0x01, 0x01, 0x00}, {"CAN Tx OK", "CAN Rx Fail"}},
        LinesCase{"CanBothOk", kCan, {0x01, 0x01, 0x01}, {"CAN Tx OK", "CAN Rx OK"}},
        LinesCase{"CanNoReplyFailsBoth", kCan, {}, {"CAN Tx Fail", "CAN Rx Fail"}},
        LinesCase{"EepromOk", kEeprom, {0x01, 0x01}, {"EEPROM OK"}},
        LinesCase{"EepromFail", kEeprom, {0x01, 0x00}, {"EEPROM Fail"}},
        LinesCase{"OutputAccepted", kAnalogue, {0x01}, {"Analogue Output set OK"}},
        LinesCase{"OutputRefused", kAnalogue, {0x00}, {"error setting Analogue Output"}},
        LinesCase{"OutputNoReply", kAnalogue, {}, {"error setting Analogue Output"}},
        LinesCase{"MaskAcceptedHasNoOkText", kMask, {0x01}, {}}),
    [](const auto& info) { return info.param.name; });

struct GyroStatusCase {
    std::string name;
    Bytes reply;
    bool complete;
    int position;
};

class LocalGyroStatusTest : public ::testing::TestWithParam<GyroStatusCase> {};

TEST_P(LocalGyroStatusTest, ProgressFollowsTheRemainingCount) {
    // The count read from bytes 2 and 3 decides the result; the expected positions fit 0x7530
    // minus that count: 0x7530 gives 0 and 0x3A98 (15000) gives 15000.
    const LocalGyroStatus status = ReadLocalGyroStatus(GetParam().reply);
    EXPECT_EQ(status.complete, GetParam().complete);
    // A position is checked only while the calibration is still running.
    if (!status.complete) {
        EXPECT_EQ(status.position, GetParam().position);
    }
}

INSTANTIATE_TEST_SUITE_P(
    LocalGyro, LocalGyroStatusTest,
    ::testing::Values(GyroStatusCase{"JustStarted", {0x01, 0x01, 0x75, 0x30, 0, 0, 0, 0}, false, 0},
                      GyroStatusCase{"HalfWay", {0x01, 0x01, 0x3A, 0x98, 0, 0, 0, 0}, false, 15000},
                      GyroStatusCase{"HighByteZeroEndsWhateverTheLowByte",
                                     {0x01, 0x01, 0x00, 0xFF, 0, 0, 0, 0},
                                     true,
                                     0},
                      GyroStatusCase{"CountZero", {0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0}, true, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velsetup::test
