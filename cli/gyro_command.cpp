// The load-gyro-cal command: runs the gyro calibration sequence with the given .cal file.
#include "cli/tool_commands.h"
#include "cli/unit_commands.h"
#include "core/calibration/gyro_calibration.h"

namespace velsetup::cli {

int LoadGyroCalibration(Session& session, const std::string& file) {
    GyroCalibration calibration(session.engine(), session.unit());
    session.setGyroCalibrationWork([&] { return calibration.LoadGyroCalibrationFile(); });
    session.ui().setFileAnswer(file);
    const bool sequenceOk = session.run(SequenceKind::LoadGyroCalibration);
    session.setGyroCalibrationWork(nullptr);
    return sequenceOk && calibration.loaded() ? kExitDone : kExitFailed;
}

}  // namespace velsetup::cli
