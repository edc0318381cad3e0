// The fixed English texts of the production windows (analogue output calibration, calibrated
// results viewer, results files, digital output test).
#pragma once

namespace velsetup {

// Shown as information by the production exchanges' port check whenever the unit port has no
// device name. That request then fails without sending anything.
inline constexpr const char* kSelectComPortText = "Please select a COM Port";

// Analogue output calibration.
inline constexpr const char* kCalibrateCaption = "Analogue out calibration";
inline constexpr const char* kNoMeterCommsText =
    "No comms with TTi1906. Please check comm port and connections";
inline constexpr const char* kClearCalibrationFailedText = "Failed to clear current calibration";
inline constexpr const char* kTestModeFailedText = "Failed to enter test mode";
inline constexpr const char* kInitialCheckFailedText = "Failed initial 5v check";
// Ends in a dash and a space, so any text appended to it reads as its continuation.
inline constexpr const char* kInitialCheckRangeText = "5v check is out of range - ";
// Ends in a space, ready for the text that completes the message.
inline constexpr const char* kPointFailedText = "Failed checking ";
inline constexpr const char* kNoCorrectionsText = "No corrections ready to upload";
inline constexpr const char* kUploadFailedText = "Failed to upload calibration";
inline constexpr const char* kSaveCalibrationFailedText = "Failed to save calibration data";
inline constexpr const char* kNoDataText = "No data";

// Calibrated results viewer.
inline constexpr const char* kCalibratedResultsCaption = "Calibrated results";

// Results files.
inline constexpr const char* kResultsOptionsCaption = "Results file options";
// Asked by SelectResultsFileOption, with the three button texts below as its choices.
inline constexpr const char* kResultsOptionsText =
    "A file exists which contains this results data. What would you like to do?";
// Button order matters: answer 0 maps to Overwrite, 1 to CreateNew, and any other answer,
// including this third button, to Cancel.
inline constexpr const char* kOverwriteButtonText = "Overwrite existing data";
// Also serves as the title of the save dialog that picks the new results file.
inline constexpr const char* kCreateNewButtonText = "Create new results file";
inline constexpr const char* kCancelButtonText = "Cancel";
// Filter of that save dialog, whose default extension is "txt".
inline constexpr const char* kResultsFileFilter = "Calibration Results File (*.txt)";

// Digital output test.
inline constexpr const char* kTestDigitalOutputsCaption = "Test Digital Outputs";
inline constexpr const char* kInputFrequencyCaption = "Input frequency";
inline constexpr const char* kInputFrequencyPrompt = "Please enter value in Hz";
inline constexpr const char* kSaveToFileText = "Save to file?";
inline constexpr const char* kSaveFrequenciesFailedText = "Failed to save frequency data";

}  // namespace velsetup
