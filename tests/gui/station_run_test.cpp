// "Production run..." in production mode: the plan chosen in the file dialog, the production run
// window on the main window's own link with the simulated unit on the virtual clock, units in
// turn with their steps, verdicts, counts and records, and the option remembering the plan.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "gui/production/station_window.h"
#include "production_window_fixture.h"

namespace velsetup::test {
namespace {

namespace fs = std::filesystem;

// The quick steps: no calibration, no counter.
constexpr const char* kQuickPlan =
    "name = \"Quick bench\"\n"
    "steps = [\"write\", \"test-can\", \"test-eeprom\", \"final-mode\"]\n"
    "[write]\nfile = \"golden.sscfg\"\n"
    "[results]\nfolder = \"results\"\nrecords = \"records\"\n";

class StationRunTest : public ProductionWindowTest {
  protected:
    void SetUp() override {
        ProductionWindowTest::SetUp();
        fs::copy(VELSETUP_EXAMPLES_DIR, bench(), fs::copy_options::recursive);
    }

    // The production window, its driver running (the start message has run).
    void openProduction(sim::UnitConfig unit = {}) {
        openConnected(std::move(unit), true);
        QCoreApplication::processEvents();
        ASSERT_TRUE(window->findChild<QTimer*>(QStringLiteral("Timer1"))->isActive());
    }

    fs::path bench() const { return path("bench").toStdString(); }
    fs::path records() const { return bench() / "records"; }
    fs::path writePlan(const std::string& text) const {
        const fs::path file = bench() / "quick.toml";
        std::ofstream(file) << text;
        return file;
    }

    // Opens the window from the menu entry with the plan chosen in the file dialog, runs
    // script in it, then closes it.
    void runFromMenu(const fs::path& plan, const std::function<void(StationWindow&)>& script) {
        dialogs.fileAnswers.push_back(plan.string());
        bool opened = false;
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<StationWindow*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            opened = true;
            script(*form);
            form->close();
        });
        ASSERT_TRUE(action("ProductionRun_Item")->isVisible());
        click("ProductionRun_Item");
        EXPECT_TRUE(opened);
    }

    static void start(StationWindow& form, int units) {
        form.findChild<QSpinBox*>(QStringLiteral("UnitsSpin"))->setValue(units);
        form.findChild<QPushButton*>(QStringLiteral("StartBtn"))->click();
    }

    // The next unit goes on the line as soon as a unit's run ended.
    void swapInAfterEachUnit(StationWindow& form, std::vector<sim::UnitConfig> next) {
        QObject::connect(
            &form, &StationWindow::unitFinished, &form,
            [this, next, i = std::size_t{0}](const QString& serial, const QString& verdict,
                                             const QString& record) mutable {
                finished.push_back(serial + " " + verdict);
                recordFiles.push_back(record.toStdString());
                if (i < next.size()) {
                    simulated->unit().replaceUnit(next[i++]);
                }
            });
    }

    static sim::UnitConfig Unit(const char* serial) {
        sim::UnitConfig config;
        config.serialNumber = serial;
        return config;
    }

    static nlohmann::json Json(const fs::path& file) {
        return nlohmann::json::parse(FileText(file));
    }

    QStringList finished;
    std::vector<fs::path> recordFiles;
};

