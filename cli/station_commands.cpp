// The station command: the plan's steps on unit after unit, each step the tool's own command
// (its messages and files exactly as when it is run alone), one record per unit.
#include "cli/station_commands.h"

#include "cli/command_line.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>

#include "cli/stderr_ui.h"
#include "cli/tool_commands.h"
#include "cli/unit_commands.h"
#include "core/app/version_info.h"
#include "core/files/atomic_file.h"
#include "core/station/station_plan.h"
#include "core/station/station_report.h"
#include "core/station/station_runner.h"
#include "core/station/station_steps.h"
#include "core/tools/number_text.h"

namespace velsetup::cli {
namespace {

namespace fs = std::filesystem;
using station::StepKind;
using station::StepOutcome;
using station::StepResult;
using station::UnitIdentity;

// A function-local static, so the hook exists before its first use whichever file sets it. waitMs
// calls it at the start of each wait.
std::function<void()>& WaitHook() {
    static std::function<void()> hook;
    return hook;
}

// Passes everything on to the stream it replaced and keeps the last "error: " line, so a step's
// record holds the very error line the operator saw.
class ErrorLineTee : public std::streambuf {
  public:
    // Takes over the stream's buffer at once and gives it back in the destructor, so the tee's
    // scope is exactly the span it watches. Tees made inside one another must end in the reverse
    // order they were made.
    explicit ErrorLineTee(std::ostream& stream, bool pass = true)
        : stream_(stream), saved_(stream.rdbuf()), pass_(pass) {
        stream_.rdbuf(this);
    }
    ~ErrorLineTee() override { stream_.rdbuf(saved_); }
    ErrorLineTee(const ErrorLineTee&) = delete;
    ErrorLineTee& operator=(const ErrorLineTee&) = delete;

    const std::string& lastError() const { return lastError_; }

  protected:
    // No buffer is set, so every character arrives here. The line is gathered until its '\n', and
    // the text after the 7-character "error: " prefix is kept.
    int overflow(int c) override {
        if (c == traits_type::eof()) {
            return traits_type::not_eof(c);
        }
        const char ch = static_cast<char>(c);
        if (ch == '\n') {
            if (line_.rfind("error: ", 0) == 0) {
                lastError_ = line_.substr(7);
            }
            line_.clear();
        } else {
            line_ += ch;
        }
        // With pass false, the characters are only watched and the operator sees nothing.
        if (pass_) {
            return saved_->sputc(ch);
        }
        return c;
    }
    int sync() override { return pass_ ? saved_->pubsync() : 0; }

  private:
    std::ostream& stream_;
    std::streambuf* saved_;
    bool pass_;
    std::string line_;
    std::string lastError_;
};

struct TempFolder {
    TempFolder() {
        // mkdtemp replaces the XXXXXX in the buffer in place; on failure path stays empty.
        std::string pattern = (fs::temp_directory_path() / "velsetup-station-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) {
            // The error_code form is used so that a folder that cannot be removed does not throw
            // from a destructor.
            fs::remove_all(path, ec);
        }
    }
    fs::path path;
};

// The station's bench: the session's line, each step run as its own command.
class SessionBench : public station::StationBench {
  public:
    // Both the line's clock and the wall clock are taken at the start, so nowMs can map the line's
    // time, virtual on the simulated unit, onto wall time.
    SessionBench(Session& session, const station::StationPlan& plan)
        : session_(session),
          plan_(plan),
          clockStartMs_(session.line().clock().nowMs()),
          wallStartMs_(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count()) {}

    std::optional<UnitIdentity> connect(std::string& error) override {
        // Looking for the next unit is quiet: a unit not there yet is no error.
        ErrorLineTee quiet(std::cerr, false);
        // The record is cleared first so that the serial number of the unit before cannot pass for
        // a new unit. A read that leaves the serial number empty counts as no unit.
        session_.unit() = TUnitData{};
        if (!session_.run(SequenceKind::ReadSettings) || session_.unit().SerialNumber.empty()) {
            error = quiet.lastError();
            return std::nullopt;
        }
        const TUnitData& unit = session_.unit();
        return UnitIdentity{unit.UnitType, unit.SerialNumber, unit.FirmwareVersion,
                            unit.GpsVersion};
    }

