// CRC-16/XMODEM of the unit's frames and the frame checksum test.
#pragma once

#include <cstdint>

#include "core/link/bytes.h"

namespace velsetup {

// CRC over the first length bytes: initial 0, no reflection, no final XOR.
std::uint16_t CalcCrc16(ByteView data, std::size_t length, std::uint16_t polynomial);
// Same, with the polynomial of the shared constants.
std::uint16_t CalcCrc16(ByteView data);

// True when the last two bytes (high, low) are the CRC of all bytes before them.
[[nodiscard]] bool ChecksumOK(ByteView frame);

// Appends the CRC of everything in frame, high byte first.
void AppendCrc(Bytes& frame);

}  // namespace velsetup
