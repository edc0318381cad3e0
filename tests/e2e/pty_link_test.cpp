// End to end over a real pseudo-terminal: varnok-sim serves the unit, the tool talks to it
// through QSerialPort (the engine directly, and the command-line tool).
#include <gtest/gtest.h>

#include <QCoreApplication>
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
    const std::string cli = std::string(VELSETUP_CLI_PATH) + " --port " + sim.device() + " ";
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

}  // namespace
}  // namespace velsetup::test
