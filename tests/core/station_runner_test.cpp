// The station runner over a bench of units on a virtual clock: the verdict per unit, the record's
// content, a unit failing at each step kind, a stop in the middle of a unit, and the wait for a
// unit with another serial number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "core/station/station_runner.h"
#include "sequence_fixture.h"

namespace velsetup::station {
namespace {

namespace fs = std::filesystem;

// 2026-12-13 10:00:00 UTC.
constexpr std::int64_t kStartMs = 1797156000000;

// One unit on the fake bench: the serial number its identity reports and, if set, the step kind at
// which runStep answers Failed; with no kind set, every step passes.
struct FakeUnit {
    std::string serial;
    std::optional<StepKind> failsAt;
};

// A bench whose units answer in turn; the operator swaps a unit 3 s after it was let go.
class FakeBench : public StationBench {
  public:
    // Every call is counted, so a test can tell how often the runner looked for a unit. A unit
    // answers only once the virtual clock reaches presentFromMs, which each swap sets 3 s ahead;
    // before then, and after the last unit, the bench reports no unit.
    std::optional<UnitIdentity> connect(std::string& error) override {
        ++connects;
        // An operator who put the same unit back notices after ten seconds and swaps it.
        if (current > 0 && current < units.size() &&
            units[current].serial == units[current - 1].serial &&
            nowMs() >= presentFromMs + 10000) {
            // Only a repeat of the previous serial number is swapped here, 10 s after it became
            // present; a unit with a new serial number stays until a passing final step or
            // returnToNormal swaps it.
            swap();
        }
        if (current >= units.size() || nowMs() < presentFromMs) {
            error = "no unit";
            return std::nullopt;
        }
        return UnitIdentity{"Varnok-7", units[current].serial, "2.1.4", "9"};
    }
    // Each step costs 5 s of virtual clock, so on a unit started at T, step i ends at T + 5(i + 1)
    // s, and the record's step times show this. A stop set for this kind is checked before the
    // unit's failure and leaves Cancelled with no error text.
    void runStep(StepKind kind, const UnitIdentity&, StepResult& result) override {
        ran.emplace_back(units[current].serial, kind);
        clockMs += 5000;
        if (stopAt && *stopAt == kind) {
            stop = true;
            result.outcome = StepOutcome::Cancelled;
            return;
        }
        if (units[current].failsAt == kind) {
            result.outcome = StepOutcome::Failed;
            result.error = "the unit refused";
            return;
        }
        if (kind == StepKind::DigitalOutputs) {
            // The first measurement is within its limits and passed; the second has no value and
            // failed, to show how a missing value is written.
            result.measurements.push_back({"1000 Hz", 1000, 1000.5, 999, 1001, true, std::nullopt});
            result.measurements.push_back(
                {"2000 Hz", 2000, std::nullopt, 1999, 2001, false, std::nullopt});
        }
        result.outcome = StepOutcome::Passed;
        // Only a passing final step swaps the unit here; a unit that fails at any step, the final
        // one included, returns before this and is swapped by returnToNormal.
        if (kind == StepKind::FinalMode) {
            swap();
        }
    }
    bool returnToNormal() override {
        ++returnedToNormal;
        swap();
        return true;
    }
    void waitMs(int ms) override { clockMs += ms; }
    bool stopRequested() const override { return stop; }
    std::int64_t nowMs() const override { return kStartMs + clockMs; }

    // The next unit answers only 3 s from now, the operator's time to change units, so the runner
    // has to wait and retry connect.
    void swap() {
        ++current;
        presentFromMs = nowMs() + 3000;
    }

    std::vector<FakeUnit> units;
    std::size_t current = 0;
    std::int64_t clockMs = 0;
    std::int64_t presentFromMs = 0;
    std::optional<StepKind> stopAt;
    bool stop = false;
    int connects = 0;
    int returnedToNormal = 0;
    std::vector<std::pair<std::string, StepKind>> ran;
};

// The order of this list is the order the plan runs the steps. A kind's index is the number of
// steps that pass before it: CanTest sits at index 4.
const std::vector<StepKind> kAllSteps{
    StepKind::WriteSettings,  StepKind::GyroTable, StepKind::AnalogueCalibration,
    StepKind::DigitalOutputs, StepKind::CanTest,   StepKind::EepromTest,
    StepKind::FinalMode};

class StationRunnerTest : public ::testing::Test {
  protected:
    StationRunnerTest() {
        // Records show local times with their offset: UTC here, so the texts are fixed.
#ifdef _WIN32
        _putenv_s("TZ", "UTC");
        _tzset();
#else
        setenv("TZ", "UTC", 1);
        tzset();
#endif
        plan.name = "Line 1";
        plan.checksum = "crc32:01234567";
        // Every test runs every step kind unless it replaces the list, as the same-serial test
        // does.
        plan.steps = kAllSteps;
        // The runner writes one JSON file per unit into this folder; the first test checks the
        // file names and their content.
        plan.recordsFolder = folder / "records";
    }

