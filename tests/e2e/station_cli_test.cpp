// One short station run over pseudo-terminals: varnok-sim presents two units in turn; the first
// fails its EEPROM test, the second is cut short with Ctrl-C.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli_process.h"
#include "sim_process.h"

namespace velsetup::test {
namespace {

namespace fs = std::filesystem;

TEST(StationCliTest, UnitsInTurnThenCtrlCSaysWhichUnitWasCutShort) {
    char pattern[] = "/tmp/velsetup-station-e2e-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    // The simulator presents these two units in turn; the eeprom=fail entry makes the first one
    // fail its EEPROM test.
    std::ofstream(dir / "units.txt") << "S200001 eeprom=fail\nS200002\n";
    std::ofstream(dir / "plan.toml") << "name = \"short\"\n"
                                        "steps = [\"test-eeprom\", \"final-mode\"]\n"
                                        "[results]\nrecords = \"records\"\n";
    {
        // The simulator and the command-line tool live only in this block, so both are stopped
        // before the records folder is read.
        SimProcess sim({"--units", (dir / "units.txt").string()});
        ASSERT_FALSE(sim.device().empty());
        RunningCli cli({"--port", sim.device(), "--log-dir", (dir / "logs").string(), "station",
                        (dir / "plan.toml").string()},
                       dir.string());
        ASSERT_TRUE(cli.waitForText("info: unit 200001: failed at step test-eeprom", 90000))
            << cli.errors();
        // Waiting for the second unit's opening line makes sure its run has begun, so Ctrl-C
        // interrupts that unit and not the gap between units.
        ASSERT_TRUE(cli.waitForText("info: unit 200002 (", 90000)) << cli.errors();
        cli.signal(SIGINT);
        // 130 is 128 plus SIGINT's signal number 2, the usual exit code for an interrupted
        // program.
        EXPECT_EQ(cli.end(30000), 130) << cli.errors();
        // Only the finished unit is counted; the cut-short unit is neither passed nor failed.
        EXPECT_NE(cli.errors().find("info: 1 unit, 0 passed, 1 failed\n"), std::string::npos)
            << cli.errors();
        EXPECT_NE(cli.errors().find("error: interrupted; unit 200002 was cut short\n"),
                  std::string::npos)
            << cli.errors();
    }
    std::vector<std::string> verdicts;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir / "records")) {
        files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting the paths by name gives the order the expected
    // verdict list relies on.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::ifstream in(file);
        verdicts.push_back(nlohmann::json::parse(in)["verdict"]);
    }
    EXPECT_EQ(verdicts, (std::vector<std::string>{"failed", "cancelled"}));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velsetup::test
