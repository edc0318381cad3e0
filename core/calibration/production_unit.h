// The unit's production exchanges: the test group's output and mode requests, and the analogue
// calibration block at settings address 169.
#pragma once

#include <array>
#include <cstdint>

#include "core/calibration/bench_meter.h"
#include "core/link/zemo_comms.h"

namespace velsetup {

inline constexpr int kCalibrationPoints = 51;
// The output changes by this many volts per count of a correction.
inline constexpr double kCorrectionStepVolts = 0.00244140625;
// Operating modes of the set-mode request.
inline constexpr std::uint8_t kTestMode = 3;

using Corrections = std::array<std::int8_t, kCalibrationPoints>;

// Stops the unit's live stream (quiet) before the production exchanges, so that stream bytes
// never mix with their replies; nothing is shown when it fails (the next exchange reports).
// Does nothing when no unit port is chosen.
void SilenceUnit(TZEMO_Comms& comms);

// Each of these first checks that a unit port is chosen; without one it shows "Please select a
// COM Port" (information) and fails. Success is the unit's status byte 0x01.
[[nodiscard]] bool SetAnalogueOutput(TZEMO_Comms& comms, double volts);
[[nodiscard]] bool SetDigitalOutput(TZEMO_Comms& comms, double hz);
[[nodiscard]] bool SetTestMode(TZEMO_Comms& comms, std::uint8_t mode);
// Writes the cleared block (0x00, 50 blanks, 0x00).
[[nodiscard]] bool ClearAnalogueCalibration(TZEMO_Comms& comms);
// Writes 0xAA and the 51 corrections; no port check.
[[nodiscard]] bool WriteAnalogueCalibration(TZEMO_Comms& comms, const Corrections& corrections);
// Sets the analogue output, waits 500 ms and reads the meter; false when either fails.
[[nodiscard]] bool SetAndMeasure(TZEMO_Comms& comms, BenchMeter& meter, double volts,
                                 double& reading);

}  // namespace velsetup
