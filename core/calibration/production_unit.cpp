/*
 * Sends the production test requests to the unit through TZEMO_Comms. Output and mode requests go
 * to the test group, each with a one-byte or four-byte parameter, and succeed when the reply's
 * first byte is 0x01. The analogue calibration block is written whole at
 * kAnalogueCalibrationAddress, either cleared or as 0xAA followed by the corrections.
 * SetAndMeasure pairs an output request with a bench meter reading.
 */
#include "core/calibration/production_unit.h"

#include <bit>
#include <cstring>

#include "core/calibration/production_texts.h"
#include "core/link/commands.h"
#include "core/sequences/logger_setup.h"

namespace velsetup {
namespace {

bool PortChosen(TZEMO_Comms& comms) {
    if (comms.port().deviceName().empty()) {
        comms.ui().showMessage(MessageKind::Information, kSelectComPortText);
        return false;
    }
    return true;
}

bool StatusOk(const Bytes& reply) {
    // An empty reply fails, so the first byte is never read from nothing.
    return !reply.empty() && reply[0] == 0x01;
}

// The value as an IEEE 754 single, least significant byte first.
Bytes SingleBytes(double value) {
    // The double is first narrowed to float. For example, 1.0 gives bits 0x3F800000, which are
    // sent as 00 00 80 3F.
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

bool SetOutput(TZEMO_Comms& comms, std::uint8_t sub, double value) {
    if (!PortChosen(comms)) {
        return false;
    }
    return StatusOk(
        comms.SendCommandEx(sub, 9, 4, 3, false, SingleBytes(value), kZemoCommands.TestGroup));
}

}  // namespace

void SilenceUnit(TZEMO_Comms& comms) {
    if (!comms.port().deviceName().empty()) {
        (void)comms.SetQuiet(true, false);
    }
}

bool SetAnalogueOutput(TZEMO_Comms& comms, double volts) {
    return SetOutput(comms, kZemoCommands.SetAnalogueOutput, volts);
}

bool SetDigitalOutput(TZEMO_Comms& comms, double hz) {
    return SetOutput(comms, kZemoCommands.SetDigitalOutput, hz);
}

bool SetTestMode(TZEMO_Comms& comms, std::uint8_t mode) {
    if (!PortChosen(comms)) {
        return false;
    }
    const Bytes parameter = {mode};
    return StatusOk(comms.SendCommandEx(kZemoCommands.SetMode, 6, 4, 3, false, parameter,
                                        kZemoCommands.TestGroup));
}

bool ClearAnalogueCalibration(TZEMO_Comms& comms) {
    if (!PortChosen(comms)) {
        return false;
    }
    return comms.WriteBlock(kAnalogueCalibrationAddress, ClearedAnalogueCalibration(), false,
                            kAnalogueCalibrationSize);
}

bool WriteAnalogueCalibration(TZEMO_Comms& comms, const Corrections& corrections) {
    // The block is 52 bytes: the 0xAA marker, then each correction as its two's-complement byte,
    // so -3 goes out as 0xFD.
    Bytes block = {0xAA};
    for (std::int8_t c : corrections) {
        block.push_back(static_cast<std::uint8_t>(c));
    }
    return comms.WriteBlock(kAnalogueCalibrationAddress, block, false, kAnalogueCalibrationSize);
}

bool SetAndMeasure(TZEMO_Comms& comms, BenchMeter& meter, double volts, double& reading) {
    if (!SetAnalogueOutput(comms, volts)) {
        return false;
    }
    // The meter is read only after the output request has succeeded and a 500 ms delay has passed.
    comms.Delay(500);
    return meter.ReadMeasurement(reading);
}

}  // namespace velsetup
