// The production commands: calibrate-analogue (the analogue output calibration against the bench
// meter, then its results file) and test-digital-outputs (the digital output frequency test, its
// readings typed in, given with --readings or read from the frequency counter of --counter).
// Both connect first, print their progress on stderr and can leave a JSON test record (see
// test_record.h: --record FILE, on stdout with --json or --record -) whose outcome is "passed",
// "failed" or "cancelled" (Ctrl-C, or an entry the operator cancelled: no fault of the unit). An
// interrupted command ends with kExitInterrupted and leaves its error line to the caller.
#include <unistd.h>

#include <QStandardPaths>
#include <array>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "cli/command_line.h"
#include "cli/test_record.h"
#include "cli/tool_commands.h"
#include "cli/unit_commands.h"
#include "core/calibration/analogue_calibration.h"
#include "core/calibration/digital_output_test.h"
#include "core/calibration/frequency_counter.h"
#include "core/calibration/production_options.h"
#include "core/calibration/tti1906.h"
#include "core/files/atomic_file.h"
#include "core/settings/config_file.h"
#include "core/station/station_steps.h"
#include "core/tools/number_text.h"
#include "platform/qt_options.h"
#include "platform/qt_serial_port.h"
#include "sim/simulated_counter_line.h"
#include "sim/simulated_meter_line.h"
#include "sim/simulated_unit.h"
#include "sim/virtual_time.h"

namespace velsetup::cli {
namespace {

namespace fs = std::filesystem;

struct ProductionArgs {
    std::optional<std::string> meter;
    std::optional<fs::path> resultsDir;
    std::optional<std::string> prefix;
    std::optional<std::string> existing;
    std::optional<fs::path> record;
    bool json = false;
    std::optional<std::string> readings;
    std::optional<std::string> counter;
    bool save = false;
};

bool StdinIsTerminal() {
    return isatty(STDIN_FILENO) != 0;
}

// The six readings of --readings F1,...,F6; a UsageError when they are not six numbers.
std::vector<std::string> SplitReadings(const std::string& text) {
    std::vector<std::string> readings;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        double value = 0;
        if (!ReadDecimal(item, '.', value)) {
            throw UsageError("--readings: " + Quoted(item) + " is not a number");
        }
        readings.push_back(item);
    }
    if (readings.size() != kTestFrequencyCount) {
        throw UsageError("--readings takes six frequencies: F1,F2,F3,F4,F5,F6");
    }
    return readings;
}

// --existing answers the results-file question: ask (on the terminal), overwrite, new=FILE or
// cancel; by default ask when stdin is a terminal, else cancel.
bool ApplyExisting(const std::optional<std::string>& existing, StderrUi& ui, std::string& why) {
    const std::string answer =
        existing.value_or(StdinIsTerminal() ? std::string("ask") : std::string("cancel"));
    if (answer == "ask") {
        ui.setAskOnTerminal(true);
    } else if (answer == "overwrite") {
        ui.setChoiceAnswer(0);
    } else if (answer.rfind("new=", 0) == 0 && answer.size() > 4) {
        ui.setChoiceAnswer(1);
        ui.setFileAnswer(answer.substr(4));
    } else if (answer == "cancel") {
        ui.setChoiceAnswer(2);
    } else {
        why = "--existing takes ask, overwrite, new=FILE or cancel";
        return false;
    }
    return true;
}

// The results folder and prefix: the command line's, else the stored options', else the
// defaults ("Calibration Results" in the documents folder, no prefix).
// The longest results prefix: the file name (prefix, serial number, ".txt") must fit the 255
// bytes a file name may have.
constexpr std::size_t kLongestResultsPrefix = 200;

ProductionFolder ResultsFolder(const ProductionArgs& args) {
    QtOptionStore store;
    TRegistryRoutines routines(store);
    const fs::path documents =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    ProductionFolder where = LoadProductionFolder(routines, documents);
    if (args.resultsDir) {
        where.folder = *args.resultsDir;
    }
    if (args.prefix) {
        where.prefix = *args.prefix;
    }
    if (where.prefix.size() > kLongestResultsPrefix) {
        throw UsageError(std::string(args.prefix ? "--prefix" : "the stored ResultsPrefix") +
                         " is too long for a file name (" + std::to_string(where.prefix.size()) +
                         " characters, at most " + std::to_string(kLongestResultsPrefix) +
                         "): " + Quoted(where.prefix));
    }
    return where;
}

// Connects (as read does) and keeps the live-stream decoder away from the unit's replies.
bool Connect(Session& session) {
    if (!session.run(SequenceKind::ReadSettings)) {
        return false;
    }
    session.line().port().setDataReceivedHandler(nullptr);
    return true;
}

// Ends a command: writes the record, prints the closing error line when the procedure did not
// print one itself, and returns the exit code. A command the user interrupted is cancelled
// whatever the procedure made of it; its error line is the caller's.
int Finish(Session& session, const TestRecord& record, RecordOutcome outcome, int errorsBefore,
           std::string error, const fs::path& resultsFile) {
    StderrUi& ui = session.ui();
    const bool interrupted = InterruptiblePump::Interrupted();
    if (interrupted) {
        outcome = RecordOutcome::Cancelled;
        error = "interrupted";
    }
    const bool printed = ui.errorCount() > errorsBefore;
    const std::string shown = printed && !interrupted ? ui.lastError() : error;
    if (outcome != RecordOutcome::Passed && !interrupted && !printed) {
        std::cerr << "error: " << error << "\n";
    }
    const bool recorded = record.write(session.unit(), outcome,
                                       outcome == RecordOutcome::Passed ? "" : shown, resultsFile);
    if (interrupted) {
        if (resultsFile.empty()) {
            std::cerr << "info: cancelled; no results saved\n";
        }
        return kExitInterrupted;
    }
    if (outcome == RecordOutcome::Passed && recorded && !resultsFile.empty()) {
        std::cerr << "info: results saved to " << resultsFile.string() << "\n";
    }
    return outcome == RecordOutcome::Passed && recorded ? kExitDone : kExitFailed;
}

// A bench instrument's device as the port opens it: a relative path that exists is made
// absolute.
std::string BenchDeviceName(const std::string& device) {
    std::error_code ec;
    const bool relative = !device.empty() && device.front() != '/' && fs::exists(device, ec);
    return relative ? fs::absolute(device, ec).string() : device;
}

// The line a bench instrument's driver talks on.
SerialPort& PortOf(TTTi1906Form& meter) {
    return meter.TTiCommPort();
}
SerialPort& PortOf(SerialFrequencyCounter& counter) {
    return counter.port();
}

// A bench instrument: the simulated one beside the simulated unit, measuring what reading takes
// from that unit, or the driver on a device. The line is closed when the connection goes.
template <typename Driver, typename SimulatedLine>
class BenchConnection {
  public:
    using Reading = std::function<double(sim::SimulatedUnit&)>;
    // what: the instrument as its errors name it ("meter", "frequency counter").
    BenchConnection(std::string what, Reading reading)
        : what_(std::move(what)), reading_(std::move(reading)) {}
    BenchConnection(const BenchConnection&) = delete;
    BenchConnection& operator=(const BenchConnection&) = delete;
    ~BenchConnection() {
        if (driver_) {
            PortOf(*driver_).close();
        }
    }

