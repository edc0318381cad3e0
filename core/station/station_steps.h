// What a station step's procedure leaves behind, told the same way wherever the step runs (the
// command line's station, the production run window): the unit's gyro table by serial number, the
// measurements and error line of an analogue calibration and a digital output test.
#pragma once

#include <filesystem>
#include <string>

#include "core/calibration/analogue_calibration.h"
#include "core/calibration/digital_output_test.h"
#include "core/station/station_plan.h"
#include "core/station/station_runner.h"

namespace velsetup::station {

// The unit's gyro table: SERIAL.cal in the plan's gyro folder. Empty when there is none, with
// error "no gyro table for serial number SERIAL: PATH not found".
std::filesystem::path GyroTableFile(const StationPlan& plan, const std::string& serialNumber,
                                    std::string& error);

// The calibration's 5 V check, each measured point (with its correction) and each verification
// reading; and, when it did not pass, why ("verification failed: 1.0v read 01.0100; nothing
// saved").
void TakeAnalogueCalibration(const AnalogueCalibration& calibration, bool passed,
                             StepResult& result);

// Each frequency with the entry made for it (a frequency the unit refused: no value); and, when
// it did not pass, why ("digital output test failed: 750 Hz read 740").
void TakeDigitalOutputTest(const DigitalOutputTest& test, DigitalTestOutcome outcome, bool saved,
                           StepResult& result);

}  // namespace velsetup::station
