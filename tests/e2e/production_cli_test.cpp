// The production commands end to end: velsetup-cli against varnok-sim's unit and bench meter on
// real pseudo-terminals (and against the built-in simulated unit and meter): exit codes, error
// lines, the results file and the unit's calibration block.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "record_json.h"
#include "sim_process.h"

namespace velsetup::test {
namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& path) {
    // A file that cannot be opened gives an empty string, which some tests print as a failure
    // message.
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The lines of a text that ends every line with CR LF.
std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each CR LF ends a line, and text after the last CR LF is dropped: "a\r\nb\r\nc" gives {"a",
    // "b"}.
    for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
        lines.push_back(text.substr(start, at - start));
    }
    return lines;
}

// The lines of a command's output that start with prefix.
std::vector<std::string> LinesStarting(const std::string& out, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 matches only at the start of the line, so this tests for the
        // prefix.
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The record's measurement named name (null when there is none, or the record is no JSON).
nlohmann::json Measurement(const std::string& record, const std::string& name) {
    // With exceptions off (the third argument), bad JSON gives a discarded value instead of
    // throwing, so a broken record only fails the checks.
    const nlohmann::json document = nlohmann::json::parse(record, nullptr, false);
    if (document.is_discarded() || !document.contains("measurements")) {
        return nullptr;
    }
    for (const nlohmann::json& measurement : document["measurements"]) {
        // Returns the first measurement with that name; one with no "name" key counts as "".
        if (measurement.value("name", "") == name) {
            return measurement;
        }
    }
    return nullptr;
}

// Fixture for the production commands: a temp folder as home for each test, with results written
// under dir/results.
class ProductionCli : public ::testing::Test {
  protected:
    ProductionCli() {
        char pattern[] = "/tmp/velsetup-production-XXXXXX";
        dir = mkdtemp(pattern);
        results = dir / "results";
    }
    ~ProductionCli() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Runs velsetup-cli with the arguments (stderr joined to the output), in a home of its own.
    // What the operator types comes from input.
    // environment is put before the command ("LC_ALL=... ").
    int cli(const std::string& args, std::string& out, const std::string& input = "",
            const std::string& environment = "") const {
        const fs::path typed = dir / "typed.txt";
        // The typed answers go through a file that becomes stdin. With empty input the tool meets
        // end of input at the first question, which the last step of AnswersTypedOnTheTerminal
        // relies on.
        std::ofstream(typed, std::ios::binary) << input;
        // environment is pasted in front of the command as given, so it must end with a space;
        // "2>&1" puts stderr into out together with stdout.
        return RunCommand(environment + "HOME=" + dir.string() + " XDG_STATE_HOME=" + dir.string() +
                              " XDG_CONFIG_HOME=" + dir.string() + " " +
                              std::string(VELSETUP_CLI_PATH) + " " + args + " 2>&1 <" +
                              typed.string(),
                          out);
    }
    // 123456 is the serial number the simulated unit reports, as the results file's information
    // section shows.
    fs::path resultsFile() const { return results / "123456.txt"; }
    // The same with stderr kept apart (in err), so out is stdout alone.
    int cliApart(const std::string& args, std::string& out, std::string& err,
                 const std::string& environment) const {
        // stdin is /dev/null, so no question can wait for an answer; stderr goes to a file, which
        // is read back into err.
        const fs::path errors = dir / "stderr.txt";
        const int code = RunCommand(
            environment + "HOME=" + dir.string() + " XDG_STATE_HOME=" + dir.string() +
                " XDG_CONFIG_HOME=" + dir.string() + " " + std::string(VELSETUP_CLI_PATH) + " " +
                args + " 2>" + errors.string() + " </dev/null",
            out);
        err = Text(errors);
        return code;
    }

    fs::path dir;
    fs::path results;
};

TEST_F(ProductionCli, FullCalibrationOnPseudoTerminalsKeepsTheFrequencySection) {
    // Every run shares one results folder, so later runs find the sections earlier runs saved.
    const std::string where = " --results-dir " + results.string();
    std::string out;
    // An earlier calibration and a digital output test left both sections.
    ASSERT_EQ(cli("--simulate calibrate-analogue --meter simulated" + where, out), 0) << out;
    ASSERT_EQ(
        cli("--simulate test-digital-outputs --readings 1,751,1500,2500,7500,10000 --save" + where,
            out),
        0)
        << out;
    const std::string before = Text(resultsFile());
    // Everything from the frequency section to the end of the file, kept to show that
    // recalibrating leaves it unchanged.
    const std::string frequencies = before.substr(before.find("[CALIBRATED FREQUENCIES]"));

    const fs::path image = dir / "unit.img";
    const fs::path meter = dir / "meter";
    // The meter reads 30 mV low at 2.5 V: a correction of 12, a red cell, uploaded all the same.
    SimProcess sim({"--image", image.string(), "--meter-link", meter.string(), "--meter-fault",
                    "offset:at=2.5:by=-0.03"});
    ASSERT_FALSE(sim.device().empty()) << "varnok-sim did not start";
    // "--existing overwrite" answers the results-file question, since the file already holds both
    // sections.
    const int code =
        cli("--port " + sim.device() + " calibrate-analogue --meter " + meter.string() + where +
                " --existing overwrite --record " + (dir / "record.json").string(),
            out);
    ASSERT_EQ(code, 0) << out;
    EXPECT_NE(out.find("info: results saved to " + resultsFile().string()), std::string::npos)
        << out;
    EXPECT_EQ(out.find("error: "), std::string::npos) << out;
    // This is the only warning line; the correction 12 lies outside -10..10, so it is flagged, yet
    // still uploaded.
    EXPECT_EQ(LinesStarting(out, "warning: "),
              (std::vector<std::string>{"warning: corrections beyond -10..10 at 2.5v (read "
                                        "02.4710v, correction 12); uploaded all the same"}))
        << out;

    // The sections in order: information, 51 calibration values, 7 verified voltages, and the
    // frequency section of before, unchanged.
    const std::string after = Text(resultsFile());
    const auto lines = CrLfLines(after);
    // Indices up to 69 are read below: 6 information lines, 54 for the calibration section (header
    // lines, 51 values and the blank line), 11 for the voltages.
    ASSERT_GE(lines.size(), 6u + 54u + 11u);
    EXPECT_EQ(lines[0], "[INFO]");
    EXPECT_EQ(lines[2], "Serial Number: 123456");
    EXPECT_EQ(lines[6], "[CALIBRATION VALUES]");
    EXPECT_EQ(lines[8].substr(0, 4), "0.0,");
    EXPECT_EQ(lines[58].substr(0, 4), "5.0,");
    EXPECT_EQ(lines[59], "");
    EXPECT_EQ(lines[60], "[CALIBRATED VOLTAGES]");
    EXPECT_EQ(lines[62], "Ideal,Actual");
    EXPECT_EQ(lines[63].substr(0, 4), "0.0,");
    EXPECT_EQ(lines[69].substr(0, 4), "5.0,");
    // Compared byte for byte with the frequency section saved before the calibration.
    EXPECT_EQ(after.substr(after.find("[CALIBRATED FREQUENCIES]")), frequencies);

    // The unit holds 0xAA and the 51 corrections of the file at settings address 169.
    const std::string memory = Text(image);
    // The image must be the unit's whole memory of 4096 bytes.
    ASSERT_EQ(memory.size(), 4096u);
    EXPECT_EQ(static_cast<unsigned char>(memory[169]), 0xAA);
    for (int i = 0; i < 51; ++i) {
        const std::string& line = lines[8 + static_cast<std::size_t>(i)];
        // The correction is the last comma field of each value line.
        const int correction = std::stoi(line.substr(line.rfind(',') + 1));
        // Read as signed char, each stored byte equals its correction, so a negative correction
        // such as -3 is stored as 0xFD.
        EXPECT_EQ(static_cast<signed char>(memory[170 + static_cast<std::size_t>(i)]), correction)
            << line;
    }
    const std::string record = Text(dir / "record.json");
    EXPECT_NE(record.find("\"outcome\": \"passed\""), std::string::npos) << record;
    EXPECT_NE(record.find("\"name\": \"verification 5.0v\""), std::string::npos) << record;
    // The red cell is flagged, not failed: the outcome agrees with every measurement.
    EXPECT_EQ(record.find("\"passed\": false"), std::string::npos) << record;
    const nlohmann::json flagged = Measurement(record, "point 2.5v");
    // Each default is the opposite of the expected value, so a missing key fails the check as
    // well.
    EXPECT_EQ(flagged.value("correction", 0), 12) << flagged;
    EXPECT_EQ(flagged.value("flagged", false), true) << flagged;
    EXPECT_EQ(flagged.value("passed", false), true) << flagged;
    // The point beside the flagged one stays unflagged: flagging is per point.
    EXPECT_EQ(Measurement(record, "point 2.4v").value("flagged", true), false) << record;
}

// A correction that does not fit its byte rejects the sweep: one error line naming the point and
// its reading, nothing uploaded or saved, and a record that fails on that very point.
TEST_F(ProductionCli, ACorrectionBeyondAByteFailsTheCalibration) {
    const fs::path image = dir / "unit.img";
    const fs::path meter = dir / "meter";
    // The analogue fault is set on the simulator and drives the 2.5 V point out of reach; the
    // meter itself reads true.
    SimProcess sim(
        {"--image", image.string(), "--meter-link", meter.string(), "--analogue-fault", "25"});
    ASSERT_FALSE(sim.device().empty()) << "varnok-sim did not start";
    std::string out;
    EXPECT_EQ(cli("--port " + sim.device() + " calibrate-analogue --meter " + meter.string() +
                      " --results-dir " + results.string() + " --record " +
                      (dir / "record.json").string(),
                  out),
              1)
        << out;
    const auto errors = LinesStarting(out, "error: ");
    ASSERT_EQ(errors.size(), 1u) << out;
    // The pattern fixes the point, the shape of the reading and a three-digit negative correction,
    // but not their exact digits.
    const std::regex named(
        R"(error: The output is too far off to calibrate at 2\.5v \(read 02\.9\d{3}v, correction -1\d\d\); a correction must lie within -128\.\.127)");
    EXPECT_TRUE(std::regex_match(errors[0], named)) << errors[0];
    EXPECT_EQ(out.find("warning: "), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(resultsFile()));
    // The block stays cleared: no corrections reached the unit.
    const std::string memory = Text(image);
    ASSERT_EQ(memory.size(), 4096u);
    EXPECT_EQ(static_cast<unsigned char>(memory[169]), 0x00);
    const std::string record = Text(dir / "record.json");
    EXPECT_NE(record.find("\"outcome\": \"failed\""), std::string::npos) << record;
    // The record's error is the error line without its 7-character "error: " prefix.
    EXPECT_NE(record.find("\"error\": \"" + errors[0].substr(7) + "\""), std::string::npos)
        << record;
    const nlohmann::json point = Measurement(record, "point 2.5v");
    // The point's low and high limits are recorded exactly even though it failed.
    EXPECT_EQ(point.value("low", 0.0), 2.1888) << point;
    EXPECT_EQ(point.value("high", 0.0), 2.8149) << point;
    EXPECT_EQ(point.value("passed", true), false) << point;
    EXPECT_EQ(Measurement(record, "point 2.4v").value("passed", false), true) << record;
    // No verification measurement exists, because the sweep stopped before verifying.
    EXPECT_TRUE(Measurement(record, "verification 0.0v").is_null()) << record;
}

// Ctrl-C during the sweep is no fault of the unit: one error line saying it was interrupted, a
// record that says "cancelled", nothing saved.
TEST_F(ProductionCli, CtrlCDuringTheSweepIsRecordedAsCancelled) {
    const fs::path meter = dir / "meter";
    SimProcess sim({"--meter-link", meter.string()});
    ASSERT_FALSE(sim.device().empty()) << "varnok-sim did not start";
    // The command runs in the background, so the test can signal it while it works.
    RunningCli cli({"--log-dir", (dir / "logs").string(), "--port", sim.device(),
                    "calibrate-analogue", "--meter", meter.string(), "--results-dir",
                    results.string(), "--record", (dir / "record.json").string()},
                   dir.string());
    // Waits until the sweep has read its 0.1 V point, so SIGINT lands in the middle of the sweep.
    ASSERT_TRUE(cli.waitForText("info: 0.1v read")) << cli.errors();
    cli.signal(SIGINT);
    // Waits for the command to end, with a time limit.
    const int code = cli.end(20000);
    EXPECT_NE(code, 0) << cli.errors();
    EXPECT_NE(code, -1) << cli.errors();
    EXPECT_EQ(LinesStarting(cli.errors(), "error: "),
              (std::vector<std::string>{"error: interrupted"}))
        << cli.errors();
    // No "Failed" anywhere in stderr: the interruption is not reported as a failing step of the
    // unit.
    EXPECT_EQ(cli.errors().find("Failed"), std::string::npos) << cli.errors();
    EXPECT_FALSE(fs::exists(resultsFile()));
    const std::string record = Text(dir / "record.json");
    EXPECT_NE(record.find("\"outcome\": \"cancelled\""), std::string::npos) << record;
    EXPECT_NE(record.find("\"error\": \"interrupted\""), std::string::npos) << record;
    // No measurement is marked failed, matching the "cancelled" outcome.
    EXPECT_EQ(record.find("\"passed\": false"), std::string::npos) << record;
}

// A fault set on varnok-sim, and the exact error line it must produce both in the output and as
// the record's error.
struct FaultCase {
    const char* name;
    std::vector<std::string> simArgs;
    std::string errorLine;
};

class ProductionCliFaults : public ProductionCli,
                            public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ProductionCliFaults, FailsWithItsErrorLineAndSavesNothing) {
    const fs::path meter = dir / "meter";
    std::vector<std::string> args{"--meter-link", meter.string()};
    args.insert(args.end(), GetParam().simArgs.begin(), GetParam().simArgs.end());
    SimProcess sim(args);
    ASSERT_FALSE(sim.device().empty()) << "varnok-sim did not start";
    std::string out;
    EXPECT_EQ(cli("--port " + sim.device() + " calibrate-analogue --meter " + meter.string() +
                      " --results-dir " + results.string() + " --record " +
                      (dir / "record.json").string(),
                  out),
              1);
    // The newlines on both sides make the message match a whole line, not part of a longer one.
    EXPECT_NE(out.find("\nerror: " + GetParam().errorLine + "\n"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(resultsFile()));
    const std::string record = Text(dir / "record.json");
    EXPECT_NE(record.find("\"outcome\": \"failed\""), std::string::npos) << record;
    EXPECT_NE(record.find("\"error\": \"" + GetParam().errorLine + "\""), std::string::npos)
        << record;
}

// Two meter faults and two unit faults. The -0.2 offset at 5 V makes the check read 4.808 V, which
// the error line quotes as 04.8080v.
INSTANTIATE_TEST_SUITE_P(
    Calibration, ProductionCliFaults,
    ::testing::Values(
        FaultCase{"MeterSilent",
                  {"--meter-fault", "silent"},
                  "No comms with TTi1906. Please check comm port and connections"},
        FaultCase{"TestModeRefused", {"--fault", "mode:refuse"}, "Failed to enter test mode"},
        FaultCase{"FiveVoltsNotSet", {"--fault", "aout:refuse"}, "Failed initial 5v check"},
        FaultCase{"FiveVoltsOutOfRange",
                  {"--meter-fault", "offset:at=5:by=-0.2"},
                  "5v check is out of range - 04.8080v"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProductionCli, SimulatedDigitalTestAndAnswers) {
    const std::string where = " --results-dir " + results.string();
    std::string out;
    // 752.5 Hz read at 750 Hz fails the test; the results are still saved when asked.
    EXPECT_EQ(cli("--simulate test-digital-outputs --readings 0.5,752.5,1500,2500,7500,10000 "
                  "--save" +
                      where,
                  out),
              1);
    EXPECT_NE(out.find("error: digital output test failed: 750.0 Hz read 752.5\n"),
              std::string::npos)
        << out;
    // Readings are written as whole numbers: 0.5 becomes 0 and 752.5 becomes 752.
    EXPECT_NE(Text(resultsFile()).find("\r\nIdeal,Actual\r\n1,0\r\n750,752\r\n"),
              std::string::npos);
    // The section exists now: cancel leaves the file as it is, and says nothing was saved.
    const std::string kept = Text(resultsFile());
    // "--existing cancel" ends the command with exit 1 even though every reading passes.
    EXPECT_EQ(cli("--simulate test-digital-outputs --readings 1,750,1500,2500,7500,10000 --save "
                  "--existing cancel" +
                      where,
                  out),
              1);
    EXPECT_NE(out.find("error: the frequency results were not saved\n"), std::string::npos) << out;
    EXPECT_EQ(Text(resultsFile()), kept);
    // Create new writes the chosen file from scratch.
    const fs::path chosen = dir / "new.txt";
    // "new=PATH" writes to PATH, and the existing results file stays byte for byte as it was.
    EXPECT_EQ(cli("--simulate test-digital-outputs --readings 1,750,1500,2500,7500,10000 --save "
                  "--existing new=" +
                      chosen.string() + where,
                  out),
              0)
        << out;
    EXPECT_EQ(Text(chosen).substr(0, 8), "[INFO]\r\n");
    EXPECT_EQ(Text(resultsFile()), kept);
}

// A frequency the unit refuses keeps its entry empty, every reading stays with its own
// frequency, and no section with a frequency never measured is saved.
TEST_F(ProductionCli, AFrequencyTheUnitRefusesKeepsTheReadingsInPlace) {
    // The unit is set to refuse one frequency; the expected lines show it is 1.0 Hz.
    SimProcess sim({"--fault", "dout:refuse:1"});
    ASSERT_FALSE(sim.device().empty()) << "varnok-sim did not start";
    std::string out;
    // A reading is given for 1 Hz too. Each of the others must stay with its own frequency (751
    // with 750 Hz, and so on), not move up to fill the refused entry.
    EXPECT_EQ(cli("--port " + sim.device() + " --log-dir " + (dir / "logs").string() +
                      " test-digital-outputs --readings 1,751,1501,2501,7501,10001 --save "
                      "--results-dir " +
                      results.string() + " --record " + (dir / "record.json").string(),
                  out),
              1)
        << out;
    EXPECT_EQ(LinesStarting(out, "error: "),
              (std::vector<std::string>{"error: digital output test failed: 1.0 Hz not set"}))
        << out;
    EXPECT_NE(out.find("info: the unit refused 1.0 Hz; its entry stays empty\n"), std::string::npos)
        << out;
    // If a file was written anyway, its contents are printed with the failure.
    EXPECT_FALSE(fs::exists(resultsFile())) << Text(resultsFile());
    const std::string record = Text(dir / "record.json");
    EXPECT_NE(record.find("\"outcome\": \"failed\""), std::string::npos) << record;
    const nlohmann::json refused = Measurement(record, "1.0 Hz");
    ASSERT_TRUE(refused.is_object()) << record;
    // The refused entry has a null value and fails, while its neighbours below keep their readings
    // and pass.
    EXPECT_TRUE(refused["value"].is_null()) << refused;
    EXPECT_EQ(refused.value("passed", true), false) << refused;
    EXPECT_EQ(refused.value("refused", false), true) << refused;
    const std::pair<const char*, double> kept[] = {{"750.0 Hz", 751.0},
                                                   {"1500.0 Hz", 1501.0},
                                                   {"2500.0 Hz", 2501.0},
                                                   {"7500.0 Hz", 7501.0},
                                                   {"10000.0 Hz", 10001.0}};
    for (const auto& [name, value] : kept) {
        const nlohmann::json measurement = Measurement(record, name);
        EXPECT_EQ(measurement.value("value", 0.0), value) << measurement;
        EXPECT_EQ(measurement.value("passed", false), true) << measurement;
    }
}

TEST_F(ProductionCli, AnswersTypedOnTheTerminal) {
    const std::string where = " --results-dir " + results.string();
    std::string out;
    // Each frequency is asked for; a text that is not a number is asked again.
    ASSERT_EQ(cli("--simulate test-digital-outputs --save" + where, out,
                  "1\nabc\n750\n1500\n2500\n7500\n10000\n"),
              0)
        << out;
    EXPECT_NE(out.find("warning: 'abc' is not a valid floating point value\n"), std::string::npos)
        << out;
    // The typed 1 Hz answer appears as "1,1".
    EXPECT_NE(Text(resultsFile()).find("\r\n1,1\r\n750,750\r\n"), std::string::npos);
    // The section exists: the results-file question is asked; 1 is "Overwrite existing data".
    ASSERT_EQ(cli("--simulate test-digital-outputs --save --existing ask" + where, out,
                  "2\n751\n1500\n2500\n7500\n10000\n1\n"),
              0)
        << out;
    EXPECT_NE(out.find("info: Results file options: A file exists which contains this results "
                       "data. What would you like to do?\ninfo:   1) Overwrite existing data\n"
                       "info:   2) Create new results file\ninfo:   3) Cancel\n"),
              std::string::npos)
        << out;
    EXPECT_NE(Text(resultsFile()).find("\r\n1,2\r\n750,751\r\n"), std::string::npos);
    // The end of the input cancels the entry: nothing is saved.
    EXPECT_EQ(cli("--simulate test-digital-outputs --save" + where, out, "1\n"), 1);
    EXPECT_NE(out.find("error: the test was cancelled\n"), std::string::npos) << out;
}

TEST_F(ProductionCli, ACommaLocaleKeepsDecimalPointsInTheResultsFile) {
    std::string out;
    // de_DE writes decimals with a comma, the same character that separates the file's fields, so
    // only decimal points keep the lines readable.
    ASSERT_EQ(
        cli("--simulate calibrate-analogue --meter simulated --results-dir " + results.string(),
            out, "", "LC_ALL=de_DE.utf8 "),
        0)
        << out;
    const auto lines = CrLfLines(Text(resultsFile()));
    ASSERT_GE(lines.size(), 70u);
    // One digit, point, one digit, then a signed two-digit value with four decimals, then an
    // optional signed correction.
    const std::regex value(R"(\d\.\d,-?\d\d\.\d{4}(,-?\d+)?)");
    for (std::size_t i : {8u, 31u, 58u, 63u, 69u}) {
        EXPECT_TRUE(std::regex_match(lines[i], value)) << lines[i];
    }
    // The date line keeps its fixed layout of digits under the comma locale as well.
    EXPECT_TRUE(
        std::regex_match(lines[61], std::regex(R"(Date Tested:   \d\d:\d\d:\d\d \d\d/\d\d/\d{4})")))
        << lines[61];
}

// --json and --record -: stdout holds the test record and nothing else, its times in the local
// offset from UTC; with --record FILE too, the file holds the same document.
struct RecordCase {
    // The case name, used as the generated test's name.
    const char* name;
    // Put before the command; the cases set TZ to give a known UTC offset.
    std::string environment;
    std::string args;
    // The exit code expected.
    int code;
    std::string procedure;
    // Whether the record must hold a "meter" entry (calibration only).
    bool meter;
    // The number of measurements the record must hold.
    std::size_t measurements;
    std::string outcome;
    std::string error;
    // The UTC offset expected in the record's times.
    std::string offset;
};

class ProductionRecord : public ProductionCli, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(ProductionRecord, PrintsTheRecordOnStdout) {
    const RecordCase& c = GetParam();
    const fs::path file = dir / "record.json";
    std::string out;
    std::string err;
    // The record goes both to the file (--record) and to stdout (--json in the case's args).
    const int code = cliApart("--simulate " + c.args + " --results-dir " + results.string() +
                                  " --record " + file.string() + " --existing overwrite",
                              out, err, c.environment);
    EXPECT_EQ(code, c.code) << err;
    const auto record = RecordOnStdout(out);
    // The file holds exactly the bytes printed on stdout.
    EXPECT_EQ(Text(file), out);
    // The record's keys in their expected order; "meter" sits between "unit" and "started" when
    // present.
    std::vector<std::string> keys{"procedure", "toolVersion", "unit"};
    if (c.meter) {
        keys.push_back("meter");
    }
    keys.insert(keys.end(),
                {"started", "ended", "measurements", "resultsFile", "outcome", "error"});
    ExpectRecord(record, c.procedure, keys, c.outcome, c.error, c.offset);
    if (c.meter) {
        EXPECT_EQ(record["meter"], nlohmann::ordered_json({{"device", "simulated"}}));
    }
    EXPECT_EQ(record["measurements"].size(), c.measurements) << record.dump(2);
    // The path of the results file after a pass; an empty string otherwise, the failing case
    // having no --save.
    EXPECT_EQ(record.value("resultsFile", "?"),
              c.outcome == "passed" ? resultsFile().string() : std::string());
    // stderr holds exactly one error line matching the record's error, or none after a pass.
    EXPECT_EQ(LinesStarting(err, "error: "), c.error.empty()
                                                 ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"error: " + c.error})
        << err;
}

// POSIX TZ signs are inverted: "XST-5:30" lies 5:30 east of UTC, giving +05:30, and "XST+3" gives
// -03:00.
INSTANTIATE_TEST_SUITE_P(
    Production, ProductionRecord,
    ::testing::Values(
        // The 5 V check, 51 points and 7 verifications.
        RecordCase{"CalibrationInUtc", "TZ=UTC0 ", "calibrate-analogue --meter simulated --json", 0,
                   "calibrate-analogue", true, 59, "passed", "", "+00:00"},
        RecordCase{"DigitalTestEastOfUtc", "TZ=XST-5:30 ",
                   "test-digital-outputs --readings 1,750,1500,2500,7500,10000 --save --json", 0,
                   "test-digital-outputs", false, 6, "passed", "", "+05:30"},
        RecordCase{"DigitalTestFailsWestOfUtc", "TZ=XST+3 ",
                   "test-digital-outputs --readings 1,752.5,1500,2500,7500,10000 --json", 1,
                   "test-digital-outputs", false, 6, "failed",
                   "digital output test failed: 750.0 Hz read 752.5", "-03:00"}),
    [](const auto& info) { return std::string(info.param.name); });

// "CET-1" puts the record's times at +01:00.
TEST_F(ProductionCli, RecordDashIsStdout) {
    std::string out;
    std::string err;
    ASSERT_EQ(cliApart("--simulate test-digital-outputs --readings 1,750,1500,2500,7500,10000 "
                       "--record -",
                       out, err, "TZ=CET-1 "),
              0)
        << err;
    ExpectRecord(RecordOnStdout(out), "test-digital-outputs",
                 {"procedure", "toolVersion", "unit", "started", "ended", "measurements",
                  "resultsFile", "outcome", "error"},
                 "passed", "", "+01:00");
    // A relative path, checked in the test's own working directory.
    EXPECT_FALSE(fs::exists("-"));  // no file named "-" where the command ran
}

// The frequency counter on a pseudo-terminal of its own beside the unit's: it reads each
// frequency the unit sets. A counter that answers garbage ends the test with its error line, a
// reading without a value in the record, and nothing saved.
TEST_F(ProductionCli, TheCounterReadsTheDigitalOutputOverPseudoTerminals) {
    const fs::path counter = dir / "counter";
    const fs::path record = dir / "record.json";
    const std::string logs = " --log-dir " + (dir / "logs").string();
    {
        // This simulator is stopped at the end of the block, so the second block can serve a
        // faulty counter on the same link path.
        SimProcess sim({"--counter-link", counter.string()});
        ASSERT_FALSE(sim.device().empty()) << "varnok-sim did not start";
        std::string out;
        // No readings are given, so each frequency must come from the counter rather than from a
        // question.
        ASSERT_EQ(cli("--port " + sim.device() + logs + " test-digital-outputs --counter " +
                          counter.string() + " --save --results-dir " + results.string() +
                          " --record " + record.string(),
                      out),
                  0)
            << out;
        EXPECT_EQ(
            LinesStarting(out, "info: the counter reads "),
            (std::vector<std::string>{
                "info: the counter reads 1.000 Hz", "info: the counter reads 750.000 Hz",
                "info: the counter reads 1500.000 Hz", "info: the counter reads 2500.000 Hz",
                "info: the counter reads 7500.000 Hz", "info: the counter reads 10000.000 Hz"}))
            << out;
        EXPECT_NE(Text(resultsFile())
                      .find("\r\nIdeal,Actual\r\n1,1\r\n750,750\r\n1500,1500\r\n2500,2500\r\n"
                            "7500,7500\r\n10000,10000\r\n"),
                  std::string::npos)
            << Text(resultsFile());
        // The record names the counter by the path given on the command line.
        const nlohmann::json document = nlohmann::json::parse(Text(record));
        EXPECT_EQ(document["counter"], nlohmann::json({{"device", counter.string()}}));
        EXPECT_EQ(Measurement(Text(record), "7500.0 Hz")["value"], 7500.0);
    }
    {
        SimProcess sim({"--counter-link", counter.string(), "--counter-fault", "garbage"});
        ASSERT_FALSE(sim.device().empty()) << "varnok-sim did not start";
        // A fresh results folder, so the check at the end of the block cannot be confused with the
        // file saved above.
        const fs::path other = dir / "other-results";
        std::string out;
        EXPECT_EQ(cli("--port " + sim.device() + logs + " test-digital-outputs --counter " +
                          counter.string() + " --save --results-dir " + other.string() +
                          " --record " + record.string(),
                      out),
                  1);
        const std::string error =
            "frequency counter " + counter.string() + ": the reply \"#?!x\" is not a frequency";
        EXPECT_EQ(LinesStarting(out, "error: "), std::vector<std::string>{"error: " + error})
            << out;
        const nlohmann::json document = nlohmann::json::parse(Text(record));
        EXPECT_EQ(document["outcome"], "failed");
        EXPECT_EQ(document["error"], error);
        const nlohmann::json first = Measurement(Text(record), "1.0 Hz");
        EXPECT_TRUE(first["value"].is_null()) << first;
        EXPECT_EQ(first["passed"], false);
        // The test stops at the first failure, so 750 Hz never gets an entry.
        EXPECT_TRUE(Measurement(Text(record), "750.0 Hz").is_null()) << "never tried";
        EXPECT_FALSE(fs::exists(other / "123456.txt"));
    }
    // The built-in simulated counter reads the built-in simulated unit.
    std::string out;
    EXPECT_EQ(
        cli("--simulate test-digital-outputs --counter simulated --results-dir " + results.string(),
            out),
        0)
        << out;
    EXPECT_NE(out.find("info: the counter reads 10000.000 Hz\n"), std::string::npos) << out;
}

TEST_F(ProductionCli, UsageErrors) {
    // Each must be refused with exit 2 before anything runs; among them are three readings where
    // six frequencies are tested, a reading that is not a number, and an unknown --existing
    // choice.
    const char* cases[] = {
        "--simulate calibrate-analogue",
        "--port /dev/null calibrate-analogue --meter simulated",
        "--simulate calibrate-analogue --meter /dev/null",
        "--simulate calibrate-analogue --meter simulated --existing maybe",
        "--simulate test-digital-outputs --readings 1,2,3",
        "--simulate test-digital-outputs --readings 1,2,x,4,5,6",
    };
    for (const char* args : cases) {
        std::string out;
        EXPECT_EQ(cli(args, out), 2) << args;
        // The output begins with the error line: nothing is printed before it.
        EXPECT_EQ(out.rfind("error: ", 0), 0u) << args << "\n" << out;
    }
}

}  // namespace
}  // namespace velsetup::test
