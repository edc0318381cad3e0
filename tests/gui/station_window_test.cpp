// The production run window over a bench of units: the steps' states, the large PASS / FAIL and
// the counts of units done, passed and failed; a refused plan shows its reason.
#include "gui/production/station_window.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

namespace velsetup::test {
namespace {

using station::StepKind;
using station::StepOutcome;

// Units that answer in turn; the one whose serial is failSerial fails its CAN test.
class TurnBench : public station::StationBench {
  public:
    // connect hands out the serial at next_, or nullopt once every serial has been used; it leaves
    // the error text untouched and moves nothing itself, so the same serial comes back until
    // runStep or returnToNormal advances next_.
    std::optional<station::UnitIdentity> connect(std::string&) override {
        if (next_ >= serials.size()) {
            return std::nullopt;
        }
        return station::UnitIdentity{"Varnok-7", serials[next_], "1", "20"};
    }
    void runStep(StepKind kind, const station::UnitIdentity& unit,
                 station::StepResult& result) override {
        // Only the CanTest step of the unit whose serial equals failSerial fails, with the text
        // the window shows as that step's detail; every other step passes with an empty error.
        const bool fails = kind == StepKind::CanTest && unit.serialNumber == failSerial;
        result.outcome = fails ? StepOutcome::Failed : StepOutcome::Passed;
        result.error = fails ? "CAN Rx Fail" : "";
        // final-mode is the last step a passing unit runs; advancing here is what makes the next
        // connect answer with the following serial.
        if (kind == StepKind::FinalMode) {
            ++next_;
        }
    }
    // The way a unit ends its run other than through final-mode; it also moves to the next serial
    // and reports success.
    bool returnToNormal() override {
        ++next_;
        return true;
    }
    // Waits only advance a counter, so runs take no real time, and nowMs adds that counter to a
    // fixed base so times keep moving forward.
    void waitMs(int ms) override { clockMs_ += ms; }
    bool stopRequested() const override { return false; }
    std::int64_t nowMs() const override { return 1797156000000 + clockMs_; }

    std::vector<std::string> serials;
    std::string failSerial;

  private:
    std::size_t next_ = 0;
    std::int64_t clockMs_ = 0;
};

class StationWindowTest : public ::testing::Test {
  protected:
    // Each call writes plan.toml in the temporary folder over the last one and returns its path.
    QString writePlan(const std::string& text) {
        const QString file = dir.filePath(QStringLiteral("plan.toml"));
        std::ofstream(file.toStdString()) << text;
        return file;
    }
    QTemporaryDir dir;
    StationWindow window;
};

TEST_F(StationWindowTest, ShowsTheLastUnitsStepsVerdictAndTheCounts) {
    ASSERT_TRUE(window.loadPlan(
        writePlan("name = \"Bench 2\"\nsteps = [\"test-can\", \"test-eeprom\", \"final-mode\"]\n"
                  "[results]\nrecords = \"records\"\n")));
    EXPECT_EQ(window.planText(), QStringLiteral("Bench 2"));
    EXPECT_EQ(window.stepState(0), QStringLiteral("waiting"));
    EXPECT_EQ(window.countsText(), QStringLiteral("Units done: 0   Passed: 0   Failed: 0"));

    TurnBench bench;
    bench.serials = {"500001", "500002"};
    bench.failSerial = "500002";
    // 500001 passes all three steps and 500002 fails at test-can, so the rows show the last unit
    // (failed, then not run), while the counts add up both: 2 done, 1 passed, 1 failed.
    const station::StationTotals totals = window.runUnits(bench, 2);
    EXPECT_EQ(totals.done, 2);
    EXPECT_EQ(window.stepState(0), QStringLiteral("failed"));
    EXPECT_EQ(window.stepState(1), QStringLiteral("not run"));
    EXPECT_EQ(window.verdictText(), QStringLiteral("FAIL"));
    EXPECT_EQ(window.countsText(), QStringLiteral("Units done: 2   Passed: 1   Failed: 1"));

    // A fresh window loading the same file starts from zero counts, and its one passing unit
    // leaves the final-mode row passed.
    StationWindow second;
    ASSERT_TRUE(second.loadPlan(dir.filePath(QStringLiteral("plan.toml"))));
    TurnBench good;
    good.serials = {"500003"};
    second.runUnits(good, 1);
    EXPECT_EQ(second.stepState(2), QStringLiteral("passed"));
    EXPECT_EQ(second.verdictText(), QStringLiteral("PASS"));
}

TEST_F(StationWindowTest, RefusedPlanShowsItsReason) {
    // An unknown top-level key refuses the whole plan: loadPlan returns false, the reason takes
    // the plan text's place and no plan is kept.
    EXPECT_FALSE(window.loadPlan(writePlan("name = \"a\"\nsteps = [\"test-can\"]\ncolour = 1\n")));
    EXPECT_EQ(window.planText(), QStringLiteral("plan: colour: unknown key"));
    EXPECT_FALSE(window.plan().has_value());
}

}  // namespace
}  // namespace velsetup::test
