/*
 * Runs each station step on the main window's own link by driving the window's sequences and
 * calibration procedures, with their messages collected by StationDialogs instead of shown. Each
 * public entry point (connect, runStep, returnToNormal) installs the station dialogs through
 * DialogsTaken for its own duration and marks the message list; a failed step's error line is the
 * last error or warning recorded after that mark. sequence() is the shared gate: it refuses to run
 * once stopped, checks the port choice and opens the port, runs the window sequence, then keeps
 * the link busy with replies routed to the engine. stop() and resume() set and clear one stop flag
 * shared by the bench and the window.
 */
#include "gui/production/station_bench.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "core/calibration/frequency_counter.h"
#include "core/calibration/results_file.h"
#include "core/calibration/tti1906.h"
#include "core/link/test_requests.h"
#include "core/settings/config_file.h"
#include "core/settings/settings_validation.h"
#include "core/station/station_steps.h"
#include "gui/main/main_driver.h"
#include "gui/main/main_window.h"
#include "gui/widgets/cv_com_port.h"
#include "platform/qt_serial_port.h"

namespace velsetup {

namespace fs = std::filesystem;
using station::StepKind;
using station::StepOutcome;
using station::StepResult;

namespace {

// The quiet command's settling time before the replies are read, as the test page's commands.
constexpr int kQuietSettleMs = 100;

// Cuts at the first CR or LF; with neither, find_first_of gives npos and substr keeps the whole
// text, and an empty text gives an empty line.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

}  // namespace

std::optional<std::string> StationDialogs::inputBox(const std::string& caption,
                                                    const std::string& prompt,
                                                    const std::string& defaultText) {
    // Answers queued by the step are taken first; only when none are left does the operator get
    // asked.
    if (!inputAnswers.empty()) {
        return RecordingUi::inputBox(caption, prompt, defaultText);
    }
    // The operator types it in the window's own input box.
    windowUi_.setScriptedDialogs(before_);
    std::optional<std::string> answer = windowUi_.inputBox(caption, prompt, defaultText);
    windowUi_.setScriptedDialogs(this);
    return answer;
}

std::string StationDialogs::errorSinceMark() const {
    // Walks from the newest message down to index mark_, so only messages recorded since mark()
    // count; for example with mark_ = 3 and five messages, indices 4 and then 3 are checked. With
    // nothing new the result is empty.
    for (std::size_t i = messages.size(); i > mark_; --i) {
        const RecordedMessage& m = messages[i - 1];
        if (m.kind == MessageKind::Error || m.kind == MessageKind::Warning) {
            return FirstLine(m.text);
        }
    }
    return {};
}

// The dialogs in place when the bench is made are both the station dialogs' fallback and what
// DialogsTaken restores; the two start times pair the link clock with the wall clock for nowMs().
WindowStationBench::WindowStationBench(TMain& window, const station::StationPlan& plan,
                                       std::function<std::tm()> now)
    : window_(window),
      plan_(plan),
      now_(std::move(now)),
      dialogs_(window.Ui(), window.Ui().scriptedDialogs()),
      previousDialogs_(window.Ui().scriptedDialogs()),
      clockStartMs_(window.LinkClock().nowMs()),
      wallStartMs_(std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count()) {}

WindowStationBench::DialogsTaken::DialogsTaken(WindowStationBench& bench) : bench_(bench) {
    // Every call that holds a DialogsTaken records its procedures' messages; the destructor
    // restores the bench's previous dialogs even if a step returns early.
    bench_.window_.Ui().setScriptedDialogs(&bench_.dialogs_);
}

WindowStationBench::DialogsTaken::~DialogsTaken() {
    bench_.window_.Ui().setScriptedDialogs(bench_.previousDialogs_);
}

std::int64_t WindowStationBench::nowMs() const {
    // Wall time at construction plus link-clock time elapsed since then; for example a wall start
    // of 1,000,000, a clock start of 500 and a clock now of 2,500 give 1,002,000.
    return wallStartMs_ + (window_.LinkClock().nowMs() - clockStartMs_);
}

void WindowStationBench::stop() {
    // The flag is set first so that waitMs(), sequence() and the steps' checks see the stop before
    // the abort reaches the exchange under way.
    stop_ = true;
    window_.SetStopRequested(true);
    window_.Engine().Close_BtnClick();  // the Abort command: the exchange under way ends
    // Set only while calibrateAnalogue() runs its calibration, so other steps are ended by the
    // abort alone.
    if (cancelRunning_) {
        cancelRunning_();
    }
}

void WindowStationBench::resume() {
    stop_ = false;
    window_.SetStopRequested(false);
    // Clears the abort that stop() left in the engine, or the next exchanges would end at once.
    window_.Engine().ResetAbort();
}

WindowStationBench::~WindowStationBench() {
    // A bench destroyed while stopped hands the window back with its stop request and abort
    // cleared.
    if (stop_) {
        resume();
    }
}

void WindowStationBench::holdReplies() {
    TZEMO_Comms& engine = window_.Engine();
    // From here on the received byte counts go to the engine's activity handler; the handler holds
    // a reference to the window's engine.
    window_.Port().setDataReceivedHandler(
        [&engine](std::size_t count) { engine.ActivityRxChar(count); });
}

bool WindowStationBench::sequence(SequenceKind kind, std::function<bool()> gyroWork) {
    // Once stopped no sequence runs, and the step is turned into Cancelled by runStep().
    if (stop_) {
        return false;
    }
    window_.Engine().ResetAbort();
    SerialPort& port = window_.Port();
    // The refusal is recorded as an error message, so errorSinceMark() turns it into the step's
    // error line.
    if (!window_.PortMenu().PortChosen()) {
        dialogs_.showMessage(MessageKind::Error, kSelectPortText);
        return false;
    }
    // An already open port is used as it is; only a closed one is opened.
    if (!port.isOpen() && !port.open()) {
        dialogs_.showMessage(MessageKind::Error,
                             window_.PortLabel() + " cannot be opened: " + port.errorText());
        return false;
    }
    // gyroWork is empty except for the gyro calibration sequence, which is given the loading call.
    const bool done = window_.Driver().RunSequenceNow(kind, std::move(gyroWork));
    // The sequence hands the link back when it ends; the run holds it until the window closes.
    window_.Comms().Busy = true;
    holdReplies();
    return done;
}

std::optional<station::UnitIdentity> WindowStationBench::connect(std::string& error) {
    const DialogsTaken taken(*this);
    dialogs_.mark();
    // Cleared first so a serial number left from the previous unit cannot pass for this one; an
    // empty serial number after the read counts as a failed connect even when the sequence
    // returned true.
    UnitData() = TUnitData{};
    if (!sequence(SequenceKind::ReadSettings) || UnitData().SerialNumber.empty()) {
        error = dialogs_.errorSinceMark();
        return std::nullopt;
    }
    const TUnitData& unit = UnitData();
    return station::UnitIdentity{unit.UnitType, unit.SerialNumber, unit.FirmwareVersion,
                                 unit.GpsVersion};
}

void WindowStationBench::runStep(StepKind kind, const station::UnitIdentity& unit,
                                 StepResult& result) {
    const DialogsTaken taken(*this);
    dialogs_.mark();
    // Answers left over from an earlier step would otherwise answer this step's dialogs.
    dialogs_.fileAnswers.clear();
    dialogs_.inputAnswers.clear();
    dialogs_.yesNoAnswers.clear();
    // A results file the unit already has is brought up to date, as the command's station does.
    dialogs_.choiceAnswers.assign(4, static_cast<int>(ResultsFileOption::Overwrite));
    // Each step handler only ever sets Passed, so any path it leaves early stays Failed.
    result.outcome = StepOutcome::Failed;
    switch (kind) {
        case StepKind::WriteSettings:
            writeSettings(result);
            break;
        case StepKind::GyroTable:
            gyroTable(unit, result);
            break;
        case StepKind::AnalogueCalibration:
            calibrateAnalogue(result);
            break;
        case StepKind::DigitalOutputs:
            testDigitalOutputs(result);
            break;
        case StepKind::CanTest:
        case StepKind::EepromTest:
        case StepKind::FinalMode:
            request(kind, result);
            break;
    }
    // A stop turns any step that did not pass into Cancelled, whatever the handler set.
    if (stop_ && result.outcome != StepOutcome::Passed) {
        result.outcome = StepOutcome::Cancelled;
    }
    // A handler's own error is kept; otherwise the last recorded message, and failing that "<step
    // name> failed".
    if (result.outcome != StepOutcome::Passed && result.error.empty()) {
        result.error = dialogs_.errorSinceMark();
        if (result.error.empty()) {
            result.error = std::string(station::StepName(kind)) + " failed";
        }
    }
    // A passed step carries no error line, even one a handler or procedure left behind.
    if (result.outcome == StepOutcome::Passed) {
        result.error.clear();
    }
}

void WindowStationBench::writeSettings(StepResult& result) {
    // The golden file over the unit's image as just read; checked as the pages check it.
    TSettingsImage fromFile;
    std::size_t fileBytes = 0;
    try {
        // False means the file is not a configuration file of the current version; a
        // ConfigFileError's text is used as it stands. Either way the unit is not written.
        if (!ReadConfigurationFile(plan_.configFile, fromFile, fileBytes)) {
            result.error = std::string(kConfigurationLoadFailedText) + ": " +
                           plan_.configFile.string() + " is not a configuration file of version " +
                           std::string(kConfigVersion) + "; nothing written";
            return;
        }
    } catch (const ConfigFileError& error) {
        result.error = std::string(error.what()) + " Nothing written.";
        return;
    }
    TUnitData& unit = UnitData();
    TSettingsImage image = unit.Settings;
    // Only the file's first fileBytes bytes replace the image as read from the unit; the rest
    // keeps the unit's own values.
    std::copy_n(fromFile.bytes().begin(), fileBytes, image.bytes().begin());
    const CollectResult check = CheckSettingsImage(image, unit);
    // An empty check message is taken to mean the leap second failed, and that text is used
    // instead.
    if (!check) {
        result.error = (check.message.empty() ? std::string("the GPS leap second is not valid")
                                              : FirstLine(check.message)) +
                       "; nothing written";
        return;
    }
    // The window's write: what the unit holds is read and kept as a backup, the image written
    // and (with Verify Writes) read back and compared before the unit reloads.
    unit.Settings = image;
    if (sequence(SequenceKind::WriteSettings)) {
        result.outcome = StepOutcome::Passed;
    }
}

void WindowStationBench::gyroTable(const station::UnitIdentity& unit, StepResult& result) {
    // An empty path means no table was found for the serial number, and GyroTableFile has filled
    // the error.
    const fs::path file = station::GyroTableFile(plan_, unit.serialNumber, result.error);
    if (file.empty()) {
        return;
    }
    GyroCalibration calibration(window_.Engine(), UnitData());
    // The table's path is queued as the answer to the calibration's file dialog.
    dialogs_.fileAnswers.push_back(file.string());
    const bool done = sequence(SequenceKind::LoadGyroCalibration,
                               [&] { return calibration.LoadGyroCalibrationFile(); });
    // The sequence finishing is not enough: a calibration must actually have been loaded.
    if (done && calibration.loaded()) {
        result.outcome = StepOutcome::Passed;
    } else if (dialogs_.errorSinceMark().empty()) {
        result.error = "no calibration was loaded from " + file.string();
    }
}

void WindowStationBench::calibrateAnalogue(StepResult& result) {
    // The unit is read first so the calibration starts from its current settings.
    if (!sequence(SequenceKind::ReadSettings)) {
        result.error = dialogs_.errorSinceMark();
        return;
    }
    // The plan's meter: the simulated one of the meter's port menu, or the device named.
    std::unique_ptr<QtSerialPort> devicePort;
    std::unique_ptr<TTTi1906Form> deviceMeter;
    BenchMeter* meter = nullptr;
    SerialPort* meterPort = nullptr;
    if (plan_.meter == "simulated") {
        TCVCOMPort* menu = window_.MeterPortMenu();
        // The simulated meter exists only when the window has a meter port menu with a simulated
        // item and a meter.
        if (menu == nullptr || menu->SimulatedItem() == nullptr || window_.Meter() == nullptr) {
            result.error = "the meter \"simulated\" needs --simulate";
            return;
        }
        menu->SelectSimulated();
        meter = window_.Meter();
        meterPort = &window_.Meter()->TTiCommPort();
    } else {
        // A named device gets its own port and meter, owned here and destroyed when the step
        // returns.
        devicePort = std::make_unique<QtSerialPort>();
        devicePort->setDeviceName(plan_.meter);
        deviceMeter =
            std::make_unique<TTTi1906Form>(*devicePort, window_.LinkClock(), window_.LinkPump());
        meter = deviceMeter.get();
        meterPort = devicePort.get();
    }
    if (!meterPort->isOpen() && !meterPort->open()) {
        result.error = "meter " + plan_.meter + " not available: " + meterPort->errorText();
        return;
    }
    ResultsFiles results(window_.Ui(), UnitData(), {plan_.resultsFolder, plan_.prefix}, now_);
    AnalogueCalibration calibration(window_.Engine(), *meter, results);
    // The lambda holds the local calibration by reference; it is cleared again before the
    // calibration goes out of scope, so a later stop() cannot reach it.
    cancelRunning_ = [&calibration] { calibration.Cancel(); };
    // Start is skipped once stopped, and Upload runs only after a passing Start with no stop in
    // between.
    bool passed = !stop_ && calibration.Start();
    if (passed && !stop_) {
        passed = calibration.Upload();
    }
    cancelRunning_ = nullptr;
    meterPort->close();
    result.error = passed ? std::string() : dialogs_.errorSinceMark();
    // A stop during the procedure reaches TakeAnalogueCalibration as not passed.
    station::TakeAnalogueCalibration(calibration, passed && !stop_, result);
}

void WindowStationBench::testDigitalOutputs(StepResult& result) {
    if (!sequence(SequenceKind::ReadSettings)) {
        result.error = dialogs_.errorSinceMark();
        return;
    }
    ResultsFiles results(window_.Ui(), UnitData(), {plan_.resultsFolder, plan_.prefix}, now_);
    // The results are saved; a section with a frequency the unit refused would be wrong data.
    dialogs_.yesNoAnswers.assign(1, true);
    DigitalOutputTestEvents events;
    // Queues the plan's reading k, by index, for the counter's input box; with no readings in the
    // plan nothing is queued and inputBox() asks the operator.
    events.frequencySet = [this](int k) {
        if (!plan_.readings.empty()) {
            dialogs_.inputAnswers.push_back(plan_.readings.at(static_cast<std::size_t>(k)));
        }
    };
    // A refused frequency replaces the yes with a no, so the results are not saved.
    events.frequencyRefused = [this](int) { dialogs_.yesNoAnswers.assign(1, false); };
    // The plan's frequency counter, when it names one, reads each frequency: the simulated one
    // beside the simulated unit, or the device named.
    std::unique_ptr<QtSerialPort> counterDevice;
    std::unique_ptr<SerialFrequencyCounter> counter;
    // Without a counter in the plan the test runs without one.
    if (!plan_.counter.empty()) {
        SerialPort* counterPort = nullptr;
        if (plan_.counter == "simulated") {
            counterPort = window_.SimulatedCounterPort();
            if (counterPort == nullptr) {
                result.error = "the counter \"simulated\" needs --simulate";
                return;
            }
        } else {
            counterDevice = std::make_unique<QtSerialPort>();
            counterDevice->setDeviceName(plan_.counter);
            counterPort = counterDevice.get();
        }
        // The counter is made before its port is opened; on a failed open both are destroyed when
        // the step returns.
        counter = std::make_unique<SerialFrequencyCounter>(*counterPort, window_.LinkClock(),
                                                           window_.LinkPump());
        if (!counterPort->isOpen() && !counterPort->open()) {
            result.error = "frequency counter " + plan_.counter +
                           " not available: " + counterPort->errorText();
            return;
        }
    }
    DigitalOutputTest test(window_.Engine(), results, events);
    if (counter) {
        test.setCounter(counter.get());
    }
    // A stop before the test begins gives Cancelled without starting it.
    const DigitalTestOutcome outcome = stop_ ? DigitalTestOutcome::Cancelled : test.Start();
    if (counter) {
        counter->port().close();
    }
    // Only a Saved outcome is passed on as passing.
    station::TakeDigitalOutputTest(test, outcome, outcome == DigitalTestOutcome::Saved, result);
    result.resultsFile = results.writtenFile();
}

bool WindowStationBench::send(TDataToSend& r, std::string& error) {
    // Connected as the test page's commands connect, the unit's live output silenced so only
    // replies travel.
    if (!sequence(SequenceKind::ReadSettings)) {
        error = dialogs_.errorSinceMark();
        return false;
    }
    TZEMO_Comms& engine = window_.Engine();
    (void)engine.SetQuiet(true, false);
    engine.Delay(kQuietSettleMs);
    engine.FlushInput();
    r.ShowErrors = false;  // the step's error line tells what failed
    const Bytes reply = engine.SendCommandEx(r.Command, static_cast<std::uint8_t>(r.FrameLength),
                                             static_cast<std::uint8_t>(r.ReplyLength), 3,
                                             r.ShowErrors, r.Parameters, r.GroupByte);
    // A stop gives false with no error; runStep() then marks the step Cancelled.
    if (stop_) {
        return false;
    }
    // After a mode change the unit stays quiet, as after the test page's.
    if (r.Command == kZemoCommands.SetMode && Accepted(reply)) {
        if (!engine.SetQuiet(true, false)) {
            error = kQuietFailedText;
            return false;
        }
    } else {
        (void)engine.SetQuiet(false, false);
    }
    // FirstFailText names the first result the unit did not accept; empty means every result was
    // accepted.
    error = FirstFailText(r, reply);
    return error.empty();
}

void WindowStationBench::request(StepKind kind, StepResult& result) {
    TDataToSend r;
    if (kind == StepKind::CanTest) {
        QueueSelfTest(r, SelfTest::Can);
    } else if (kind == StepKind::EepromTest) {
        QueueSelfTest(r, SelfTest::Eeprom);
    } else {
        // Captions are lowercased before comparing, but the plan's name is not, so the plan must
        // give it in lower case: a caption "Normal" matches "normal" but not "Normal".
        const auto mode = std::find_if(kUnitModes.begin(), kUnitModes.end(), [&](const auto& m) {
            std::string name(m.caption);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return name == plan_.finalMode;
        });
        if (mode == kUnitModes.end()) {
            result.error = "final-mode: no mode " + plan_.finalMode;
            return;
        }
        QueueSetMode(r, mode->code);
    }
    if (send(r, result.error)) {
        result.outcome = StepOutcome::Passed;
    }
}

bool WindowStationBench::returnToNormal() {
    // Nothing is sent once stopped, and the result is false.
    if (stop_) {
        return false;  // the exchanges are stopped; the operator takes over
    }
    const DialogsTaken taken(*this);
    dialogs_.mark();
    TDataToSend r;
    QueueSetMode(r, kModeNormal);
    std::string error;
    // The error text is dropped; only whether the unit accepted the mode is returned.
    return send(r, error);
}

void WindowStationBench::waitMs(int ms) {
    // The hook runs once, before the wait begins.
    if (waitHook_) {
        waitHook_();
    }
    Clock& clock = window_.LinkClock();
    EventPump& pump = window_.LinkPump();
    const std::int64_t until = clock.nowMs() + ms;
    // Events are pumped until ms have passed on the link clock or a stop arrives; a ms of zero or
    // less pumps nothing.
    while (clock.nowMs() < until && !stop_) {
        pump.pumpOnce();
    }
}

}  // namespace velsetup
