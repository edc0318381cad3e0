// What a simulated Varnok-7 is: its identity, its capabilities, its line and how it moves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velsetup::sim {

// How the unit answers a GPS pass-through command.
enum class GpsAckStyle {
    EngineText,  // the GPS engine's own text reply, "$PASHR,ACK*3D" and CR LF
    UnitAck,     // the unit's own acknowledgment 0xFF 0x01 0x13 0xDE
};

// Where the unit is and how it moves; the live stream and the diagnostics record follow it.
struct UnitMotion {
    double latitudeDeg = 52.0725;   // north positive
    double longitudeDeg = -1.0142;  // east positive
    double speedKmh = 54.0;         // over ground
    double headingDeg = 90.0;       // true course, clockwise from north
    double heightM = 152.4;         // above the geoid
    int satellites = 9;
    double utcStartSeconds = 45319.0;  // time of day at power-up: 12:35:19.00
    int day = 14, month = 6, year = 2024;
};

struct UnitConfig {
    // Eight characters; the first is the unit's type code ("S" or "I" for a Varnok-7). Shorter
    // texts are padded with blanks, longer ones cut.
    std::string serialNumber = "S123456 ";
    // Firmware version text, held at settings-memory bytes 1 to 24 (cut to 24 characters).
    std::string firmwareVersion = "Varnok-7 V01.02.0003";
    // The unit's own line rate; it answers only at this rate.
    std::int32_t baudRate = 115200;
    // GPS engine type code, held at settings-memory address 4076 as 4 bytes, low byte first.
    std::int32_t gpsEngineType = 0;
    // DGPS mode bit mask (0x42): bit 0 NONE, 1 SBAS, 2 RTCM, 3 RTK, 7 the 2 cm mode.
    std::uint8_t dgpsModes = 0x87;
    // Rate limits (0x43): a first value the tool stores, and the highest NMEA rate in Hz.
    std::uint32_t rateLimitFirst = 100;
    std::uint32_t nmeaMaxRate = 20;
    std::uint8_t firmwareRevision = 7;
    // Hardware revision flags (0x17); the tool uses bit 0.
    std::uint8_t hardwareFlags = 0x01;
    // GPS engine version text, four characters (padded with blanks on the left).
    std::string gpsVersion = "  20";
    // How many GPS-version requests after power-up are answered "----" (the engine's version
    // is not known yet); a force request (0x1B) makes the version known at once.
    int gpsVersionDashedAnswers = 0;
    GpsAckStyle gpsAckStyle = GpsAckStyle::EngineText;
    // Milliseconds between the GPS engine getting a pass-through command and its reply.
    int gpsReplyDelayMs = 30;
    // Milliseconds from the end of a request to the start of its reply.
    int replyLatencyMs = 2;
    // Milliseconds between bursts of the live stream (GGA, VTG, ZDA, RMC and a binary record).
    int streamIntervalMs = 200;
    // A noisy unit: its live stream never pauses for a request, so sentences arrive before and
    // between replies, and the rest of the burst under way still goes out after a quiet
    // request. Off: the unit holds its stream around each request.
    bool streamAroundReplies = false;
    // Seeds handed out in turn by the get-seed command (0x12); cycles when used up.
    std::vector<std::uint16_t> seeds = {0x3A7C, 0x91E4, 0x5D02, 0xC6B9};
    // Memory reads are refused (0xFF 0x00) while the memory is locked.
    bool readsNeedUnlock = true;
    // After a settings reload (0x15) the unit's line runs at the serial output rate of its
    // settings (bytes 172-175) when that is a rate the unit offers.
    bool followSerialOutRate = true;
    // Milliseconds between the reload's acknowledgment and the unit's move to the new rate; the
    // CAN re-initialisation the tool sends right after a reload still finds the unit at the old
    // rate.
    int rateSwitchDelayMs = 300;
    // CAN and EEPROM self-test results (non-zero: OK).
    std::uint8_t canTxResult = 1;
    std::uint8_t canRxResult = 1;
    std::uint8_t eepromTestResult = 1;
    // The local gyro calibration counts down this many per second.
    int gyroCountsPerSecond = 1000;
    // Error of the analogue output before correction: volts out = set × (1 + gain) + offset
    // + bow × sin(π × set / 5), a few millivolts over the range like a real output stage.
    double analogueGainError = 0.004;
    double analogueOffsetError = -0.012;
    double analogueBowError = 0.003;
    // A faulty output stage: at this point (0..50, the set value × 10; -1 for none) the output
    // is off by analogueFaultVolts more, far beyond what a correction byte can cancel.
    int analogueFaultPoint = -1;
    double analogueFaultVolts = 0.4;
    UnitMotion motion;
};

}  // namespace velsetup::sim