TEST_F(StationRunTest, TwoUnitsRunFromTheMenuWithStepsVerdictCountsAndRecords) {
    openProduction();
    const fs::path plan = writePlan(kQuickPlan);
    runFromMenu(plan, [&](StationWindow& form) {
        EXPECT_EQ(form.planText(), "Quick bench");
        EXPECT_EQ(form.stepState(0), "waiting");
        EXPECT_EQ(form.countsText(), "Units done: 0   Passed: 0   Failed: 0");
        // Nothing else uses the link meanwhile: the driver is paused, the window modal.
        EXPECT_FALSE(window->findChild<QTimer*>(QStringLiteral("Timer1"))->isActive());
        EXPECT_TRUE(window->Comms().Busy);
        swapInAfterEachUnit(form, {Unit("S200002 ")});
        start(form, 2);
        EXPECT_FALSE(form.running());
        for (int row = 0; row < 4; ++row) {
            EXPECT_EQ(form.stepState(row), "passed") << row;
        }
        EXPECT_EQ(form.verdictText(), "PASS");
        EXPECT_EQ(form.countsText(), "Units done: 2   Passed: 2   Failed: 0");
        EXPECT_EQ(form.unitText(), "Run ended after 2 units");
        EXPECT_TRUE(window->Comms().Busy);
    });
    EXPECT_EQ(finished, (QStringList{"123456 passed", "200002 passed"}));
    // The procedures spoke through the station window, never in dialogs of their own.
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
    // The link is the main window's again.
    EXPECT_FALSE(window->Comms().Busy);
    // The line about the write went when the next step began: the step texts have their room.
    EXPECT_TRUE(window->WriteResultText().isEmpty()) << window->WriteResultText().toStdString();

    ASSERT_EQ(recordFiles.size(), 2u);
    for (const fs::path& file : recordFiles) {
        EXPECT_EQ(file.parent_path(), records());
        const nlohmann::json record = Json(file);
        EXPECT_EQ(record["verdict"], "passed");
        EXPECT_EQ(record["plan"]["name"], "Quick bench");
        ASSERT_EQ(record["steps"].size(), 4u);
        EXPECT_EQ(record["steps"][0]["step"], "write");
        EXPECT_EQ(record["steps"][3]["outcome"], "passed");
    }
    EXPECT_EQ(Json(recordFiles[1])["unit"]["serialNumber"], "200002");
    // Each unit's own settings were kept before the golden file was written over them.
    int backups = 0;
    for (const auto& entry : fs::directory_iterator(path("").toStdString())) {
        const std::string name = entry.path().filename().string();
        backups += name.rfind("Backup-", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(backups, 2);
    // The unit is left in normal mode by the final step.
    EXPECT_EQ(simulated->unit().mode(), kModeNormal);
    // The plan is remembered for the next time.
    std::string remembered;
    TRegistryRoutines routines(*store);
    routines.ReadWriteString(kOptionStationPlan, false, OptionMode::Read, remembered);
    EXPECT_EQ(remembered, plan.string());
}

TEST_F(StationRunTest, FailingUnitShowsFailAndTheFailedStep) {
    sim::UnitConfig faulty;
    faulty.canRxResult = 0;
    openProduction(faulty);
    runFromMenu(writePlan(kQuickPlan), [&](StationWindow& form) {
        swapInAfterEachUnit(form, {});
        start(form, 1);
        EXPECT_EQ(form.stepState(0), "passed");
        EXPECT_EQ(form.stepState(1), "failed");
        EXPECT_EQ(form.stepDetail(1), "CAN Rx Fail");
        EXPECT_EQ(form.stepState(2), "not run");
        EXPECT_EQ(form.stepState(3), "not run");
        EXPECT_EQ(form.verdictText(), "FAIL");
        EXPECT_EQ(form.countsText(), "Units done: 1   Passed: 0   Failed: 1");
        EXPECT_EQ(form.unitText(), "Run ended after 1 unit");
    });
    EXPECT_EQ(finished, QStringList{"123456 failed at step test-can"});
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
    ASSERT_EQ(recordFiles.size(), 1u);
    const nlohmann::json record = Json(recordFiles[0]);
    EXPECT_EQ(record["verdict"], "failed");
    EXPECT_EQ(record["failedStep"], "test-can");
    EXPECT_EQ(record["steps"][1]["error"], "CAN Rx Fail");
    // A failed unit is put back into normal mode.
    EXPECT_EQ(simulated->unit().mode(), kModeNormal);
}

TEST_F(StationRunTest, StopCutsTheUnitShortAndGivesTheLinkBack) {
    openProduction();
    runFromMenu(writePlan(kQuickPlan), [&](StationWindow& form) {
        swapInAfterEachUnit(form, {});
        auto* stop = form.findChild<QPushButton*>(QStringLiteral("StopBtn"));
        auto* close = form.findChild<QPushButton*>(QStringLiteral("CloseBtn"));
        auto* unit = form.findChild<QLabel*>(QStringLiteral("UnitLabel"));
        EXPECT_FALSE(stop->isEnabled());
        // The operator presses Stop while the CAN test connects.
        bool pressed = false;
        const int handler = time.addUiHandler([&] {
            if (!pressed && unit->text() == "Unit 123456: step 2 of 4: test-can") {
                pressed = true;
                EXPECT_TRUE(stop->isEnabled());
                EXPECT_FALSE(close->isEnabled());
                stop->click();
            }
        });
        start(form, 0);
        time.removeUiHandler(handler);
        EXPECT_TRUE(pressed);
        EXPECT_EQ(form.stepState(0), "passed");
        EXPECT_EQ(form.stepState(1), "cancelled");
        EXPECT_EQ(form.stepState(2), "not run");
        EXPECT_EQ(form.verdictText(), "CANCELLED");
        EXPECT_EQ(form.countsText(), "Units done: 0   Passed: 0   Failed: 0");
        EXPECT_EQ(form.unitText(), "Stopped; unit 123456 was cut short");
        EXPECT_TRUE(close->isEnabled());
    });
    ASSERT_EQ(recordFiles.size(), 1u);
    EXPECT_EQ(Json(recordFiles[0])["verdict"], "cancelled");
    // The main window has its link back: Connect reads the unit again.
    EXPECT_FALSE(window->StopRequested());
    dialogs.messages.clear();
    UnitData() = TUnitData{};
    connectUnit();
}

TEST_F(StationRunTest, ExamplePlanRunsEveryStepWithTheSimulatedMeter) {
    openProduction();
    runFromMenu(bench() / "station.toml", [&](StationWindow& form) {
        EXPECT_EQ(form.planText(), "Varnok-7 production, bench 1");
        swapInAfterEachUnit(form, {});
        start(form, 1);
        for (int row = 0; row < 7; ++row) {
            EXPECT_EQ(form.stepState(row), "passed")
                << row << " " << form.stepDetail(row).toStdString();
        }
        EXPECT_EQ(form.verdictText(), "PASS");
    });
    ASSERT_EQ(recordFiles.size(), 1u);
    const nlohmann::json record = Json(recordFiles[0]);
    EXPECT_EQ(record["verdict"], "passed");
    // The calibration's 51 points and 7 verifications with the 5 V check; the six frequencies.
    EXPECT_EQ(record["steps"][2]["measurements"].size(), 59u);
    EXPECT_EQ(record["steps"][3]["measurements"].size(), 6u);
    // Both production steps saved into the plan's results file.
    const fs::path results = record["steps"][2]["resultsFile"].get<std::string>();
    EXPECT_EQ(results.parent_path(), bench() / "station-results");
    EXPECT_TRUE(fs::exists(results));
    EXPECT_EQ(record["steps"][3]["resultsFile"], results.string());
}

TEST_F(StationRunTest, ReadingsThePlanLeavesOutAreTypedInByTheOperator) {
    openProduction();
    const fs::path plan = writePlan(
        "name = \"Counter bench\"\nsteps = [\"test-digital-outputs\"]\n"
        "[results]\nfolder = \"results\"\nrecords = \"records\"\n");
    // The operator's counter reads 740 Hz at 750 Hz.
    for (const char* reading : {"1", "740", "1500", "2500", "7500", "10000"}) {
        dialogs.inputAnswers.push_back(std::string(reading));
    }
    runFromMenu(plan, [&](StationWindow& form) {
        swapInAfterEachUnit(form, {});
        start(form, 1);
        EXPECT_EQ(form.stepState(0), "failed");
        EXPECT_EQ(form.stepDetail(0), "digital output test failed: 750.0 Hz read 740.0");
        EXPECT_EQ(form.verdictText(), "FAIL");
    });
    EXPECT_EQ(dialogs.inputPrompts.size(), 6u);
    EXPECT_TRUE(dialogs.inputAnswers.empty());
    ASSERT_EQ(recordFiles.size(), 1u);
    const nlohmann::json step = Json(recordFiles[0])["steps"][0];
    ASSERT_EQ(step["measurements"].size(), 6u);
    EXPECT_EQ(step["measurements"][1]["name"], "750.0 Hz");
    EXPECT_EQ(step["measurements"][1]["value"], 740.0);
    EXPECT_EQ(step["measurements"][1]["passed"], false);
}

// The plan's counter reads every frequency the unit sets: nothing is typed in. Without a
// simulated counter beside the unit (no --simulate) the step fails saying so.
TEST_F(StationRunTest, ThePlansCounterReadsTheDigitalOutput) {
    const std::string plan =
        "name = \"Counter bench\"\nsteps = [\"test-digital-outputs\"]\n"
        "[test-digital-outputs]\ncounter = \"simulated\"\n"
        "[results]\nfolder = \"results\"\nrecords = \"records\"\n";
    openProduction();
    runFromMenu(writePlan(plan), [&](StationWindow& form) {
        swapInAfterEachUnit(form, {});
        start(form, 1);
        EXPECT_EQ(form.stepState(0), "passed") << form.stepDetail(0).toStdString();
        EXPECT_EQ(form.verdictText(), "PASS");
    });
    EXPECT_TRUE(dialogs.inputPrompts.empty());
    ASSERT_EQ(recordFiles.size(), 1u);
    const nlohmann::json step = Json(recordFiles[0])["steps"][0];
    ASSERT_EQ(step["measurements"].size(), 6u);
    EXPECT_EQ(step["measurements"][5]["name"], "10000.0 Hz");
    EXPECT_EQ(step["measurements"][5]["value"], 10000.0);

    window.reset();
    withCounter = false;
    recordFiles.clear();
    openProduction();
    runFromMenu(writePlan(plan), [&](StationWindow& form) {
        swapInAfterEachUnit(form, {});
        start(form, 1);
        EXPECT_EQ(form.stepState(0), "failed");
        EXPECT_EQ(form.stepDetail(0), "the counter \"simulated\" needs --simulate");
        EXPECT_EQ(form.verdictText(), "FAIL");
    });
}

TEST_F(StationRunTest, RefusedPlanOffersNoStartAndCancelledDialogOpensNothing) {
    openProduction();
    runFromMenu(
        writePlan("name = \"a\"\nsteps = [\"test-can\"]\ncolour = 1\n"), [&](StationWindow& form) {
            EXPECT_EQ(form.planText(), "plan: colour: unknown key");
            EXPECT_FALSE(form.findChild<QPushButton*>(QStringLiteral("StartBtn"))->isEnabled());
        });
    // No plan chosen: no window.
    click("ProductionRun_Item");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(dialogs.fileDialogs,
              (std::vector<std::string>{"Open station plan", "Open station plan"}));
}

}  // namespace
}  // namespace velsetup::test