    bool open(Session& session, const std::string& device, std::string& why) {
        Clock& clock = session.line().clock();
        EventPump& pump = session.pump();
        if (device == "simulated") {
            sim::SimulatedUnit* unit = session.line().simulatedUnit();
            sim::VirtualTime* time = session.line().virtualTime();
            simulated_ = std::make_unique<SimulatedLine>(
                *time, [unit, reading = reading_] { return reading(*unit); });
            driver_ = std::make_unique<Driver>(simulated_->port(), clock, pump);
        } else {
            port_ = std::make_unique<QtSerialPort>();
            port_->setDeviceName(BenchDeviceName(device));
            driver_ = std::make_unique<Driver>(*port_, clock, pump);
        }
        SerialPort& port = PortOf(*driver_);
        if (!port.isOpen() && !port.open()) {
            why = what_ + " " + device + " not available: " + port.errorText();
            return false;
        }
        return true;
    }
    Driver& driver() { return *driver_; }

  private:
    std::string what_;
    Reading reading_;
    std::unique_ptr<SimulatedLine> simulated_;
    std::unique_ptr<QtSerialPort> port_;
    std::unique_ptr<Driver> driver_;
};

// The bench meter reads the unit's analogue output.
struct MeterConnection : BenchConnection<TTTi1906Form, sim::SimulatedMeterLine> {
    MeterConnection()
        : BenchConnection("meter",
                          [](sim::SimulatedUnit& unit) { return unit.analogueOutputVolts(); }) {}
};

// The frequency counter reads the unit's digital output.
struct CounterConnection : BenchConnection<SerialFrequencyCounter, sim::SimulatedCounterLine> {
    CounterConnection()
        : BenchConnection("frequency counter", [](sim::SimulatedUnit& unit) {
              return static_cast<double>(unit.digitalOutputHz());
          }) {}
};

}  // namespace