    void runStep(StepKind kind, const UnitIdentity& unit, StepResult& result) override {
        ErrorLineTee tee(std::cerr);
        TempFolder temp;
        const fs::path record = temp.path / "step.json";
        // The production options are given only to the calibration and the digital output test.
        // Each record goes to a fresh temporary folder, so a record left by an earlier step cannot
        // be read as this step's.
        std::vector<std::string> production{"--results-dir", plan_.resultsFolder.string(),
                                            "--prefix",      plan_.prefix,
                                            "--existing",    "overwrite",
                                            "--record",      record.string()};
        int code = kExitFailed;
        switch (kind) {
            case StepKind::WriteSettings:
                code = RunUnitCommand(session_, "write", {plan_.configFile.string()}, std::cout);
                break;
            case StepKind::GyroTable: {
                // The unit's table: SERIAL.cal in the plan's folder.
                std::string missing;
                const fs::path file = station::GyroTableFile(plan_, unit.serialNumber, missing);
                // A missing table prints its error line, which the tee keeps, and code stays
                // kExitFailed.
                if (file.empty()) {
                    std::cerr << "error: " << missing << "\n";
                } else {
                    code = RunUnitCommand(session_, "load-gyro-cal", {file.string()}, std::cout);
                }
                break;
            }
            case StepKind::AnalogueCalibration: {
                std::vector<std::string> args{"--meter", plan_.meter};
                args.insert(args.end(), production.begin(), production.end());
                code = RunUnitCommand(session_, "calibrate-analogue", args, std::cout);
                break;
            }
            case StepKind::DigitalOutputs: {
                std::vector<std::string> args{"--save"};
                // The plan's counter comes before its readings. Readings {"10", "20"} are passed
                // as "--readings 10,20". With neither, no source of readings is passed to the
                // command.
                if (!plan_.counter.empty()) {
                    args.insert(args.end(), {"--counter", plan_.counter});
                } else if (!plan_.readings.empty()) {
                    std::string list;
                    for (const std::string& reading : plan_.readings) {
                        list += (list.empty() ? "" : ",") + reading;
                    }
                    args.insert(args.end(), {"--readings", list});
                }
                args.insert(args.end(), production.begin(), production.end());
                code = RunUnitCommand(session_, "test-digital-outputs", args, std::cout);
                break;
            }
            case StepKind::CanTest:
                code = RunUnitCommand(session_, "test-can", {}, std::cout);
                break;
            case StepKind::EepromTest:
                code = RunUnitCommand(session_, "test-eeprom", {}, std::cout);
                break;
            case StepKind::FinalMode:
                code = RunUnitCommand(session_, "set-mode", {plan_.finalMode}, std::cout);
                break;
        }
        // Flushed so that the step's output is out before the record is read and the next step
        // starts.
        std::cout << std::flush;
        // Exit 0 passed, kExitInterrupted cancelled, any other code failed. A step that failed
        // without an error line gets "NAME failed".
        result.outcome = code == kExitDone          ? StepOutcome::Passed
                         : code == kExitInterrupted ? StepOutcome::Cancelled
                                                    : StepOutcome::Failed;
        if (result.outcome != StepOutcome::Passed) {
            result.error = tee.lastError();
            if (result.error.empty()) {
                result.error = std::string(station::StepName(kind)) + " failed";
            }
        }
        // The record is read whatever the outcome, so a failed step still keeps the measurements
        // it made.
        readStepRecord(record, result);
    }

    bool returnToNormal() override {
        if (InterruptiblePump::Interrupted()) {
            return false;  // the line's exchanges are stopped; the operator takes over
        }
        // The unit is put back into normal mode with the same set-mode command the final step
        // uses.
        return RunUnitCommand(session_, "set-mode", {"normal"}, std::cout) == kExitDone;
    }

    void waitMs(int ms) override {
        if (WaitHook()) {
            WaitHook()();
        }
        Clock& clock = session_.line().clock();
        // The wait advances in steps of 50 ms, pumping the line between steps so its events keep
        // flowing. Ctrl-C ends the wait early; for example, 120 ms takes three steps on a clock
        // that moves 50 ms each time.
        const std::int64_t until = clock.nowMs() + ms;
        while (clock.nowMs() < until && !InterruptiblePump::Interrupted()) {
            clock.sleepMs(50);
            session_.pump().pumpOnce();
        }
    }

