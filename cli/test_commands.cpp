#include "cli/test_commands.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/command_line.h"
#include "cli/test_record.h"
#include "cli/tool_commands.h"
#include "core/link/commands.h"
#include "core/link/test_requests.h"
#include "core/tools/number_text.h"

namespace velsetup::cli {

namespace {

constexpr int kStatusPollIntervalMs = 100;
constexpr int kQuietSettleMs = 100;

// One run of a test-page command: its log lines go to stdout (unless stdout holds the record)
// and into the record; its error is the record's.
struct PageRun {
    std::ostream* out;
    TestRecord& record;
    std::string error;

    void line(const std::string& text) {
        record.log(text);
        if (out != nullptr) {
            *out << text << "\n" << std::flush;
        }
    }
};

// A request the user interrupted (Ctrl-C) did not fail in the unit: the command ends as
// interrupted, and the one line saying so is the caller's.
int Fail(PageRun& run, const std::string& text) {
    if (InterruptiblePump::Interrupted()) {
        return kExitInterrupted;
    }
    run.error = PlainLines(text);
    std::cerr << "error: " << run.error << "\n";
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
int Report(Session& session, TDataToSend& r, PageRun& run) {
    r.ShowErrors = false;  // the result lines tell what failed
    const Bytes reply = Send(session, r);
    if (InterruptiblePump::Interrupted()) {
        return kExitInterrupted;  // no result lines for a request cut short
    }
    for (const std::string& line : ResultLines(r, reply)) {
        run.line(line);
    }
    if (r.Command == kZemoCommands.SetMode && Accepted(reply)) {
        if (!session.engine().SetQuiet(true, false)) {
            return Fail(run, kQuietFailedText);
        }
    } else {
        (void)session.engine().SetQuiet(false, false);
    }
    const std::string failure = FirstFailText(r, reply);
    return failure.empty() ? kExitDone : Fail(run, failure);
}

int LocalGyroCalibration(Session& session, PageRun& run) {
    TDataToSend r;
    QueueLocalGyroCalibration(r, LocalGyroCommand::Calibrate);
    r.ShowErrors = false;  // the failure is this command's one error line
    const std::string startFailed = r.FailText[0];
    if (!Accepted(Send(session, r))) {
        return Fail(run, startFailed);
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
            return Fail(run, statusFailed);
        }
        const LocalGyroStatus status = ReadLocalGyroStatus(reply);
        ui.setProgressPosition(status.position);
        if (status.complete) {
            ui.setActivityText("");
            run.line(kLocalGyroCompleteText);
            return kExitDone;
        }
    }
}

// A mode as set-mode takes it: its caption in lower case ("test").
std::string ModeName(const UnitModeItem& item) {
    std::string name(item.caption);
    for (char& ch : name) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return name;
}

std::optional<double> Number(const std::string& text) {
    double value = 0.0;
    if (!ReadDecimal(text, '.', value)) {
        return std::nullopt;
    }
    return value;
}

// The options every test-page command has: --record FILE and --json.
struct RecordArgs {
    std::optional<std::filesystem::path> record;
    bool json = false;
};

std::shared_ptr<RecordArgs> AddRecordArgs(CLI::App& command) {
    auto args = std::make_shared<RecordArgs>();
    AddRecordOptions(command, args->record, args->json);
    return args;
}

// Runs a test-page command on the unit: connects, does the work and writes its record (the
// command's settings from describe). A command the user interrupted is cancelled; one the unit
// refused, or that could not connect, failed.
void RunPage(Context& ctx, const std::string& name, const std::shared_ptr<RecordArgs>& args,
             std::function<void(TestRecord&)> describe,
             std::function<int(Session&, PageRun&)> work) {
    ctx.runOnUnit(
        name,
        [&ctx, name, args, describe, work](Session& session) {
            TestRecord record(name, args->record, args->json, ctx.out());
            if (describe) {
                describe(record);
            }
            if (!record.checkTarget()) {
                return kExitFailed;
            }
            StderrUi& ui = session.ui();
            const int errorsBefore = ui.errorCount();
            PageRun run{record.toStdout() ? nullptr : &ctx.out(), record, {}};
            const int code = Connect(session) ? work(session, run) : NotConnected();
            RecordOutcome outcome = RecordOutcome::Passed;
            std::string error;
            if (code == kExitInterrupted || InterruptiblePump::Interrupted()) {
                outcome = RecordOutcome::Cancelled;
                error = "interrupted";
            } else if (code != kExitDone) {
                outcome = RecordOutcome::Failed;
                error = !run.error.empty()               ? run.error
                        : ui.errorCount() > errorsBefore ? ui.lastError()
                                                         : "could not connect to the unit";
            }
            const bool recorded = record.write(session.unit(), outcome, error, {});
            return code == kExitDone && !recorded ? kExitFailed : code;
        },
        false);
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
        auto args = AddRecordArgs(*c);
        c->callback([&ctx, value, analogue, name, args] {
            RunPage(
                ctx, name, args,
                [value, analogue](TestRecord& record) {
                    record.setting(analogue ? "volts" : "hertz", *value);
                },
                [value, analogue](Session& session, PageRun& run) {
                    TDataToSend r;
                    (void)QueueSetOutput(r, analogue ? TestOutput::Analogue : TestOutput::Digital,
                                         *value);
                    return Report(session, r, run);
                });
        });
    }
    for (const bool can : {true, false}) {
        const char* name = can ? "test-can" : "test-eeprom";
        CLI::App* c = app.add_subcommand(name, can ? "run the unit's CAN transmit and receive test"
                                                   : "run the unit's EEPROM test");
        c->group(group);
        auto args = AddRecordArgs(*c);
        c->callback([&ctx, can, name, args] {
            RunPage(ctx, name, args, {}, [can](Session& session, PageRun& run) {
                TDataToSend r;
                (void)QueueSelfTest(r, can ? SelfTest::Can : SelfTest::Eeprom);
                return Report(session, r, run);
            });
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
                     if (text == ModeName(item)) {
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
        auto args = AddRecordArgs(*c);
        c->callback([&ctx, mode, args] {
            RunPage(
                ctx, "set-mode", args,
                [mode](TestRecord& record) { record.setting("mode", ModeName(**mode)); },
                [mode](Session& session, PageRun& run) {
                    TDataToSend r;
                    (void)QueueSetMode(r, (*mode)->code);
                    return Report(session, r, run);
                });
        });
    }
    {
        CLI::App* c = app.add_subcommand("local-gyro-cal",
                                         "run the local gyro calibration (progress on stderr)");
        c->group(group);
        auto args = AddRecordArgs(*c);
        c->callback([&ctx, args] {
            RunPage(ctx, "local-gyro-cal", args, {}, [](Session& session, PageRun& run) {
                return LocalGyroCalibration(session, run);
            });
        });
    }
}

}  // namespace velsetup::cli
