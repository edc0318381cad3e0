// TUnitData: the record about the connected unit (identity, capabilities and settings image).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/settings/settings_image.h"

namespace velsetup {

struct TUnitData {
    std::string UnitType;
    std::string SerialNumber;
    std::string FirmwareVersion;
    // The firmware version triple, compared major, then minor, then build.
    std::int32_t FirmwareMajor = 0;
    std::int32_t FirmwareMinor = 0;
    std::int32_t FirmwareBuild = 0;
    // GPS engine firmware text, trimmed; an integer text is also the engine's highest rate in Hz.
    std::string GpsVersion;
    // 0 to 5; decides the SMI levels, ADAS remote mode and the fallback GPS rate.
    std::int32_t GpsEngineType = 0;
    std::int32_t FirmwareRevision = 0;
    // Leading character taken off the serial number text.
    char SerialPrefix = '\0';
    std::uint8_t HardwareRevision = 0;
    // 1 while a unit is connected and its settings are shown.
    std::uint8_t Connected = 0;
    TSettingsImage Settings;
    // The CAN bit-timing pair the unit's CAN controller was last initialised with.
    std::uint8_t AppliedCanTiming0 = 0;
    std::uint8_t AppliedCanTiming1 = 0;
    // Bit 0 NONE, bit 1 SBAS, bit 2 RTCM, bit 3 RTK, bit 7 the 2 cm mode.
    std::uint8_t DgpsCapabilities = 0;
    // Highest NMEA sentence rate in Hz; the read sequence stores 1 when the unit does not say.
    std::uint32_t NmeaMaxRate = 0;
};

// The program's one unit record, zero-filled at start.
TUnitData& UnitData();

// Compares the given firmware triple with the unit's: 1 when the given one is lower than the
// unit's, -1 when it is higher, 0 when equal. So -1 means the unit's firmware is older.
[[nodiscard]] int CompareFirmwareVersion(std::uint16_t major, std::uint16_t minor,
                                         std::uint16_t build, const TUnitData& unit);

// An SMI level the GPS page offers: its text and the SmiLevel value stored for it.
struct SmiLevelOption {
    std::string_view text;
    float level;
};

// What a GPS engine type offers on the GPS and Serial Output pages.
struct GpsEngineTraits {
    std::span<const SmiLevelOption> smiLevels;  // empty: the SMI setting is hidden
    bool adasRemoteMode;
    // Highest GPS update rate in Hz when GpsVersion is not an integer.
    int highestRate;
};
GpsEngineTraits GpsEngineInfo(std::int32_t gpsEngineType);

// The trimmed GpsVersion as a decimal integer (optional sign), or nullopt.
std::optional<int> GpsVersionNumber(std::string_view gpsVersion);
// The engine's highest GPS update rate: GpsVersion when it is an integer, else by engine type.
int HighestGpsUpdateRate(const TUnitData& unit);

}  // namespace velsetup