    bool stopRequested() const override { return InterruptiblePump::Interrupted(); }

    std::int64_t nowMs() const override {
        // For example, a wall start of 1 000 000 ms, a clock start of 500 and a clock now at 2 500
        // give 1 002 000.
        return wallStartMs_ + (session_.line().clock().nowMs() - clockStartMs_);
    }

  private:
    // The measurements and results file of the production command's own record.
    static void readStepRecord(const fs::path& file, StepResult& result) {
        std::ifstream in(file);
        if (!in) {
            return;
        }
        // Parsed without exceptions: bad JSON gives a discarded value, which is not an object, so
        // the step keeps whatever it already had.
        const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
        if (!json.is_object()) {
            return;
        }
        if (json.contains("resultsFile") && json["resultsFile"].is_string()) {
            result.resultsFile = json["resultsFile"].get<std::string>();
        }
        if (!json.contains("measurements") || !json["measurements"].is_array()) {
            return;
        }
        for (const nlohmann::json& m : json["measurements"]) {
            station::Measurement measurement;
            measurement.name = m.value("name", "");
            measurement.ideal = m.value("ideal", 0.0);
            // value and correction are set only when present with the right type. The other fields
            // fall back to an empty name, 0 and not passed.
            if (m.contains("value") && m["value"].is_number()) {
                measurement.value = m["value"].get<double>();
            }
            measurement.low = m.value("low", 0.0);
            measurement.high = m.value("high", 0.0);
            measurement.passed = m.value("passed", false);
            if (m.contains("correction") && m["correction"].is_number_integer()) {
                measurement.correction = m["correction"].get<int>();
            }
            result.measurements.push_back(std::move(measurement));
        }
    }

