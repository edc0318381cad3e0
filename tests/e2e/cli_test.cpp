// The command-line tool as other programs and people use it: outputs, exit codes, and the
// simulated unit's image file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim_process.h"

namespace velsetup::test {
namespace {

std::string Cli(const std::string& args) {
    return std::string(VELSETUP_CLI_PATH) + " " + args;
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
    ASSERT_EQ(RunCommand(Cli("--simulate read --json"), out), 0);
    for (const char* key : {"\"identity\"", "\"capabilities\"", "\"settings\"", "\"image\"",
                            "\"CanMessageId\"", "\"MinimumSpeed\"", "\"nmeaMaxRate\": 20"}) {
        EXPECT_NE(out.find(key), std::string::npos) << key;
    }
}

}  // namespace
}  // namespace velsetup::test
