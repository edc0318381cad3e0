// The settings commands: every setting by its name, of the unit or of a file.
//
//   show [FILE] [--json]                     every setting, page by page
//   get NAME... [--file FILE]                the values of settings
//   set NAME=VALUE... [--dry-run] [--file FILE]
//                                            change settings through the pages' rules and checks
//   diff A B                                 A and B: files or "unit"; exit 0 equal, 1 differ
//   check FILE                               the pages' checks without a unit
//
// All take --units kmh|mph (default: the "Speed Units" option). FILE is a configuration file
// (.sscfg) or a JSON file that read --json or show --json printed.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "cli/session.h"

namespace velsetup::cli {

struct SettingsOptions {
    std::optional<bool> kmh;          // --units: true km/h, false mph; nullopt: the option
    bool json = false;                // show --json
    bool dryRun = false;              // set --dry-run
    std::optional<std::string> file;  // get/set --file
};

// Adds show, get, set, diff and check to the command line.
void AddSettingsCommands(CLI::App& app, Context& ctx);

// Runs one settings command line ("get", "gateWidth") as velsetup-cli would, on the session
// made by the caller (null: a command that needs the unit is a usage error). Returns the exit
// code: 0 done (diff: equal), 1 a check, the unit or a file failed (diff: they differ), 2 usage
// (diff: also a file or the unit that could not be read).
int RunSettingsCommand(Session* session, const std::string& command,
                       const std::vector<std::string>& args, std::ostream& out);

// The commands on split arguments. Errors go to stderr as "error:" lines.
int ShowSettingsCommand(Session* session, const std::optional<std::string>& file,
                        const SettingsOptions& options, std::ostream& out);
int GetSettingsCommand(Session* session, const std::vector<std::string>& names,
                       const SettingsOptions& options, std::ostream& out);
int SetSettingsCommand(Session* session,
                       const std::vector<std::pair<std::string, std::string>>& changes,
                       const SettingsOptions& options, std::ostream& out);
int DiffSettingsCommand(Session* session, const std::string& a, const std::string& b,
                        const SettingsOptions& options, std::ostream& out);
int CheckSettingsCommand(const std::string& file, const SettingsOptions& options,
                         std::ostream& out);

}  // namespace velsetup::cli
