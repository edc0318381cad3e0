/*
 * Runs a production station over a StationBench and turns each unit into one JSON record file. run
 * loops over runNextUnit, which polls connect until a serial number other than the last one
 * answers, then runUnit runs the plan's steps in order through the bench. Once a step does not
 * pass, every later step is skipped. writeRecord serialises the record with RecordJson under a
 * numbered file name. lastSerial_ carries over between calls and runs, while totals_ is reset at
 * the start of each run. Stop requests are checked before and after connect, before each step and
 * after each step.
 */
#include "core/station/station_runner.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "core/files/atomic_file.h"

namespace velsetup::station {

namespace fs = std::filesystem;

// Gives the text written as a step's "outcome" in the record; a Skipped step reads "not run".
const char* StepOutcomeText(StepOutcome outcome) {
    switch (outcome) {
        case StepOutcome::Waiting:
            return "waiting";
        case StepOutcome::Running:
            return "running";
        case StepOutcome::Passed:
            return "passed";
        case StepOutcome::Failed:
            return "failed";
        case StepOutcome::Cancelled:
            return "cancelled";
        case StepOutcome::Skipped:
            return "not run";
    }
    // A value outside the enum falls through the switch and reads as failed.
    return "failed";
}

// A failed verdict carries the step's name, so failedStep "gyro-table" gives "failed at step
// gyro-table".
std::string VerdictText(const UnitRecord& record) {
    switch (record.verdict) {
        case UnitVerdict::Passed:
            return "passed";
        case UnitVerdict::Cancelled:
            return "cancelled";
        case UnitVerdict::Failed:
            break;
    }
    return "failed at step " + record.failedStep;
}

namespace {

// Truncates milliseconds to whole seconds and uses the platform's reentrant call, which fills the
// caller's struct instead of a shared static one.
std::tm LocalTime(std::int64_t wallMs) {
    const std::time_t seconds = static_cast<std::time_t>(wallMs / 1000);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return local;
}

// The bare verdict word for the record's "verdict" field, without the step name that VerdictText
// adds.
const char* VerdictName(UnitVerdict verdict) {
    switch (verdict) {
        case UnitVerdict::Passed:
            return "passed";
        case UnitVerdict::Failed:
            return "failed";
        case UnitVerdict::Cancelled:
            return "cancelled";
    }
    return "failed";
}

}  // namespace

std::string TimeText(std::int64_t wallMs) {
    const std::time_t seconds = static_cast<std::time_t>(wallMs / 1000);
    const std::tm local = LocalTime(wallMs);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    // The offset from the two calendars of the same moment (strftime's %z is not portable: on
    // Windows it gives the zone's name). They are at most a day apart.
    int days = local.tm_yday - utc.tm_yday;
    // Across a year boundary the tm_yday difference would be about 364, so only the direction is
    // kept: local 00:30 on the first day of a year against UTC 23:30 the day before gives days 1
    // and ((24 + 0 - 23) * 60 + 30 - 30) * 60 = 3600 s, "+01:00".
    if (local.tm_year != utc.tm_year) {
        days = local.tm_year > utc.tm_year ? 1 : -1;
    }
    const long offset =
        ((days * 24L + local.tm_hour - utc.tm_hour) * 60L + local.tm_min - utc.tm_min) * 60L;
    // The sign is printed on its own, so the size is taken unsigned: an offset of -19800 s gives
    // 330 minutes, "-05:30".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[48];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    char zone[32];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(text) + zone;
}

// An empty serial becomes "unknown", and every byte outside 0-9, A-Z, a-z and '-' becomes '_',
// including each byte of a multibyte character, so "AB 12/3" gives "AB_12_3_" followed by the
// local start time to the second.
std::string RecordFileName(const UnitRecord& record) {
    std::string serial = record.unit.serialNumber.empty() ? "unknown" : record.unit.serialNumber;
    for (char& c : serial) {
        const bool safe =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
        if (!safe) {
            c = '_';
        }
    }
    const std::tm local = LocalTime(record.startedMs);
    char text[24];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return serial + "_" + text + ".json";
}

std::string RecordJson(const StationPlan& plan, const UnitRecord& record,
                       const std::string& toolVersion) {
    using nlohmann::ordered_json;
    // ordered_json keeps insertion order, so the file reads plan, toolVersion, unit, started,
    // ended, steps, verdict, failedStep.
    ordered_json json;
    json["plan"] = {{"name", plan.name}, {"checksum", plan.checksum}};
    json["toolVersion"] = toolVersion;
    json["unit"] = {{"unitType", record.unit.unitType},
                    {"serialNumber", record.unit.serialNumber},
                    {"firmwareVersion", record.unit.firmwareVersion},
                    {"gpsVersion", record.unit.gpsVersion}};
    json["started"] = TimeText(record.startedMs);
    json["ended"] = TimeText(record.endedMs);
    ordered_json steps = ordered_json::array();
    for (const StepResult& step : record.steps) {
        ordered_json item;
        item["step"] = std::string(StepName(step.kind));
        item["outcome"] = StepOutcomeText(step.outcome);
        // Skipped and Waiting steps never ran, and their times are still 0, so they get no times.
        if (step.outcome != StepOutcome::Skipped && step.outcome != StepOutcome::Waiting) {
            item["started"] = TimeText(step.startedMs);
            item["ended"] = TimeText(step.endedMs);
        }
        item["error"] = step.error;
        ordered_json measurements = ordered_json::array();
        for (const Measurement& m : step.measurements) {
            ordered_json measurement = {
                {"name", m.name},
                {"ideal", m.ideal},
                {"value", m.value ? ordered_json(*m.value) : ordered_json()},
                {"low", m.low},
                {"high", m.high},
            };
            if (m.correction) {
                measurement["correction"] = *m.correction;
            }
            measurement["passed"] = m.passed;
            measurements.push_back(std::move(measurement));
        }
        item["measurements"] = std::move(measurements);
        item["resultsFile"] = step.resultsFile.string();
        steps.push_back(std::move(item));
    }
    json["steps"] = std::move(steps);
    json["verdict"] = VerdictName(record.verdict);
    // failedStep is null unless the verdict is Failed.
    json["failedStep"] =
        record.verdict == UnitVerdict::Failed ? ordered_json(record.failedStep) : ordered_json();
    // The unit's texts may hold any byte; they are replaced rather than refused.
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// The bench is held by reference and must outlive the runner; the plan, version and events are
// moved in.
StationRunner::StationRunner(StationBench& bench, StationPlan plan, std::string toolVersion,
                             StationEvents events)
    : bench_(bench),
      plan_(std::move(plan)),
      toolVersion_(std::move(toolVersion)),
      events_(std::move(events)) {}

std::optional<UnitRecord> StationRunner::runNextUnit() {
    // Ensures the "connect the next unit" line is sent once per wait, not on every retry.
    bool said = false;
    for (;;) {
        if (bench_.stopRequested()) {
            return std::nullopt;
        }
        std::string error;
        const std::optional<UnitIdentity> unit = bench_.connect(error);
        // Checked again after connect, because a stop during a slow connect must not start a unit.
        if (bench_.stopRequested()) {
            return std::nullopt;
        }
        // The unit just done is never run twice by mistake: only another serial number starts.
        if (unit && (!lastSerial_ || unit->serialNumber != *lastSerial_)) {
            lastSerial_ = unit->serialNumber;
            return runUnit(*unit);
        }
        if (!said) {
            if (events_.info) {
                events_.info("connect the next unit");
            }
            said = true;
        }
        // Waits on the bench's clock, also while the unit just done is still connected and
        // answering with its old serial number.
        bench_.waitMs(kRetryMs);
    }
}

UnitRecord StationRunner::runUnit(const UnitIdentity& unit) {
    UnitRecord record;
    record.unit = unit;
    record.startedMs = bench_.nowMs();
    record.verdict = UnitVerdict::Passed;
    // Every plan step is entered as Waiting up front, so the record lists them all even when the
    // run ends early.
    for (const StepKind kind : plan_.steps) {
        StepResult step;
        step.kind = kind;
        record.steps.push_back(step);
    }
    if (events_.unitStarted) {
        events_.unitStarted(unit);
    }
    for (std::size_t i = 0; i < record.steps.size(); ++i) {
        StepResult& step = record.steps[i];
        // After the first step that does not pass, the rest are only marked Skipped.
        if (record.verdict != UnitVerdict::Passed) {
            step.outcome = StepOutcome::Skipped;
            continue;
        }
        // A stop between steps cancels the unit, and the step that would have run is marked not
        // run.
        if (bench_.stopRequested()) {
            record.verdict = UnitVerdict::Cancelled;
            step.outcome = StepOutcome::Skipped;
            continue;
        }
        step.startedMs = bench_.nowMs();
        step.outcome = StepOutcome::Running;
        if (events_.info) {
            events_.info("step " + std::to_string(i + 1) + " of " +
                         std::to_string(record.steps.size()) + ": " +
                         std::string(StepName(step.kind)));
        }
        // stepChanged fires twice per step, once as Running and once with its final outcome.
        if (events_.stepChanged) {
            events_.stepChanged(i, step);
        }
        bench_.runStep(step.kind, unit, step);
        step.endedMs = bench_.nowMs();
        // A step cut short by the user is no fault of the unit.
        if (bench_.stopRequested()) {
            step.outcome = StepOutcome::Cancelled;
            if (step.error.empty()) {
                step.error = "interrupted";
            }
        } else if (step.outcome == StepOutcome::Running) {
            step.outcome = StepOutcome::Failed;
        }
        if (events_.stepChanged) {
            events_.stepChanged(i, step);
        }
        if (step.outcome == StepOutcome::Cancelled) {
            record.verdict = UnitVerdict::Cancelled;
        } else if (step.outcome != StepOutcome::Passed) {
            record.verdict = UnitVerdict::Failed;
            record.failedStep = std::string(StepName(step.kind));
        }
    }
    // returnToNormal is called for every unit that did not pass, even without an info callback;
    // its failure is only reported and does not change the verdict.
    if (record.verdict != UnitVerdict::Passed && !bench_.returnToNormal() && events_.info) {
        events_.info("the unit could not be put back into normal mode");
    }
    record.endedMs = bench_.nowMs();
    return record;
}

bool StationRunner::writeRecord(const UnitRecord& record, fs::path& file, std::string& error) {
    std::error_code ec;
    // The directory error is ignored; a folder that cannot be made shows up as the file creation
    // failing.
    fs::create_directories(plan_.recordsFolder, ec);
    const std::string text = RecordJson(plan_, record, toolVersion_);
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const std::string name = RecordFileName(record);
    // CreateNumberedFile takes the stem and extension apart. The error message names the
    // unnumbered path.
    const fs::path stem = fs::path(name).stem();
    std::string reason;
    // A record is never replaced: a second one in the same second gets a numbered name.
    file = CreateNumberedFile(plan_.recordsFolder, stem.string(), ".json", bytes, reason);
    if (file.empty()) {
        error = "cannot write the record " + (plan_.recordsFolder / name).string() + ": " + reason;
        return false;
    }
    return true;
}

// maxUnits of 0 or less means no limit. A cancelled unit's record is still written and reported
// through unitDone, but it is not counted in done and ends the run. A record that cannot be
// written ends the run after its unit is counted.
StationTotals StationRunner::run(int maxUnits) {
    totals_ = {};
    while (maxUnits <= 0 || totals_.done < maxUnits) {
        const std::optional<UnitRecord> record = runNextUnit();
        if (!record) {
            totals_.cancelled = true;
            break;
        }
        fs::path file;
        std::string error;
        const bool written = writeRecord(*record, file, error);
        if (events_.unitDone) {
            events_.unitDone(*record, file);
        }
        if (record->verdict == UnitVerdict::Cancelled) {
            totals_.cancelled = true;
            totals_.cancelledSerial = record->unit.serialNumber;
            if (!written) {
                totals_.error = error;
            }
            break;
        }
        ++totals_.done;
        if (record->verdict == UnitVerdict::Passed) {
            ++totals_.passed;
        } else {
            ++totals_.failed;
        }
        if (!written) {
            totals_.error = error;
            break;
        }
    }
    return totals_;
}

}  // namespace velsetup::station
