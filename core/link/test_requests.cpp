/*
 * Builds the test group's request records and reads their replies. Each Queue function first calls
 * Fill, which overwrites every reporting field, so a request queued before the previous one ran
 * fully replaces it. It then adds its own texts and sets Pending. Parameters are packed here: a
 * float least significant byte first, the diagnostic mask most significant byte first, and the
 * calibration count high byte first. After the exchange, Accepted, ReadLocalGyroStatus,
 * FirstFailText and ResultLines read the reply, whose byte 0 is the status and bytes
 * 1..ResultCount the per-result statuses.
 */
#include "core/link/test_requests.h"

#include <algorithm>
#include <bit>

#include "core/link/commands.h"
#include "core/tools/number_text.h"

namespace velsetup {

namespace {

// Sets every field except Pending, so no text or switch of an earlier request carries into this
// one; each caller sets Pending itself after adding its texts.
void Fill(TDataToSend& r, std::uint8_t command, std::int32_t frameLength, std::int32_t replyLength,
          Bytes parameters) {
    r.GroupByte = kZemoCommands.TestGroup;
    r.Command = command;
    r.FrameLength = frameLength;
    r.ReplyLength = replyLength;
    r.Parameters = std::move(parameters);
    r.ResultCount = 0;
    r.ShowErrors = false;
    r.ReportInDialog = false;
    r.OkText = {};
    r.FailText = {};
}

// A single-precision number as the unit takes it: four bytes, least significant first.
Bytes FloatLittleEndian(double value) {
    // Sends the float's bit pattern, not a rounded number: 1.0 has bits 0x3F800000 and travels as
    // 00 00 80 3F.
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

}  // namespace

// Unreadable text and the number zero both give 0; whatever ReadDecimal left in value is ignored
// when it fails.
double OutputValueOf(std::string_view text, char decimalSeparator) {
    double value = 0.0;
    return ReadDecimal(text, decimalSeparator, value) ? value : 0.0;
}

std::string QueueSetOutput(TDataToSend& r, TestOutput output, double value) {
    const bool analogue = output == TestOutput::Analogue;
    // ResultCount stays 0 here, so the outcome is judged by the status byte alone against
    // OkText[0] and FailText[0].
    Fill(r, analogue ? kZemoCommands.SetAnalogueOutput : kZemoCommands.SetDigitalOutput, 9, 4,
         FloatLittleEndian(value));
    r.OkText[0] = analogue ? "Analogue Output set OK" : "Digital Output set OK";
    r.FailText[0] = analogue ? "error setting Analogue Output" : "error setting Digital Output";
    r.Pending = true;
    return "Setting output please wait...";
}

std::string QueueSelfTest(TDataToSend& r, SelfTest test) {
    if (test == SelfTest::Can) {
        // Reply byte 1 reports Tx and byte 2 reports Rx, matching text indices 0 and 1.
        Fill(r, kZemoCommands.CanTest, 5, 6, {});
        r.ResultCount = 2;
        r.OkText = {"CAN Tx OK", "CAN Rx OK"};
        r.FailText = {"CAN Tx Fail", "CAN Rx Fail"};
    } else {
        Fill(r, kZemoCommands.EepromTest, 5, 5, {});
        r.ResultCount = 1;
        r.OkText[0] = "EEPROM OK";
        r.FailText[0] = "EEPROM Fail";
    }
    r.ShowErrors = true;
    r.Pending = true;
    return test == SelfTest::Can ? "Testing CAN please wait..." : "Testing EEPROM please wait...";
}

std::string QueueSetMode(TDataToSend& r, std::uint8_t mode) {
    Fill(r, kZemoCommands.SetMode, 6, 4, {mode});
    r.OkText[0] = "Mode set OK";
    r.FailText[0] = "Error setting mode";
    r.ShowErrors = true;
    r.Pending = true;
    return "Setting Mode please wait...";
}

std::string QueueDiagnosticMask(TDataToSend& r, std::uint32_t mask) {
    // The mask goes most significant byte first, unlike the float of QueueSetOutput: 0x01020304
    // travels as 01 02 03 04. No OK text is set, so success reports nothing.
    Fill(r, kZemoCommands.SetDiagnosticMask, 9, 4,
         {static_cast<std::uint8_t>(mask >> 24), static_cast<std::uint8_t>(mask >> 16),
          static_cast<std::uint8_t>(mask >> 8), static_cast<std::uint8_t>(mask)});
    r.FailText[0] = "An error occurred requesting input values";
    r.ShowErrors = true;
    r.ReportInDialog = true;
    r.Pending = true;
    return {};
}

void QueueLocalGyroCalibration(TDataToSend& r, LocalGyroCommand command) {
    if (command == LocalGyroCommand::Calibrate) {
        // Sub-command byte 1, then the start count high byte first: 30000 = 0x7530 gives 01 75 30.
        Fill(r, kZemoCommands.LocalGyroCalibration, 8, 4,
             {0x01, static_cast<std::uint8_t>(kLocalGyroCalibrationCount >> 8),
              static_cast<std::uint8_t>(kLocalGyroCalibrationCount & 0xFF)});
        r.FailText[0] = "An error occurred enabling local gyro calibration";
    } else {
        Fill(r, kZemoCommands.LocalGyroCalibration, 6, 4, {0x03});
        r.FailText[0] = "An error occurred clearing the local gyro calibration";
    }
    r.ShowErrors = true;
    r.ReportInDialog = true;
    r.Pending = true;
}

void QueueLocalGyroStatus(TDataToSend& r) {
    Fill(r, kZemoCommands.LocalGyroCalibration, 6, 11, {0x02});
    r.FailText[0] = "An error occurred whilst requesting local gyro calibration status";
    r.ShowErrors = true;
    r.ReportInDialog = true;
    r.Pending = true;
}

bool Accepted(ByteView reply) {
    return !reply.empty() && reply[0] != 0;
}

LocalGyroStatus ReadLocalGyroStatus(ByteView reply) {
    // Missing bytes count as 0, so a reply shorter than three bytes reads as complete. For
    // example, bytes 2 and 3 of 0x10 and 0x00 give a remaining count of 4096 and a position of
    // 30000 - 4096 = 25904.
    const int high = reply.size() > 2 ? reply[2] : 0;
    const int low = reply.size() > 3 ? reply[3] : 0;
    if (high == 0) {
        return {true, kLocalGyroCalibrationCount};
    }
    return {false, kLocalGyroCalibrationCount - (high * 256 + low)};
}

std::string FirstFailText(const TDataToSend& r, ByteView reply) {
    if (!Accepted(reply)) {
        return r.FailText[0];
    }
    // A negative ResultCount is clamped to 0, so no per-result byte is checked. The first absent
    // or zero byte i picks FailText[i - 1].
    for (std::size_t i = 1; i <= static_cast<std::size_t>(std::max(r.ResultCount, 0)); ++i) {
        if (reply.size() <= i || reply[i] == 0) {
            return r.FailText[i - 1];
        }
    }
    return {};
}

std::vector<std::string> ResultLines(const TDataToSend& r, ByteView reply) {
    std::vector<std::string> lines;
    auto add = [&](const std::string& text) {
        if (!text.empty()) {
            lines.push_back(text);
        }
    };
    // With no per-result bytes the status byte alone decides, and an empty reply gives the fail
    // text.
    if (r.ResultCount <= 0) {
        add(Accepted(reply) ? r.OkText[0] : r.FailText[0]);
        return lines;
    }
    // At most two results are read, the size of the text arrays. For the CAN test, a reply with
    // byte 1 = 1 and byte 2 = 0 logs "CAN Tx OK" and then "CAN Rx Fail".
    const auto count = static_cast<std::size_t>(std::min<std::int32_t>(r.ResultCount, 2));
    for (std::size_t i = 1; i <= count; ++i) {
        const bool ok = reply.size() > i && reply[i] != 0;
        add(ok ? r.OkText[i - 1] : r.FailText[i - 1]);
    }
    return lines;
}

}  // namespace velsetup
