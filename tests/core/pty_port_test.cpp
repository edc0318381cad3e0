// The pseudo-terminal port varnok-sim serves the unit on, driven from its slave device with
// plain POSIX calls as the tool's serial port would be.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "core/link/crc.h"
#include "core/link/steady_clock.h"
#include "sim/pty_port.h"
#include "sim/pty_rate.h"
#include "sim/simulated_unit.h"

namespace velsetup::sim {
namespace {

// The tool's side: the slave device in raw mode at a standard rate.
class Slave {
  public:
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. O_NONBLOCK keeps
    // reads from hanging. cfmakeraw stops the line discipline from echoing or translating bytes
    // such as 0x01 and 0xFF.
    explicit Slave(const std::string& path) {
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0) << path;
        struct termios settings {};
        EXPECT_EQ(tcgetattr(fd, &settings), 0);
        cfmakeraw(&settings);
        cfsetispeed(&settings, B9600);
        cfsetospeed(&settings, B9600);
        EXPECT_EQ(tcsetattr(fd, TCSANOW, &settings), 0);
    }
    ~Slave() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // A short write fails the test, since the whole buffer must go out in one call.
    void write(const Bytes& bytes) const {
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads until count bytes came or a second passed without any.
    Bytes read(std::size_t count) const {
        Bytes got;
        while (got.size() < count) {
            struct pollfd watch {
                fd, POLLIN, 0
            };
            // A timeout or a poll error ends the read, returning whatever came so far.
            if (::poll(&watch, 1, 1000) <= 0) {
                break;
            }
            std::uint8_t buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                got.insert(got.end(), buffer, buffer + n);
            }
        }
        return got;
    }

    // Stays -1 if open failed, so the destructor skips close.
    int fd = -1;
};

TEST(PtyPort, CarriesBytesBothWaysAndReportsTheToolsRate) {
    PtyPort port;
    ASSERT_TRUE(port.open()) << port.errorText();
    ASSERT_EQ(port.deviceName().rfind("/dev/", 0), 0u) << port.deviceName();
    Slave slave(port.deviceName());

    // The port reports the rate the slave set, not one of its own.
    EXPECT_EQ(port.baudRate(), 9600);
    port.setBaudRate(115200);  // the unit cannot change the PC's rate
    EXPECT_EQ(port.baudRate(), 9600);

    port.write(BytesOf("ping"));
    // Writes go straight to the pseudo-terminal, so nothing stays queued on the port's side.
    EXPECT_EQ(port.bytesWaitingOut(), 0u);
    EXPECT_EQ(TextOf(slave.read(4)), "ping");

    slave.write(BytesOf("pong\x01\xFF"));
    ASSERT_TRUE(port.waitForInput(1000));
    // Bytes may arrive in pieces, so it waits again until all six are in or a second passes with
    // none.
    while (port.bytesWaitingIn() < 6 && port.waitForInput(1000)) {
    }
    EXPECT_EQ(port.readAll(), BytesOf("pong\x01\xFF"));
    EXPECT_EQ(port.bytesWaitingIn(), 0u);
}

#ifdef __linux__
// Rates with no termios constant are set on the slave by SetTerminalRate, and the port must still
// read each one back exactly.
TEST(PtyPort, ReadsRatesWithoutATermiosConstant) {
    PtyPort port;
    ASSERT_TRUE(port.open()) << port.errorText();
    Slave slave(port.deviceName());
    for (const std::int32_t rate : {14400, 56000, 128000, 256000, 4800}) {
        ASSERT_TRUE(SetTerminalRate(slave.fd, rate)) << rate;
        EXPECT_EQ(port.baudRate(), rate);
    }
}
#endif

TEST(PtyPort, SimulatedUnitAnswersOnlyAtItsRate) {
    PtyPort port;
    ASSERT_TRUE(port.open()) << port.errorText();
    Slave slave(port.deviceName());
    SteadyClock clock;
    UnitConfig config;
    config.baudRate = 9600;
    SimulatedUnit unit(port, clock, config);
    unit.setQuiet(true);

    // The request frame and expected reply both carry a CRC appended by AppendCrc.
    Bytes seed = {0x12, 0x04};
    AppendCrc(seed);
    slave.write(seed);
    Bytes expected = {0xFF, 0x01, 0x3A, 0x7C};
    AppendCrc(expected);
    Bytes got;
    // The unit is polled in steps, at most 2000, reading the slave without blocking until the full
    // reply is in.
    for (int i = 0; i < 2000 && got.size() < expected.size(); ++i) {
        unit.poll();
        port.waitForInput(1);
        struct pollfd watch {
            slave.fd, POLLIN, 0
        };
        if (::poll(&watch, 1, 0) > 0) {
            std::uint8_t buffer[64];
            const ssize_t n = ::read(slave.fd, buffer, sizeof buffer);
            if (n > 0) {
                got.insert(got.end(), buffer, buffer + n);
            }
        }
    }
    EXPECT_EQ(got, expected);
    // The unit recorded exactly the one frame it answered.
    EXPECT_EQ(unit.receivedFrames(), std::vector<Bytes>{seed});

    // At another rate the request reaches the unit but means nothing to it.
    ASSERT_TRUE(SetTerminalRate(slave.fd, 19200));
    slave.write(seed);
    ASSERT_TRUE(port.waitForInput(1000));
    // Keeps polling until 20 ms pass with no new input, so the whole request has reached the unit.
    // Its frame count must stay at 1.
    do {
        unit.poll();
    } while (port.waitForInput(20));
    EXPECT_EQ(unit.receivedFrames().size(), 1u);
}

}  // namespace
}  // namespace velsetup::sim

#endif
