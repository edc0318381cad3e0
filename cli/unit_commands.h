// The command-line tool's commands that talk to the unit.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/session.h"

namespace velsetup::cli {

// Runs one command line ("read", "--save", "a.sscfg") on a session made by the caller, as
// velsetup-cli would on its own; returns the exit code (0 done, 1 the unit or a file failed,
// 2 usage).
int RunUnitCommand(Session& session, const std::string& command,
                   const std::vector<std::string>& args, std::ostream& out);

// load-gyro-cal FILE.
int LoadGyroCalibration(Session& session, const std::string& file);

// A text as a JSON string, quotes included, valid UTF-8 (the unit's 8-bit texts converted).
std::string JsonString(const std::string& text);

// The identity and capability lines that read prints.
std::string IdentityText(const TUnitData& unit);

// Adds --units kmh|mph to a command; a wrong value is a usage error.
void AddUnitsOption(CLI::App& command, std::optional<bool>& kmh);

// "kmh" is true, "mph" false; anything else nullopt.
std::optional<bool> ParseSpeedUnits(const std::string& text);
// The speed unit of the settings commands when they are given no --units: the "Speed Units"
// option (km/h until set).
void SetDefaultSpeedUnits(bool kmh);
bool DefaultKmh();

// Reads a settings file (.sscfg or JSON) of at most 1 MB; false with the reason in error.
bool ReadSmallTextFile(const std::filesystem::path& file, std::string& text, std::string& error);

// The image to write, made from the unit's current image. No image and no error: nothing to
// change, nothing is written.
struct ImageChange {
    std::optional<TSettingsImage> image;
    std::string error;
};
using ImageBuilder =
    std::function<ImageChange(const TSettingsImage& current, const TUnitData& unit)>;
enum class WriteChecks { Pages, None };

// The write of `write` on one connection: the unit's current image is read and handed to build,
// the settings pages' checks run on the new image (WriteChecks::Pages; a failing check writes
// nothing), the current image is kept as a timestamped .sscfg backup beside the logs, and the new
// image is written and read back before the unit reloads it. Prints its own "error:" and "info:"
// lines; returns the exit code. unchanged (when given) tells that build had nothing to change.
int WriteSettingsImage(Session& session, const ImageBuilder& build, WriteChecks checks,
                       bool* unchanged);

}  // namespace velsetup::cli
