// The production run window's bench: the station's steps run on the main window's own link, each
// by the procedure the window's own commands and production windows use (the read and write
// sequences with the window's backup and read-back, the gyro calibration sequence, the analogue
// calibration with the plan's meter, the digital output test, the test page's requests). While a
// run is under way the procedures' messages are kept for the station window instead of shown in
// dialogs: a failed step's message is its error line.
#pragma once

#include <QString>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/link/test_requests.h"
#include "core/sequences/logger_setup.h"
#include "core/station/station_plan.h"
#include "core/station/station_runner.h"
#include "core/ui/recording_ui.h"

namespace velsetup {

class TMain;
class SerialPort;
class BenchMeter;
class QtUserInterface;

// The dialogs of the procedures during a run: messages are kept (the last error is the step's
// error line), the results-file question is answered "Overwrite existing data" (as the command's
// station does), the gyro table's file dialog gets the unit's table, the counter's readings
// are the plan's. Without the plan's readings the operator types them in; activity and progress
// still go to the main window's status bar.
class StationDialogs : public RecordingUi {
  public:
    // windowUi: the main window's dialogs, which ask what the plan does not answer (with the
    // dialogs they had before the run: Qt's, or a test's).
    StationDialogs(QtUserInterface& windowUi, UserInterface* before)
        : windowUi_(windowUi), before_(before) {}
    std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& defaultText) override;
    // The last error (or warning) shown since mark(), its first line.
    std::string errorSinceMark() const;
    void mark() { mark_ = messages.size(); }

  private:
    QtUserInterface& windowUi_;
    UserInterface* before_;
    std::size_t mark_ = 0;
};

class WindowStationBench : public station::StationBench {
  public:
    // now: the wall-clock time written into the results files.
    WindowStationBench(TMain& window, const station::StationPlan& plan,
                       std::function<std::tm()> now);
    WindowStationBench(const WindowStationBench&) = delete;
    WindowStationBench& operator=(const WindowStationBench&) = delete;
    // The window's Stop no longer holds the main window's work back.
    ~WindowStationBench() override;

    std::optional<station::UnitIdentity> connect(std::string& error) override;
    void runStep(station::StepKind kind, const station::UnitIdentity& unit,
                 station::StepResult& result) override;
    bool returnToNormal() override;
    void waitMs(int ms) override;
    bool stopRequested() const override { return stop_; }
    std::int64_t nowMs() const override;

    // The window's Stop: stops the exchange under way and the procedure running. resume() lets
    // the next run start afresh.
    void stop();
    void resume();
    // Called while the bench waits for the next unit (tests put the next simulated unit on).
    void setWaitHook(std::function<void()> hook) { waitHook_ = std::move(hook); }

  private:
    // While a step runs the procedures' dialogs are the station's.
    class DialogsTaken {
      public:
        explicit DialogsTaken(WindowStationBench& bench);
        ~DialogsTaken();
        DialogsTaken(const DialogsTaken&) = delete;
        DialogsTaken& operator=(const DialogsTaken&) = delete;

      private:
        WindowStationBench& bench_;
    };

    // Runs a setup sequence of the window; afterwards the replies are left to the exchanges.
    bool sequence(SequenceKind kind, std::function<bool()> gyroWork = {});
    void holdReplies();
    // Sends a test page request (self-test or mode change) after connecting as the test page's
    // commands do; false (error says why) when the unit did not accept every result.
    bool send(TDataToSend& r, std::string& error);
    void request(station::StepKind kind, station::StepResult& result);
    void writeSettings(station::StepResult& result);
    void gyroTable(const station::UnitIdentity& unit, station::StepResult& result);
    void calibrateAnalogue(station::StepResult& result);
    void testDigitalOutputs(station::StepResult& result);

    TMain& window_;
    const station::StationPlan& plan_;
    std::function<std::tm()> now_;
    StationDialogs dialogs_;
    UserInterface* previousDialogs_;
    std::int64_t clockStartMs_;
    std::int64_t wallStartMs_;
    bool stop_ = false;
    std::function<void()> cancelRunning_;
    std::function<void()> waitHook_;
};

}  // namespace velsetup