    Session& session_;
    const station::StationPlan& plan_;
    std::int64_t clockStartMs_;
    std::int64_t wallStartMs_;
};

// Prints the reason as an error line and gives the usage exit code, 2.
int Usage(const std::string& why) {
    std::cerr << "error: " << why << "\n";
    return kExitUsage;
}

std::string Seconds(std::int64_t ms) {
    // Milliseconds shown as seconds to one place: 1234 gives "1.2 s".
    return FormatFixed(static_cast<double>(ms) / 1000.0, 1) + " s";
}

}  // namespace

void SetStationWaitHook(std::function<void()> hook) {
    WaitHook() = std::move(hook);
}

int RunStationPlan(Session& session, const StationArgs& args) {
    const std::string& planFile = args.plan;
    const std::optional<std::string>& records = args.records;
    const std::optional<std::string>& meter = args.meter;
    const std::optional<std::string>& readings = args.readings;
    const std::optional<std::string>& counter = args.counter;
    const std::optional<std::string>& resultsDir = args.resultsDir;
    const int units = args.units;
    std::string error;
    std::optional<station::StationPlan> plan = station::ReadStationPlan(planFile, error);
    if (!plan) {
        return Usage(error);
    }
    // The options from the command line override the plan's fields before the plan is checked, so
    // the check sees what will actually run.
    if (records) {
        plan->recordsFolder = *records;
    }
    if (meter) {
        plan->meter = *meter;
    }
    if (resultsDir) {
        plan->resultsFolder = *resultsDir;
    }
    // The command line's source of the readings takes the place of the plan's.
    if (readings && counter) {
        return Usage(
            "--readings and --counter cannot be given together: the readings come from one or "
            "the other");
    }
    // Each source of readings clears the other from the plan, so the plan's counter cannot win
    // over --readings.
    if (readings) {
        plan->readings = station::SplitReadings(*readings, error);
        if (!error.empty()) {
            return Usage("--readings " + error);
        }
        plan->counter.clear();
    }
    if (counter) {
        if (counter->empty()) {
            return Usage("--counter needs a device");
        }
        plan->counter = *counter;
        plan->readings.clear();
    }
    if (const std::string why = station::CheckStationPlan(*plan); !why.empty()) {
        return Usage(why);
    }
    const bool simulatedUnit = session.line().simulatedUnit() != nullptr;
    // The simulated meter is allowed only on a simulated line, and a simulated line allows no
    // other meter; the counter below follows the same rule.
    if (plan->has(StepKind::AnalogueCalibration) && (plan->meter == "simulated") != simulatedUnit) {
        return Usage(simulatedUnit ? "--simulate measures with the meter \"simulated\" only"
                                   : "the meter \"simulated\" needs --simulate");
    }
    if (plan->has(StepKind::DigitalOutputs) && !plan->counter.empty() &&
        (plan->counter == "simulated") != simulatedUnit) {
        return Usage(simulatedUnit ? "--simulate measures with the counter \"simulated\" only"
                                   : "the counter \"simulated\" needs --simulate");
    }
    // With no source of readings, a person must type them in, so stdin has to be a terminal.
    if (plan->has(StepKind::DigitalOutputs) && plan->readings.empty() && plan->counter.empty() &&
        isatty(STDIN_FILENO) == 0) {
        return Usage(
            "the digital output test needs test-digital-outputs.readings or .counter, "
            "--readings, --counter or a terminal to type them in");
    }

    SessionBench bench(session, *plan);
    station::StationEvents events;
    std::int64_t unitStartMs = 0;
    events.info = [](const std::string& text) { std::cerr << "info: " << text << "\n"; };
    // Each unit's start is recorded here so that unitDone can print how long the unit took.
    events.unitStarted = [&](const UnitIdentity& unit) {
        unitStartMs = bench.nowMs();
        std::cerr << "info: unit " << unit.serialNumber << " (" << unit.unitType << ", firmware "
                  << unit.firmwareVersion << ")\n";
    };
    events.unitDone = [&](const station::UnitRecord& record, const fs::path& file) {
        std::cerr << "info: unit " << record.unit.serialNumber << ": " << VerdictText(record)
                  << " in " << Seconds(bench.nowMs() - unitStartMs);
        if (!file.empty()) {
            std::cerr << "; record " << file.string();
        }
        std::cerr << "\n";
        // The unit's failure is summed up in the line above: the operator sees it at once, and
        // the run's one error line comes at its end.
        if (auto* lines = dynamic_cast<StderrLines*>(std::cerr.rdbuf())) {
            lines->settle();
        }
    };
    station::StationRunner runner(bench, *plan, std::string(ProgramVersion()), events);
    const station::StationTotals totals = runner.run(units);
    std::cerr << "info: " << totals.done << (totals.done == 1 ? " unit" : " units") << ", "
              << totals.passed << " passed, " << totals.failed << " failed\n";
    if (!totals.error.empty()) {
        std::cerr << "error: " << totals.error << "\n";
    }
    // An interruption takes its own exit code, and the failure count is then not printed.
    if (totals.cancelled) {
        std::cerr << "error: interrupted; "
                  << (totals.cancelledSerial.empty()
                          ? std::string("no unit was under way")
                          : "unit " + totals.cancelledSerial + " was cut short")
                  << "\n";
        return kExitInterrupted;
    }
    // The count of failed units is printed only when the run has no error of its own; either one
    // makes the exit code kExitFailed.
    if (totals.error.empty() && totals.failed > 0) {
        std::cerr << "error: " << totals.failed << " of " << totals.done
                  << (totals.done == 1 ? " unit" : " units") << " failed\n";
    }
    return totals.failed == 0 && totals.error.empty() ? kExitDone : kExitFailed;
}

namespace {

bool WriteReportFile(const std::string& file, const std::string& text, std::ostream& err) {
    // ReplaceFileAtomically returns an empty reason on success; any other text is printed as why
    // the file could not be written.
    const std::string reason = ReplaceFileAtomically(
        file, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!reason.empty()) {
        err << "error: cannot write " << file << ": " << reason << "\n";
        return false;
    }
    return true;
}

}  // namespace

int RunReportOn(const ReportArgs& args, std::ostream& out, std::ostream& err) {
    const std::optional<std::string> folder = args.folder;
    const std::optional<std::string>& html = args.html;
    const std::optional<std::string>& csv = args.csv;
    station::StationReport report;
    std::string error;
    if (!station::ReadStationReport(*folder, report, error)) {
        err << "error: " << error << "\n";
        return kExitFailed;
    }
    // Files in the folder that are not station records are named and left out; they do not fail
    // the report.
    for (const std::string& skipped : report.skipped) {
        err << "warning: " << skipped << " is not a station record; left out\n";
    }
    out << station::ReportText(report) << std::flush;
    bool written = true;
    if (html) {
        // The write sits to the left of &&, so the CSV is still written after the HTML has failed,
        // and either failure makes the exit code 1.
        written = WriteReportFile(*html, station::ReportHtml(report), err) && written;
    }
    if (csv) {
        written = WriteReportFile(*csv, station::ReportCsv(report), err) && written;
    }
    return written ? kExitDone : kExitFailed;
}

void AddStationCommands(CLI::App& app, Context& ctx) {
    const std::string group = "Production station";
    {
        auto o = std::make_shared<StationArgs>();
        CLI::App* c = app.add_subcommand(
            "station",
            "run the plan's production steps on unit after unit, one JSON record per unit "
            "(needs --port DEVICE or --simulate)");
        c->group(group);
        c->add_option("PLAN", o->plan, "the station plan (TOML)")->required();
        c->add_option_function<std::string>(
             "--units",
             [o](const std::string& text) {
                 // WholeNumberOption confines N to 1 through 1000000; without --units the runner
                 // goes on until Ctrl-C.
                 o->units = static_cast<int>(
                     WholeNumberOption("--units", "a number from 1 to 1000000", text, 1, 1000000));
             },
             "stop after N units (default: until Ctrl-C)")
            ->type_name("N");
        // One helper serves every text option: the pointer to member names which optional field of
        // StationArgs the value goes into.
        auto text = [&](const char* name, std::optional<std::string> StationArgs::*field,
                        const char* help, const char* type) {
            c->add_option_function<std::string>(
                 name, [o, field](const std::string& value) { (*o).*field = value; }, help)
                ->type_name(type);
        };
        text("--records", &StationArgs::records,
             "the folder of the unit records (overrides the plan)", "DIR");
        text("--meter", &StationArgs::meter, "the bench meter's device (overrides the plan)",
             "DEVICE");
        text("--readings", &StationArgs::readings,
             "the counter's six readings, the same for every unit (overrides the plan)",
             "F1,F2,F3,F4,F5,F6");
        text("--counter", &StationArgs::counter,
             "the frequency counter's device that reads the digital output (overrides the plan)",
             "DEVICE");
        text("--results-dir", &StationArgs::resultsDir, "the results folder (overrides the plan)",
             "DIR");
        c->callback([&ctx, o] {
            ctx.runOnUnit(
                "station",
                [&ctx, o](Session& s) {
                    const int code = RunStationPlan(s, *o);
                    // Records that the station's exit was an interruption, since RunStationPlan
                    // prints the interruption line itself.
                    ctx.interruptionSaid = code == kExitInterrupted;
                    return code;
                },
                false);
        });
    }
    {
        auto o = std::make_shared<ReportArgs>();
        CLI::App* c = app.add_subcommand(
            "report",
            "the units, yield, failures by step and reason and the spread of the analogue "
            "corrections over a folder of station records");
        c->group(group);
        c->add_option_function<std::string>(
             "DIR", [o](const std::string& value) { o->folder = value; },
             "the folder of station records")
            ->required();
        c->add_option_function<std::string>(
             "--html", [o](const std::string& value) { o->html = value; },
             "also write one self-contained HTML page with the tables and plots")
            ->type_name("FILE");
        c->add_option_function<std::string>(
             "--csv", [o](const std::string& value) { o->csv = value; },
             "also write the units as CSV")
            ->type_name("FILE");
        c->callback([&ctx, o] {
            ctx.runTool([&ctx, o] { return RunReportOn(*o, ctx.out(), ctx.err()); });
        });
    }
}

int RunStation(Session& session, const std::vector<std::string>& args) {
    Context ctx(std::cout, std::cerr);
    ctx.session = &session;
    // As with the settings commands, the subcommand's name is put first and RunCommandLine parses
    // the whole list.
    std::vector<std::string> all{"station"};
    all.insert(all.end(), args.begin(), args.end());
    return RunCommandLine(all, ctx);
}

int RunReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Context ctx(out, err);
    std::vector<std::string> all{"report"};
    all.insert(all.end(), args.begin(), args.end());
    return RunCommandLine(all, ctx);
}

}  // namespace velsetup::cli
