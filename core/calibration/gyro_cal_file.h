// Gyro temperature calibration: the .cal file reader, the calibration memory image of the tables,
// the reload exchange's frame and result codes, the read-back comparison, and the fixed texts.
//
// The unit operations that move these bytes (download, reload, upload, calibrated flag) live with
// the setup sequences; everything here is pure and works on TGyroCal values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/bytes.h"
#include "core/ui/user_interface.h"

namespace velsetup {

// The calibration memory's contents: four header values and the offset and gain tables.
struct TGyroCal {
    std::uint8_t Reserved = 0;        // calibration-memory byte 0; never set by the program
    std::uint8_t CalibratedFlag = 0;  // byte 1; 0xAA once the tables are verified
    std::int32_t CalPoints = 0;       // entries in each table
    std::int32_t StepSize = 0;
    std::int32_t TemperatureCalPoint = 0;
    std::int32_t MinTemp = 0;
    std::vector<std::int16_t> OffsetTable;
    std::vector<float> GainTable;
};

// Calibration memory layout; multi-byte values are little-endian.
inline constexpr std::size_t kGyroCalPoints = 256;  // entries the unit's memory holds per table
inline constexpr std::uint32_t kGyroCalFlagAddress = 1;
inline constexpr std::uint8_t kGyroCalibratedValue = 0xAA;
inline constexpr std::uint32_t kGyroCalHeaderAddress = 2;
inline constexpr std::uint32_t kGyroCalOffsetTableAddress = 18;
inline constexpr std::uint32_t kGyroCalGainTableAddress = 530;
// Bytes 0 to 1553.
inline constexpr std::size_t kGyroCalMemoryBytes = kGyroCalGainTableAddress + 4 * kGyroCalPoints;

// The transfers, in order, for writing and for reading back.
struct GyroCalBlock {
    std::uint32_t address;
    std::uint32_t length;
};
inline constexpr std::array<GyroCalBlock, 7> kGyroCalBlocks{{
    {2, 16},      // CALPOINTS, STEPSIZE, TEMPERATURE CAL POINT, MINTEMP
    {18, 256},    // offset entries 0-127
    {274, 256},   // offset entries 128-255
    {530, 256},   // gain entries 0-63
    {786, 256},   // gain entries 64-127
    {1042, 256},  // gain entries 128-191
    {1298, 256},  // gain entries 192-255
}};

// The whole calibration memory as cal fills it: tables cut or padded with zeros to 256 entries.
Bytes GyroCalMemoryImage(const TGyroCal& cal);
// The bytes of transfer block (0-6) from cal.
Bytes GyroCalBlockBytes(const TGyroCal& cal, std::size_t block);
// Stores the bytes of one read-back block into readBack. Block 0 sets the four header values and
// sizes both tables to CALPOINTS (kept within 0..256, the entries the memory holds); the table
// blocks fill the entries that fit. False when data is not the block's length.
[[nodiscard]] bool StoreGyroCalBlock(TGyroCal& readBack, std::size_t block, ByteView data);

// Gain entries are equal within max(min(|a|, |b|) x 0.0001, 0.0001).
bool GainEntriesEqual(float a, float b);
// The read-back copy against the file copy: CALPOINTS, STEPSIZE, MINTEMP, TEMPERATURE CAL POINT,
// then every entry of the read-back tables.
[[nodiscard]] bool CompareGyroCal(const TGyroCal& readBack, const TGyroCal& fileCopy);
// Sets both tables to length 0; the header values stay for the next load.
void ClearGyroCalTables(TGyroCal& cal);

// The reload request 0x32 0x04 with its checksum, and its reply.
Bytes ReloadGyroCalRequest();
inline constexpr int kReloadGyroCalReplyBytes = 4;
inline constexpr int kReloadGyroCalAttempts = 7;
// Result code of the reload exchange: 0 no reply (timed out), 1 wrong length, 2 bad checksum,
// 3 refused (0xFF 0x00), 5 reloaded (0xFF 0x01), 4 any other reply.
int ReloadGyroCalCode(ByteView reply, bool timedOut);
inline constexpr int kReloadGyroCalDone = 5;

// Fixed texts of the calibration load.
inline constexpr std::string_view kCalibrationFileFilter = "Calibration File (*.cal)";
inline constexpr std::string_view kDownloadingCalibrationText = "Downloading Calibration Data";
inline constexpr std::string_view kReloadingCalibrationText = "Reloading Calibration Data";
inline constexpr std::string_view kUploadingCalibrationText = "Uploading Calibration Data";
inline constexpr std::string_view kCheckingCalibrationText = "Checking Calibration Data";
inline constexpr std::string_view kCalibrationDownloadFailedText =
    "An error occurred whilst downloading calibration data to the unit";
inline constexpr std::string_view kCalibrationUploadFailedText =
    "An error occurred whilst requesting unit to reload calibration data";
inline constexpr std::string_view kCalibrationCompareFailedText =
    "Uploaded calibration data is different to the data downloaded to the unit";
inline constexpr std::string_view kCalibratedFlagFailedText = "Failed to set calibrated flag";
inline constexpr std::string_view kCalibrationLoadFailedText = "Failed to load Calibration Data";
inline constexpr std::string_view kCalibrationLoadedText = "Calibration data loaded successfully";
inline constexpr std::string_view kCalibrationWrongUnitText =
    "Calibration file is not for this unit";
inline constexpr std::string_view kTableCountText =
    " Table does not contain correct amount of data";
inline constexpr std::string_view kCantOpenText = "Can't open ";
// The message of a reload result code; empty for 5.
std::string_view ReloadGyroCalMessage(int code);
// The error dialog text of a failed download-and-verify step.
std::string CalibrationFailureText(std::string_view stepMessage);

// Raised by a failed step of the download-and-verify phase; caught by the load operation.
class CalibrationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class GyroCalFileOutcome {
    Ready,       // "[END]" read: the file copy is complete, download it
    NoEnd,       // the file ended without "[END]": nothing is sent, nothing shown, load fails
    WrongUnit,   // "Calibration file is not for this unit" shown; the load counts as done
    TableCount,  // "<name> Table does not contain correct amount of data" shown; load fails
    CannotOpen,  // "Can't open <file>" shown; load fails
    Invalid,     // a malformed file (see ReadGyroCalFile); its message shown; load fails
};

// Reads a .cal file into fileCopy and shows the file's messages through ui. unitSerialNumber is
// TUnitData.SerialNumber. Header values not in the file keep their previous values.
//
// Besides the file's own rules a file is refused (Invalid, error dialog) when:
// - CALPOINTS is not 256: the unit's memory and the transfer hold exactly 256 entries per table;
// - a table comes before any CALPOINTS line of the same file: the table has no size yet;
// - "[END]" comes without both tables read from this file: the unit would get empty tables;
// - a header value or table entry is not a valid number (or is out of range).
// The unit's serial number text that is not an integer matches no file (WrongUnit).
GyroCalFileOutcome ReadGyroCalFile(const std::filesystem::path& file,
                                   std::string_view unitSerialNumber, TGyroCal& fileCopy,
                                   UserInterface& ui);

// What the load operation returns for an outcome that ends it before the download.
constexpr bool GyroCalLoadResult(GyroCalFileOutcome outcome) {
    return outcome == GyroCalFileOutcome::WrongUnit;
}

}  // namespace velsetup
