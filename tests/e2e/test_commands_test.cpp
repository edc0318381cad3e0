// The command-line test commands against the simulated unit: built in (on the virtual clock) and
// on a pseudo-terminal served by varnok-sim (the real serial path, with unit faults).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "record_json.h"
#include "sim_process.h"

namespace velsetup::test {
namespace {

// What one run of the tool left behind: its exit code, the text it wrote to stdout, and the text
// it wrote to stderr.
struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

class TestCommandRun {
  public:
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array. The returned
    // name is copied into dir_ before the array goes out of scope.
    TestCommandRun() {
        char pattern[] = "/tmp/velsetup-testcmd-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    // Removes the run's directory together with the stderr file in it, so each test's run leaves
    // nothing behind in /tmp.
    ~TestCommandRun() { std::filesystem::remove_all(dir_); }

    // environment is put before the command ("TZ=UTC0").
    Outcome run(const std::string& args, const std::string& environment = "") {
        Outcome outcome;
        const auto errFile = dir_ / "stderr.txt";
        // The whole line goes to a shell, for example "TZ=UTC0 <cli> --simulate test-can --json
        // 2>/tmp/velsetup-testcmd-ab12cd/stderr.txt". The environment prefix therefore applies to
        // the tool alone. Stdout is collected into outcome.out, and stderr goes to the file.
        outcome.code = RunCommand(environment + " " + std::string(VELSETUP_CLI_PATH) + " " + args +
                                      " 2>" + errFile.string(),
                                  outcome.out);
        // Stderr is read back from the file only after the command has returned, so the file holds
        // everything the tool wrote there.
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
    // Keeps matching lines in the order they appeared. Any other stderr output, such as info or
    // warning lines, is dropped.
    std::vector<std::string> lines;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        // rfind starting at position 0 can only match at the very start, so this is a prefix test.
        // "error: x" is kept; "note: error: x" is not.
        if (line.rfind("error: ", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// name becomes the test's name suffix. errors is compared as a whole list, so an extra or missing
// error line fails the case, just as a wrong one would.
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
    // Passing the flag ahead of the case's arguments runs the command against the built-in unit on
    // the virtual clock, with no port given.
    const Outcome outcome = run.run("--simulate " + c.args);
    EXPECT_EQ(outcome.code, c.code) << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
    // An empty expected list demands that stderr hold no "error: " line at all.
    EXPECT_EQ(ErrorLines(outcome.err), c.errors) << outcome.err;
}

// In these cases, exit 0 is a success with its line on stdout. Exit 1 is a refusal by the unit:
// the line is on stdout and also on stderr as an error. Exit 2 is an argument rejected before
// anything is printed: stdout is empty, and the single error line quotes the bad text, e.g. '2,5'
// or '2.5V'.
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

// --json and --record -: stdout holds the test record and nothing else; the log lines are in it.
struct RecordCase {
    // offset is the UTC offset expected in the record's times. TZ follows POSIX signs, which are
    // inverted: "XST-5:30" lies east of UTC and gives "+05:30", while "XST+3" gives "-03:00".
    std::string name;
    std::string timeZone;  // the TZ the command runs in
    std::string args;
    int code;
    std::string procedure;
    nlohmann::ordered_json settings;  // null: no settings key
    // Empty means the record must have no log key; otherwise it is the exact list of log lines.
    std::vector<std::string> log;
    std::string outcome;
    std::string error;
    std::string offset;
};

class TestCommandRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(TestCommandRecordTest, PrintsTheRecordOnStdout) {
    const RecordCase& c = GetParam();
    TestCommandRun run;
    // TZ is set only for this process, so the offsets written into the record come from c.timeZone
    // and not from the machine running the tests.
    const Outcome outcome = run.run("--simulate " + c.args, "TZ=" + c.timeZone);
    EXPECT_EQ(outcome.code, c.code) << outcome.err;
    const auto record = RecordOnStdout(outcome.out);
    // The expected key list is built in record order. For example, the CanTest case has null
    // settings and a non-empty log, giving procedure, toolVersion, unit, started, ended,
    // measurements, log, resultsFile, outcome, error.
    std::vector<std::string> keys{"procedure", "toolVersion", "unit"};
    if (!c.settings.is_null()) {
        keys.push_back("settings");
    }
    keys.insert(keys.end(), {"started", "ended", "measurements"});
    if (!c.log.empty()) {
        keys.push_back("log");
    }
    keys.insert(keys.end(), {"resultsFile", "outcome", "error"});
    ExpectRecord(record, c.procedure, keys, c.outcome, c.error, c.offset);
    if (!c.settings.is_null()) {
        EXPECT_EQ(record["settings"], c.settings);
    }
    // value() with an empty default makes a record without a log key compare equal to an empty
    // expected log.
    EXPECT_EQ(record.value("log", std::vector<std::string>{}), c.log);
    // None of these commands records measurements, so the array is present but empty.
    EXPECT_EQ(record["measurements"], nlohmann::ordered_json::array());
    // The error line stays on stderr.
    EXPECT_EQ(ErrorLines(outcome.err), c.error.empty()
                                           ? std::vector<std::string>{}
                                           : std::vector<std::string>{"error: " + c.error})
        << outcome.err;
}

// The cases place the options in different positions ("--record - 750", "--record=-", "--json
// test"), so the parsing must accept each placement. Numbers land in settings as doubles, e.g.
// "750" becomes hertz 750.0.
INSTANTIATE_TEST_SUITE_P(TestCommands, TestCommandRecordTest,
                         ::testing::Values(RecordCase{"AnalogueOutInUtc",
                                                      "UTC0",
                                                      "set-analogue-out 2.5 --json",
                                                      0,
                                                      "set-analogue-out",
                                                      {{"volts", 2.5}},
                                                      {"Analogue Output set OK"},
                                                      "passed",
                                                      "",
                                                      "+00:00"},
                                           RecordCase{"AnalogueOutRefused",
                                                      "XST-5:30",
                                                      "set-analogue-out 7.5 --json",
                                                      1,
                                                      "set-analogue-out",
                                                      {{"volts", 7.5}},
                                                      {"error setting Analogue Output"},
                                                      "failed",
                                                      "error setting Analogue Output",
                                                      "+05:30"},
                                           RecordCase{"DigitalOutWestOfUtc",
                                                      "XST+3",
                                                      "set-digital-out --record - 750",
                                                      0,
                                                      "set-digital-out",
                                                      {{"hertz", 750.0}},
                                                      {"Digital Output set OK"},
                                                      "passed",
                                                      "",
                                                      "-03:00"},
                                           RecordCase{"CanTest",
                                                      "CET-1",
                                                      "test-can --json",
                                                      0,
                                                      "test-can",
                                                      nullptr,
                                                      {"CAN Tx OK", "CAN Rx OK"},
                                                      "passed",
                                                      "",
                                                      "+01:00"},
                                           RecordCase{"EepromTest",
                                                      "UTC0",
                                                      "test-eeprom --record=-",
                                                      0,
                                                      "test-eeprom",
                                                      nullptr,
                                                      {"EEPROM OK"},
                                                      "passed",
                                                      "",
                                                      "+00:00"},
                                           RecordCase{"ModeTest",
                                                      "XST+9:45",
                                                      "set-mode --json test",
                                                      0,
                                                      "set-mode",
                                                      {{"mode", "test"}},
                                                      {"Mode set OK"},
                                                      "passed",
                                                      "",
                                                      "-09:45"},
                                           RecordCase{"LocalGyroCalibration",
                                                      "CET-1",
                                                      "local-gyro-cal --json",
                                                      0,
                                                      "local-gyro-cal",
                                                      nullptr,
                                                      {"Local gyro calibration complete"},
                                                      "passed",
                                                      "",
                                                      "+01:00"}),
                         [](const auto& info) { return info.param.name; });

// --json beside --record FILE: the file holds the very document printed on stdout.
TEST(TestCommandRecord, TheFileAndStdoutHoldTheSameRecord) {
    // This directory is separate from the run's own, and only the record file goes in it.
    char pattern[] = "/tmp/velsetup-testcmd-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const std::filesystem::path file = dir / "record.json";
    TestCommandRun run;
    const Outcome outcome = run.run("--simulate test-can --json --record " + file.string());
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    // Opened in binary so that line ends and every other byte are compared exactly against stdout.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), outcome.out);
    // value() defaults to "", so a record without an outcome key fails here instead of throwing.
    EXPECT_EQ(RecordOnStdout(outcome.out).value("outcome", ""), "passed");
    std::filesystem::remove_all(dir);
}

// Here the tool talks through --port to the pseudo-terminal that a varnok-sim process serves,
// instead of the built-in unit.
class SerialUnitCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SerialUnitCommandTest, RefusalsAreOneErrorLine) {
    const CommandCase& c = GetParam();
    // The fault is chosen by the case name: CanRefused gets "cantest:refuse:3", and every other
    // case gets "gyrocal:refuse:3".
    SimProcess sim({"--fault", c.name == "CanRefused" ? "cantest:refuse:3" : "gyrocal:refuse:3"});
    // An empty device name means the simulator did not come up. ASSERT stops here so the tool
    // never runs against a missing port.
    ASSERT_FALSE(sim.device().empty());
    TestCommandRun run;
    const Outcome outcome = run.run("--port " + sim.device() + " " + c.args);
    EXPECT_EQ(outcome.code, c.code) << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(ErrorLines(outcome.err), c.errors) << outcome.err;
}

// A refused CAN test still prints both the Tx and Rx fail lines on stdout, but only the first
// becomes an error line. A refused gyro calibration prints nothing on stdout.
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
    // No fault is given, so the unit answers normally and the only interruption is the signal.
    SimProcess sim;
    ASSERT_FALSE(sim.device().empty());
    char pattern[] = "/tmp/velsetup-testcmd-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    {
        // Kept in its own scope so the running tool object is finished with before the directory
        // holding its logs is removed.
        RunningCli cli({"--verbose", "--log-dir", (dir / "logs").string(), "--port", sim.device(),
                        "local-gyro-cal"},
                       dir.string());
        // Waiting for this info line ensures the SIGINT arrives while the calibration is under
        // way, not before the command has started it.
        ASSERT_TRUE(cli.waitForText("info: Performing local gyro calibration")) << cli.errors();
        cli.signal(SIGINT);
        const int code = cli.end(20000);
        EXPECT_NE(code, 0) << cli.errors();
        EXPECT_NE(code, -1) << cli.errors();
        // Exactly one error line is allowed, and it must be "error: interrupted", not a refusal
        // message.
        EXPECT_EQ(ErrorLines(cli.errors()), (std::vector<std::string>{"error: interrupted"}))
            << cli.errors();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velsetup::test
