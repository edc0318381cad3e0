/*
 * Computes a CRC-16 that starts at 0 and shifts the most significant bit first. The link's
 * polynomial uses a 256-entry table, and any other polynomial falls back to the bitwise step.
 * Frames carry the CRC in their last two bytes, high byte first; AppendCrc writes it and
 * ChecksumOK reads it back.
 */
#include "core/link/crc.h"

#include <algorithm>
#include <array>

#include "core/link/constants.h"

namespace velsetup {

namespace {

// The data byte enters the top of crc, and each shift that pushes out a set top bit applies the
// polynomial.
std::uint16_t ByteCrc(std::uint16_t crc, std::uint8_t byte, std::uint16_t polynomial) {
    crc ^= static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
        crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ polynomial)
                             : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

// The CRC step of every byte value for the link's polynomial: one look-up per byte instead of
// eight shifts (the live stream checks a record every few hundred bytes).
struct CrcTable {
    explicit CrcTable(std::uint16_t poly) : polynomial(poly) {
        for (std::size_t value = 0; value < entries.size(); ++value) {
            entries[value] = ByteCrc(0, static_cast<std::uint8_t>(value), poly);
        }
    }
    std::uint16_t polynomial;
    std::array<std::uint16_t, 256> entries{};
};

}  // namespace

std::uint16_t CalcCrc16(ByteView data, std::size_t length, std::uint16_t polynomial) {
    // The table is built once, on the first call, from the configured polynomial; a call with any
    // other polynomial uses the loop below.
    static const CrcTable table(static_cast<std::uint16_t>(Constants().CrcPolynomial));
    std::uint16_t crc = 0;
    // length is clipped so that a length past the data's end reads nothing beyond it.
    length = std::min(length, data.size());
    if (polynomial == table.polynomial) {
        for (std::size_t i = 0; i < length; ++i) {
            // The entry for the high byte XOR the data byte gives the same result as eight ByteCrc
            // steps, because the CRC is linear.
            crc = static_cast<std::uint16_t>((crc << 8) ^ table.entries[(crc >> 8) ^ data[i]]);
        }
        return crc;
    }
    for (std::size_t i = 0; i < length; ++i) {
        crc = ByteCrc(crc, data[i], polynomial);
    }
    return crc;
}

std::uint16_t CalcCrc16(ByteView data) {
    return CalcCrc16(data, data.size(), static_cast<std::uint16_t>(Constants().CrcPolynomial));
}

bool ChecksumOK(ByteView frame) {
    if (frame.empty()) {
        return false;
    }
    if (frame.size() < 2) {
        return false;
    }
    // For a frame ending in 0x12 0x34, the expected CRC is 0x1234. A 2-byte frame checks the empty
    // data, whose CRC is 0.
    const std::size_t n = frame.size() - 2;
    const std::uint16_t expected = static_cast<std::uint16_t>(frame[n] * 256 + frame[n + 1]);
    return CalcCrc16(frame.first(n)) == expected;
}

// The bytes are appended in the order ChecksumOK reads them, so a frame passed through AppendCrc
// passes ChecksumOK.
void AppendCrc(Bytes& frame) {
    const std::uint16_t crc = CalcCrc16(frame);
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
}

}  // namespace velsetup
