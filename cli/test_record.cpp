/*
 * Builds the JSON test record of a command and writes it where it was asked for. A TestRecord is
 * constructed with the procedure name and its targets and takes its start time then. The command
 * adds settings, log lines and measurements as it runs, calls checkTarget before any work, and
 * calls write at the end. write renders the whole document through text() and sends it to the
 * output stream, to the file by an atomic replace, or to both. A --record of "-" is treated
 * exactly like --json.
 */
#include "cli/test_record.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "core/app/version_info.h"
#include "core/files/atomic_file.h"
#include "core/settings/config_file.h"
#include "core/settings/settings_json.h"
#include "core/station/station_runner.h"

namespace velsetup::cli {

namespace fs = std::filesystem;

// The tm is zero-initialised, so if localtime_r fails the caller gets all-zero fields rather than
// garbage.
std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

namespace {

// Now on the wall clock, in the milliseconds the record's times are made from.
std::int64_t WallNowMs() {
    // Both "started" and "ended" come from this same system clock, so the two times in one record
    // can be compared.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

namespace {

// The meter and the counter give four decimals; the record keeps what they gave.
double Reading(double value) {
    // Rounds half away from zero to four decimals: 1.23456 becomes 12345.6, then 12346, then
    // 1.2346.
    return std::round(value * 10000.0) / 10000.0;
}

const char* OutcomeText(RecordOutcome outcome) {
    switch (outcome) {
        case RecordOutcome::Passed:
            return "passed";
        case RecordOutcome::Failed:
            return "failed";
        case RecordOutcome::Cancelled:
            return "cancelled";
    }
    // Reached only for a value outside the three enumerators, which is reported as a failure.
    return "failed";
}

bool IsStdout(const std::optional<fs::path>& file) {
    // Only the exact path "-" means stdout; "./-" is an ordinary file name.
    return file && file->native() == "-";
}

}  // namespace

void AddRecordOptions(CLI::App& command, std::optional<fs::path>& record, bool& json) {
    command
        .add_option_function<std::string>(
            "--record", [&record](const std::string& file) { record = PathFromUtf8(file); },
            "also write the JSON test record to FILE; - prints it on stdout (as --json)")
        ->type_name("FILE");
    command.add_flag("--json", json,
                     "print the JSON test record on stdout (procedure, unit, times, tool version, "
                     "measurements, outcome)");
}

// A file of "-" leaves file_ empty and sets toStdout_, so nothing is written to a file named "-".
TestRecord::TestRecord(std::string procedure, const std::optional<fs::path>& file, bool toStdout,
                       std::ostream& out)
    : procedure_(std::move(procedure)),
      file_(IsStdout(file) ? std::nullopt : file),
      toStdout_(toStdout || IsStdout(file)),
      out_(out),
      started_(WallNowMs()) {}

void TestRecord::measurement(const std::string& name, double ideal, double value, double low,
                             double high, bool passed, const Json& extra) {
    Json entry = {{"name", name},
                  {"ideal", Reading(ideal)},
                  {"value", Reading(value)},
                  {"low", Reading(low)},
                  {"high", Reading(high)}};
    // ordered_json keeps insertion order, so extra keys land after "high" and before "passed". An
    // extra key that repeats a standard name replaces that value in place, and an extra "passed"
    // is overwritten below.
    for (const auto& [key, item] : extra.items()) {
        entry[key] = item;
    }
    entry["passed"] = passed;
    measurements_.push_back(std::move(entry));
}

void TestRecord::missing(const std::string& name, double ideal, double low, double high,
                         const Json& extra) {
    Json entry = {{"name", name},
                  {"ideal", Reading(ideal)},
                  {"value", nullptr},
                  {"low", Reading(low)},
                  {"high", Reading(high)}};
    for (const auto& [key, item] : extra.items()) {
        entry[key] = item;
    }
    entry["passed"] = false;
    measurements_.push_back(std::move(entry));
}

bool TestRecord::checkTarget() const {
    std::string reason;
    // ResolveWriteTarget gives an empty path with a reason when the file cannot be written.
    // Stdout-only records need no check.
    if (file_ && ResolveWriteTarget(*file_, reason).empty()) {
        std::cerr << "error: cannot write the test record " << file_->string() << ": " << reason
                  << "\n";
        return false;
    }
    return true;
}

std::string TestRecord::text(const TUnitData& unit, RecordOutcome outcome, const std::string& error,
                             const fs::path& resultsFile) const {
    Json document;
    document["procedure"] = procedure_;
    document["toolVersion"] = std::string(ProgramVersion());
    // The unit's texts are 8-bit: made valid UTF-8 as in every other JSON of the tool.
    document["unit"] = {{"unitType", Utf8FromUnitText(unit.UnitType)},
                        {"serialNumber", Utf8FromUnitText(unit.SerialNumber)},
                        {"firmwareVersion", Utf8FromUnitText(unit.FirmwareVersion)},
                        {"gpsVersion", Utf8FromUnitText(unit.GpsVersion)}};
    if (meter_) {
        document["meter"] = {{"device", *meter_}};
    }
    if (counter_) {
        document["counter"] = {{"device", *counter_}};
    }
    if (!settings_.empty()) {
        document["settings"] = settings_;
    }
    document["started"] = station::TimeText(started_);
    // The end time is read on each call, so every rendering carries the moment it was made.
    document["ended"] = station::TimeText(WallNowMs());
    document["measurements"] = measurements_;
    if (!log_.empty()) {
        document["log"] = log_;
    }
    // Always present; the test-page commands pass an empty path, which gives "".
    document["resultsFile"] = resultsFile.string();
    document["outcome"] = OutcomeText(outcome);
    document["error"] = error;
    // A path or a message of bytes that are not UTF-8 gets replacement characters, never
    // invalid output.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool TestRecord::write(const TUnitData& unit, RecordOutcome outcome, const std::string& error,
                       const fs::path& resultsFile) const {
    // When no record was asked for, nothing is built and the write counts as done.
    if (!file_ && !toStdout_) {
        return true;
    }
    const std::string document = text(unit, outcome, error, resultsFile);
    // Stdout is written first, so a later file failure still leaves the record printed.
    if (toStdout_) {
        out_ << document << std::flush;
    }
    if (!file_) {
        return true;
    }
    // An empty reason means the file was replaced.
    const std::string reason = ReplaceFileAtomically(
        *file_, ByteView(reinterpret_cast<const std::uint8_t*>(document.data()), document.size()));
    if (!reason.empty()) {
        std::cerr << "error: cannot write the test record " << file_->string() << ": " << reason
                  << "\n";
        return false;
    }
    return true;
}

}  // namespace velsetup::cli