    // Feeds the runner's info texts and finished records into the fixture's vectors. Each call
    // builds a new runner over the same bench and plan, so the bench keeps its state from any
    // earlier call.
    StationTotals run(int units) {
        StationEvents events;
        events.info = [this](const std::string& text) { infos.push_back(text); };
        events.unitDone = [this](const UnitRecord& record, const fs::path& file) {
            records.push_back(record);
            files.push_back(file);
        };
        StationRunner runner(bench, plan, "1.0.3.12", events);
        return runner.run(units);
    }

    static nlohmann::json Json(const fs::path& file) {
        std::ifstream in(file);
        return nlohmann::json::parse(in);
    }

    test::TempFolder temp;
    // A reference into temp; it is declared after temp so that it binds to a member that has
    // already been built.
    const fs::path& folder = temp.path;
    StationPlan plan;
    FakeBench bench;
    std::vector<std::string> infos;
    std::vector<UnitRecord> records;
    std::vector<fs::path> files;
};

TEST_F(StationRunnerTest, VerdictPerUnitAndOneRecordEach) {
    bench.units = {{"1001", {}}, {"1002", StepKind::CanTest}, {"1003", {}}};
    const StationTotals totals = run(3);
    EXPECT_EQ(totals.done, 3);
    EXPECT_EQ(totals.passed, 2);
    EXPECT_EQ(totals.failed, 1);
    EXPECT_FALSE(totals.cancelled);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(VerdictText(records[0]), "passed");
    EXPECT_EQ(VerdictText(records[1]), "failed at step test-can");
    EXPECT_EQ(VerdictText(records[2]), "passed");
    // The failing unit stopped at its failed step and was put back into normal mode.
    EXPECT_EQ(bench.returnedToNormal, 1);
    int ranOnFailing = 0;
    for (const auto& [serial, kind] : bench.ran) {
        ranOnFailing += serial == "1002" ? 1 : 0;
    }
    // 1002 fails at CanTest, index 4, so it ran the four passing steps and the failing one: 5
    // steps, with none after the failure.
    EXPECT_EQ(ranOnFailing, 5);
    // Between units: said once per wait.
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "connect the next unit"), 2);

    ASSERT_EQ(files.size(), 3u);
    // The name is the serial number, an underscore and the unit's start time; the first unit
    // starts at kStartMs, read in the UTC zone set above.
    EXPECT_EQ(files[0], folder / "records" / "1001_20261213-100000.json");
    const nlohmann::json first = Json(files[0]);
    EXPECT_EQ(first["plan"]["name"], "Line 1");
    EXPECT_EQ(first["plan"]["checksum"], "crc32:01234567");
    EXPECT_EQ(first["toolVersion"], "1.0.3.12");
    EXPECT_EQ(first["unit"]["serialNumber"], "1001");
    EXPECT_EQ(first["started"], "2026-12-13T10:00:00+00:00");
    EXPECT_EQ(first["steps"][0]["started"], "2026-12-13T10:00:00+00:00");
    // The first step ends 5000 ms after it started, because runStep advances the clock by 5 s.
    EXPECT_EQ(first["steps"][0]["ended"], "2026-12-13T10:00:05+00:00");
    EXPECT_EQ(first["steps"][3]["step"], "test-digital-outputs");
    EXPECT_EQ(first["steps"][3]["measurements"][0],
              nlohmann::json::parse(R"({"name": "1000 Hz", "ideal": 1000.0, "value": 1000.5,
                                        "low": 999.0, "high": 1001.0, "passed": true})"));
    // The measurement taken without a value is written with a null value rather than a number.
    EXPECT_TRUE(first["steps"][3]["measurements"][1]["value"].is_null());
    EXPECT_EQ(first["verdict"], "passed");
    EXPECT_TRUE(first["failedStep"].is_null());

