// The station command run in-process over a sequence of simulated units on the virtual clock:
// a verdict per unit, records that agree with the results files and the exit code; and the
// report over the records it wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/session.h"
#include "cli/station_commands.h"
#include "cli/stderr_ui.h"
#include "cli/tool_commands.h"
#include "sim/simulated_unit.h"
#include "sim/unit_sequence.h"
#include "sim/virtual_time.h"

#include "temp_folder.h"

namespace velsetup::cli {
namespace {

namespace fs = std::filesystem;

class StationCommandTest : public ::testing::Test {
  protected:
    // Each test gets a fresh simulated unit on a virtual clock, a session that owns the line, and
    // a private copy of the example plan's files.
    StationCommandTest() {
        std::string error;
        auto line = OpenSimulatedLine(std::nullopt, error);
        EXPECT_TRUE(line) << error;
        unit = line->simulatedUnit();
        time = line->virtualTime();
        session = std::make_unique<Session>(std::move(line), ui, 115200, folder.path / "logs");
        // The example plan's own files: its golden configuration and gyro table folder.
        const fs::path examples = VELSETUP_EXAMPLES_DIR;
        // VELSETUP_EXAMPLES_DIR is a build-time path; the plan and its files are copied so tests
        // can edit them freely.
        fs::copy(examples, folder.path / "bench", fs::copy_options::recursive);
        // Every unit of the sequence has its gyro table.
        for (const char* serial : {"100001", "100002", "100003", "100004"}) {
            fs::copy_file(folder.path / "bench" / "gyro" / "123456.cal",
                          folder.path / "bench" / "gyro" / (std::string(serial) + ".cal"));
            std::string text =
                FileText(folder.path / "bench" / "gyro" / (std::string(serial) + ".cal"));
            text.replace(text.find("123456"), 6, serial);
            std::ofstream(folder.path / "bench" / "gyro" / (std::string(serial) + ".cal"),
                          std::ios::binary)
                << text;
        }
    }
    // Clears the wait hook, since the hook captures this fixture and would otherwise outlive it.
    ~StationCommandTest() override { SetStationWaitHook(nullptr); }

    // Parses the unit list against the unit's configuration, starts the sequence, and lets the
    // station's waits poll it on virtual time; that polling is what swaps in each next unit.
    int run(const std::string& unitsText, const std::vector<std::string>& extra = {}) {
        std::vector<sim::SequencedUnit> units;
        std::string error;
        EXPECT_TRUE(sim::ParseUnitsText(unitsText, unit->config(), units, error)) << error;
        sequence = std::make_unique<sim::UnitSequence>(units);
        sequence->start(*unit);
        SetStationWaitHook([this] { sequence->poll(*unit, time->nowMs()); });
        // The plan, records folder and results folder are always given; extra arguments follow
        // them.
        std::vector<std::string> args{(folder.path / "bench" / "station.toml").string(),
                                      "--records", records().string(), "--results-dir",
                                      results().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // Both streams are captured; err and out are not cleared here, so text from consecutive
        // runs in one test accumulates.
        std::streambuf* saved = std::cerr.rdbuf(err.rdbuf());
        std::streambuf* savedOut = std::cout.rdbuf(out.rdbuf());
        const int code = RunStation(*session, args);
        std::cerr.rdbuf(saved);
        std::cout.rdbuf(savedOut);
        return code;
    }

    fs::path records() const { return folder.path / "records"; }
    fs::path results() const { return folder.path / "results"; }

    // Loads every record file, sorted by path, which the tests rely on to index records in unit
    // order.
    std::vector<nlohmann::json> Records() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(records())) {
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        std::vector<nlohmann::json> all;
        for (const fs::path& file : files) {
            all.push_back(nlohmann::json::parse(FileText(file)));
        }
        return all;
    }

