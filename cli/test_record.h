// The test record of a production or test-page command: what was tested (procedure, unit, the
// command's own settings, the bench meter), when (local times with their UTC offset), with which
// version of the tool, the measurements with their limits, the log lines, and the outcome. The
// same JSON document goes to the --record file and, with --json or --record -, to stdout.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/settings/unit_data.h"

namespace velsetup::cli {

// "cancelled": Ctrl-C, or an entry the operator cancelled (no fault of the unit).
enum class RecordOutcome { Passed, Failed, Cancelled };

// Now as local calendar time (the results files' dates).
std::tm LocalNow();

// --record FILE (- is stdout) and --json (the record on stdout) on a command; the values must
// live as long as the command line.
void AddRecordOptions(CLI::App& command, std::optional<std::filesystem::path>& record, bool& json);

class TestRecord {
  public:
    using Json = nlohmann::ordered_json;

    // file: the --record target ("-" is stdout); toStdout: --json. The record goes to out when
    // either asks for stdout.
    TestRecord(std::string procedure, const std::optional<std::filesystem::path>& file,
               bool toStdout, std::ostream& out);

    // The bench meter's device ("simulated" for the simulated one).
    void setMeter(const std::string& device) { meter_ = device; }
    // The frequency counter's device ("simulated" for the simulated one).
    void setCounter(const std::string& device) { counter_ = device; }
    // A setting the command was given (the voltage, the frequency, the mode).
    void setting(const std::string& name, Json value) { settings_[name] = std::move(value); }
    // A line the command printed (the test log), kept in the record's order.
    void log(const std::string& line) { log_.push_back(line); }
    // A measurement with its limits; extra keys (a correction, a flag) come before "passed".
    void measurement(const std::string& name, double ideal, double value, double low, double high,
                     bool passed, const Json& extra = Json::object());
    // A measurement that could not be taken: no value, not passed.
    void missing(const std::string& name, double ideal, double low, double high,
                 const Json& extra = Json::object());

    // Whether the record goes to stdout (then the command prints nothing else there).
    bool toStdout() const { return toStdout_; }

    // Before the procedure starts: false after an error line when the record could never be
    // written to its file (a device, a FIFO, a folder at the name), so nothing is done at all.
    bool checkTarget() const;

    // The whole document as it is written.
    std::string text(const TUnitData& unit, RecordOutcome outcome, const std::string& error,
                     const std::filesystem::path& resultsFile) const;

    // Writes the record where it was asked for; false after an error line when it cannot.
    bool write(const TUnitData& unit, RecordOutcome outcome, const std::string& error,
               const std::filesystem::path& resultsFile) const;

  private:
    std::string procedure_;
    std::optional<std::filesystem::path> file_;
    bool toStdout_;
    std::ostream& out_;
    std::int64_t started_;  // milliseconds since 1970, the wall clock
    std::optional<std::string> meter_;
    std::optional<std::string> counter_;
    Json settings_ = Json::object();
    Json measurements_ = Json::array();
    Json log_ = Json::array();
};

}  // namespace velsetup::cli
