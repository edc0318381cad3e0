/*
 * Turns the unit type code a unit reports into a display name and tells which codes the setup
 * accepts. Names come from a linear scan of a fixed table of code and name pairs, and each found
 * name, plain or an "IDS_" key, is passed through Text.
 */
#include "core/sequences/unit_types.h"

#include <array>
#include <utility>

#include "core/text/texts.h"

namespace velsetup {

namespace {

// The maker's other units. A name starting with "IDS_" is looked up in the active language.
constexpr std::array<std::pair<std::uint8_t, const char*>, 36> kUnitTypeNames{{
    {1, "Varnok-1 Data Logger"},
    {2, "Varnok-2 Data Logger"},
    {3, "Varnok-3 Speed Sensor"},
    {4, "Varnok-4 Speed Sensor"},
    {5, "Varnok-5 Lap Timer"},
    {6, "IDS_UNITNAME_DISPLAY"},
    {7, "Varnok-6 CAN Logger"},
    {8, "Varnok Mini Logger"},
    {9, "Varnok Video Logger"},
    {11, "Varnok IMU"},
    {12, "IDS_UNITNAME_YAWSENSOR"},
    {14, "Varnok Analogue Input Module"},
    {15, "Varnok Thermocouple Module"},
    {16, "Varnok Pressure Module"},
    {17, "Varnok Frequency Input Module"},
    {18, "Varnok CAN Gateway"},
    {19, "Varnok Brake Test Box"},
    {20, "Varnok Slip Angle Sensor"},
    {21, "Varnok Height Sensor"},
    {22, "IDS_UNITNAME_BASESTATION"},
    {23, "Varnok Radio Modem"},
    {25, "Varnok-8 Speed Sensor"},
    {27, "Varnok Dual Antenna Sensor"},
    {28, "Varnok Pedal Force Sensor"},
    {30, "Varnok Steering Sensor"},
    {32, "Varnok Multifunction Display"},
    {35, "Varnok-9 Data Logger"},
    {36, "Varnok Lap Beacon"},
    {37, "Varnok Trigger Box"},
    {39, "Varnok Wheel Speed Module"},
    {40, "Varnok Noise Meter"},
    {41, "Varnok Serial Converter"},
    {42, "Varnok Distance Sensor"},
    {44, "Varnok Tilt Sensor"},
    {47, "Varnok Telemetry Unit"},
    {51, "Varnok Test Interface"},
}};

}  // namespace

// Only kUnitTypeCodeI and kUnitTypeCodeS are accepted; the name table plays no part in this check.
bool IsSupportedUnitType(std::uint8_t code) {
    return code == kUnitTypeCodeI || code == kUnitTypeCodeS;
}

std::string UnitTypeName(std::uint8_t code) {
    // The first matching code wins; the table has gaps such as 10, 13 and 24, and any code not
    // listed ends at IDS_UNKNOWN.
    for (const auto& [known, name] : kUnitTypeNames) {
        if (known == code) {
            return Text(name);
        }
    }
    return Text("IDS_UNKNOWN");
}

}  // namespace velsetup
