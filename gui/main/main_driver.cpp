// The driver of all unit work in the main window.
#include "gui/main/main_driver.h"

#include <QTimer>
#include <ctime>

#include "core/files/atomic_file.h"
#include "core/link/constants.h"
#include "core/link/diagnostics.h"
#include "core/settings/config_file.h"
#include "gui/main/main_menus.h"
#include "gui/main/main_window.h"

namespace velsetup {

namespace {

std::uint8_t LowByte(std::int32_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

MainDriver::MainDriver(TMain& window) : QObject(&window), window_(window) {
    setObjectName(QStringLiteral("MainDriver"));
    Timer1_ = new QTimer(this);
    Timer1_->setObjectName(QStringLiteral("Timer1"));
    Timer1_->setInterval(kTimerIntervalMs);
    connect(Timer1_, &QTimer::timeout, this, &MainDriver::Timer1Timer);
    // The start message is posted, so the first tick comes after the event loop has started.
    QMetaObject::invokeMethod(
        this, [this] { Timer1_->start(); }, Qt::QueuedConnection);
}

void MainDriver::setTimerEnabled(bool enabled) {
    if (enabled) {
        Timer1_->start();
    } else {
        Timer1_->stop();
    }
}

void MainDriver::schedule(MainAction action, const char* activity) {
    window_.ui_->setActivityText(activity);
    window_.pump_.pumpOnce();
    pendingAction_ = static_cast<std::uint8_t>(action);
}

bool MainDriver::PortCheck() {
    if (window_.portMenu_->PortChosen() && !window_.port_.isOpen()) {
        // The chosen device was not there or not free when chosen: try again now, and when it
        // still cannot be opened, say why instead of asking for a port.
        if (!window_.port_.open()) {
            std::string text = window_.PortLabel() + " cannot be opened";
            if (!window_.port_.errorText().empty()) {
                text += Constants().LineBreak + window_.port_.errorText();
            }
            window_.ui_->showMessage(MessageKind::Warning, text);
            window_.updatePortPanel();
            Timer1_->start();
            return false;
        }
        window_.updatePortPanel();
    }
    if (!window_.portMenu_->PortChosen() || !window_.port_.isOpen()) {
        window_.ui_->showMessage(MessageKind::Information, kSelectPortText);
        Timer1_->start();
        return false;
    }
    return true;
}

void MainDriver::Timer1Timer() {
    Timer1_->stop();
    window_.pump_.pumpOnce();
    if (window_.comms_.Busy) {
        return;  // the work running now restarts the timer when it ends
    }

    if (pendingAction_ == static_cast<std::uint8_t>(MainAction::ColdStart)) {
        pendingAction_ = 0;
        if (!PortCheck()) {
            return;
        }
        window_.comms_.Busy = true;
        window_.engine_->ColdStart();
        window_.pump_.pumpOnce();
        window_.comms_.Busy = false;
    } else if (pendingAction_ != 0) {
        const auto action = static_cast<MainAction>(pendingAction_);
        SequenceKind kind = SequenceKind::ReadSettings;
        const char* question = "";
        switch (action) {
            case MainAction::Connect:
                question = kReadWithoutSavingText;
                break;
            case MainAction::WriteSettings:
                kind = SequenceKind::WriteSettings;
                break;
            case MainAction::Disconnect:
                kind = SequenceKind::Disconnect;
                question = kDisconnectWithoutSavingText;
                break;
            case MainAction::LoadGyroCalibration:
                kind = SequenceKind::LoadGyroCalibration;
                question = kLoadCalibrationWithoutSavingText;
                break;
            case MainAction::LoadAnalogueCalibration:
                kind = SequenceKind::LoadAnalogueCalibration;
                break;
            case MainAction::ClearAnalogueCalibration:
                kind = SequenceKind::ClearAnalogueCalibration;
                break;
            default:
                pendingAction_ = 0;  // no such command
                Timer1_->start();
                return;
        }
        if (window_.unsaved_ && *question != '\0' && !window_.ui_->askYesNo(question)) {
            pendingAction_ = 0;
            Timer1_->start();
            return;
        }
        pendingAction_ = 0;
        window_.hideWriteResult();  // it told of the write before
        if (!PortCheck()) {
            return;
        }
        if (action == MainAction::WriteSettings) {
            // Hidden pages hold reset values, never the unit's: nothing is written from them.
            if (window_.pagesShown() && window_.CollectSettings()) {
                lastBackup_.clear();
                RunSetupSequence(SequenceKind::WriteSettings);
                if (!window_.sequenceFailed_) {
                    window_.ShowWriteResult(window_.menus_->verifyWriteItem()->isChecked(),
                                            lastBackup_);
                }
            }
        } else {
            RunSetupSequence(kind);
        }
        if (!window_.sequenceFailed_) {
            window_.SetApplyEnabled(false);
        }
        window_.updateConfigMenu();
        window_.pump_.pumpOnce();
    }
    window_.pump_.pumpOnce();

    if (window_.LocalGyroCalibrationRunning()) {
        QueueLocalGyroStatus(window_.dataToSend_);
    }
    if (window_.dataToSend_.Pending) {
        ExecuteQueuedRequest();
        window_.pump_.pumpOnce();
    }
    window_.ui_->setProgressMax(5);
    window_.ui_->setProgressPosition(0);
    window_.pump_.pumpOnce();

    if (window_.pagesShown() && window_.model_.DiagnosticsPolling) {
        if (window_.model_.PageControl1.activePage == SettingsTab::Diagnostics ||
            window_.model_.TestInput_CheckBox) {
            window_.dataToSend_.GroupByte = kZemoCommands.TestGroup;
            window_.dataToSend_.Command = kZemoCommands.ReadDiagnostics;
            window_.dataToSend_.FrameLength = 5;
            window_.dataToSend_.ReplyLength = window_.model_.diagnosticsRecordLength + 4;
            ExecuteQueuedRequest();
        }
    }

    window_.ui_->setActivityText("");
    window_.pump_.pumpOnce();
    Timer1_->start();
}

bool MainDriver::RunSequenceNow(SequenceKind kind, std::function<bool()> gyroWork) {
    lastBackup_.clear();
    // The line about an earlier write gives the next work's step texts their room back, as it
    // does when the work is started from the window.
    window_.hideWriteResult();
    RunSetupSequence(kind, std::move(gyroWork));
    if (kind == SequenceKind::WriteSettings && !window_.sequenceFailed_) {
        window_.ShowWriteResult(window_.menus_->verifyWriteItem()->isChecked(), lastBackup_);
    }
    return !window_.sequenceFailed_;
}

void MainDriver::RunSetupSequence(SequenceKind kind, std::function<bool()> gyroWork) {
    SequenceSettings settings;
    settings.logFolder = window_.logFolder_;
    settings.resolveLogFolder = window_.resolveLogFolder_;
    settings.now = window_.now_;
    settings.gyroCalibrationWork = std::move(gyroWork);
    if (!settings.gyroCalibrationWork) {
        settings.gyroCalibrationWork = [this] {
            return window_.gyroCalibration_->LoadGyroCalibrationFile();
        };
    }
    if (kind == SequenceKind::WriteSettings) {
        settings.writeSafety = WriteSafetyOfWindow();
    }
    TLoggerSetup setup(*window_.engine_, UnitData(), window_, std::move(settings));
    setup.RunSetupSequence(kind);
}

WriteSafety MainDriver::WriteSafetyOfWindow() {
    WriteSafety safety;
    safety.readBack = window_.menus_->verifyWriteItem()->isChecked();
    safety.prepare = [this](const TSettingsImage& current) {
        // The pages' image is written; the unit's current one is kept beside the logs. Without a
        // folder to keep it in, the write goes on as it always did; a folder where the copy
        // cannot be made stops it.
        PreparedWrite prepared{UnitData().Settings, {}};
        const std::filesystem::path folder =
            window_.resolveLogFolder_ ? window_.resolveLogFolder_() : window_.logFolder_;
        if (!folder.empty()) {
            const std::tm at = window_.now_ ? window_.now_() : std::tm{};
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &at);
            const TUnitData& unit = UnitData();
            const std::string serial =
                (unit.SerialPrefix != '\0' ? std::string(1, unit.SerialPrefix) : std::string()) +
                unit.SerialNumber;
            std::string reason;
            const std::filesystem::path kept =
                CreateNumberedFile(folder, "Backup-" + serial + "-" + stamp, kConfigExtension,
                                   ConfigurationFileBytes(current), reason);
            lastBackup_ = kept;
            if (kept.empty()) {
                // A backup that was asked for and could not be made stops the write: the unit's
                // settings are never replaced without the copy the user relies on.
                window_.ui_->showMessage(MessageKind::Error,
                                         "The unit's settings could not be kept in " +
                                             Utf8FromPath(folder) + ": " + reason +
                                             ". Nothing was written.");
                return std::optional<PreparedWrite>();
            }
            prepared.backupNote = "The unit's previous settings are kept in " + Utf8FromPath(kept);
        }
        return std::optional<PreparedWrite>(std::move(prepared));
    };
    return safety;
}

void MainDriver::waitForStreamPause() {
    // A connected unit sends its live data in bursts. A request sent in the middle of one is
    // answered after the rest of the burst, and the reply would be read from the streamed bytes
    // (a checksum error, the request failed). The request therefore waits for a pause in the
    // stream, at most one reply window; the decoder takes every byte that comes meanwhile,
    // the last ones included, so none is left in front of the reply.
    constexpr std::int64_t kPauseMs = 20;
    Clock& clock = window_.clock_;
    SerialPort& port = window_.port_;
    std::int64_t lastByteMs = clock.nowMs();
    const std::int64_t giveUpMs = lastByteMs + window_.engine_->ReplyWindow();
    const auto take = [this, &clock, &port, &lastByteMs] {
        if (port.bytesWaitingIn() > 0) {
            window_.decoder_.TakeAll(port);
            lastByteMs = clock.nowMs();
        }
    };
    port.setDataReceivedHandler([&take](std::size_t) { take(); });
    take();
    while (port.isOpen() && clock.nowMs() - lastByteMs < kPauseMs && clock.nowMs() < giveUpMs) {
        window_.pump_.pumpOnce();
        take();
    }
    window_.AttachLiveStream();
}

void MainDriver::ExecuteQueuedRequest() {
    TDataToSend& r = window_.dataToSend_;
    window_.comms_.Busy = true;
    window_.engine_->ResetAbort();  // an Abort stopped earlier work, not this request
    if (!window_.portMenu_->PortChosen()) {
        window_.ui_->showMessage(MessageKind::Information, kSelectPortText);
        r.Pending = false;
        window_.comms_.Busy = false;
        // A dropped gyro request must not leave the toolbar disabled.
        if (r.Command == kZemoCommands.LocalGyroCalibration) {
            window_.endLocalGyroCalibration();
        }
        return;
    }
    window_.ui_->setProgressMax(5);
    window_.ui_->setProgressPosition(0);
    waitForStreamPause();
    // While the exchange runs the live-stream decoder would take the reply's bytes away: the
    // port's data only lights the activity lamp, as during a sequence.
    window_.port_.setDataReceivedHandler(
        [this](std::size_t count) { window_.engine_->ActivityRxChar(count); });
    const Bytes reply =
        window_.engine_->SendCommandEx(r.Command, LowByte(r.FrameLength), LowByte(r.ReplyLength), 3,
                                       r.ShowErrors, r.Parameters, r.GroupByte);
    window_.decoder_.ClearRxBuffer();
    window_.AttachLiveStream();
    const bool accepted = Accepted(reply);
    const bool gyroRequest = r.Command == kZemoCommands.LocalGyroCalibration;

    if (r.ReportInDialog) {
        if (!accepted) {
            if (!r.FailText[0].empty()) {
                window_.ui_->showMessage(MessageKind::Information, r.FailText[0]);
            }
            if (gyroRequest) {
                window_.endLocalGyroCalibration();
            }
        } else {
            if (r.Command == kZemoCommands.SetDiagnosticMask) {
                window_.model_.DiagnosticsPolling = true;
            }
            if (!r.OkText[0].empty()) {
                window_.ui_->showMessage(MessageKind::Information, r.OkText[0]);
            }
            if (gyroRequest) {
                window_.advanceLocalGyroCalibration(reply);
            }
        }
    } else if (r.ResultCount == 0 && r.Command == kZemoCommands.ReadDiagnostics) {
        if (!reply.empty() && reply[0] == 0x01) {
            (void)DecodeDiagnostics(ByteView(reply).subspan(1), window_.model_.diagnosticsInputMask,
                                    window_.comms_.AveragingCount, window_.comms_.Diagnostics);
        }
    } else {
        for (const std::string& line : ResultLines(r, reply)) {
            window_.testLogLine(line);
        }
        if (r.ResultCount == 0 && accepted && r.Command == kZemoCommands.SetMode) {
            if (!window_.engine_->SetQuiet(true, true)) {
                window_.testLogLine(kQuietFailedText);
            }
            emit window_.TestOutputsReset();
        }
    }

    window_.ui_->setProgressMax(0);
    window_.ui_->setProgressPosition(0);
    window_.comms_.Busy = false;
    r.Reset();
    // A refused mode choice leaves the unit where it was: the test page shows that again.
    if (window_.testPage_ != nullptr) {
        window_.testPage_->ShowUnitMode();
    }
}

}  // namespace velsetup
