// Fuzz target: the parsers of what the unit reads back about itself: the firmware version text
// and its number triple, the unit type code, the analogue calibration text, and the gyro
// calibration blocks read back from the calibration memory with their comparison.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/calibration/gyro_cal_file.h"
#include "core/link/bytes.h"
#include "core/sequences/logger_setup.h"
#include "core/sequences/unit_types.h"
#include "core/settings/unit_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const velsetup::ByteView bytes(data, size);

    // Identity: the version text keeps only its printable characters.
    const std::string version = velsetup::FirmwareVersionText(bytes);
    for (char c : version) {
        if (c == '\r' || c == '\n' || c == '\0') {
            std::abort();
        }
    }
    velsetup::TUnitData unit;
    velsetup::ParseFirmwareVersion(version, unit);
    velsetup::ParseFirmwareVersion(velsetup::TextOf(bytes), unit);
    if (size > 0) {
        (void)velsetup::UnitTypeName(data[0]);
    }

    // The analogue calibration text: a block is the 0xAA mark and one byte per group, or nothing.
    velsetup::Bytes block;
    if (velsetup::ParseAnalogueCalibration(velsetup::TextOf(bytes), block) && block.size() != 52) {
        std::abort();
    }

    // Gyro calibration read-back: each of the seven blocks taken from the input in turn.
    velsetup::TGyroCal readBack;
    std::size_t at = 0;
    for (std::size_t i = 0; i < velsetup::kGyroCalBlocks.size(); ++i) {
        const std::size_t length = velsetup::kGyroCalBlocks[i].length;
        const std::size_t n = std::min(length, size - at);
        const bool stored = velsetup::StoreGyroCalBlock(readBack, i, bytes.subspan(at, n));
        if (stored != (n == length)) {
            std::abort();  // a block is stored exactly when it has its length
        }
        at += n;
        if (readBack.OffsetTable.size() > velsetup::kGyroCalPoints ||
            readBack.GainTable.size() > velsetup::kGyroCalPoints) {
            std::abort();
        }
    }
    velsetup::TGyroCal fileCopy = readBack;
    if (!velsetup::CompareGyroCal(readBack, fileCopy)) {
        // Only a gain that is not a number may differ from itself.
        bool nan = false;
        for (float g : readBack.GainTable) {
            nan = nan || std::isnan(g);
        }
        if (!nan) {
            std::abort();
        }
    }
    (void)velsetup::GyroCalMemoryImage(readBack);
    return 0;
}
