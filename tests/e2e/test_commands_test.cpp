// The command-line test commands against the simulated unit: built in (on the virtual clock) and
// on a pseudo-terminal served by varnok-sim (the real serial path, with unit faults).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "sim_process.h"

namespace velsetup::test {
namespace {

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

class TestCommandRun {
  public:
    TestCommandRun() {
        char pattern[] = "/tmp/velsetup-testcmd-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    ~TestCommandRun() { std::filesystem::remove_all(dir_); }

    Outcome run(const std::string& args) {
        Outcome outcome;
        const auto errFile = dir_ / "stderr.txt";
        outcome.code = RunCommand(
            std::string(VELSETUP_CLI_PATH) + " " + args + " 2>" + errFile.string(), outcome.out);
        std::ifstream err(errFile);
        std::stringstream text;
        text << err.rdbuf();
        outcome.err = text.str();
        return outcome;
    }

  private:
    std::filesystem::path dir_;
};

// The lines of stderr that start with "error: ".
std::vector<std::string> ErrorLines(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("error: ", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

struct CommandCase {
    std::string name;
    std::string args;
    int code;
    std::string out;
    std::vector<std::string> errors;
};

class BuiltInUnitCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(BuiltInUnitCommandTest, PrintsTheTestLogAndExitsByTheResult) {
    const CommandCase& c = GetParam();
    TestCommandRun run;
    const Outcome outcome = run.run("--simulate " + c.args);
    EXPECT_EQ(outcome.code, c.code) << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(ErrorLines(outcome.err), c.errors) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(
    TestCommands, BuiltInUnitCommandTest,
    ::testing::Values(
        CommandCase{"AnalogueOut", "set-analogue-out 2.5", 0, "Analogue Output set OK\n", {}},
        CommandCase{"AnalogueOutOutOfRange",
                    "set-analogue-out 7.5",
                    1,
                    "error setting Analogue Output\n",
                    {"error: error setting Analogue Output"}},
        CommandCase{"AnalogueOutCommaIsNotANumber",
                    "set-analogue-out 2,5",
                    2,
                    "",
                    {"error: set-analogue-out: not a number: '2,5'"}},
        CommandCase{"AnalogueOutTrailingText",
                    "set-analogue-out 2.5V",
                    2,
                    "",
                    {"error: set-analogue-out: not a number: '2.5V'"}},
        CommandCase{"DigitalOut", "set-digital-out 750", 0, "Digital Output set OK\n", {}},
        CommandCase{"CanTest", "test-can", 0, "CAN Tx OK\nCAN Rx OK\n", {}},
        CommandCase{"EepromTest", "test-eeprom", 0, "EEPROM OK\n", {}},
        CommandCase{"ModeTest", "set-mode test", 0, "Mode set OK\n", {}},
        CommandCase{"ModeUnknown",
                    "set-mode fast",
                    2,
                    "",
                    {"error: set-mode takes normal, test or calibration, not 'fast'"}},
        CommandCase{
            "LocalGyroCalibration", "local-gyro-cal", 0, "Local gyro calibration complete\n", {}}),
    [](const auto& info) { return info.param.name; });

class SerialUnitCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SerialUnitCommandTest, RefusalsAreOneErrorLine) {
    const CommandCase& c = GetParam();
    SimProcess sim({"--fault", c.name == "CanRefused" ? "cantest:refuse:3" : "gyrocal:refuse:3"});
    ASSERT_FALSE(sim.device().empty());
    TestCommandRun run;
    const Outcome outcome = run.run("--port " + sim.device() + " " + c.args);
    EXPECT_EQ(outcome.code, c.code) << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(ErrorLines(outcome.err), c.errors) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(
    TestCommands, SerialUnitCommandTest,
    ::testing::Values(
        CommandCase{
            "CanRefused", "test-can", 1, "CAN Tx Fail\nCAN Rx Fail\n", {"error: CAN Tx Fail"}},
        CommandCase{"LocalGyroRefused",
                    "local-gyro-cal",
                    1,
                    "",
                    {"error: An error occurred enabling local gyro calibration"}}),
    [](const auto& info) { return info.param.name; });

// Ctrl-C while the unit calibrates its gyro is no refusal of the unit: the one error line says
// the command was interrupted.
TEST(TestCommandInterrupt, CtrlCDuringTheLocalGyroCalibrationIsOneInterruptedLine) {
    SimProcess sim;
    ASSERT_FALSE(sim.device().empty());
    char pattern[] = "/tmp/velsetup-testcmd-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    {
        RunningCli cli({"--verbose", "--log-dir", (dir / "logs").string(), "--port", sim.device(),
                        "local-gyro-cal"},
                       dir.string());
        ASSERT_TRUE(cli.waitForText("info: Performing local gyro calibration")) << cli.errors();
        cli.signal(SIGINT);
        const int code = cli.end(20000);
        EXPECT_NE(code, 0) << cli.errors();
        EXPECT_NE(code, -1) << cli.errors();
        EXPECT_EQ(ErrorLines(cli.errors()), (std::vector<std::string>{"error: interrupted"}))
            << cli.errors();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velsetup::test
