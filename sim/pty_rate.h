// Line rate of a terminal device, including the rates outside the classic termios table
// (14400, 56000, 128000, 256000, ...) where the system can hold them.
//
// On Linux the rate travels in the terminal's termios2 record: a program that sets a rate with
// BOTHER (as Qt's serial port does for rates without a B constant) stores the exact number, and
// a pseudo-terminal keeps it, so any rate reads back as set. Elsewhere only the B constants of
// <termios.h> exist: a rate without one cannot be set, and reading gives 0 for an unknown
// constant.
#pragma once

#ifndef _WIN32

#include <cstdint>

namespace velsetup::sim {

// The output rate of the terminal open on fd in bits per second; 0 when it cannot be read.
std::int32_t ReadTerminalRate(int fd);

// Sets both rates of the terminal open on fd; false when the system cannot hold the rate.
[[nodiscard]] bool SetTerminalRate(int fd, std::int32_t rate);

}  // namespace velsetup::sim

#endif