    TempFolder folder;
    std::ostringstream err;
    std::ostringstream out;
    StderrUi ui{std::cerr};  // the tool's own stream, caught by run()
    sim::SimulatedUnit* unit = nullptr;
    sim::VirtualTime* time = nullptr;
    std::unique_ptr<Session> session;
    std::unique_ptr<sim::UnitSequence> sequence;
};

TEST_F(StationCommandTest, UnitsInTurnEachWithItsVerdictAndRecord) {
    // Four units: the second fails CAN, the third has an analogue fault, and the fourth has an
    // offset that still passes.
    const int code =
        run("S100001\nS100002 can=fail\nS100003 analogue-fault=25\nS100004 offset=-0.02\n",
            {"--units", "4"});
    const std::string text = err.str();
    EXPECT_EQ(code, kExitFailed) << text;
    EXPECT_NE(text.find("info: 4 units, 2 passed, 2 failed\n"), std::string::npos) << text;
    EXPECT_NE(text.find("info: connect the next unit\n"), std::string::npos);
    // The CAN test's own lines and error, exactly as the single command gives them.
    EXPECT_NE(out.str().find("CAN Tx OK\nCAN Rx Fail\n"), std::string::npos) << out.str();

    const std::vector<nlohmann::json> all = Records();
    ASSERT_EQ(all.size(), 4u) << text;
    const char* verdicts[] = {"passed", "failed", "failed", "passed"};
    const char* failedSteps[] = {"", "test-can", "calibrate-analogue", ""};
    for (std::size_t i = 0; i < all.size(); ++i) {
        const nlohmann::json& record = all[i];
        // Builds serials 100001 to 100004 from the index; this works only for fewer than ten
        // units.
        const std::string serial = "10000" + std::to_string(i + 1);
        EXPECT_EQ(record["unit"]["serialNumber"], serial);
        EXPECT_EQ(record["verdict"], verdicts[i]) << serial;
        EXPECT_EQ(record["failedStep"].is_null() ? "" : record["failedStep"].get<std::string>(),
                  failedSteps[i]);
        EXPECT_EQ(record["plan"]["name"], "Varnok-7 production, bench 1");
        // The analogue step's record names the results file and holds what it holds.
        const nlohmann::json& analogue = record["steps"][2];
        ASSERT_EQ(analogue["step"], "calibrate-analogue");
        // The third unit's correction of -164 lies outside -128..127, so the step fails, writes no
        // results file, and the following step is not run.
        if (i == 2) {
            EXPECT_EQ(analogue["outcome"], "failed");
            EXPECT_EQ(analogue["resultsFile"], "");
            EXPECT_EQ(analogue["error"],
                      "The output is too far off to calibrate at 2.5v (read 02.9010v, "
                      "correction -164); a correction must lie within -128..127");
            EXPECT_EQ(record["steps"][3]["outcome"], "not run");
            continue;
        }
        const fs::path resultsFile = results() / (serial + ".txt");
        EXPECT_EQ(analogue["resultsFile"], resultsFile.string());
        const std::string saved = FileText(resultsFile);
        // Each point's correction in the record is the one in the results file's line.
        int point = 0;
        for (const nlohmann::json& m : analogue["measurements"]) {
            const std::string name = m["name"];
            if (name.rfind("point ", 0) != 0) {
                continue;
            }
            ++point;
            // Drops the "point " prefix and the final character of the name to get the ideal
            // voltage text.
            const std::string ideal = name.substr(6, name.size() - 7);  // "2.5"
            // The matching results line starts with the ideal value and a comma; its last
            // comma-separated field is the correction, with any carriage return removed.
            const std::size_t at = saved.find("\n" + ideal + ",");
            ASSERT_NE(at, std::string::npos) << ideal;
            const std::string fileLine = saved.substr(at + 1, saved.find('\n', at + 1) - at - 1);
            std::string fileCorrection = fileLine.substr(fileLine.rfind(',') + 1);
            if (!fileCorrection.empty() && fileCorrection.back() == '\r') {
                fileCorrection.pop_back();
            }
            EXPECT_EQ(std::to_string(m["correction"].get<int>()), fileCorrection) << fileLine;
        }
        // Each passing unit's record holds 51 calibration points.
        EXPECT_EQ(point, 51);
        EXPECT_EQ(record["steps"][3]["resultsFile"], resultsFile.string());
        EXPECT_FALSE(saved.empty());
    }
    EXPECT_EQ(all[1]["steps"][4]["error"], "CAN Rx Fail");

    // The report over these records.
    std::ostringstream reportOut;
    std::ostringstream reportErr;
    const fs::path html = folder.path / "report.html";
    // The report reads the records folder, prints yield and failures as text, and writes an HTML
    // page.
    EXPECT_EQ(RunReport({records().string(), "--html", html.string()}, reportOut, reportErr),
              kExitDone)
        << reportErr.str();
    EXPECT_NE(reportOut.str().find("Yield: 2 of 4 passed (50.0%)\n"), std::string::npos)
        << reportOut.str();
    EXPECT_NE(reportOut.str().find("1\ttest-can\tCAN Rx Fail\n"), std::string::npos);
    const std::string page = FileText(html);
    EXPECT_NE(page.find("<svg"), std::string::npos);
    // The first "http" in the page must be the SVG namespace followed by a width attribute.
    EXPECT_EQ(page.find("http://www.w3.org/2000/svg\" width"), page.find("http"));
}

TEST_F(StationCommandTest, PlanRefusedBeforeTheFirstUnit) {
    // A misspelt key at the end of the [results] table.
    std::ofstream(folder.path / "bench" / "station.toml", std::ios::app) << "extra = 1\n";
    const int code = run("S100001\n");
    EXPECT_EQ(code, kExitUsage);
    EXPECT_EQ(err.str(), "error: plan: results.extra: unknown key\n");
    EXPECT_TRUE(unit->receivedFrames().empty());
}

// --counter takes the place of the plan's readings: the simulated counter measures the simulated
// unit's digital output, and the step's record holds what it read.
TEST_F(StationCommandTest, TheCounterReadsTheDigitalOutputInsteadOfThePlansReadings) {
    // One unit, with the simulated counter measuring the digital output instead of the plan's
    // readings.
    const int code = run("S100001\n", {"--units", "1", "--counter", "simulated"});
    const std::string text = err.str();
    EXPECT_EQ(code, kExitDone) << text;
    EXPECT_NE(text.find("info: digital output at 750.0 Hz\ninfo: the counter reads 750.000 Hz\n"),
              std::string::npos)
        << text;
    const std::vector<nlohmann::json> all = Records();
    ASSERT_EQ(all.size(), 1u);
    const nlohmann::json& digital = all[0]["steps"][3];
    ASSERT_EQ(digital["step"], "test-digital-outputs");
    EXPECT_EQ(digital["outcome"], "passed");
    std::vector<double> values;
    for (const nlohmann::json& m : digital["measurements"]) {
        values.push_back(m["value"].get<double>());
    }
    // The recorded values are what the counter read, one per digital output frequency.
    EXPECT_EQ(values, (std::vector<double>{1, 750, 1500, 2500, 7500, 10000}));
}

TEST_F(StationCommandTest, ReadingsAndACounterTogetherAreRefused) {
    // The same conflict is tested twice: first as command-line options, then inside the plan.
    EXPECT_EQ(run("S100001\n", {"--counter", "simulated", "--readings", "1,2,3,4,5,6"}),
              kExitUsage);
    EXPECT_EQ(err.str(),
              "error: --readings and --counter cannot be given together: the readings come from "
              "one or the other\n");
    // run() does not clear err, so it is reset here to compare the second run's text alone.
    err.str("");
    // The example plan gives readings; a counter beside them in the same table.
    std::string plan = FileText(folder.path / "bench" / "station.toml");
    // Twenty-two is the length of "[test-digital-outputs]"; the header is replaced by itself
    // followed by a counter key.
    plan.replace(plan.find("[test-digital-outputs]"), 22,
                 "[test-digital-outputs]\ncounter = \"simulated\"");
    std::ofstream(folder.path / "bench" / "station.toml", std::ios::binary) << plan;
    EXPECT_EQ(run("S100001\n"), kExitUsage);
    EXPECT_EQ(err.str(),
              "error: plan: test-digital-outputs.readings and test-digital-outputs.counter: give "
              "one of them, not both (the readings come from the counter or are given)\n");
    EXPECT_TRUE(unit->receivedFrames().empty());
}

}  // namespace
}  // namespace velsetup::cli
