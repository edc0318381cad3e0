// Decoded values of the unit's diagnostics record (the reply of the diagnostics request).
#pragma once

#include <cstdint>

#include "core/link/bytes.h"

namespace velsetup {

// Every value the diagnostics record can carry. The diagnostic mask in force decides which fields
// a record holds; a field the mask leaves out is stored as 0. The bit of the mask that brings
// each field is given beside it. Field names for bits 8 to 14 follow the test page's inputs that
// the unit reports with the test-page mask 0x7F00 (digital input, three accelerations,
// temperature, raw and scaled gyro).
struct DiagnosticValues {
    std::uint8_t Satellites = 0;  // bit 0: low 6 bits of the byte
    double UtcSeconds = 0.0;      // bit 1: time of day, seconds
    // bit 2: total minutes of arc; negative when the record's sign bit (bit 31) is clear
    double LatitudeMinutes = 0.0;
    double LongitudeMinutes = 0.0;     // bit 3: likewise
    std::uint16_t Speed = 0;           // bit 4: as received
    double Heading = 0.0;              // bit 5: degrees
    double Height = 0.0;               // bit 6: from 24-bit two's complement hundredths
    double VerticalSpeed = 0.0;        // bit 7: the low byte as signed hundredths
    std::uint8_t DigitalIn = 0;        // bit 8
    std::uint16_t XAccel = 0;          // bit 9
    std::uint16_t YAccel = 0;          // bit 10
    std::uint16_t ZAccel = 0;          // bit 11
    std::uint16_t TemperatureRaw = 0;  // bit 12: 12-bit reading with bit 11 inverted
    double Temperature = 0.0;          // bit 12: degrees Celsius from the reading as sent
    std::uint16_t GyroRaw = 0;         // bit 13: 12-bit reading with bit 11 inverted
    double GyroRawSmoothed = 0.0;      // bit 13: running average of GyroRaw
    double Gyro = 0.0;                 // bit 14: signed hundredths
    double GyroSmoothed = 0.0;         // bit 14: running average of Gyro
    double Signed31 = 0.0;             // bit 31: signed hundredths
    double Signed30 = 0.0;             // bit 30
    double Signed29 = 0.0;             // bit 29
    std::uint32_t Uint28 = 0;          // bit 28: the 32-bit value
    float Float28 = 0.0F;              // bit 28: the same 4 bytes as an IEEE 754 single
    std::uint32_t Uint27 = 0;          // bit 27
    float Float27 = 0.0F;
    std::uint32_t Uint26 = 0;  // bit 26
    float Float26 = 0.0F;

    // Running sums of the two averages. They carry over from record to record (and are kept
    // when a record leaves the field out); ResetAverages() starts both averages afresh.
    double GyroRawSum = 0.0;
    double GyroSum = 0.0;
    void ResetAverages() {
        GyroRawSum = 0.0;
        GyroSum = 0.0;
    }
};

// Decodes one diagnostics record (without its status byte) under the given mask: each present
// field is taken from the front of the record, most significant byte first, in the record's
// order (bits 0 to 14, then 31 down to 26). The averages follow S := S + x; average := S / N;
// S := S - average with N = averagingCount (a count below 1 counts as 1, so the average is the
// sample itself). Returns false when the record is shorter than the mask asks for; the fields
// that fit are decoded and the rest are stored as 0. Bytes beyond the mask's fields are ignored.
bool DecodeDiagnostics(ByteView record, std::uint32_t mask, std::int32_t averagingCount,
                       DiagnosticValues& values);

// Number of record bytes the mask asks for (13 for 0x7F00, 16 for 0x401F).
std::size_t DiagnosticsRecordLength(std::uint32_t mask);

}  // namespace velsetup
