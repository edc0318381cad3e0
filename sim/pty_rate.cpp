// Terminal line rates through termios2 on Linux and the B constants elsewhere.
#ifndef _WIN32

#include "sim/pty_rate.h"

#ifdef __linux__
// The kernel's own termios records; <termios.h> must stay out of this file, its struct
// termios has the same name.
#include <asm/termbits.h>
#include <sys/ioctl.h>
#else
#include <termios.h>

#include <array>
#include <utility>
#endif

namespace velsetup::sim {

#ifdef __linux__

std::int32_t ReadTerminalRate(int fd) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return 0;
    }
    return static_cast<std::int32_t>(settings.c_ospeed);
}

namespace {

// A rate with a B constant is stored as that constant, so that programs reading the classic
// termios record see it too; any other rate is stored as BOTHER with the number.
tcflag_t RateCode(std::int32_t rate) {
    struct Code {
        std::int32_t rate;
        tcflag_t code;
    };
    static constexpr Code kCodes[] = {
        {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
        {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
        {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
        {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
        {4000000, B4000000},
    };
    for (const auto& c : kCodes) {
        if (c.rate == rate) {
            return c.code;
        }
    }
    return BOTHER;
}

}  // namespace

bool SetTerminalRate(int fd, std::int32_t rate) {
    struct termios2 settings {};
    if (rate <= 0 || ioctl(fd, TCGETS2, &settings) != 0) {
        return false;
    }
    const tcflag_t code = RateCode(rate);
    settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= code;  // input rate follows the output rate
    settings.c_ospeed = static_cast<speed_t>(rate);
    settings.c_ispeed = static_cast<speed_t>(rate);
    if (ioctl(fd, TCSETS2, &settings) != 0) {
        return false;
    }
    return ReadTerminalRate(fd) == rate;
}

#else

namespace {

constexpr std::array kRates = {
    std::pair{B1200, 1200},   std::pair{B2400, 2400},     std::pair{B4800, 4800},
    std::pair{B9600, 9600},   std::pair{B19200, 19200},   std::pair{B38400, 38400},
    std::pair{B57600, 57600}, std::pair{B115200, 115200}, std::pair{B230400, 230400},
};

}  // namespace

std::int32_t ReadTerminalRate(int fd) {
    struct termios settings {};
    if (tcgetattr(fd, &settings) != 0) {
        return 0;
    }
    const speed_t speed = cfgetospeed(&settings);
    for (const auto& [constant, rate] : kRates) {
        if (constant == speed) {
            return rate;
        }
    }
    return 0;
}

bool SetTerminalRate(int fd, std::int32_t rate) {
    struct termios settings {};
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    for (const auto& [constant, known] : kRates) {
        if (known == rate) {
            cfsetispeed(&settings, constant);
            cfsetospeed(&settings, constant);
            return tcsetattr(fd, TCSANOW, &settings) == 0;
        }
    }
    return false;
}

#endif

}  // namespace velsetup::sim

#endif
