// End to end over a real pseudo-terminal: varnok-sim serves the unit, the tool talks to it
// through QSerialPort (the engine directly, and the command-line tool).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/link/comms_state.h"
#include "core/link/key_transform.h"
#include "core/link/steady_clock.h"
#include "core/link/unit_port.h"
#include "core/link/zemo_comms.h"
#include "core/ui/recording_ui.h"
#include "e2e_app.h"
#include "platform/qt_event_pump.h"
#include "platform/qt_serial_port.h"
#include "sim_process.h"

namespace velsetup::test {
namespace {

QCoreApplication& App() {
    return E2eApp();
}

struct TempDir {
    TempDir() {
        char pattern[] = "/tmp/velsetup-e2e-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PseudoTerminal, EngineOnQSerialPortTalksToTheSimulatedUnit) {
    App();
    SimProcess sim;
    ASSERT_FALSE(sim.device().empty()) << "varnok-sim did not start";
    QtSerialPort port;
    port.setDeviceName(sim.device());
    ASSERT_TRUE(port.open()) << port.errorText();
    port.setBaudRate(115200);
    QtEventPump pump;
    SteadyClock clock;
    UnitPort unitPort(port, pump);
    RecordingUi ui;
    TComms comms;
    TZEMO_Comms engine(unitPort, clock, pump, ui, comms);

    EXPECT_TRUE(engine.SetQuiet(true, true));
    EXPECT_EQ(engine.GetSerialNumber(), "S123456");
    const std::uint16_t seed = engine.GetSeed(true);
    EXPECT_NE(seed, 0);
    EXPECT_TRUE(engine.Unlock(seed));
    const Bytes version = engine.ReadBlock(0, 25, false);
    ASSERT_EQ(version.size(), 25u);
    EXPECT_EQ(TextOf(ByteView(version).subspan(1, 20)), "Varnok-7 V01.02.0003");
    // A 256-byte block travels with count byte 0 both ways.
    Bytes block(256);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i * 7);
    }
    EXPECT_TRUE(engine.WriteBlock(2, block, true, 256));
    EXPECT_EQ(engine.ReadBlock(2, 256, true), block);
    EXPECT_TRUE(engine.SetQuiet(false, true));
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;

    // At another rate the unit does not answer.
    port.setBaudRate(9600);
    EXPECT_EQ(engine.GetSeed(false), 0);
}

TEST(PseudoTerminal, CommandLineReadWriteReadKeepsEveryByte) {
    TempDir dir;
    SimProcess sim({"--image", (dir.path / "unit.img").string()});
    ASSERT_FALSE(sim.device().empty());
    const std::string cli = std::string(VELSETUP_CLI_PATH) + " --log-dir " +
                            (dir.path / "logs").string() + " --port " + sim.device() + " ";
    const auto a = dir.path / "a.sscfg";
    const auto b = dir.path / "b.sscfg";
    std::string out;
    ASSERT_EQ(RunCommand(cli + "read --save " + a.string(), out), 0);
    EXPECT_NE(out.find("Serial number: S123456"), std::string::npos) << out;

    // Change bytes the program interprets and bytes it only carries.
    Bytes file = ReadFile(a);
    ASSERT_EQ(file.size(), 464u);
    const std::size_t image = 464 - 11 - 2 - 400;  // before CR LF and "</EEPROM>" CR LF
    for (std::size_t offset : {5u, 104u, 150u, 310u, 399u}) {
        file[image + offset] ^= 0x5A;
    }
    std::ofstream(a, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    ASSERT_EQ(RunCommand(cli + "write " + a.string() + " 2>&1", out), 0) << out;
    ASSERT_EQ(RunCommand(cli + "read --save " + b.string(), out), 0);
    EXPECT_EQ(ReadFile(b), file);
}

TEST(PseudoTerminal, TheSimulatorKeepsItsImageWithoutTemporaryFiles) {
    // Every write saves the image; whatever signal ends the simulator, only the image remains.
    for (const int signal : {SIGTERM, SIGHUP}) {
        TempDir dir;
        const auto image = dir.path / "unit.img";
        std::string out;
        {
            SimProcess sim({"--image", image.string()}, signal);
            ASSERT_FALSE(sim.device().empty());
            ASSERT_EQ(RunCommand(std::string(VELSETUP_CLI_PATH) + " --log-dir " +
                                     (dir.path / "logs").string() + " --port " + sim.device() +
                                     " clear-analogue-cal 2>&1",
                                 out),
                      0)
                << out;
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"logs", "unit.img"})) << signal;
        EXPECT_EQ(ReadFile(image).size(), 4096u);
    }
}

TEST(PseudoTerminal, TheSimulatorReportsAnImageItCannotRead) {
    TempDir dir;
    std::string out;
    EXPECT_EQ(
        RunCommand(std::string(VARNOK_SIM_PATH) + " --image " + dir.path.string() + " 2>&1", out),
        1);
    // A folder is not a file the simulator could keep the image in: refused before anything.
    EXPECT_EQ(out, "varnok-sim: " + dir.path.string() + ": not a regular file (a folder)\n");
}

struct FailureCase {
    const char* name;
    std::string fault;
    std::string command;
    std::string lastLine;  // the last stderr line starts with this
};

class CommandLineFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CommandLineFailures, EndWithAnErrorLineAndExitOne) {
    TempDir dir;
    SimProcess sim({"--fault", GetParam().fault});
    ASSERT_FALSE(sim.device().empty());
    std::string err;
    const int code =
        RunCommand(std::string(VELSETUP_CLI_PATH) + " --log-dir " + (dir.path / "logs").string() +
                       " --port " + sim.device() + " " + GetParam().command + " 2>&1 >/dev/null",
                   err);
    EXPECT_EQ(code, 1) << err;
    ASSERT_FALSE(err.empty());
    const std::string last = err.substr(err.rfind('\n', err.size() - 2) + 1);
    EXPECT_EQ(last.rfind(GetParam().lastLine, 0), 0u) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CommandLineFailures,
    ::testing::Values(
        // The key gets no reply: the unit only said "No response from unit" as information.
        FailureCase{"KeyWithoutReply", "key:silence:3", "read", "error: read failed at \""},
        // The reload is refused after the block was written: not exit 0 with an error.
        FailureCase{"ReloadRefusedAfterTheWork", "reload:refuse:3",
                    "load-analogue-cal " + std::string(153, '7'),
                    "error: load-analogue-cal ended with an error: An error occurred whilst "
                    "reloading EEPROM variables; the calibration block was written\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velsetup::test
