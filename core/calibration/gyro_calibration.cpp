/*
 * Loads a gyro temperature calibration file into the unit over the TZEMO_Comms link.
 * LoadGyroCalibrationFile reads the chosen file into file_, then downloads its seven blocks, asks
 * the unit to reload them, reads the blocks back into readBack_, compares the two copies and
 * writes the calibrated flag, showing each step as activity text. A failed step throws
 * CalibrationError, which the same method catches and shows as an error dialog. After every load
 * that reaches the download, both copies lose their tables but keep their header values.
 */
#include "core/calibration/gyro_calibration.h"

#include "core/link/commands.h"
#include "core/settings/config_file.h"

namespace velsetup {

// Runs one pump pass after setting the text, so the new activity text can be processed before the
// blocking exchange that follows.
void GyroCalibration::step(std::string_view text) {
    comms_.ui().setActivityText(std::string(text));
    comms_.pump().pumpOnce();
}

bool GyroCalibration::DownloadGyroCal() {
    for (std::size_t block = 0; block < kGyroCalBlocks.size(); ++block) {
        const auto& where = kGyroCalBlocks[block];
        // Blocks go in kGyroCalBlocks order. The first failed write returns false, and any blocks
        // written before it stay in the unit.
        if (!comms_.WriteBlock(where.address, GyroCalBlockBytes(file_, block), true,
                               static_cast<int>(where.length))) {
            return false;
        }
    }
    return true;
}

int GyroCalibration::ReloadGyroCal() {
    comms_.unitPort().SendFrame(ReloadGyroCalRequest());
    comms_.pump().pumpOnce();
    Bytes reply;
    // Reads up to seven times and stops at the first non-empty reply, stepping progress on each
    // try. If all seven reads come back empty, the code depends on TimedOut alone, for example 0
    // when the last read timed out.
    for (int attempt = 0; attempt < kReloadGyroCalAttempts && reply.empty(); ++attempt) {
        reply = comms_.ReadReply(kReloadGyroCalReplyBytes);
        comms_.ui().stepProgress();
    }
    return ReloadGyroCalCode(reply, comms_.comms().TimedOut);
}

bool GyroCalibration::UploadGyroCal() {
    for (std::size_t block = 0; block < kGyroCalBlocks.size(); ++block) {
        const auto& where = kGyroCalBlocks[block];
        const Bytes data = comms_.ReadBlock(where.address, static_cast<int>(where.length), true);
        // An empty read, or a block whose length does not match, ends the upload. Blocks already
        // stored stay in readBack_.
        if (data.empty() || !StoreGyroCalBlock(readBack_, block, data)) {
            return false;
        }
    }
    // The read-back blocks start at byte 2, so bytes 0 and 1 are taken from the file copy rather
    // than from the unit.
    readBack_.Reserved = file_.Reserved;
    readBack_.CalibratedFlag = file_.CalibratedFlag;
    return true;
}

bool GyroCalibration::SetGyroCalibratedFlag() {
    const Bytes flag = {kGyroCalibratedValue};
    if (!comms_.WriteBlock(kGyroCalFlagAddress, flag, true, 1)) {
        return false;
    }
    // The flag counts as set only when a second reload exchange returns 5.
    return ReloadGyroCal() == kReloadGyroCalDone;
}

bool GyroCalibration::LoadGyroCalibrationFile() {
    UserInterface& ui = comms_.ui();
    loaded_ = false;
    const auto chosen = ui.openFileName("", std::string(kCalibrationFileFilter));
    if (!chosen) {
        // A cancelled dialog counts as success and touches neither copy. loaded_ has already been
        // reset to false.
        return true;
    }
    bool result = false;
    const auto outcome = ReadGyroCalFile(PathFromUtf8(*chosen), unit_.SerialNumber, file_, ui);
    if (outcome != GyroCalFileOutcome::Ready) {
        // WrongUnit and TableCount keep the tables as read. Every other failed outcome empties
        // both copies. Of these outcomes, only WrongUnit returns true.
        if (outcome != GyroCalFileOutcome::WrongUnit && outcome != GyroCalFileOutcome::TableCount) {
            ClearGyroCalTables(file_);
            ClearGyroCalTables(readBack_);
        }
        return GyroCalLoadResult(outcome);
    }
    try {
        step(kDownloadingCalibrationText);
        if (!DownloadGyroCal()) {
            throw CalibrationError(std::string(kCalibrationDownloadFailedText));
        }
        step(kReloadingCalibrationText);
        const int code = ReloadGyroCal();
        if (code != kReloadGyroCalDone) {
            throw CalibrationError(std::string(ReloadGyroCalMessage(code)));
        }
        step(kUploadingCalibrationText);
        if (!UploadGyroCal()) {
            throw CalibrationError(std::string(kCalibrationUploadFailedText));
        }
        step(kCheckingCalibrationText);
        if (!CompareGyroCal()) {
            throw CalibrationError(std::string(kCalibrationCompareFailedText));
        }
        if (!SetGyroCalibratedFlag()) {
            throw CalibrationError(std::string(kCalibratedFlagFailedText));
        }
        ui.showMessage(MessageKind::Information, std::string(kCalibrationLoadedText));
        result = true;
        loaded_ = true;
    } catch (const CalibrationError& error) {
        ui.showMessage(MessageKind::Error, CalibrationFailureText(error.what()));
        result = false;
    }
    // Reached after success and after a caught failure alike.
    ClearGyroCalTables(file_);
    ClearGyroCalTables(readBack_);
    return result;
}

}  // namespace velsetup
