// Live stream and diagnostics contents of the simulated unit.
#include "sim/live_data.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "core/link/crc.h"
#include "core/tools/number_text.h"

namespace velsetup::sim {

namespace {

// Mean Earth radius in metres, used to turn metres travelled into degrees.
constexpr double kEarthRadiusM = 6371000.0;
constexpr double kKmhPerKnot = 1.852;
// 24 × 3600 × 100, the modulus that wraps the time of day.
constexpr std::uint32_t kHundredthsPerDay = 8640000;

// A number as NMEA writes it: "." as the decimal separator whatever the C locale says (a "," would
// split the field).
std::string Number(double value, int decimals) {
    return FormatFixed(value, decimals, 1, '.');
}

// printf for integers and texts only: numbers with a fraction go through Number.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// "hhmmss.ss"
std::string NmeaTime(std::uint32_t hundredths) {
    // Example: 4523456 hundredths is 45234 seconds, which gives "123354.56".
    const std::uint32_t seconds = hundredths / 100;
    return Format("%02u%02u%02u.%02u", seconds / 3600, seconds / 60 % 60, seconds % 60,
                  hundredths % 100);
}

// Degrees and minutes with five decimals: "ddmm.mmmmm" (latitude) or "dddmm.mmmmm".
std::string NmeaAngle(double degrees, int degreeDigits) {
    // The sign is dropped, because the callers write N/S or E/W. Example: 52.5125 degrees is
    // 315075000 units, 52 whole degrees and 3075000 left, which gives "5230.75000".
    const long long units = std::llround(std::fabs(degrees) * 60.0 * 100000.0);
    const long long perDegree = 60LL * 100000;
    const long long whole = units / perDegree;
    const long long minutes = units % perDegree;
    return Format("%0*lld%02lld.%05lld", degreeDigits, whole, minutes / 100000, minutes % 100000);
}

double Knots(const UnitFix& fix) {
    return fix.speedKmh / kKmhPerKnot;
}

// Writes the low size bytes, most significant first: 0x123456 with size 3 gives 12 34 56, and
// higher bytes are dropped.
void PutBigEndian(Bytes& out, std::uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void PutDouble(Bytes& out, double value) {
    // The IEEE bit pattern, sent big-endian.
    PutBigEndian(out, std::bit_cast<std::uint64_t>(value), 8);
}

double Radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// Sign in bit 31, magnitude (degrees × 100 + minutes) × 100000 in bits 0-30.
std::uint32_t DiagnosticAngle(double degrees) {
    // Example: -12.5 gives 12 degrees and 30 minutes, (1200 + 30) × 100000 = 123000000, with bit
    // 31 set for the negative sign.
    const double magnitude = std::fabs(degrees);
    const double whole = std::floor(magnitude);
    const double minutes = (magnitude - whole) * 60.0;
    auto value = static_cast<std::uint32_t>(std::llround((whole * 100.0 + minutes) * 100000.0));
    value &= 0x7FFFFFFFu;
    return degrees < 0 ? value | 0x80000000u : value;
}

std::uint32_t Hundredths(double value, int bits) {
    // Negative values keep their two's-complement low bits: -0.12 becomes -12, which is 0xFFF4 in
    // 16 bits.
    const auto v = static_cast<std::int64_t>(std::llround(value * 100.0));
    return static_cast<std::uint32_t>(v) & static_cast<std::uint32_t>((1ULL << bits) - 1);
}

// bit is the mask bit that selects the field; size is its byte count in the record.
struct DiagnosticField {
    int bit;
    int size;
};

// The record's fields in the order the unit sends them.
constexpr std::array kDiagnosticFields = {
    DiagnosticField{0, 1},  DiagnosticField{1, 3},  DiagnosticField{2, 4},  DiagnosticField{3, 4},
    DiagnosticField{4, 2},  DiagnosticField{5, 2},  DiagnosticField{6, 3},  DiagnosticField{7, 2},
    DiagnosticField{8, 1},  DiagnosticField{9, 2},  DiagnosticField{10, 2}, DiagnosticField{11, 2},
    DiagnosticField{12, 2}, DiagnosticField{13, 2}, DiagnosticField{14, 2}, DiagnosticField{31, 2},
    DiagnosticField{30, 2}, DiagnosticField{29, 2}, DiagnosticField{28, 4}, DiagnosticField{27, 4},
    DiagnosticField{26, 4},
};

// The wire value of one diagnostics field. The sensors read steady values: a unit standing
// level at about 25 degrees Celsius.
std::uint64_t DiagnosticValue(int bit, const UnitFix& fix) {
    // Only bits listed in kDiagnosticFields reach this switch, so the default is never taken by
    // the record builders.
    switch (bit) {
        case 0:
            return static_cast<std::uint64_t>(fix.satellites) & 0x3F;
        case 1:
            return fix.utcHundredths;
        case 2:
            return DiagnosticAngle(fix.latitudeDeg);
        case 3:
            return DiagnosticAngle(fix.longitudeDeg);
        case 4:
            return Hundredths(Knots(fix), 16);
        case 5:
            return Hundredths(fix.headingDeg, 16);
        case 6:
            return Hundredths(fix.heightM, 24);
        case 7:
            return Hundredths(-0.12, 16);  // vertical speed
        case 8:
            return 0x01;  // digital input levels
        case 9:
            return 0x0812;  // acceleration sensor readings X, Y, Z
        case 10:
            return 0x07F6;
        case 11:
            return 0x0C40;
        case 12:
            return 2050;  // temperature sensor: about 25 degrees Celsius
        case 13:
            return 2047;  // gyro sensor reading at rest
        case 14:
            return Hundredths(-0.25, 16);  // gyro rate
        case 31:
            return Hundredths(0.02, 16);  // lateral, longitudinal, vertical acceleration in g
        case 30:
            return Hundredths(-0.01, 16);
        case 29:
            return Hundredths(1.0, 16);
        case 28:
            // The float's 32-bit pattern, matching the 4-byte field size.
            return std::bit_cast<std::uint32_t>(1.0f);
        case 27:
            return std::bit_cast<std::uint32_t>(0.5f);
        case 26:
            return std::bit_cast<std::uint32_t>(-2.25f);
        default:
            return 0;
    }
}

}  // namespace

UnitFix FixAt(const UnitMotion& motion, double secondsSincePowerUp) {
    UnitFix fix;
    // km/h divided by 3.6 gives m/s: 36 km/h for 10 s is 100 m.
    const double distance = motion.speedKmh / 3.6 * secondsSincePowerUp;
    const double heading = Radians(motion.headingDeg);
    // Heading runs clockwise from north, so cosine gives the northward share and sine the eastward
    // share.
    const double north = distance * std::cos(heading);
    const double east = distance * std::sin(heading);
    // A flat-earth step: metres over the radius give radians. Longitude is also divided by
    // cos(latitude) because meridians converge, so the same eastward distance is more degrees
    // farther from the equator.
    fix.latitudeDeg = motion.latitudeDeg + north / kEarthRadiusM * 180.0 / std::numbers::pi;
    fix.longitudeDeg =
        motion.longitudeDeg +
        east / (kEarthRadiusM * std::cos(Radians(motion.latitudeDeg))) * 180.0 / std::numbers::pi;
    fix.speedKmh = motion.speedKmh;
    fix.headingDeg = motion.headingDeg;
    fix.heightM = motion.heightM;
    fix.satellites = motion.satellites;
    // The double modulo keeps a negative total within the day: -100 hundredths becomes 8639900,
    // which is 23:59:59.00.
    const auto hundredths = static_cast<std::int64_t>(
        std::llround((motion.utcStartSeconds + secondsSincePowerUp) * 100));
    fix.utcHundredths = static_cast<std::uint32_t>(
        ((hundredths % kHundredthsPerDay) + kHundredthsPerDay) % kHundredthsPerDay);
    fix.day = motion.day;
    fix.month = motion.month;
    fix.year = motion.year;
    return fix;
}

std::string NmeaSentence(std::string_view body) {
    // The NMEA checksum is the XOR of every character between "$" and "*", written as two
    // uppercase hex digits and followed by CRLF.
    std::uint8_t sum = 0;
    for (char c : body) {
        sum ^= static_cast<std::uint8_t>(c);
    }
    return "$" + std::string(body) + Format("*%02X\r\n", sum);
}

std::string GgaSentence(const UnitFix& fix) {
    return NmeaSentence(
        Format("GPGGA,%s,%s,%c,%s,%c,1,%02d,0.9,%s,M,46.9,M,,", NmeaTime(fix.utcHundredths).c_str(),
               NmeaAngle(fix.latitudeDeg, 2).c_str(), fix.latitudeDeg >= 0 ? 'N' : 'S',
               NmeaAngle(fix.longitudeDeg, 3).c_str(), fix.longitudeDeg >= 0 ? 'E' : 'W',
               fix.satellites, Number(fix.heightM, 1).c_str()));
}

std::string VtgSentence(const UnitFix& fix) {
    // Course, then speed in knots and again in km/h; the magnetic course is left empty.
    return NmeaSentence(Format("GPVTG,%s,T,,M,%s,N,%s,K,A", Number(fix.headingDeg, 1).c_str(),
                               Number(Knots(fix), 2).c_str(), Number(fix.speedKmh, 2).c_str()));
}

std::string ZdaSentence(const UnitFix& fix) {
    // The time-zone fields are always 00.
    return NmeaSentence(Format("GPZDA,%s,%02d,%02d,%04d,00,00", NmeaTime(fix.utcHundredths).c_str(),
                               fix.day, fix.month, fix.year));
}

std::string RmcSentence(const UnitFix& fix) {
    return NmeaSentence(
        Format("GPRMC,%s,A,%s,%c,%s,%c,%s,%s,%02d%02d%02d,,,A", NmeaTime(fix.utcHundredths).c_str(),
               NmeaAngle(fix.latitudeDeg, 2).c_str(), fix.latitudeDeg >= 0 ? 'N' : 'S',
               NmeaAngle(fix.longitudeDeg, 3).c_str(), fix.longitudeDeg >= 0 ? 'E' : 'W',
               Number(Knots(fix), 2).c_str(), Number(fix.headingDeg, 1).c_str(), fix.day, fix.month,
               fix.year % 100));
}

Bytes BinaryRecord(const UnitFix& fix) {
    // Layout: the text header, a zero byte, satellites, 3-byte time of day, latitude and longitude
    // as big-endian radians doubles, 2-byte speed in knot hundredths, eight zero bytes, then the
    // CRC from AppendCrc.
    Bytes record = BytesOf("$ZM210");
    record.push_back(0);
    record.push_back(static_cast<std::uint8_t>(fix.satellites));
    PutBigEndian(record, fix.utcHundredths, 3);
    PutDouble(record, Radians(fix.latitudeDeg));
    PutDouble(record, Radians(fix.longitudeDeg));
    PutBigEndian(record, Hundredths(Knots(fix), 16), 2);
    record.resize(record.size() + 8, 0);
    AppendCrc(record);
    return record;
}

std::size_t DiagnosticsLength(std::uint32_t mask) {
    std::size_t length = 0;
    // Sums the sizes of the fields whose bits are set. Mask 0x7 gives 1 + 3 + 4 = 8; with every
    // listed bit set the length is 52. Mask bits with no listed field add nothing.
    for (const auto& field : kDiagnosticFields) {
        if ((mask >> field.bit) & 1u) {
            length += static_cast<std::size_t>(field.size);
        }
    }
    return length;
}

Bytes DiagnosticsRecord(std::uint32_t mask, const UnitFix& fix) {
    Bytes record;
    // Fields follow the table's order, not bit order, so bits 31 to 26 come after bit 14. The
    // record's size always equals DiagnosticsLength(mask).
    for (const auto& field : kDiagnosticFields) {
        if ((mask >> field.bit) & 1u) {
            PutBigEndian(record, DiagnosticValue(field.bit, fix), field.size);
        }
    }
    return record;
}

}  // namespace velsetup::sim
