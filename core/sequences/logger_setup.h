// TLoggerSetup: the setup sequences. Each run finds the unit's baud rate, silences it, identifies
// and unlocks it, does the work of its kind, and returns the unit to normal output, logging every
// step.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/link/zemo_comms.h"
#include "core/sequences/sequence_host.h"
#include "core/sequences/setup_log.h"
#include "core/settings/unit_data.h"

namespace velsetup {

enum class SequenceKind : int {
    ReadSettings = 1,
    WriteSettings = 2,
    LoadGyroCalibration = 3,
    Disconnect = 4,
    LoadAnalogueCalibration = 5,
    ClearAnalogueCalibration = 6,
};

// Raised by a failed block transfer of the settings image and caught by the transfer.
class UnitSettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One baud-rate attempt of the search: the rate and the label shown after the activity text.
struct BaudCandidate {
    std::int32_t rate;
    std::string label;
};
// The twelve attempts: the port's current rate (no label), the ten rates, 256000 once more.
std::vector<BaudCandidate> BaudRateCandidates(std::int32_t currentRate);

// Parses the analogue calibration text: 51 groups of three characters, "$" and two hexadecimal
// digits or three decimal digits. Returns the 52-byte block starting 0xAA, or false.
[[nodiscard]] bool ParseAnalogueCalibration(const std::string& text, Bytes& block);
// The 52-byte block that clears the analogue calibration.
Bytes ClearedAnalogueCalibration();

// Firmware version text from the 25 bytes read at settings address 0, and its number triple.
std::string FirmwareVersionText(ByteView bytes);
void ParseFirmwareVersion(const std::string& version, TUnitData& unit);

// What a write does besides writing when it keeps a backup and checks the unit (WriteSafety).
struct PreparedWrite {
    TSettingsImage image;  // the image to write
    // Shown with a failed write or comparison: where the unit's previous settings are kept.
    std::string backupNote;
};

// A write on one connection with a safety net: the unit's current image is read first and handed
// to prepare (which keeps it as a backup and returns the image to write, or nothing to stop
// before anything is written, having said why); after the 8 blocks are written they are read
// back and compared before the unit reloads its settings.
struct WriteSafety {
    std::function<std::optional<PreparedWrite>(const TSettingsImage& current)> prepare;
    bool readBack = true;
};

// "the first difference at DigitalOutPulsesPerMetre, image byte 193 (written 0x43, read 0x42)";
// empty when the images are equal. Bytes no field covers are named by their offset alone.
std::string FirstDifferenceText(const TSettingsImage& written, const TSettingsImage& read);
// The error shown when the read-back image differs from the written one.
inline constexpr std::string_view kWriteVerifyFailedText =
    "The settings read back from the unit differ from those written";

struct SequenceSettings {
    // Folder for the setup logs, created when missing at the start of each sequence; empty: no
    // log. resolveLogFolder, when set, chooses the folder at the start of each sequence instead.
    std::filesystem::path logFolder;
    std::function<std::filesystem::path()> resolveLogFolder;
    // Told once per sequence when its log cannot be created or written (path and reason); the
    // sequence goes on without the log.
    std::function<void(const std::string&)> logProblem;
    // The write sequence reads, keeps and verifies (see WriteSafety) when prepare is set.
    WriteSafety writeSafety;
    // The wall-clock time of the log header.
    std::function<std::tm()> now;
    // The work of the gyro calibration sequence; returns whether the sequence goes on.
    std::function<bool()> gyroCalibrationWork;
};

class TLoggerSetup {
  public:
    TLoggerSetup(TZEMO_Comms& comms, TUnitData& unit, SequenceHost& host,
                 SequenceSettings settings);

    void RunSetupSequence(SequenceKind kind);

    // Steps, public so tests and the production tools can run them on their own.
    bool DetectBaudRate();
    bool QuietStep(bool quiet, bool announce);
    void GpsOutputStep(bool off);
    bool SerialStep(bool& refused);
    bool CheckUnitType(std::uint8_t code);
    std::uint16_t SeedStep(bool announce);
    bool UnlockStep(std::uint16_t seed);
    void ReadIdentity();
    bool ReadSequenceWork();
    bool TransferSettingsImage(bool read);
    void FinishStep(SequenceKind kind);
    void ReloadEepromStep();
    void ReinitCanStep();
    bool LoadAnalogueCalibrationWork();
    bool ClearAnalogueCalibrationWork();

    SetupLog& log() { return log_; }
    // Blocks of the image the last write had acknowledged, counted from address 0.
    int BlocksWritten() const { return blocksWritten_; }

  private:
    void activity(const std::string& text);
    void progress(int position);
    bool runWork(SequenceKind kind);
    // Reads (read) or writes the 8 blocks of image.
    bool transfer(bool read, TSettingsImage& image);
    bool safeWrite();
    void finish();

    TZEMO_Comms& comms_;
    TUnitData& unit_;
    SequenceHost& host_;
    SequenceSettings settings_;
    SetupLog log_;
    int blocksWritten_ = 0;
};

}  // namespace velsetup
