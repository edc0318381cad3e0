// The serial line over QSerialPort, against a pseudo-terminal: settings, bytes both ways,
// custom rates and the texts of open failures.
#include "platform/qt_serial_port.h"

#include <asm/termbits.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

#include "platform/qt_event_pump.h"
#include "tests/platform/pseudo_terminal.h"
#include "tests/platform/qt_test_app.h"

namespace velsetup {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each test opens a new pseudo-terminal and names its slave as the device without opening the
// port; the handlers record each open or close event in order and the count from the last data
// notice.
class QtSerialPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::QtTestApp();
        ASSERT_TRUE(pty.ok());
        port.setOpenCloseHandler([this](bool open) { openEvents.push_back(open); });
        port.setDataReceivedHandler([this](std::size_t count) { lastReceivedCount = count; });
        port.setDeviceName(pty.slavePath());
    }

    // The line settings the port put on the terminal (the master side reports the slave's).
    termios2 LineSettings() {
        // termios2 carries the rate as a plain number in c_ospeed, which lets the tests check
        // custom rates such as 471420 exactly.
        termios2 settings{};
        EXPECT_EQ(::ioctl(pty.master(), TCGETS2, &settings), 0);
        return settings;
    }

    // Runs events until the condition holds; a bound of real time only guards against a hang.
    template <typename Condition>
    bool PumpUntil(Condition condition) {
        // Five seconds of real time before giving up.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > giveUp) {
                return false;
            }
            pump.pumpOnce();
        }
        return true;
    }

    void ExpectBytesBothWays(const Bytes& toUnit, const Bytes& fromUnit) {
        // QSerialPort writes from its event loop, so the queue is pumped until empty before the
        // master side reads.
        port.write(toUnit);
        ASSERT_TRUE(PumpUntil([&] { return port.bytesWaitingOut() == 0; }));
        EXPECT_EQ(pty.readMaster(toUnit.size()), toUnit);

        // Reset so that the check below proves a notice came for this batch.
        lastReceivedCount = 0;
        ASSERT_TRUE(pty.writeMaster(fromUnit));
        ASSERT_TRUE(PumpUntil([&] { return port.bytesWaitingIn() >= fromUnit.size(); }));
        EXPECT_EQ(lastReceivedCount, fromUnit.size());
        EXPECT_EQ(port.readAll(), fromUnit);
        // readAll must empty the input buffer.
        EXPECT_EQ(port.bytesWaitingIn(), 0u);
    }

    test::PseudoTerminal pty;
    QtSerialPort port;
    QtEventPump pump;
    std::vector<bool> openEvents;
    std::size_t lastReceivedCount = 0;
};

// Control characters, XON/XOFF, CR/LF and 0xFF must pass untouched: raw 8N1, no flow control.
const Bytes kFrame = {0x01, 0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF, 0x7F, 0x03, 0x1C};

TEST_F(QtSerialPortTest, OpensRawAt9600AndCarriesBytesBothWays) {
    port.setBaudRate(9600);
    ASSERT_TRUE(port.open()) << port.errorText();
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.errorText(), "");
    // A successful open sends exactly one open event.
    EXPECT_EQ(openEvents, std::vector<bool>{true});

    const termios2 settings = LineSettings();
    EXPECT_EQ(settings.c_ospeed, 9600u);
    // These bits make up raw 8N1: eight data bits, no parity, one stop bit, no hardware or
    // software flow control, no CR translation, non-canonical, no echo.
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), 0u);

    ExpectBytesBothWays(kFrame, {0xFF, 0x01, 0x0D, 0x11, 0x13, 0x00});

    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(openEvents, (std::vector<bool>{true, false}));
}

TEST_F(QtSerialPortTest, TakesCustomRatesWhileOpen) {
    ASSERT_TRUE(port.open()) << port.errorText();
    // With no rate set, the port opens at 115200.
    EXPECT_EQ(LineSettings().c_ospeed, 115200u);

    // Non-standard rates set while the port is open must reach the line exactly, each without an
    // error text.
    for (std::int32_t rate : {471420, 14400, 56000, 128000, 256000}) {
        port.setBaudRate(rate);
        EXPECT_EQ(port.errorText(), "") << rate;
        EXPECT_EQ(port.baudRate(), rate);
        EXPECT_EQ(LineSettings().c_ospeed, static_cast<speed_t>(rate));
    }
    // The frame exchange then runs at the custom rate, not at the last one tried.
    port.setBaudRate(471420);
    ExpectBytesBothWays(kFrame, kFrame);
}

TEST_F(QtSerialPortTest, CustomRateSetBeforeOpenIsApplied) {
    port.setBaudRate(471420);
    ASSERT_TRUE(port.open()) << port.errorText();
    // A rate set before opening is kept and applied at open.
    EXPECT_EQ(LineSettings().c_ospeed, 471420u);
}