int CalibrateAnalogue(Session& session, const ProductionArgs& parsed, std::ostream& out) {
    std::string why;
    (void)ApplyExisting(parsed.existing, session.ui(), why);
    StderrUi& ui = session.ui();
    TestRecord record("calibrate-analogue", parsed.record, parsed.json, out);
    record.setMeter(*parsed.meter);
    if (!record.checkTarget()) {
        return kExitFailed;
    }
    const int errorsBefore = ui.errorCount();
    if (!Connect(session)) {
        return Finish(session, record, RecordOutcome::Failed, errorsBefore,
                      "could not connect to the unit", {});
    }
    MeterConnection connection;
    if (!connection.open(session, *parsed.meter, why)) {
        return Finish(session, record, RecordOutcome::Failed, errorsBefore, why, {});
    }
    ResultsFiles results(ui, session.unit(), ResultsFolder(parsed), LocalNow);
    AnalogueCalibration* running = nullptr;
    AnalogueCalibrationEvents events;
    events.pointMeasured = [&](int i) {
        std::cerr << "info: " << TenthsText(i / 10.0) << "v read "
                  << running->pointText(CalibrationView::Voltages, i) << ", correction "
                  << running->correction(i) << "\n";
    };
    events.verificationMeasured = [&](int k) {
        const auto i = static_cast<std::size_t>(k);
        std::cerr << "info: verification " << TenthsText(kVerificationVolts[i]) << "v read "
                  << VoltsText(running->verificationReading(k))
                  << (running->verificationFailed(k) ? " FAILED" : " passed") << "\n";
    };
    AnalogueCalibration calibration(session.engine(), connection.driver(), results, events);
    running = &calibration;

    // Start and Upload clear an Abort of earlier work, so a Ctrl-C that came before them is
    // looked at here; one that comes during them stops their exchanges.
    std::cerr << "info: sweeping 51 points, 0.0v to 5.0v\n";
    bool passed = !InterruptiblePump::Interrupted() && calibration.Start();
    if (passed && !InterruptiblePump::Interrupted()) {
        // Red cells: uploaded all the same, but said.
        std::string flagged;
        for (int i = 0; i < kCalibrationPoints; ++i) {
            if (calibration.flagged(i)) {
                flagged += (flagged.empty() ? "" : ", ") + TenthsText(i / 10.0) + "v (read " +
                           VoltsText(calibration.measured(i)) + "v, correction " +
                           std::to_string(calibration.correction(i)) + ")";
            }
        }
        if (!flagged.empty()) {
            std::cerr << "warning: corrections beyond -" << kCorrectionWarningLimit << ".."
                      << kCorrectionWarningLimit << " at " << flagged
                      << "; uploaded all the same\n";
        }
        passed = calibration.Upload();
    }
    // The same judgement as the station's step: the 5 V check, each point (passed when its
    // correction fits its byte, flagged beyond -10..10), each verification, and the error line
    // when it did not pass.
    station::StepResult step;
    station::TakeAnalogueCalibration(calibration, passed, step);
    for (const station::Measurement& m : step.measurements) {
        TestRecord::Json extra = TestRecord::Json::object();
        if (m.correction) {
            extra = {
                {"correction", *m.correction},
                {"flagged", m.passed && PointCellColour(true, *m.correction) == CellColour::Red}};
        }
        record.measurement(m.name, m.ideal, m.value.value_or(0.0), m.low, m.high, m.passed, extra);
    }
    const RecordOutcome outcome = passed                    ? RecordOutcome::Passed
                                  : calibration.cancelled() ? RecordOutcome::Cancelled
                                                            : RecordOutcome::Failed;
    const std::string& error = step.error;
    return Finish(session, record, outcome, errorsBefore, error, calibration.savedFile());
}

