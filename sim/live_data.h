// The simulated unit's live data: where it is at a moment, the NMEA sentences and binary
// position record it streams, and the diagnostics record it answers with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/link/bytes.h"
#include "sim/unit_config.h"

namespace velsetup::sim {

// The unit's position and motion at one moment.
struct UnitFix {
    double latitudeDeg = 0;
    double longitudeDeg = 0;
    double speedKmh = 0;
    double headingDeg = 0;
    double heightM = 0;
    int satellites = 0;
    std::uint32_t utcHundredths = 0;  // time of day
    int day = 1, month = 1, year = 2000;
};

// Moves the unit along its heading at its speed for the given time since power-up.
UnitFix FixAt(const UnitMotion& motion, double secondsSincePowerUp);

// "$" + body + "*" + the two-digit XOR checksum of the body + CR LF.
std::string NmeaSentence(std::string_view body);
std::string GgaSentence(const UnitFix& fix);
std::string VtgSentence(const UnitFix& fix);
std::string ZdaSentence(const UnitFix& fix);
std::string RmcSentence(const UnitFix& fix);
// The 39-byte "$ZM210" record with its CRC.
Bytes BinaryRecord(const UnitFix& fix);

// Number of bytes the diagnostics record carries for a diagnostic mask.
std::size_t DiagnosticsLength(std::uint32_t mask);
// The diagnostics record for the mask: the present fields in the unit's order, each most
// significant byte first.
Bytes DiagnosticsRecord(std::uint32_t mask, const UnitFix& fix);

}  // namespace velsetup::sim
