// The command-line tool's commands that talk to the unit.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/session.h"

namespace velsetup::cli {

// Runs one command line ("read", "--save", "a.sscfg") on a session made by the caller, as
// velsetup-cli would on its own; returns the exit code (0 done, 1 the unit or a file failed,
// 2 usage).
int RunUnitCommand(Session& session, const std::string& command,
                   const std::vector<std::string>& args, std::ostream& out);

// load-gyro-cal FILE.
int LoadGyroCalibration(Session& session, const std::string& file);

// A text as a JSON string, quotes included.
std::string JsonString(const std::string& text);

// The identity and capability lines that read prints.
std::string IdentityText(const TUnitData& unit);
// Identity, capabilities, every named image field and the image as hex, as one JSON object.
std::string UnitJson(const TUnitData& unit);

}  // namespace velsetup::cli