int TestDigitalOutputs(Session& session, const ProductionArgs& parsed, std::ostream& out) {
    std::string why;
    StderrUi& ui = session.ui();
    // --readings: the counter's reading of each frequency, given to that frequency's entry
    // when the unit has set it (a frequency the unit refuses is not asked for). --counter: the
    // counter itself reads each frequency.
    std::vector<std::string> readings;
    if (parsed.readings) {
        readings = SplitReadings(*parsed.readings);
    } else if (!parsed.counter) {
        ui.setAskOnTerminal(true);
    }
    (void)ApplyExisting(parsed.existing, ui, why);
    ui.setYesNoAnswer(parsed.save);
    TestRecord record("test-digital-outputs", parsed.record, parsed.json, out);
    if (parsed.counter) {
        record.setCounter(*parsed.counter);
    }
    if (!record.checkTarget()) {
        return kExitFailed;
    }
    const int errorsBefore = ui.errorCount();
    if (!Connect(session)) {
        return Finish(session, record, RecordOutcome::Failed, errorsBefore,
                      "could not connect to the unit", {});
    }
    CounterConnection counter;
    if (parsed.counter && !counter.open(session, *parsed.counter, why)) {
        return Finish(session, record, RecordOutcome::Failed, errorsBefore, why, {});
    }
    ResultsFiles results(ui, session.unit(), ResultsFolder(parsed), LocalNow);
    DigitalOutputTestEvents events;
    events.frequencySet = [&](int k) {
        const auto i = static_cast<std::size_t>(k);
        std::cerr << "info: digital output at " << FrequencyText(kTestFrequencies[i]) << " Hz\n";
        if (!readings.empty()) {
            ui.queueInputAnswer(readings[i]);
        }
    };
    events.frequencyRefused = [&](int k) {
        std::cerr << "info: the unit refused "
                  << FrequencyText(kTestFrequencies[static_cast<std::size_t>(k)])
                  << " Hz; its entry stays empty\n";
        // A section with a frequency never measured would be wrong data: nothing is saved.
        ui.setYesNoAnswer(false);
    };
    const DigitalOutputTest* running = nullptr;
    if (parsed.counter) {
        events.frequencyEntered = [&](int k) {
            std::cerr << "info: the counter reads "
                      << FormatFixed(running->entered()[static_cast<std::size_t>(k)], 3) << " Hz\n";
        };
    }
    DigitalOutputTest test(session.engine(), results, events);
    running = &test;
    if (parsed.counter) {
        test.setCounter(&counter.driver());
    }
    // Start clears an Abort of earlier work: a Ctrl-C that came before it is looked at here.
    if (InterruptiblePump::Interrupted()) {
        return Finish(session, record, RecordOutcome::Cancelled, errorsBefore, "interrupted", {});
    }
    const DigitalTestOutcome outcome = test.Start();

    // The same judgement as the station's step: each frequency with its entry (one the unit
    // refused: no value), and the error line when the test did not pass.
    station::StepResult step;
    station::TakeDigitalOutputTest(test, outcome,
                                   !parsed.save || outcome == DigitalTestOutcome::Saved, step);
    for (const station::Measurement& m : step.measurements) {
        if (m.value) {
            record.measurement(m.name, m.ideal, *m.value, m.low, m.high, m.passed);
        } else {
            if (m.refused) {
                record.missing(m.name, m.ideal, m.low, m.high, {{"refused", true}});
            } else {
                // The frequency the counter could not read: measured, but with no value.
                record.missing(m.name, m.ideal, m.low, m.high);
            }
        }
    }
    const RecordOutcome result =
        step.outcome == station::StepOutcome::Passed      ? RecordOutcome::Passed
        : step.outcome == station::StepOutcome::Cancelled ? RecordOutcome::Cancelled
                                                          : RecordOutcome::Failed;
    const std::string& error = step.error;
    return Finish(session, record, result, errorsBefore, error, results.writtenFile());
}

namespace {

// The options both production commands share.
void AddResultsOptions(CLI::App& c, const std::shared_ptr<ProductionArgs>& o) {
    c.add_option_function<std::string>(
         "--results-dir", [o](const std::string& dir) { o->resultsDir = PathFromUtf8(dir); },
         "the results folder (default: the stored one, else \"Calibration Results\" in the "
         "documents folder)")
        ->type_name("DIR");
    c.add_option_function<std::string>(
         "--prefix", [o](const std::string& prefix) { o->prefix = prefix; },
         "the results file's name before the serial number (default: the stored one)")
        ->type_name("TEXT");
    c.add_option_function<std::string>(
         "--existing",
         [o](const std::string& answer) {
             if (answer != "ask" && answer != "overwrite" && answer != "cancel" &&
                 !(answer.rfind("new=", 0) == 0 && answer.size() > 4)) {
                 throw UsageError("--existing takes ask, overwrite, new=FILE or cancel, not " +
                                  Quoted(answer));
             }
             o->existing = answer;
         },
         "when the results file exists and holds other results: ask (on the terminal), "
         "overwrite, new=FILE or cancel (default: ask on a terminal, else cancel)")
        ->type_name("ANSWER");
    AddRecordOptions(c, o->record, o->json);
}

}  // namespace

