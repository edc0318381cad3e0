// Decoding of the unit's diagnostics record under the diagnostic mask in force.
#include "core/link/diagnostics.h"

#include <array>
#include <bit>

#include "core/link/live_stream.h"

namespace velsetup {
namespace {

// One record field: the mask bit that brings it and its size in bytes (1 to 4, so it fits the
// 32-bit raw value).
struct FieldLayout {
    int bit;
    std::size_t size;
};

// The fields in the order the record carries them.
constexpr std::array<FieldLayout, 21> kFields = {{
    {0, 1},  {1, 3},  {2, 4},  {3, 4},  {4, 2},  {5, 2},  {6, 3},
    {7, 2},  {8, 1},  {9, 2},  {10, 2}, {11, 2}, {12, 2}, {13, 2},
    {14, 2}, {31, 2}, {30, 2}, {29, 2}, {28, 4}, {27, 4}, {26, 4},
}};

// The table's bits run from 0 to 31, so the shift stays inside the 32-bit mask.
bool Present(std::uint32_t mask, int bit) {
    return ((mask >> bit) & 1U) != 0;
}

// The running average of one value: S := S + x; average := S / N; S := S - average.
double RunningAverage(double& sum, double sample, std::int32_t count) {
    // A count below 1 reads as 1, so there is no division by zero. Example with N = 4 from sum 0:
    // sample 8 gives sum 8, average 2, sum 6; another 8 gives sum 14, average 3.5, sum 10.5.
    const double n = count < 1 ? 1.0 : static_cast<double>(count);
    sum += sample;
    const double average = sum / n;
    sum -= average;
    return average;
}

// Latitude or longitude: bit 31 a sign flag, bits 0-30 (degrees x 100 + minutes) x 100000.
double AngleMinutes(std::uint32_t raw) {
    // Example: low bits 512345678 give 5123.45678, which NmeaToMinutes reads as 51 degrees
    // 23.45678 minutes, 3083.45678 in all; with bit 31 set the result is +3083.45678, with it
    // clear -3083.45678.
    const double magnitude = static_cast<double>(raw & 0x7FFFFFFFU) / 100000.0;
    const bool flag = (raw & 0x80000000U) != 0;
    const double minutes = NmeaToMinutes(flag ? -magnitude : magnitude);
    // The unit's flag has the opposite sense to east and north positive.
    return minutes == 0.0 ? 0.0 : -minutes;
}

// A 12-bit reading with bit 11 inverted.
std::uint16_t Reading12(std::uint32_t raw) {
    // Bits above 11 are dropped first. Example: 0x0123 becomes 0x0923 and 0x0FFF becomes 0x07FF.
    return static_cast<std::uint16_t>((raw & 0x0FFFU) ^ 0x0800U);
}

double Hundredths(std::int32_t value) {
    return value / 100.0;
}

// Each mask bit in kFields has its own case; any other bit falls to default and changes nothing.
void Store(int bit, std::uint32_t raw, std::int32_t averagingCount, DiagnosticValues& v) {
    switch (bit) {
        case 0:
            v.Satellites = static_cast<std::uint8_t>(raw & 0x3FU);
            break;
        case 1:
            v.UtcSeconds = raw / 100.0;
            break;
        case 2:
            v.LatitudeMinutes = AngleMinutes(raw);
            break;
        case 3:
            v.LongitudeMinutes = AngleMinutes(raw);
            break;
        case 4:
            v.Speed = static_cast<std::uint16_t>(raw);
            break;
        case 5:
            v.Heading = raw / 100.0;
            break;
        case 6: {
            // 24-bit two's complement.
            const std::int32_t value = (raw & 0x800000U) != 0
                                           ? static_cast<std::int32_t>(raw) - 0x1000000
                                           : static_cast<std::int32_t>(raw);
            // Example: raw 0xFFFF9C is 16777116, and minus 0x1000000 gives -100, so Height is
            // -1.00.
            v.Height = Hundredths(value);
            break;
        }
        case 7:
            // Only the low byte counts: 0xF6 reads as -10 and is stored as -0.10.
            v.VerticalSpeed = Hundredths(static_cast<std::int8_t>(raw & 0xFFU));
            break;
        case 8:
            v.DigitalIn = static_cast<std::uint8_t>(raw);
            break;
        case 9:
            v.XAccel = static_cast<std::uint16_t>(raw);
            break;
        case 10:
            v.YAccel = static_cast<std::uint16_t>(raw);
            break;
        case 11:
            v.ZAccel = static_cast<std::uint16_t>(raw);
            break;
        case 12:
            // The temperature comes from the reading as sent; the stored reading has bit 11
            // inverted.
            v.TemperatureRaw = Reading12(raw);
            // Example: reading 0x800 (2048) gives 2048 x 2.5 / 4095 x 2 / 0.0084 - 273, about
            // 24.69.
            v.Temperature = (raw & 0x0FFFU) * (2.5 / 4095.0) * 2.0 / 0.0084 - 273.0;
            break;
        case 13:
            v.GyroRaw = Reading12(raw);
            // GyroRawSum was copied into decoded before the loop, so the average continues across
            // records.
            v.GyroRawSmoothed = RunningAverage(v.GyroRawSum, v.GyroRaw, averagingCount);
            break;
        case 14:
            v.Gyro = Hundredths(static_cast<std::int16_t>(raw));
            v.GyroSmoothed = RunningAverage(v.GyroSum, v.Gyro, averagingCount);
            break;
        case 31:
            v.Signed31 = Hundredths(static_cast<std::int16_t>(raw));
            break;
        case 30:
            v.Signed30 = Hundredths(static_cast<std::int16_t>(raw));
            break;
        case 29:
            v.Signed29 = Hundredths(static_cast<std::int16_t>(raw));
            break;
        case 28:
            v.Uint28 = raw;
            // The same 32 bits are read as a float; 0x3F800000 gives 1.0F.
            v.Float28 = std::bit_cast<float>(raw);
            break;
        case 27:
            v.Uint27 = raw;
            v.Float27 = std::bit_cast<float>(raw);
            break;
        case 26:
            v.Uint26 = raw;
            v.Float26 = std::bit_cast<float>(raw);
            break;
        default:
            break;
    }
}

}  // namespace

std::size_t DiagnosticsRecordLength(std::uint32_t mask) {
    std::size_t length = 0;
    for (const auto& field : kFields) {
        if (Present(mask, field.bit)) {
            length += field.size;
        }
    }
    return length;
}

bool DecodeDiagnostics(ByteView record, std::uint32_t mask, std::int32_t averagingCount,
                       DiagnosticValues& values) {
    // Absent fields read 0; the running sums carry over.
    DiagnosticValues decoded;
    decoded.GyroRawSum = values.GyroRawSum;
    decoded.GyroSum = values.GyroSum;
    std::size_t offset = 0;
    bool complete = true;
    for (const auto& field : kFields) {
        if (!Present(mask, field.bit)) {
            continue;
        }
        // Once a field does not fit, the loop stops: a later, shorter field could fit the leftover
        // bytes, but it would be read from the wrong offset, so it stays 0.
        if (offset + field.size > record.size()) {
            complete = false;
            break;
        }
        std::uint32_t raw = 0;
        for (std::size_t i = 0; i < field.size; ++i) {
            // Bytes are taken most significant first: 01 02 03 give 0x010203.
            raw = (raw << 8) | record[offset + i];
        }
        offset += field.size;
        Store(field.bit, raw, averagingCount, decoded);
    }
    // values is replaced whole, even on a short record, so nothing from the previous record
    // remains except the running sums.
    values = decoded;
    return complete;
}

}  // namespace velsetup
