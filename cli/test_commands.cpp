#include "cli/test_commands.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/command_line.h"
#include "cli/tool_commands.h"
#include "core/link/commands.h"
#include "core/link/test_requests.h"
#include "core/tools/number_text.h"

namespace velsetup::cli {

namespace {

constexpr int kStatusPollIntervalMs = 100;
constexpr int kQuietSettleMs = 100;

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

void AddTestCommands(CLI::App& app, Context& ctx) {
    const std::string group =
        "Test commands (need --port DEVICE or --simulate; each connects first and prints the test "
        "log's lines)";
    for (const bool analogue : {true, false}) {
        const char* name = analogue ? "set-analogue-out" : "set-digital-out";
        auto value = std::make_shared<double>(0.0);
        CLI::App* c = app.add_subcommand(
            name, analogue ? "set the analogue output (in test mode)"
                           : "set the digital output's frequency (in test mode)");
        c->group(group);
        c->add_option_function<std::string>(
             analogue ? "VOLTS" : "HZ",
             [value, name](const std::string& text) {
                 const auto number = Number(text);
                 if (!number) {
                     throw UsageError(std::string(name) + ": not a number: " + Quoted(text));
                 }
                 *value = *number;
             },
             analogue ? "the voltage" : "the frequency in Hz")
            ->required();
        c->callback([&ctx, value, analogue, name] {
            ctx.runOnUnit(
                name,
                [&ctx, value, analogue](Session& session) {
                    if (!Connect(session)) {
                        return NotConnected();
                    }
                    TDataToSend r;
                    (void)QueueSetOutput(r, analogue ? TestOutput::Analogue : TestOutput::Digital,
                                         *value);
                    return Report(session, r, ctx.out());
                },
                false);
        });
    }
    for (const bool can : {true, false}) {
        const char* name = can ? "test-can" : "test-eeprom";
        CLI::App* c = app.add_subcommand(name, can ? "run the unit's CAN transmit and receive test"
                                                   : "run the unit's EEPROM test");
        c->group(group);
        c->callback([&ctx, can, name] {
            ctx.runOnUnit(
                name,
                [&ctx, can](Session& session) {
                    if (!Connect(session)) {
                        return NotConnected();
                    }
                    TDataToSend r;
                    (void)QueueSelfTest(r, can ? SelfTest::Can : SelfTest::Eeprom);
                    return Report(session, r, ctx.out());
                },
                false);
        });
    }
    {
        auto mode = std::make_shared<const UnitModeItem*>(nullptr);
        CLI::App* c = app.add_subcommand("set-mode", "switch the unit's operating mode");
        c->group(group);
        c->add_option_function<std::string>(
             "MODE",
             [mode](const std::string& text) {
                 for (const UnitModeItem& item : kUnitModes) {
                     std::string name(item.caption);
                     for (char& ch : name) {
                         ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                     }
                     if (text == name) {
                         *mode = &item;
                     }
                 }
                 if (*mode == nullptr) {
                     throw UsageError("set-mode takes normal, test or calibration, not " +
                                      Quoted(text));
                 }
             },
             "normal, test or calibration")
            ->required();
        c->callback([&ctx, mode] {
            ctx.runOnUnit(
                "set-mode",
                [&ctx, mode](Session& session) {
                    if (!Connect(session)) {
                        return NotConnected();
                    }
                    TDataToSend r;
                    (void)QueueSetMode(r, (*mode)->code);
                    return Report(session, r, ctx.out());
                },
                false);
        });
    }
    {
        CLI::App* c = app.add_subcommand("local-gyro-cal",
                                         "run the local gyro calibration (progress on stderr)");
        c->group(group);
        c->callback([&ctx] {
            ctx.runOnUnit(
                "local-gyro-cal",
                [&ctx](Session& session) {
                    if (!Connect(session)) {
                        return NotConnected();
                    }
                    return LocalGyroCalibration(session, ctx.out());
                },
                false);
        });
    }
}

}  // namespace velsetup::cli
