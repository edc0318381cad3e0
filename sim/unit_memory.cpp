// Factory contents of the simulated unit's settings and calibration memories.
#include "sim/unit_memory.h"

#include <algorithm>
#include <bit>

namespace velsetup::sim {

namespace {

constexpr std::size_t kImageSize = 400;

// Bytes the tool only carries get a varied pattern, so that a lost or moved byte shows.
void FillCarried(Bytes& memory, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        memory[i] = static_cast<std::uint8_t>((i * 37 + 11) & 0xFF);
    }
}

}  // namespace

void PutLittleEndian(Bytes& memory, std::size_t offset, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        memory[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint64_t GetLittleEndian(const Bytes& memory, std::size_t offset, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | memory[offset + static_cast<std::size_t>(i)];
    }
    return value;
}

void PutFloat(Bytes& memory, std::size_t offset, float value) {
    PutLittleEndian(memory, offset, std::bit_cast<std::uint32_t>(value), 4);
}

void PutDoubleLE(Bytes& memory, std::size_t offset, double value) {
    PutLittleEndian(memory, offset, std::bit_cast<std::uint64_t>(value), 8);
}

Bytes DefaultSettingsMemory(const UnitConfig& config) {
    Bytes memory(kSettingsMemorySize, 0xFF);
    std::fill(memory.begin(), memory.begin() + kImageSize, 0);

    // 0-75: carried bytes, with the firmware version text at 1-24 (NUL padded).
    FillCarried(memory, 0, 76);
    std::fill(memory.begin() + kFirmwareTextOffset,
              memory.begin() + kFirmwareTextOffset + kFirmwareTextSize, 0);
    const std::string firmware = config.firmwareVersion.substr(0, kFirmwareTextSize);
    std::copy(firmware.begin(), firmware.end(), memory.begin() + kFirmwareTextOffset);

    // 76: seven CAN message identifiers: standard and extended, transmitted and received, both
    // kinds at their limits.
    constexpr std::uint32_t kCanIds[7] = {
        0x40000301u,  // standard, transmitted
        0x40000302u,  // standard, transmitted
        0x00000310u,  // standard, received
        0xC0012345u,  // extended, transmitted
        0x81ABCDEFu,  // extended, received
        0xC00007FFu,  // extended, transmitted, at the standard limit
        0x000007FFu,  // standard, received, at the standard limit
    };
    for (std::size_t n = 0; n < 7; ++n) {
        PutLittleEndian(memory, 76 + 4 * n, kCanIds[n], 4);
    }
    memory[104] = 0x3A;  // CAN bit timing: 500 KBit
    memory[105] = 0xC5;
    PutLittleEndian(memory, 106, 0xFFFF, 2);  // CAN termination on
    FillCarried(memory, 108, 124);
    PutLittleEndian(memory, 124, 0x00010001u, 4);  // NMEA output, with an upper bit to carry
    PutLittleEndian(memory, 128, 18, 4);           // GPS leap second
    FillCarried(memory, 132, 136);
    PutFloat(memory, 136, 20.0f);  // GPS update rate
    constexpr float kNmeaRates[8] = {10.0f, 0.0f, 1.0f, 0.0f, 1.0f, 5.0f, 10.0f, 1.0f};
    for (std::size_t n = 0; n < 8; ++n) {
        PutFloat(memory, 140 + 4 * n, kNmeaRates[n]);  // GGA GLL GSA GST GSV RMC VTG ZDA
    }
    PutLittleEndian(memory, kSerialOutBaudRateOffset, static_cast<std::uint32_t>(config.baudRate),
                    4);
    PutFloat(memory, 176, 6.0f);  // SMI level "Medium"
    FillCarried(memory, 180, 184);
    PutLittleEndian(memory, 184, 3, 4);  // digital input: brake trigger
    PutLittleEndian(memory, 188, 2, 4);  // digital output: lap beacon
    PutFloat(memory, 192, 125.0f);       // pulses per metre
    FillCarried(memory, 196, 200);
    PutLittleEndian(memory, 200, 1, 4);    // digital output polarity box checked
    PutLittleEndian(memory, 204, 250, 4);  // digital output pulse length, ms
    PutLittleEndian(memory, 208, 4, 4);    // analogue output: lateral acceleration
    PutFloat(memory, 212, 1.25f);          // 2.5 V per 2 g
    PutFloat(memory, 216, 2.5f);           // offset
    FillCarried(memory, 220, 224);
    PutLittleEndian(memory, 224, 1, 4);    // analogue output polarity box not checked
    PutLittleEndian(memory, 228, 500, 4);  // analogue output pulse length, ms
    // Start/finish line and finish line west of Greenwich, radians.
    PutDoubleLE(memory, 232, -0.0177010);
    PutDoubleLE(memory, 240, 0.9088350);
    PutDoubleLE(memory, 248, -0.0177020);
    PutDoubleLE(memory, 256, 0.9088390);
    PutDoubleLE(memory, 264, -0.0176500);
    PutDoubleLE(memory, 272, 0.9087980);
    PutDoubleLE(memory, 280, -0.0176510);
    PutDoubleLE(memory, 288, 0.9088020);
    PutFloat(memory, 296, 15.5f);  // gate width, metres
    FillCarried(memory, 300, 320);
    memory[320] = 0x02;  // DGPS mode SBAS
    memory[321] = 0xFF;  // CAN delay on
    FillCarried(memory, 322, 396);
    PutFloat(memory, 396, 2.5f);  // minimum speed, m/s

    PutLittleEndian(memory, kGpsEngineTypeOffset, static_cast<std::uint32_t>(config.gpsEngineType),
                    4);
    return memory;
}

Bytes DefaultCalibrationMemory() {
    return Bytes(kCalibrationMemorySize, 0);
}

}  // namespace velsetup::sim
