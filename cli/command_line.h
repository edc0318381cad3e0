// The command line of velsetup-cli: global options, the commands (each group registered by its
// own Add...Commands function), help, version, usage errors and the closing lines of a run.
//
// Adding a command: write a function that adds a subcommand to the app, binds its options to
// values that live as long as the app (a shared_ptr captured by the callback), and in the
// callback hands the work to ctx.runTool (no unit) or ctx.runOnUnit (connects first). Then call
// that function in AddAllCommands.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/tool_commands.h"  // the exit codes

namespace velsetup::cli {

class Session;
class StderrUi;
class StderrLines;
struct PortCandidate;

// A wrong command line found while or after parsing: one "error: " line, the pointer to the
// command's help, exit 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct GlobalOptions {
    std::optional<std::string> port;
    bool simulate = false;
    std::optional<std::filesystem::path> image;
    std::vector<std::string> simulateValues;  // as parsed; simulate and image follow from them
    std::int32_t baud = 115200;
    std::filesystem::path logDir;
    bool verbose = false;
    bool quiet = false;
};

// Everything a command needs from the run: the global options, the output streams, the system
// (environment, terminals, the serial port list), and what the command asks to be done.
class Context {
  public:
    Context(std::ostream& out, std::ostream& err);
    ~Context();

    std::ostream& out() { return out_; }
    // stderr: while a command line runs, through the stderr line rules.
    std::ostream& err() { return *err_; }
    GlobalOptions global;

    // The system as the commands see it; tests replace these.
    std::function<std::optional<std::string>(const char* name)> environment;
    // Questions can be answered on stdin: a terminal, a pipe or a file with the answers (not
    // /dev/null, not closed).
    bool stdinCanAnswer = false;
    bool stderrIsTerminal = false;
    // The serial ports the unit's port menu would offer (see ports_command.h).
    std::function<std::vector<PortCandidate>()> listPorts;
    // Resolve the line options and stop there: unit commands return 0 without touching a line.
    bool dryRun = false;
    // A session made by the caller (tests), used instead of opening a line.
    Session* session = nullptr;
    // The device a unit command was given (after VELSETUP_PORT and --port auto); nullopt for the
    // simulated unit.
    std::optional<std::string> resolvedPort;

    // Called from a command's callback: the work to run once the whole command line is parsed.
    void runTool(std::function<int()> work) { work_ = std::move(work); }
    // The same for a command that talks to the unit: opens the line (--port or --simulate),
    // makes the session, runs the work and adds the closing error line when the command ended
    // with errors it did not sum up itself (closingLine true; the production and test-page
    // commands print their own).
    // check runs first, once the global options are known (it throws UsageError).
    void runOnUnit(const std::string& command, std::function<int(Session&)> work,
                   bool closingLine = true, std::function<void()> check = {});
    // Set by a command that said itself, in its one error line, that it was interrupted.
    bool interruptionSaid = false;
    // The command being run ("read"), for the pointer to its help; empty before one is chosen.
    std::string command;

    // Runs the work the callbacks asked for; its exit code.
    int runWork();
    // The filtered stderr, the terminal itself (for the progress bar) and the line rules of the
    // running command line; nulls restore the stream given at construction.
    void attach(std::ostream* err, std::ostream* raw, StderrLines* lines) {
        err_ = err != nullptr ? err : given_;
        rawErr_ = raw != nullptr ? raw : given_;
        lines_ = lines;
    }

  private:
    int openAndRun(const std::string& command, const std::function<int(Session&)>& work,
                   bool closingLine, const std::function<void()>& check);
    int onSession(Session& session, const std::string& command,
                  const std::function<int(Session&)>& work, bool closingLine);
    // "error: " lines printed so far in this run.
    int errorLines() const;
    std::ostream& out_;
    std::ostream* given_;
    std::ostream* err_;
    std::ostream* rawErr_;
    StderrLines* lines_ = nullptr;
    std::function<int()> work_;
    std::unique_ptr<StderrUi> ui_;
};

// The command groups. Each adds its commands to the app.
void AddUnitCommands(CLI::App& app, Context& ctx);        // unit_commands.cpp
void AddTestCommands(CLI::App& app, Context& ctx);        // test_commands.cpp
void AddProductionCommands(CLI::App& app, Context& ctx);  // production_commands.cpp
void AddToolCommands(CLI::App& app, Context& ctx);        // tool_cli.cpp
void AddPortCommands(CLI::App& app, Context& ctx);        // ports_command.cpp
void AddSettingsCommands(CLI::App& app, Context& ctx);    // settings_commands.cpp
void AddStationCommands(CLI::App& app, Context& ctx);     // station_commands.cpp

// The whole command line: global options, every command group, help and version.
void BuildCommandLine(CLI::App& app, Context& ctx);

// Parses args (without the program name) and runs the command. Usage errors print one
// "error: " line and the pointer to the command's help and return 2; --help and --version print
// on ctx.out() and return 0. Everything written to ctx.err() and std::cerr meanwhile goes
// through the stderr line rules (see StderrLines).
int RunCommandLine(const std::vector<std::string>& args, Context& ctx);

// The program's name in messages and help.
inline constexpr const char* kProgramName = "velsetup-cli";

// Helpers for option callbacks: a whole number from min to max, or a UsageError with the
// message "OPTION needs WHAT, not 'TEXT'".
std::int64_t WholeNumberOption(const std::string& option, const std::string& what,
                               const std::string& text, std::int64_t min, std::int64_t max);

}  // namespace velsetup::cli
