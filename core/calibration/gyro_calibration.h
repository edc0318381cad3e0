// Loading a gyro temperature calibration file into the unit: download the tables, make the unit
// reload them, read them back, compare, and mark the unit as calibrated.
#pragma once

#include "core/calibration/gyro_cal_file.h"
#include "core/link/zemo_comms.h"
#include "core/settings/unit_data.h"

namespace velsetup {

class GyroCalibration {
  public:
    GyroCalibration(TZEMO_Comms& comms, const TUnitData& unit) : comms_(comms), unit_(unit) {}

    // The whole load; the setup sequence goes on only after true. The file is chosen through the
    // user-interface port's open-file dialog.
    bool LoadGyroCalibrationFile();

    [[nodiscard]] bool DownloadGyroCal();
    // 0 no reply, 1 wrong length, 2 bad checksum, 3 refused, 4 other reply, 5 reloaded.
    int ReloadGyroCal();
    [[nodiscard]] bool UploadGyroCal();
    [[nodiscard]] bool CompareGyroCal() const { return velsetup::CompareGyroCal(readBack_, file_); }
    [[nodiscard]] bool SetGyroCalibratedFlag();

    // True when the last load wrote, verified and flagged the tables.
    bool loaded() const { return loaded_; }

    TGyroCal& fileCopy() { return file_; }
    TGyroCal& readBackCopy() { return readBack_; }

  private:
    void step(std::string_view text);

    TZEMO_Comms& comms_;
    const TUnitData& unit_;
    // Both copies live as long as the program; their header values survive from load to load.
    TGyroCal file_;
    TGyroCal readBack_;
    bool loaded_ = false;
};

}  // namespace velsetup
