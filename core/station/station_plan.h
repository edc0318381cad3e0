// A station plan: the steps a production station runs on every unit, in order, and their
// inputs. Read from a small TOML file; anything the file does not say the way it must is refused
// before the first unit, with the key named.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velsetup::station {

enum class StepKind {
    WriteSettings,        // "write": the golden configuration file, with backup and read-back
    GyroTable,            // "gyro-table": the .cal file named by the unit's serial number
    AnalogueCalibration,  // "calibrate-analogue": against the bench meter
    DigitalOutputs,       // "test-digital-outputs": the six test frequencies
    CanTest,              // "test-can"
    EepromTest,           // "test-eeprom"
    FinalMode,            // "final-mode": the mode the unit leaves the station in
};

// The step's name in plans, records and messages ("write", "gyro-table", ...).
std::string_view StepName(StepKind kind);
std::optional<StepKind> StepFromName(std::string_view name);

struct StationPlan {
    std::string name;
    // The plan file's checksum ("crc32:" and 8 hex digits), so a record tells which plan ran.
    std::string checksum;
    std::vector<StepKind> steps;
    std::filesystem::path configFile;   // write.file
    std::filesystem::path gyroFolder;   // gyro-table.folder
    std::string meter;                  // calibrate-analogue.meter (a device or "simulated")
    std::vector<std::string> readings;  // test-digital-outputs.readings: six, or none
    // test-digital-outputs.counter: the frequency counter's device (or "simulated") that reads
    // the six frequencies; empty: the readings above, else typed in. Never both.
    std::string counter;
    std::string finalMode = "normal";     // final-mode.mode: normal, test or calibration
    std::filesystem::path resultsFolder;  // results.folder
    std::string prefix;                   // results.prefix
    std::filesystem::path recordsFolder;  // results.records

    bool has(StepKind kind) const;
};

// Reads a plan from text; relative paths are taken from folder (the plan file's own). Files and
// folders the steps need must exist. On refusal: nothing, and error names the key ("plan: ...").
std::optional<StationPlan> ParseStationPlan(std::string_view text,
                                            const std::filesystem::path& folder,
                                            std::string& error);
std::optional<StationPlan> ReadStationPlan(const std::filesystem::path& file, std::string& error);

// Checks what may be given from outside the plan after reading (the command line's overrides).
// Empty when the plan can run; else the reason, naming the key.
std::string CheckStationPlan(const StationPlan& plan);

// Six frequencies separated by commas, each a decimal number; empty error when good.
std::vector<std::string> SplitReadings(std::string_view text, std::string& error);

}  // namespace velsetup::station