TEST_F(QtSerialPortTest, ReadsBytesSinglyAndPurgesInput) {
    ASSERT_TRUE(port.open()) << port.errorText();
    ASSERT_TRUE(pty.writeMaster({0x41, 0x42, 0x43}));
    ASSERT_TRUE(PumpUntil([&] { return port.bytesWaitingIn() == 3; }));

    std::uint8_t byte = 0;
    // readByte takes one byte, leaving two of the three waiting.
    ASSERT_TRUE(port.readByte(byte));
    EXPECT_EQ(byte, 0x41);
    EXPECT_EQ(port.bytesWaitingIn(), 2u);

    // purgeInput drops what remains, after which readByte fails on the empty buffer.
    port.purgeInput();
    EXPECT_EQ(port.bytesWaitingIn(), 0u);
    EXPECT_FALSE(port.readByte(byte));
}

TEST_F(QtSerialPortTest, OpenTwiceKeepsThePortAndClosedPortIgnoresIo) {
    ASSERT_TRUE(port.open());
    // A second open succeeds without reopening, so no second event; a second close likewise sends
    // none.
    EXPECT_TRUE(port.open());
    EXPECT_EQ(openEvents, std::vector<bool>{true});
    port.close();
    port.close();
    EXPECT_EQ(openEvents, (std::vector<bool>{true, false}));

    // On a closed port, writes queue nothing and reads return nothing.
    port.write(kFrame);
    EXPECT_EQ(port.bytesWaitingOut(), 0u);
    EXPECT_EQ(port.readAll(), Bytes{});
}

TEST_F(QtSerialPortTest, MissingDeviceGivesThePlainReason) {
    port.setDeviceName("/dev/ttyVelsetupMissing7");
    EXPECT_FALSE(port.open());
    EXPECT_FALSE(port.isOpen());
    // The reason is the system's ENOENT message, and a failed open sends no event.
    EXPECT_EQ(port.errorText(),
              "Cannot open /dev/ttyVelsetupMissing7: " + std::generic_category().message(ENOENT));
    EXPECT_TRUE(openEvents.empty());
}

TEST_F(QtSerialPortTest, PermissionFailureSaysWhichGroupToJoin) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root opens any device";
    }
    // Mode 0 takes every permission off the slave device, so the open fails with EACCES and the
    // text matches the one PortOpenFailureText gives for that code.
    ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0), 0);
    EXPECT_FALSE(port.open());
    EXPECT_EQ(port.errorText(), "Permission denied opening " + pty.slavePath() +
                                    ": your user must be a member of the 'dialout' group (log "
                                    "out and in again after adding it)");
}

TEST_F(QtSerialPortTest, LineThatGoesAwayClosesThePort) {
    ASSERT_TRUE(port.open());
    // Closing the master hangs the line up; the port notices only while events are pumped, then
    // closes and reports it.
    pty.closeMaster();
    EXPECT_TRUE(PumpUntil([&] { return !port.isOpen(); }));
    EXPECT_EQ(openEvents, (std::vector<bool>{true, false}));
    EXPECT_TRUE(port.errorText().starts_with("The port " + pty.slavePath() + " stopped working: "))
        << port.errorText();
}

// The link asks isLost() to tell a line that went away from a unit that is merely silent.
TEST_F(QtSerialPortTest, ALineThatGoesAwayIsLostUntilTheNextOpen) {
    ASSERT_TRUE(port.open());
    pump.pumpOnce();
    EXPECT_FALSE(port.isLost());
    pty.closeMaster();
    // The port counts as lost first, and still counts as lost after it has closed.
    EXPECT_TRUE(PumpUntil([&] { return port.isLost(); }));
    EXPECT_TRUE(PumpUntil([&] { return !port.isOpen(); }));
    EXPECT_TRUE(port.isLost());
}

TEST_F(QtSerialPortTest, BulkReadAndPeekTakeWhatIsWaiting) {
    ASSERT_TRUE(port.open());
    const Bytes data = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(pty.writeMaster(data));
    ASSERT_TRUE(PumpUntil([&] { return port.bytesWaitingIn() >= data.size(); }));
    // peek leaves the bytes waiting, so the count stays at seven.
    EXPECT_EQ(port.peek(3), (Bytes{1, 2, 3}));
    EXPECT_EQ(port.bytesWaitingIn(), data.size());
    std::uint8_t buffer[5] = {};
    // read takes at most the buffer's size and returns how many it took; with nothing waiting it
    // returns 0.
    ASSERT_EQ(port.read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(port.readAll(), (Bytes{6, 7}));
    EXPECT_EQ(port.read(buffer, sizeof buffer), 0u);
}

TEST_F(QtSerialPortTest, NoDeviceChosen) {
    port.setDeviceName("");
    EXPECT_FALSE(port.open());
    // An empty device name fails with this fixed text.
    EXPECT_EQ(port.errorText(), "No serial port has been chosen");
}

}  // namespace
}  // namespace velsetup
