// The driver of all unit work in the main window. Toolbar and menu handlers only record what is
// to be done (a pending action, or one queued request); the next tick of Timer1 asks the
// questions that need asking, checks the unit's port and carries the work out to its end.
#pragma once

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/link/commands.h"
#include "core/sequences/logger_setup.h"

class QTimer;

namespace velsetup {

class TMain;

// Action codes of PendingAction.
enum class MainAction : std::uint8_t {
    None = 0,
    Connect = 1,
    ColdStart = 2,
    WriteSettings = 4,
    LoadGyroCalibration = 5,
    Disconnect = 7,
    LoadAnalogueCalibration = 8,
    ClearAnalogueCalibration = 9,
};

// The fixed English texts of the driver.
inline constexpr const char* kSelectPortText = "Please select a COM Port";
inline constexpr const char* kReadWithoutSavingText =
    "Changes have not been saved, Do you want to read out settings without saving changes?";
inline constexpr const char* kDisconnectWithoutSavingText =
    "Changes have not been saved, Do you want to disconnect without saving changes?";
inline constexpr const char* kLoadCalibrationWithoutSavingText =
    "Changes have not been saved, Do you want to load Calibration data without saving changes?";

class MainDriver : public QObject {
    Q_OBJECT

  public:
    static constexpr int kTimerIntervalMs = 100;

    // Drives window's unit work; the first tick comes once the event loop runs.
    explicit MainDriver(TMain& window);

    std::uint8_t PendingAction() const { return pendingAction_; }
    // Writes the command's activity text, runs pending events once and records the action.
    void schedule(MainAction action, const char* activity);
    // One tick of the main loop.
    void Timer1Timer();
    // Sends the queued request and reports its outcome.
    void ExecuteQueuedRequest();
    void setTimerEnabled(bool enabled);
    // Runs a setup sequence at once on the window's link, as a tick runs a pending one (a write
    // with the window's backup and read-back), for work that holds the link itself (the
    // production run). gyroWork, when set, is the gyro calibration's work. True when it
    // succeeded.
    bool RunSequenceNow(SequenceKind kind, std::function<bool()> gyroWork = {});

  private:
    // False (after telling the user and restarting the timer) when no port is chosen or it is
    // not open.
    bool PortCheck();
    // Before a request: waits for a pause in the unit's live data (see the .cpp).
    void waitForStreamPause();
    void RunSetupSequence(SequenceKind kind, std::function<bool()> gyroWork = {});
    // The write's safety net: backup of the unit's image, read-back unless switched off.
    WriteSafety WriteSafetyOfWindow();

    TMain& window_;
    QTimer* Timer1_ = nullptr;
    std::uint8_t pendingAction_ = 0;
    // The backup file of the write running now (empty: none kept).
    std::filesystem::path lastBackup_;
};

}  // namespace velsetup