    const nlohmann::json second = Json(files[1]);
    EXPECT_EQ(second["verdict"], "failed");
    EXPECT_EQ(second["failedStep"], "test-can");
    EXPECT_EQ(second["steps"][4]["outcome"], "failed");
    EXPECT_EQ(second["steps"][4]["error"], "the unit refused");
    EXPECT_EQ(second["steps"][5]["outcome"], "not run");
    // A step that never began has no started time in the record.
    EXPECT_FALSE(second["steps"][5].contains("started"));
}

TEST_F(StationRunnerTest, UnitFailingAtEachStepKindStopsThere) {
    for (std::size_t k = 0; k < kAllSteps.size(); ++k) {
        // A new bench for each kind, so the clock, unit index and counters start from zero; infos
        // and files still grow from run to run, but this test reads neither.
        bench = FakeBench{};
        records.clear();
        bench.units = {{"2000", kAllSteps[k]}};
        const StationTotals totals = run(1);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(totals.failed, 1);
        EXPECT_EQ(records[0].failedStep, StepName(kAllSteps[k]));
        // Failing at kind k means k passing steps and the failed one reach the bench, and nothing
        // after them.
        EXPECT_EQ(bench.ran.size(), k + 1);
        EXPECT_EQ(bench.returnedToNormal, 1);
        for (std::size_t i = 0; i < kAllSteps.size(); ++i) {
            const StepOutcome expected = i < k    ? StepOutcome::Passed
                                         : i == k ? StepOutcome::Failed
                                                  : StepOutcome::Skipped;
            EXPECT_EQ(records[0].steps[i].outcome, expected) << k << " " << i;
        }
    }
}

TEST_F(StationRunnerTest, StopInTheMiddleCancelsThatUnitAndEndsTheRun) {
    bench.units = {{"3001", {}}, {"3002", {}}, {"3003", {}}};
    bench.stopAt = StepKind::AnalogueCalibration;
    // Stop only on the second unit.
    StationEvents events;
    int started = 0;
    // The first unit runs every step; every later unit is stopped at AnalogueCalibration, where
    // the fake sets its stop flag.
    events.unitStarted = [&](const UnitIdentity&) {
        if (++started == 1) {
            bench.stopAt.reset();
        } else {
            bench.stopAt = StepKind::AnalogueCalibration;
        }
    };
    events.unitDone = [this](const UnitRecord& record, const fs::path& file) {
        records.push_back(record);
        files.push_back(file);
    };
    StationRunner runner(bench, plan, "1.0.3.12", events);
    // With a count of 0 the run goes on to a second unit, so here it is the stop that ends it.
    const StationTotals totals = runner.run(0);
    EXPECT_TRUE(totals.cancelled);
    EXPECT_EQ(totals.cancelledSerial, "3002");
    // The cancelled unit counts in neither done nor passed, yet unitDone still reports it, which
    // is why there are two records.
    EXPECT_EQ(totals.done, 1);
    EXPECT_EQ(totals.passed, 1);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(VerdictText(records[1]), "cancelled");
    const nlohmann::json json = Json(files[1]);
    EXPECT_EQ(json["verdict"], "cancelled");
    EXPECT_EQ(json["steps"][2]["outcome"], "cancelled");
    // The fake sets no error text on a cancelled step, so "interrupted" comes from the runner.
    EXPECT_EQ(json["steps"][2]["error"], "interrupted");
    EXPECT_EQ(json["steps"][3]["outcome"], "not run");
    // The third unit never started.
    for (const auto& [serial, kind] : bench.ran) {
        EXPECT_NE(serial, "3003");
    }
}

// The unit just done still answers until it is swapped: it is not run again.
TEST_F(StationRunnerTest, SameSerialNumberIsNeverRunTwice) {
    bench.units = {{"4001", {}}, {"4001", {}}, {"4002", {}}};
    // With only two steps, the passing FinalMode swaps in the second 4001 at once.
    plan.steps = {StepKind::CanTest, StepKind::FinalMode};
    const StationTotals totals = run(2);
    EXPECT_EQ(totals.done, 2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].unit.serialNumber, "4001");
    EXPECT_EQ(records[1].unit.serialNumber, "4002");
    // It was looked at, refused as the same unit, until the other one answered.
    EXPECT_GT(bench.connects, 5);
}

}  // namespace
}  // namespace velsetup::station
