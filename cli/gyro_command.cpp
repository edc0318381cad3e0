// The load-gyro-cal command: runs the gyro calibration sequence with the given .cal file.
#include "cli/tool_commands.h"
#include "cli/unit_commands.h"
#include "core/calibration/gyro_calibration.h"

namespace velsetup::cli {

int LoadGyroCalibration(Session& session, const std::string& file) {
    GyroCalibration calibration(session.engine(), session.unit());
    bool fileRead = false;
    session.setGyroCalibrationWork([&] {
        fileRead = true;
        return calibration.LoadGyroCalibrationFile();
    });
    session.ui().setFileAnswer(file);
    const int errorsBefore = session.ui().errorCount();
    const bool sequenceOk = session.run(SequenceKind::LoadGyroCalibration);
    session.setGyroCalibrationWork(nullptr);
    if (sequenceOk && calibration.loaded()) {
        return kExitDone;
    }
    // A file without "[END]" (an empty one, say), with a table of the wrong size or of another
    // unit ends the load without an error of its own: say that nothing was loaded.
    if (fileRead && session.ui().errorCount() == errorsBefore &&
        !InterruptiblePump::Interrupted()) {
        session.ui().showMessage(MessageKind::Error, "no calibration was loaded from " + file);
    }
    return kExitFailed;
}

}  // namespace velsetup::cli
