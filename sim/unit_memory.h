// The simulated unit's two memories as they are when it leaves the factory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/link/bytes.h"
#include "sim/unit_config.h"

namespace velsetup::sim {

inline constexpr std::size_t kSettingsMemorySize = 4096;
inline constexpr std::size_t kCalibrationMemorySize = 2048;  // the tables end at 1553
inline constexpr std::uint32_t kGpsEngineTypeOffset = 4076;
inline constexpr std::size_t kFirmwareTextOffset = 1;
inline constexpr std::size_t kFirmwareTextSize = 24;
inline constexpr std::size_t kSerialOutBaudRateOffset = 172;
inline constexpr std::size_t kStartLineOffset = 232;
inline constexpr std::size_t kFinishLineOffset = 264;
inline constexpr std::size_t kAnalogueCalibrationOffset = 169;

// 4 KB of settings memory: the firmware version text at bytes 1-24, a settings image at 0-399
// whose values exercise every field (varied bytes in the ranges the tool only carries, CAN
// identifiers of all kinds, a named CAN bit timing, negative longitudes, ...), erased bytes
// (0xFF) after it and the GPS engine type at 4076. The serial output rate is the unit's own
// line rate, so a reload keeps the line where it is.
Bytes DefaultSettingsMemory(const UnitConfig& config);

// Calibration memory of an uncalibrated unit: all zero.
Bytes DefaultCalibrationMemory();

// Little-endian helpers for the settings image.
void PutLittleEndian(Bytes& memory, std::size_t offset, std::uint64_t value, int size);
std::uint64_t GetLittleEndian(const Bytes& memory, std::size_t offset, int size);
void PutFloat(Bytes& memory, std::size_t offset, float value);
void PutDoubleLE(Bytes& memory, std::size_t offset, double value);

}  // namespace velsetup::sim
