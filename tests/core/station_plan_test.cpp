// The station plan reader: a good plan and every refusal, each naming the key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/station/station_plan.h"
#include "sequence_fixture.h"

namespace velsetup::station {
namespace {

namespace fs = std::filesystem;

// The constructor creates golden.sscfg and a gyro folder, so plans that name them pass the
// existence checks. folder refers to temp.path, so temp must stay declared before it; members are
// built in declaration order.
class StationPlanTest : public ::testing::Test {
  protected:
    StationPlanTest() {
        // Only the file's existence is checked here; its one byte of content is never read by
        // these tests.
        std::ofstream(folder / "golden.sscfg") << "x";
        fs::create_directory(folder / "gyro");
    }
    test::TempFolder temp;
    const fs::path& folder = temp.path;
};

// Lists all seven steps and fills every section; test-can and test-eeprom need no section. The
// last reading has a fraction, to show how readings are formatted.
constexpr const char* kGoodPlan = R"(name = "Line 1"
steps = ["write", "gyro-table", "calibrate-analogue", "test-digital-outputs", "test-can",
         "test-eeprom", "final-mode"]
[write]
file = "golden.sscfg"
[gyro-table]
folder = "gyro"
[calibrate-analogue]
meter = "simulated"
[test-digital-outputs]
readings = [1000, 2000, 5000, 10000, 20000, 50000.5]
[final-mode]
mode = "normal"
[results]
folder = "results"
prefix = "L1-"
records = "records"
)";

// Relative names resolve against the plan's folder, and readings become texts with three decimals,
// so 50000.5 becomes "50000.500".
TEST_F(StationPlanTest, GoodPlanReadsEveryInput) {
    std::string error;
    const auto plan = ParseStationPlan(kGoodPlan, folder, error);
    ASSERT_TRUE(plan) << error;
    EXPECT_EQ(plan->name, "Line 1");
    ASSERT_EQ(plan->steps.size(), 7u);
    EXPECT_EQ(plan->steps.front(), StepKind::WriteSettings);
    EXPECT_EQ(plan->steps.back(), StepKind::FinalMode);
    EXPECT_EQ(plan->configFile, folder / "golden.sscfg");
    EXPECT_EQ(plan->gyroFolder, folder / "gyro");
    EXPECT_EQ(plan->meter, "simulated");
    EXPECT_EQ(plan->readings, (std::vector<std::string>{"1000.000", "2000.000", "5000.000",
                                                        "10000.000", "20000.000", "50000.500"}));
    EXPECT_EQ(plan->resultsFolder, folder / "results");
    EXPECT_EQ(plan->prefix, "L1-");
    EXPECT_EQ(plan->recordsFolder, folder / "records");
    EXPECT_EQ(CheckStationPlan(*plan), "");
    // The checksum follows the text: one changed byte, another checksum.
    EXPECT_EQ(plan->checksum.rfind("crc32:", 0), 0u);
    EXPECT_EQ(plan->checksum.size(), 14u);
    std::string changed = kGoodPlan;
    changed[8] = '2';
    EXPECT_NE(ParseStationPlan(changed, folder, error)->checksum, plan->checksum);
}

struct Refusal {
    const char* text;
    const char* error;
};

// Each error is "plan: " plus the dotted key. Sections are checked even when their step is not
// listed, as the test-digital-outputs cases with steps = ["test-can"] show.
TEST_F(StationPlanTest, RefusalsNameTheKey) {
    const Refusal cases[] = {
        {"name = \"a\"\nsteps = [\"test-can\"]\nstep = 1\n", "plan: step: unknown key"},
        {"name = \"a\"\nsteps = [\"test-can\"]\n[write]\nfiel = \"x\"\n",
         "plan: write.fiel: unknown key"},
        {"name = \"a\"\nsteps = [\"test-can\"]\n[results]\nrecord = \"r\"\n",
         "plan: results.record: unknown key"},
        {"name = \"a\"\nsteps = [\"test-can\"]\nwrite = 3\n",
         "plan: write: must be a table ([write])"},
        {"steps = [\"test-can\"]\n", "plan: name: missing"},
        {"name = 5\nsteps = [\"test-can\"]\n", "plan: name: must be a text"},
        {"name = \"a\"\n", "plan: steps: missing"},
        {"name = \"a\"\nsteps = \"test-can\"\n", "plan: steps: must be a list of step names"},
        {"name = \"a\"\nsteps = []\n", "plan: steps: no steps"},
        {"name = \"a\"\nsteps = [\"test-cann\"]\n",
         "plan: steps: unknown step \"test-cann\" (known: write, gyro-table, calibrate-analogue, "
         "test-digital-outputs, test-can, test-eeprom, final-mode)"},
        {"name = \"a\"\nsteps = [\"test-can\", \"test-can\"]\n", "plan: steps: \"test-can\" twice"},
        {"name = \"a\"\nsteps = [\"write\"]\n",
         "plan: write.file: missing (the configuration file to write)"},
        {"name = \"a\"\nsteps = [\"write\"]\n[write]\nfile = \"missing.sscfg\"\n",
         "plan: write.file: no such file: FOLDER/missing.sscfg"},
        {"name = \"a\"\nsteps = [\"gyro-table\"]\n",
         "plan: gyro-table.folder: missing (the folder of .cal files)"},
        {"name = \"a\"\nsteps = [\"gyro-table\"]\n[gyro-table]\nfolder = \"golden.sscfg\"\n",
         "plan: gyro-table.folder: no such folder: FOLDER/golden.sscfg"},
        {"name = \"a\"\nsteps = [\"test-can\"]\n[test-digital-outputs]\nreadings = [1, 2]\n",
         "plan: test-digital-outputs.readings: takes six frequencies"},
        {"name = \"a\"\nsteps = [\"test-can\"]\n[test-digital-outputs]\n"
         "readings = [1, 2, 3, 4, 5, \"6\"]\n",
         "plan: test-digital-outputs.readings: takes six frequencies (numbers)"},
        {"name = \"a\"\nsteps = [\"final-mode\"]\n[final-mode]\nmode = \"off\"\n",
         "plan: final-mode.mode: takes normal, test or calibration, not \"off\""},
        {"name = \"a\"\nsteps = [\"test-can\"]\n[test-digital-outputs]\ncounter = 1\n",
         "plan: test-digital-outputs.counter: must be a text"},
        {"name = \"a\"\nsteps = [\"test-can\"]\n[test-digital-outputs]\ncounter = \"\"\n",
         "plan: test-digital-outputs.counter: empty (the frequency counter's device)"},
        {"name = \"a\"\nsteps = [\"test-digital-outputs\"]\n[test-digital-outputs]\n"
         "counter = \"/dev/ttyUSB1\"\nreadings = [1, 750, 1500, 2500, 7500, 10000]\n",
         "plan: test-digital-outputs.readings and test-digital-outputs.counter: give one of "
         "them, not both (the readings come from the counter or are given)"},
        {"name = \"a\"\nsteps = [\"test-can\"]\n[results]\nfolder = 7\n",
         "plan: results.folder: must be a text"},
        {"name = \"a\"\nsteps = [\"test-can\"\n", "plan: line 2: "},
    };
    for (const Refusal& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseStationPlan(c.text, folder, error)) << c.text;
        std::string expected = c.error;
        // "FOLDER/" stands for the fixture folder; 7 is its length, and the rest is joined with
        // the system's path rule.
        if (const auto at = expected.find("FOLDER/"); at != std::string::npos) {
            // The reader names the file as the system joins paths.
            expected = expected.substr(0, at) + (folder / expected.substr(at + 7)).string();
        }
        if (expected.back() == ' ') {
            EXPECT_EQ(error.rfind(expected, 0), 0u) << c.text << "\n" << error;
        } else {
            EXPECT_EQ(error, expected) << c.text;
        }
    }
}

