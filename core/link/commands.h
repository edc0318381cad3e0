// The unit's command, group and sub-command bytes: the one table the link builds frames from.
#pragma once

#include <cstdint>
#include <string_view>

namespace velsetup {

struct TZEMOCommands {
    // Plain commands.
    std::uint8_t SettingsWrite = 0x03;
    std::uint8_t SettingsRead = 0x04;
    std::uint8_t GpsPassThrough = 0x06;
    std::uint8_t GetSeed = 0x12;
    std::uint8_t Key = 0x13;
    std::uint8_t CalibrationWrite = 0x30;
    std::uint8_t CalibrationRead = 0x31;
    std::uint8_t ReloadCalibration = 0x32;
    // Configuration group and its sub-commands.
    std::uint8_t ConfigGroup = 0x07;
    std::uint8_t ColdStart = 0x01;
    std::uint8_t Quiet = 0x02;
    std::uint8_t SerialNumber = 0x06;
    std::uint8_t FirmwareRevision = 0x0B;
    std::uint8_t GpsVersion = 0x11;
    std::uint8_t ReloadEeprom = 0x15;
    std::uint8_t ReinitCan = 0x16;
    std::uint8_t HardwareRevision = 0x17;
    std::uint8_t ForceGpsVersion = 0x1B;
    std::uint8_t DgpsModes = 0x42;
    std::uint8_t RateLimits = 0x43;
    // Test group and its sub-commands.
    std::uint8_t TestGroup = 0x20;
    std::uint8_t SetAnalogueOutput = 0x01;
    std::uint8_t SetDigitalOutput = 0x02;
    std::uint8_t CanTest = 0x03;
    std::uint8_t ReadDiagnostics = 0x04;
    std::uint8_t SetDiagnosticMask = 0x05;
    std::uint8_t EepromTest = 0x06;
    std::uint8_t SetMode = 0x07;
    std::uint8_t SetStartFinish = 0x08;
    std::uint8_t LocalGyroCalibration = 0x09;
    // Start of the GPS engine's own acknowledgment of a pass-through command.
    std::string_view GpsAck = ",ACK";
};

inline constexpr TZEMOCommands kZemoCommands{};

// Memory locations the program reads and writes.
inline constexpr std::uint32_t kSettingsImageAddress = 0;
inline constexpr std::uint32_t kSettingsImageSize = 400;
inline constexpr std::uint32_t kSettingsBlockSize = 50;
inline constexpr std::uint32_t kFirmwareVersionAddress = 0;
inline constexpr std::uint32_t kFirmwareVersionReadSize = 25;
inline constexpr std::uint32_t kAnalogueCalibrationAddress = 169;
inline constexpr std::uint32_t kAnalogueCalibrationSize = 52;
inline constexpr std::uint32_t kGpsEngineTypeAddress = 4076;

// The unit's acknowledgment of an accepted command.
inline constexpr std::uint8_t kAck[] = {0xFF, 0x01, 0x13, 0xDE};

}  // namespace velsetup
