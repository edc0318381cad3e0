// The command-line tool as other programs and people use it: outputs, exit codes, and the
// simulated unit's image file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "sim_process.h"

namespace velsetup::test {
namespace {

namespace fs = std::filesystem;

// A temporary folder removed at the end of the test.
struct TempDir {
    TempDir() {
        char pattern[] = "/tmp/velsetup-cli-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// The tool with its logs and backups in a temporary folder, never beside the program.
std::string Cli(const std::string& args) {
    static TempDir logs;
    return std::string(VELSETUP_CLI_PATH) + " --log-dir " + logs.path.string() + " " + args;
}

// The tool's stderr (its stdout thrown away) and exit code.
int CliErrors(const std::string& args, std::string& err) {
    return RunCommand(Cli(args) + " 2>&1 >/dev/null", err);
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(CommandLine, CrcAndUsage) {
    struct Case {
        std::string args;
        int code;
        std::string out;
    };
    const Case cases[] = {
        {"crc 313233343536373839", 0, "31C3\n"},
        {"crc 31 32 33 34 35 36 37 38 39", 0, "31C3\n"},
        {"crc FF01", 0, "13DE\n"},
        {"crc 3", 2, ""},
        {"", 2, ""},
        {"frobnicate", 2, ""},
        {"read", 2, ""},  // neither --port nor --simulate
        {"--port /dev/null --simulate read", 2, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(RunCommand(Cli(c.args) + " 2>/dev/null", out), c.code) << c.args;
        EXPECT_EQ(out, c.out) << c.args;
    }
}

TEST(CommandLine, BothProgramsPrintTheirVersion) {
    for (const std::string program : {VELSETUP_CLI_PATH, VELSETUP_GUI_PATH}) {
        std::string out;
        EXPECT_EQ(RunCommand(program + " --version", out), 0) << program;
        EXPECT_EQ(out, "Velsetup 1.0.3.12\n") << program;
    }
}

TEST(CommandLine, SimulatedUnitKeepsWritesInItsImageFile) {
    char pattern[] = "/tmp/velsetup-cli-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const std::string sim = "--simulate=" + (dir / "unit.img").string() + " ";
    std::string out;
    ASSERT_EQ(RunCommand(Cli(sim + "read --save " + (dir / "a.sscfg").string()), out), 0);
    EXPECT_NE(out.find("Unit type: Varnok-7"), std::string::npos);
    ASSERT_EQ(RunCommand(Cli(sim + "load-analogue-cal " + std::string(153, '7') + " 2>&1"), out), 0)
        << out;
    EXPECT_NE(out.find("info: Calibration written OK"), std::string::npos) << out;
    std::ifstream image(dir / "unit.img", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 4096u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[169]), 0xAA);
    EXPECT_EQ(bytes[170], 777 % 256);  // "777" read as decimal, low 8 bits kept
    // A file that is not a configuration file is refused and nothing is written.
    std::ofstream(dir / "bad.sscfg") << "not a configuration\r\n";
    EXPECT_EQ(RunCommand(Cli(sim + "write " + (dir / "bad.sscfg").string() + " 2>&1"), out), 1);
    EXPECT_NE(out.find("error: "), std::string::npos) << out;
    std::filesystem::remove_all(dir);
}

TEST(CommandLine, ReadJsonNamesEveryField) {
    std::string out;
    ASSERT_EQ(RunCommand(Cli("--simulate read --json --units kmh"), out), 0);
    // Settings by their camelCase names, in the page's units; the whole image as hex.
    for (const char* key : {"\"identity\"", "\"capabilities\"", "\"settings\"", "\"image\"",
                            "\"canMessage7Identifier\": \"000007FF\"", "\"minimumSpeed\": 9.0",
                            "\"speedUnits\": \"kmh\"", "\"nmeaMaxRate\": 20"}) {
        EXPECT_NE(out.find(key), std::string::npos) << key;
    }
}

struct UsageCase {
    const char* name;
    std::string args;
    std::string firstLine;
};

class CommandLineUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CommandLineUsage, RefusesWithExitTwoAndSaysWhy) {
    std::string err;
    EXPECT_EQ(CliErrors(GetParam().args, err), 2) << err;
    EXPECT_EQ(FirstLine(err), GetParam().firstLine);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineUsage,
    ::testing::Values(UsageCase{"BaudWithLettersAfterTheNumber", "--simulate --baud 115200xyz read",
                                "error: --baud needs a rate from 1 to 4000000, not '115200xyz'"},
                      UsageCase{"BaudBeyondEveryRange", "--simulate --baud 99999999999 read",
                                "error: --baud needs a rate from 1 to 4000000, not '99999999999'"},
                      UsageCase{"LanguageThatIsNoNumber", "--simulate --language abc read",
                                "error: --language needs 1, 2, 3 or 4, not 'abc'"},
                      UsageCase{"LanguageOutOfRange", "--simulate --language 5 read",
                                "error: --language needs 1, 2, 3 or 4, not '5'"},
                      UsageCase{"SecondsWithALetter", "--simulate live --seconds 5x",
                                "error: --seconds needs a whole number from 1 to 86400, not '5x'"},
                      UsageCase{"CrcOfNothing", "crc ''",
                                "error: crc needs at least one byte as hexadecimal pairs, not ''"},
                      UsageCase{"LongUnknownOptionIsCut", "--" + std::string(100, 'x') + " read",
                                "error: unknown option '--" + std::string(38, 'x') + "...'"},
                      UsageCase{"WriteWithTwoFiles", "--simulate write a.sscfg b.sscfg",
                                "error: unexpected argument 'b.sscfg'"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST(CommandLine, ReadErrorsAreReportedNotAborted) {
    TempDir dir;
    std::string err;
    EXPECT_EQ(CliErrors("--simulate=" + dir.path.string() + " read", err), 1);
    EXPECT_EQ(err, "error: " + dir.path.string() + ": not a regular file (a folder)\n");
    EXPECT_EQ(CliErrors("decode-stream " + dir.path.string(), err), 1);
    EXPECT_EQ(err, "error: cannot read " + dir.path.string() + ": Is a directory\n");
    EXPECT_EQ(CliErrors("--simulate write " + dir.path.string(), err), 1);
    EXPECT_EQ(FirstLine(err).rfind("error: Cannot read file \"" + dir.path.string() + "\".", 0), 0u)
        << err;
}

// A configuration file as read --save makes it, with the image changed by change.
class CommandLineWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string out;
        ASSERT_EQ(RunCommand(Cli(sim_ + "read --save " + file(".read").string()), out), 0);
        saved_ = ReadText(file(".read"));
        ASSERT_EQ(saved_.size(), 464u);
    }
    fs::path file(const std::string& name) const { return dir_.path / ("unit" + name + ".sscfg"); }
    // The configuration file with image bytes at offset replaced.
    fs::path changed(const std::string& name, std::size_t offset, const std::string& bytes) {
        std::string text = saved_;
        text.replace(51 + offset, bytes.size(), bytes);
        WriteText(file(name), text);
        return file(name);
    }
    std::string unitImage() const { return ReadText(dir_.path / "unit.img").substr(0, 400); }

    TempDir dir_;
    std::string sim_ = "--simulate=" + (dir_.path / "unit.img").string() + " ";
    std::string saved_;
};

TEST_F(CommandLineWrite, AFileThatFailsThePagesChecksIsNotWrittenUnlessUnchecked) {
    // 500 pulses per metre (a float at image byte 192): outside 10 - 400.
    const std::string ppm500("\x00\x00\xFA\x43", 4);
    const fs::path bad = changed(".bad", 192, ppm500);
    const std::string before = unitImage();
    std::string err;
    EXPECT_EQ(CliErrors(sim_ + "write " + bad.string(), err), 1);
    EXPECT_NE(err.find("error: Digital Out - Pulses per metre is outside valid range (10 - 400); "
                       "nothing written (write --unchecked writes the file as it is)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(unitImage(), before);

    ASSERT_EQ(CliErrors(sim_ + "write --unchecked " + bad.string(), err), 0) << err;
    EXPECT_EQ(err.find("error:"), std::string::npos) << err;
    EXPECT_EQ(unitImage().substr(192, 4), ppm500);
}

TEST_F(CommandLineWrite, AShortFileSaysHowManyBytesItGave) {
    const fs::path cut = file(".cut");
    WriteText(cut, saved_.substr(0, 200));  // 149 image bytes after the 51 bytes of tags
    std::string err;
    ASSERT_EQ(CliErrors(sim_ + "write " + cut.string(), err), 0) << err;
    EXPECT_NE(err.find("warning: " + cut.string() +
                       " holds only 149 of the 400 image bytes; the other 251 are kept from the "
                       "unit\n"),
              std::string::npos)
        << err;
}

TEST_F(CommandLineWrite, EveryWriteKeepsItsOwnBackupInTheLogFolder) {
    const fs::path logs = dir_.path / "logs";
    const fs::path first = changed(".1", 296, std::string("\x00\x00\x80\x3F", 4));
    const fs::path second = changed(".2", 296, std::string("\x00\x00\x00\x40", 4));
    std::string err;
    ASSERT_EQ(CliErrors("--log-dir " + logs.string() + " " + sim_ + "write " + first.string(), err),
              0)
        << err;
    ASSERT_EQ(
        CliErrors("--log-dir " + logs.string() + " " + sim_ + "write " + second.string(), err), 0)
        << err;
    std::vector<std::string> backups;
    for (const auto& entry : fs::directory_iterator(logs)) {
        if (entry.path().filename().string().rfind("Backup-", 0) == 0) {
            backups.push_back(ReadText(entry.path()));
        }
    }
    ASSERT_EQ(backups.size(), 2u);
    // One holds the unit before the first write, the other the first write's image.
    std::sort(backups.begin(), backups.end());
    std::vector<std::string> expected{saved_, ReadText(first)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(backups, expected);
}

TEST(CommandLine, AGyroFileWithoutEndSaysNothingWasLoaded) {
    TempDir dir;
    const fs::path empty = dir.path / "empty.cal";
    WriteText(empty, "");
    std::string err;
    const fs::path logs = dir.path / "logs";
    EXPECT_EQ(
        CliErrors("--log-dir " + logs.string() + " --simulate load-gyro-cal " + empty.string(),
                  err),
        1);
    // The failed sequence names its log, then the one error line says what failed.
    EXPECT_EQ(err, "info: log: " + (logs / "Calibrate.log").string() +
                       "\nerror: no calibration was loaded from " + empty.string() + "\n");
}

TEST(CommandLine, CtrlCEndsACommandReadingAFileThatNeverEnds) {
    // A named pipe kept open stands for a device that never stops sending short lines.
    TempDir dir;
    const fs::path fifo = dir.path / "endless.cal";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::string lines(4000, '\n');
    ASSERT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    RunningCli cli({"--log-dir", (dir.path / "logs").string(), "--simulate", "--verbose",
                    "load-gyro-cal", fifo.string()});
    // The sequence has unlocked the unit: the file is read next, and its reading never ends.
    ASSERT_TRUE(cli.waitForText("info: Unlock\n", 10000)) << cli.errors();
    cli.signal(SIGINT);
    EXPECT_EQ(cli.end(5000), 130) << cli.errors();
    EXPECT_NE(cli.errors().find("error: interrupted\n"), std::string::npos) << cli.errors();
    close(writer);
}

// The unit's port goes away in the middle of a read (varnok-sim killed, as a USB adapter pulled
// out): the read ends at once with one error naming the port, not after the whole baud search.
TEST(CommandLine, APortThatGoesAwayMidReadEndsTheReadNamingThePort) {
    SimProcess sim({}, SIGKILL);
    ASSERT_FALSE(sim.device().empty());
    TempDir dir;
    RunningCli cli(
        {"--log-dir", (dir.path / "logs").string(), "--port", sim.device(), "--verbose", "read"});
    ASSERT_TRUE(cli.waitForText("info: Reading EEPROM", 10000)) << cli.errors();
    const auto killed = std::chrono::steady_clock::now();
    sim.stop(SIGKILL);
    // Within 2 s on an idle machine; the bound here leaves room for a loaded one and is still far
    // below the 62 s the baud search would take.
    EXPECT_EQ(cli.end(20000), 1) << cli.errors();
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(12)) << cli.errors();
    const std::string& err = cli.errors();
    const std::string line = "error: The unit's port " + sim.device() + " went away\n";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find("error: "), err.rfind("error: ")) << err;
    EXPECT_EQ(err.find("Detect Baud Rate", err.find(line)), std::string::npos) << err;
}

TEST(CommandLine, CtrlCDuringLiveSaysInterruptedAndExits130) {
    // live would end with 0 after its seconds; Ctrl-C is a cancellation all the same.
    TempDir dir;
    RunningCli cli(
        {"--log-dir", (dir.path / "logs").string(), "--simulate", "live", "--seconds", "600"}, {},
        true);
    ASSERT_TRUE(cli.waitForText("\t", 10000)) << cli.errors();  // the first live line
    cli.signal(SIGINT);
    EXPECT_EQ(cli.end(5000), 130) << cli.errors();
    const std::string& text = cli.errors();
    EXPECT_NE(text.find("error: interrupted\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("error:"), text.rfind("error:")) << "one error line\n" << text;
}

TEST(CommandLine, OneErrorLinePerFailedRun) {
    TempDir dir;
    std::string err;
    // A file that is not there, a folder as the simulated unit's image, a bad results prefix.
    const std::string cases[] = {
        "--simulate load-gyro-cal " + (dir.path / "none.cal").string(),
        "--simulate=" + dir.path.string() + " read",
        "--simulate write " + (dir.path / "none.sscfg").string(),
        "--simulate test-digital-outputs --readings 1,750,1500,2500,7500,10000 --prefix " +
            std::string(300, 'p'),
        "--port " + (dir.path / "ttyNone").string() + " read",
    };
    for (const std::string& args : cases) {
        const int code = CliErrors(args + " </dev/null", err);
        EXPECT_NE(code, 0) << args;
        EXPECT_EQ(err.find("error:"), err.rfind("error:")) << args << "\n" << err;
        EXPECT_NE(err.find("error:"), std::string::npos) << args << "\n" << err;
        std::istringstream lines(err);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_TRUE(line.rfind("error: ", 0) == 0 || line.rfind("warning: ", 0) == 0 ||
                        line.rfind("info: ", 0) == 0)
                << args << "\n"
                << line;
        }
    }
    // The prefix is quoted cut, not echoed whole.
    EXPECT_EQ(CliErrors(cases[3], err), 2);
    EXPECT_EQ(err.find(std::string(50, 'p')), std::string::npos) << err;
}

TEST(CommandLine, AFolderAtTheResultsFilesPathIsCalledAFolder) {
    TempDir dir;
    const fs::path results = dir.path / "results";
    fs::create_directories(results / "123456.txt");
    std::string err;
    EXPECT_EQ(CliErrors("--simulate test-digital-outputs --readings 1,750,1500,2500,7500,10000 "
                        "--save --existing overwrite --prefix '' --results-dir " +
                            results.string() + " </dev/null",
                        err),
              1);
    EXPECT_NE(err.find("error: Failed to save frequency data\ninfo: " +
                       (results / "123456.txt").string() + ": not a regular file (a folder)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("bad data"), std::string::npos) << err;
    EXPECT_EQ(err.find("results saved"), std::string::npos) << err;
}

}  // namespace
}  // namespace velsetup::test
