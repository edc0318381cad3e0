// The unit record, the firmware version comparison and the GPS engine capabilities.
#include "core/settings/unit_data.h"

#include <array>
#include <charconv>

namespace velsetup {
namespace {

// Levels for engine types 0, 3 and 4. GpsEngineInfo returns spans over these static arrays, so the
// views stay valid after the call returns.
constexpr std::array<SmiLevelOption, 3> kSmiLevelsStandard{
    {{"High", 10.0f}, {"Medium", 6.0f}, {"Low", 4.0f}}};
constexpr std::array<SmiLevelOption, 3> kSmiLevelsType2{
    {{"High", 0.0f}, {"Medium", 0.06f}, {"Low", 0.07f}}};

int Sign(std::int64_t difference) {
    return difference > 0 ? 1 : (difference < 0 ? -1 : 0);
}

}  // namespace

// A function-local static: it is built on the first call and is the same object on every later
// call.
TUnitData& UnitData() {
    static TUnitData unit;
    return unit;
}

// Each field is widened to 64 bits before the subtraction, so the int32 unit value minus the
// uint16 argument cannot overflow. Example: unit 2.5.0 and given 2.7.0 have equal majors, and 5 -
// 7 gives -1.
int CompareFirmwareVersion(std::uint16_t major, std::uint16_t minor, std::uint16_t build,
                           const TUnitData& unit) {
    if (unit.FirmwareMajor != major) {
        return Sign(std::int64_t{unit.FirmwareMajor} - major);
    }
    if (unit.FirmwareMinor != minor) {
        return Sign(std::int64_t{unit.FirmwareMinor} - minor);
    }
    return Sign(std::int64_t{unit.FirmwareBuild} - build);
}

GpsEngineTraits GpsEngineInfo(std::int32_t gpsEngineType) {
    switch (gpsEngineType) {
        case 0:
        case 3:
        case 4:
            return {kSmiLevelsStandard, true, 100};
        case 1:
            return {{}, false, 5};
        case 2:
            return {kSmiLevelsType2, false, 20};
        default:
            return {{}, false, 1};
    }
}

// Only spaces are trimmed. One leading '+' is removed because from_chars does not take it, and
// '+-' is refused. All of the rest must be read: " +20 " gives 20, while "20Hz" or an out-of-range
// number gives nullopt.
std::optional<int> GpsVersionNumber(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

int HighestGpsUpdateRate(const TUnitData& unit) {
    if (const auto number = GpsVersionNumber(unit.GpsVersion)) {
        return *number;
    }
    return GpsEngineInfo(unit.GpsEngineType).highestRate;
}

}  // namespace velsetup
