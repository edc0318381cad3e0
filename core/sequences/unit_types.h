// The maker's unit types: which type codes this program sets up, and the names of the others for
// the refusal message.
#pragma once

#include <cstdint>
#include <string>

namespace velsetup {

// The type codes of the unit this program sets up: the characters "I" and "S".
inline constexpr std::uint8_t kUnitTypeCodeI = 73;
inline constexpr std::uint8_t kUnitTypeCodeS = 83;
inline constexpr const char* kUnitTypeName = "Varnok-7";

bool IsSupportedUnitType(std::uint8_t code);
// The name of a type code in the maker's list, or the "IDS_UNKNOWN" text for a code not in it.
std::string UnitTypeName(std::uint8_t code);

}  // namespace velsetup