void AddProductionCommands(CLI::App& app, Context& ctx) {
    const std::string group = "Production commands (need --port DEVICE or --simulate)";
    // A question with no terminal to ask it on is a usage error naming the option that answers.
    auto needsTerminal = [&ctx](const std::shared_ptr<ProductionArgs>& o) {
        (void)ResultsFolder(*o);  // a prefix too long for a file name stops here
        if (o->existing == std::optional<std::string>("ask") && !ctx.stdinCanAnswer) {
            throw UsageError(
                "--existing ask needs a terminal (or answers on stdin) to ask on; "
                "answer with --existing overwrite, new=FILE or cancel");
        }
    };
    {
        auto o = std::make_shared<ProductionArgs>();
        CLI::App* c = app.add_subcommand(
            "calibrate-analogue",
            "calibrate the analogue output against the bench meter, upload and verify the "
            "corrections, save DIR/PREFIX<serial>.txt");
        c->group(group);
        c->add_option_function<std::string>(
             "--meter",
             [o](const std::string& device) {
                 if (device.empty()) {
                     throw UsageError("--meter needs a device");
                 }
                 o->meter = device;
             },
             "the bench meter's serial device, or \"simulated\" with --simulate")
            ->type_name("DEVICE")
            ->required();
        AddResultsOptions(*c, o);
        c->callback([&ctx, o, needsTerminal] {
            ctx.runOnUnit(
                "calibrate-analogue",
                [&ctx, o](Session& s) { return CalibrateAnalogue(s, *o, ctx.out()); }, false,
                [&ctx, o, needsTerminal] {
                    const bool simulatedUnit = ctx.session != nullptr
                                                   ? ctx.session->line().simulatedUnit() != nullptr
                                                   : ctx.global.simulate;
                    if ((*o->meter == "simulated") != simulatedUnit) {
                        throw UsageError(simulatedUnit
                                             ? "--simulate measures with --meter simulated only"
                                             : "--meter simulated needs --simulate");
                    }
                    needsTerminal(o);
                });
        });
    }
    {
        auto o = std::make_shared<ProductionArgs>();
        CLI::App* c = app.add_subcommand(
            "test-digital-outputs",
            "set the six test frequencies; the readings come from the frequency counter of "
            "--counter, from --readings or are asked on the terminal");
        c->group(group);
        c->add_option_function<std::string>(
             "--readings",
             [o](const std::string& text) {
                 (void)SplitReadings(text);
                 o->readings = text;
             },
             "the counter's six readings in Hz")
            ->type_name("F1,F2,F3,F4,F5,F6");
        c->add_option_function<std::string>(
             "--counter",
             [o](const std::string& device) {
                 if (device.empty()) {
                     throw UsageError("--counter needs a device");
                 }
                 o->counter = device;
             },
             "the frequency counter's serial device that reads each frequency, or "
             "\"simulated\" with --simulate")
            ->type_name("DEVICE");
        c->add_flag("--save", o->save, "write the readings into the results file");
        AddResultsOptions(*c, o);
        c->callback([&ctx, o, needsTerminal] {
            ctx.runOnUnit(
                "test-digital-outputs",
                [&ctx, o](Session& s) { return TestDigitalOutputs(s, *o, ctx.out()); }, false,
                [&ctx, o, needsTerminal] {
                    if (o->readings && o->counter) {
                        throw UsageError(
                            "--readings and --counter cannot be given together: the readings "
                            "come from one or the other");
                    }
                    if (o->counter) {
                        const bool simulatedUnit =
                            ctx.session != nullptr ? ctx.session->line().simulatedUnit() != nullptr
                                                   : ctx.global.simulate;
                        if ((*o->counter == "simulated") != simulatedUnit) {
                            throw UsageError(simulatedUnit
                                                 ? "--simulate measures with --counter simulated "
                                                   "only"
                                                 : "--counter simulated needs --simulate");
                        }
                    }
                    if (!o->readings && !o->counter && !ctx.stdinCanAnswer) {
                        throw UsageError(
                            "test-digital-outputs asks for the counter's readings and there is "
                            "no terminal (nor answers on stdin) to ask on; give them with "
                            "--readings F1,F2,F3,F4,F5,F6 or have the counter read them with "
                            "--counter DEVICE");
                    }
                    needsTerminal(o);
                });
        });
    }
}

}  // namespace velsetup::cli
