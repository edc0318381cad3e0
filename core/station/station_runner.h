// The production station: unit after unit, connect, identify, run the plan's steps in order,
// stop at the first failed step, put the unit back into normal mode where it can, and keep one
// record per unit. The steps themselves are the tool's own procedures, run by a StationBench.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/station/station_plan.h"

namespace velsetup::station {

enum class StepOutcome { Waiting, Running, Passed, Failed, Cancelled, Skipped };
const char* StepOutcomeText(StepOutcome outcome);

// A measurement of a step with its limits; no value when it could not be taken.
struct Measurement {
    std::string name;
    double ideal = 0;
    std::optional<double> value;
    double low = 0;
    double high = 0;
    bool passed = false;
    // The analogue calibration's correction at a point (its byte), when the step has one.
    std::optional<int> correction;
    // A frequency the unit refused to set (its reading was never asked for).
    bool refused = false;
};

struct StepResult {
    StepKind kind = StepKind::WriteSettings;
    StepOutcome outcome = StepOutcome::Waiting;
    std::string error;  // the step's error line, without "error: "
    std::vector<Measurement> measurements;
    std::filesystem::path resultsFile;  // the results file the step wrote, if any
    std::int64_t startedMs = 0;         // wall-clock milliseconds since 1970
    std::int64_t endedMs = 0;
};

struct UnitIdentity {
    std::string unitType;
    std::string serialNumber;
    std::string firmwareVersion;
    std::string gpsVersion;
};

enum class UnitVerdict { Passed, Failed, Cancelled };

struct UnitRecord {
    UnitIdentity unit;
    std::vector<StepResult> steps;
    UnitVerdict verdict = UnitVerdict::Failed;
    std::string failedStep;  // the step's name when the verdict is Failed
    std::int64_t startedMs = 0;
    std::int64_t endedMs = 0;
};

// "passed", "failed at step gyro-table", "cancelled".
std::string VerdictText(const UnitRecord& record);

// What a station drives: a line to the unit bench. Each call runs the tool's own procedure.
class StationBench {
  public:
    virtual ~StationBench() = default;
    // Connects and identifies the unit on the line; nothing when no unit answers (error says why).
    virtual std::optional<UnitIdentity> connect(std::string& error) = 0;
    // Runs one step on the connected unit; fills outcome, error, measurements and results file.
    virtual void runStep(StepKind kind, const UnitIdentity& unit, StepResult& result) = 0;
    // Puts the unit back into normal mode (after a failed or cancelled step); false when it
    // could not.
    virtual bool returnToNormal() = 0;
    // Waits on the line's clock (between tries to find the next unit).
    virtual void waitMs(int ms) = 0;
    // The user asked to stop (Ctrl-C, the window's Stop).
    virtual bool stopRequested() const = 0;
    // Wall-clock milliseconds since 1970.
    virtual std::int64_t nowMs() const = 0;
};

struct StationEvents {
    std::function<void(const std::string& text)> info;  // "info: " lines
    std::function<void(const UnitIdentity&)> unitStarted;
    std::function<void(std::size_t index, const StepResult&)> stepChanged;
    std::function<void(const UnitRecord&, const std::filesystem::path& record)> unitDone;
};

// A time as local time with its offset from UTC: "2026-12-13T10:04:05+01:00".
std::string TimeText(std::int64_t wallMs);
// The record's file name: SERIAL_YYYYMMDD-HHMMSS.json (the serial number's unsafe characters
// replaced by '_').
std::string RecordFileName(const UnitRecord& record);
// The record as JSON text.
std::string RecordJson(const StationPlan& plan, const UnitRecord& record,
                       const std::string& toolVersion);

struct StationTotals {
    int done = 0;
    int passed = 0;
    int failed = 0;
    bool cancelled = false;
    std::string cancelledSerial;  // the unit cut short, if any
    std::string error;            // a record that could not be written, or no unit at all
};

class StationRunner {
  public:
    StationRunner(StationBench& bench, StationPlan plan, std::string toolVersion,
                  StationEvents events = {});

    // Runs one unit that answers with a serial number other than the last one; waits for it
    // ("connect the next unit"). Nothing when stopped while waiting.
    std::optional<UnitRecord> runNextUnit();
    // Runs units until maxUnits are done (0: until stopped).
    StationTotals run(int maxUnits);

    // Between tries to find the next unit.
    static constexpr int kRetryMs = 1000;

  private:
    UnitRecord runUnit(const UnitIdentity& unit);
    bool writeRecord(const UnitRecord& record, std::filesystem::path& file, std::string& error);

    StationBench& bench_;
    StationPlan plan_;
    std::string toolVersion_;
    StationEvents events_;
    std::optional<std::string> lastSerial_;
    StationTotals totals_;
};

}  // namespace velsetup::station
