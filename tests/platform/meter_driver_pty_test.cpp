// The meter driver on QSerialPort over a pseudo-terminal: every command reaches the meter's end
// even when the meter has not read the one before, and old bytes are thrown away.
#include <gtest/gtest.h>

#include <string>

#include "core/calibration/tti1906.h"
#include "core/link/steady_clock.h"
#include "platform/qt_event_pump.h"
#include "platform/qt_serial_port.h"
#include "tests/platform/pseudo_terminal.h"
#include "tests/platform/qt_test_app.h"

namespace velsetup {
namespace {

std::string Text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class MeterDriverPtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::QtTestApp();
        ASSERT_TRUE(pty.ok());
        port.setDeviceName(pty.slavePath());
        ASSERT_TRUE(port.open()) << port.errorText();
    }

    test::PseudoTerminal pty;
    QtSerialPort port;
    QtEventPump pump;
    SteadyClock clock;
    TTTi1906Form meter{port, clock, pump};
};

TEST_F(MeterDriverPtyTest, CommandsTheMeterHasNotReadYetAllArrive) {
    meter.SelectVDC();
    meter.SelectRange(2);
    // Only now does the meter's end read anything.
    EXPECT_EQ(Text(pty.readMaster(12)), "VDC\nRANGE 2\n");
    EXPECT_EQ(port.baudRate(), 9600);
}

TEST_F(MeterDriverPtyTest, BytesBeforeTheCommandAreThrownAway) {
    ASSERT_TRUE(pty.writeMaster({'+', '9', '.', '9', '\n'}));
    // Let the old line reach the port and the driver's ring.
    const std::int64_t until = clock.nowMs() + 100;
    while (clock.nowMs() < until) {
        pump.pumpOnce();
    }
    meter.SelectVDC();
    EXPECT_EQ(Text(pty.readMaster(4)), "VDC\n");
    // A reply that arrives now is the only one the wait sees.
    ASSERT_TRUE(pty.writeMaster({'O', 'K', '\n'}));
    EXPECT_TRUE(meter.WaitForReply(1000));
    EXPECT_EQ(meter.ReplyLine(), "OK\n");
}

}  // namespace
}  // namespace velsetup
