#include "cli/test_commands.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>

#include "cli/tool_commands.h"
#include "core/link/commands.h"
#include "core/link/test_requests.h"
#include "core/tools/number_text.h"

namespace velsetup::cli {

namespace {

constexpr int kStatusPollIntervalMs = 100;
constexpr int kQuietSettleMs = 100;

int Usage(const std::string& text) {
    std::cerr << "error: " << text << "\n";
    return kExitUsage;
}

// A request the user interrupted (Ctrl-C) did not fail in the unit: the command ends as
// interrupted, and the one line saying so is the caller's.
int Fail(const std::string& text) {
    if (InterruptiblePump::Interrupted()) {
        return kExitInterrupted;
    }
    std::cerr << "error: " << PlainLines(text) << "\n";
    return kExitFailed;
}

// The exit code of a connection that did not come about.
int NotConnected() {
    return InterruptiblePump::Interrupted() ? kExitInterrupted : kExitFailed;
}

// Sends the request once, as the window's tick does; the reply starts with the status byte.
Bytes Send(Session& session, TDataToSend& r) {
    StderrUi& ui = session.ui();
    ui.setProgressMax(5);
    ui.setProgressPosition(0);
    const Bytes reply =
        session.engine().SendCommandEx(r.Command, static_cast<std::uint8_t>(r.FrameLength & 0xFF),
                                       static_cast<std::uint8_t>(r.ReplyLength & 0xFF), 3,
                                       r.ShowErrors, r.Parameters, r.GroupByte);
    ui.setProgressMax(0);
    ui.setProgressPosition(0);
    return reply;
}

// The fail text of the first result the unit did not accept; empty when all were.
std::string FirstFailure(const TDataToSend& r, ByteView reply) {
    if (!Accepted(reply)) {
        return r.FailText[0];
    }
    for (std::size_t i = 1; i <= static_cast<std::size_t>(std::max(r.ResultCount, 0)); ++i) {
        if (reply.size() <= i || reply[i] == 0) {
            return r.FailText[i - 1];
        }
    }
    return {};
}

// Connects as read does, then silences the unit's live output so only replies travel.
bool Connect(Session& session) {
    if (!session.run(SequenceKind::ReadSettings)) {
        return false;
    }
    // The replies are read by the exchanges; the live-stream decoder would take their bytes.
    TZEMO_Comms& engine = session.engine();
    session.line().port().setDataReceivedHandler(
        [&engine](std::size_t count) { engine.ActivityRxChar(count); });
    (void)engine.SetQuiet(true, false);
    session.line().clock().sleepMs(kQuietSettleMs);
    engine.FlushInput();
    return true;
}

// Sends the request, prints the test page's log lines and returns the unit to its normal output
// (after a mode change it stays quiet, as after the test page's).
int Report(Session& session, TDataToSend& r, std::ostream& out) {
    r.ShowErrors = false;  // the result lines tell what failed
    const Bytes reply = Send(session, r);
    if (InterruptiblePump::Interrupted()) {
        return kExitInterrupted;  // no result lines for a request cut short
    }
    for (const std::string& line : ResultLines(r, reply)) {
        out << line << "\n";
    }
    out << std::flush;
    if (r.Command == kZemoCommands.SetMode && Accepted(reply)) {
        if (!session.engine().SetQuiet(true, false)) {
            return Fail(kQuietFailedText);
        }
    } else {
        (void)session.engine().SetQuiet(false, false);
    }
    const std::string failure = FirstFailure(r, reply);
    return failure.empty() ? kExitDone : Fail(failure);
}

int LocalGyroCalibration(Session& session, std::ostream& out) {
    TDataToSend r;
    QueueLocalGyroCalibration(r, LocalGyroCommand::Calibrate);
    r.ShowErrors = false;  // the failure is this command's one error line
    const std::string startFailed = r.FailText[0];
    if (!Accepted(Send(session, r))) {
        return Fail(startFailed);
    }
    StderrUi& ui = session.ui();
    ui.setActivityText(kLocalGyroPanelText);
    ui.setProgressMax(kLocalGyroCalibrationCount);
    Clock& clock = session.line().clock();
    EventPump& pump = session.line().pump();
    for (;;) {
        const std::int64_t next = clock.nowMs() + kStatusPollIntervalMs;
        while (clock.nowMs() < next && !InterruptiblePump::Interrupted()) {
            pump.pumpOnce();
        }
        if (InterruptiblePump::Interrupted()) {
            return kExitInterrupted;
        }
        QueueLocalGyroStatus(r);
        r.ShowErrors = false;
        const std::string statusFailed = r.FailText[0];
        const Bytes reply = session.engine().SendCommandEx(
            r.Command, static_cast<std::uint8_t>(r.FrameLength),
            static_cast<std::uint8_t>(r.ReplyLength), 3, false, r.Parameters, r.GroupByte);
        if (!Accepted(reply)) {
            return Fail(statusFailed);
        }
        const LocalGyroStatus status = ReadLocalGyroStatus(reply);
        ui.setProgressPosition(status.position);
        if (status.complete) {
            ui.setActivityText("");
            out << kLocalGyroCompleteText << "\n" << std::flush;
            return kExitDone;
        }
    }
}

std::optional<double> Number(const std::string& text) {
    double value = 0.0;
    if (!ReadDecimal(text, '.', value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

bool IsTestCommand(const std::string& command) {
    for (const char* name : {"set-analogue-out", "set-digital-out", "test-can", "test-eeprom",
                             "set-mode", "local-gyro-cal"}) {
        if (command == name) {
            return true;
        }
    }
    return false;
}

int RunTestCommand(Session& session, const std::string& command,
                   const std::vector<std::string>& args, std::ostream& out) {
    TDataToSend r;
    if (command == "set-analogue-out" || command == "set-digital-out") {
        const bool analogue = command == "set-analogue-out";
        if (args.size() != 1) {
            return Usage(command +
                         (analogue ? " takes the voltage" : " takes the frequency in Hz"));
        }
        const auto value = Number(args[0]);
        if (!value) {
            return Usage(command + ": not a number: " + args[0]);
        }
        if (!Connect(session)) {
            return NotConnected();
        }
        (void)QueueSetOutput(r, analogue ? TestOutput::Analogue : TestOutput::Digital, *value);
        return Report(session, r, out);
    }
    if (command == "test-can" || command == "test-eeprom") {
        if (!args.empty()) {
            return Usage(command + " takes no arguments");
        }
        if (!Connect(session)) {
            return NotConnected();
        }
        (void)QueueSelfTest(r, command == "test-can" ? SelfTest::Can : SelfTest::Eeprom);
        return Report(session, r, out);
    }
    if (command == "set-mode") {
        const UnitModeItem* mode = nullptr;
        for (const UnitModeItem& item : kUnitModes) {
            std::string name(item.caption);
            for (char& c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            if (args.size() == 1 && args[0] == name) {
                mode = &item;
            }
        }
        if (mode == nullptr) {
            return Usage("set-mode takes normal, test or calibration");
        }
        if (!Connect(session)) {
            return NotConnected();
        }
        (void)QueueSetMode(r, mode->code);
        return Report(session, r, out);
    }
    if (command == "local-gyro-cal") {
        if (!args.empty()) {
            return Usage("local-gyro-cal takes no arguments");
        }
        if (!Connect(session)) {
            return NotConnected();
        }
        return LocalGyroCalibration(session, out);
    }
    return Usage("unknown command " + command);
}

}  // namespace velsetup::cli