// What the command line may still give is checked after its overrides, before the first unit.
TEST_F(StationPlanTest, InputsTheCommandLineMayGiveAreCheckedAfterIt) {
    // These plans parse, because --meter, --results-dir and --records may still supply the value;
    // only CheckStationPlan, run after those overrides, refuses them.
    const Refusal cases[] = {
        {"name = \"a\"\nsteps = [\"calibrate-analogue\"]\n[results]\nfolder = \"r\"\n"
         "records = \"r\"\n",
         "plan: calibrate-analogue.meter: missing (the bench meter's device, or --meter)"},
        {"name = \"a\"\nsteps = [\"test-digital-outputs\"]\n[results]\nrecords = \"r\"\n",
         "plan: results.folder: missing (the results folder, or --results-dir)"},
        {"name = \"a\"\nsteps = [\"test-can\"]\n",
         "plan: results.records: missing (the records folder, or --records)"},
    };
    for (const Refusal& c : cases) {
        std::string error;
        auto plan = ParseStationPlan(c.text, folder, error);
        // A parse failure here would mean the input was refused too early, before any override
        // could apply.
        ASSERT_TRUE(plan) << error;
        EXPECT_EQ(CheckStationPlan(*plan), c.error);
    }
}

// A counter with no readings passes both the parse and the check.
TEST_F(StationPlanTest, TheCounterIsReadAndNeverGoesWithReadings) {
    std::string error;
    auto plan = ParseStationPlan(
        "name = \"a\"\nsteps = [\"test-digital-outputs\"]\n[test-digital-outputs]\n"
        "counter = \"/dev/ttyUSB1\"\n[results]\nfolder = \"r\"\nrecords = \"r\"\n",
        folder, error);
    ASSERT_TRUE(plan) << error;
    EXPECT_EQ(plan->counter, "/dev/ttyUSB1");
    EXPECT_TRUE(plan->readings.empty());
    EXPECT_EQ(CheckStationPlan(*plan), "");
    // Readings put beside the counter from outside (a window that sets both) are refused too.
    plan->readings = {"1", "750", "1500", "2500", "7500", "10000"};
    EXPECT_EQ(CheckStationPlan(*plan),
              "plan: test-digital-outputs.readings and test-digital-outputs.counter: give one of "
              "them, not both (the readings come from the counter or are given)");
}

// SplitReadings takes comma-separated text and needs exactly six numbers. On a wrong count or a
// non-number it returns an empty list and puts the reason in error; on success it returns six
// values and error stays empty.
TEST(StationReadings, SixNumbersOrTheReason) {
    std::string error;
    EXPECT_EQ(SplitReadings("1,2,3,4,5,6.5", error).size(), 6u);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(SplitReadings("1,2,3,4,5", error).empty());
    EXPECT_EQ(error, "takes six frequencies: F1,F2,F3,F4,F5,F6");
    EXPECT_TRUE(SplitReadings("1,2,x,4,5,6", error).empty());
    EXPECT_EQ(error, "\"x\" is not a number");
}

}  // namespace
}  // namespace velsetup::station
