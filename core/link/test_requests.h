// The test group's requests of the test page, the local gyro calibration and the command-line
// tool: the one queued request record TDataToSend, the functions that fill it as each trigger
// does, and the lines its reply is reported with. The window and the command-line tool share
// them, so both send the same frames and print the same texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/bytes.h"

namespace velsetup {

struct TDataToSend {
    // First frame byte: the test group.
    std::uint8_t GroupByte = 0x20;
    // Test sub-command.
    std::uint8_t Command = 0;
    // Total frame length and expected reply length (only the low bytes travel).
    std::int32_t FrameLength = 0;
    std::int32_t ReplyLength = 0;
    // Number of per-result status bytes after the reply's status byte: 0, 1 or 2.
    std::int32_t ResultCount = 0;
    // The exchange shows its own failure dialogs.
    bool ShowErrors = false;
    // Queued for the next tick.
    bool Pending = false;
    // Report the outcome in message dialogs; otherwise as lines of the test page's log.
    bool ReportInDialog = false;
    // Texts for accepted results (index 0 for a request without per-result bytes) and for
    // refused or missing ones.
    std::array<std::string, 2> OkText;
    std::array<std::string, 2> FailText;
    // Parameter bytes after the sub-command.
    Bytes Parameters;

    // After a request ran: counts, switches, texts and parameters emptied, Pending last. The
    // group, command and lengths stay; every producer sets them.
    void Reset() {
        ResultCount = 0;
        ShowErrors = false;
        ReportInDialog = false;
        OkText = {};
        FailText = {};
        Parameters.clear();
        Pending = false;
    }
};

// The unit's operating modes offered by the test page's mode list, in list order.
struct UnitModeItem {
    std::string_view caption;
    std::uint8_t code;
};
inline constexpr std::uint8_t kModeTest = 3;
inline constexpr std::uint8_t kModeNormal = 4;
inline constexpr std::uint8_t kModeCalibration = 5;
inline constexpr std::array<UnitModeItem, 3> kUnitModes{
    {{"Normal", kModeNormal}, {"Test", kModeTest}, {"Calibration", kModeCalibration}}};

// The two outputs the test page sets, and its two self-tests.
enum class TestOutput : std::uint8_t { Analogue, Digital };
enum class SelfTest : std::uint8_t { Can, Eeprom };

// The value of an output edit: the number its text reads as with the decimal separator, or 0
// when it is not a number.
double OutputValueOf(std::string_view text, char decimalSeparator);

// Each fills the record as its trigger does (a request queued before the previous one ran
// replaces it), sets Pending, and returns the text of the activity panel (empty: unchanged).
std::string QueueSetOutput(TDataToSend& r, TestOutput output, double value);
std::string QueueSelfTest(TDataToSend& r, SelfTest test);
std::string QueueSetMode(TDataToSend& r, std::uint8_t mode);
std::string QueueDiagnosticMask(TDataToSend& r, std::uint32_t mask);

// The local gyro calibration counts down from this many.
inline constexpr int kLocalGyroCalibrationCount = 30000;
enum class LocalGyroCommand : std::uint8_t { Calibrate, Clear };
void QueueLocalGyroCalibration(TDataToSend& r, LocalGyroCommand command);
// The status request every tick sends while the calibration runs.
void QueueLocalGyroStatus(TDataToSend& r);
inline constexpr const char* kLocalGyroCompleteText = "Local gyro calibration complete";
inline constexpr const char* kLocalGyroPanelText =
    "Performing local gyro calibration please wait...";

// An accepted reply: not empty, and its status byte (the first) is not 0.
bool Accepted(ByteView reply);

// A status reply of a running calibration (status byte first): the calibration is complete when
// the remaining count's high byte (reply byte 2) is 0; otherwise the progress position is the
// start count less the remaining count.
struct LocalGyroStatus {
    bool complete = false;
    int position = 0;
};
LocalGyroStatus ReadLocalGyroStatus(ByteView reply);

// The test page's log lines for the reply of a request reported there (not in dialogs, and not
// the diagnostics poll): without per-result bytes its OK or fail text by the status byte; with
// n per-result bytes OK or fail text i by reply byte i, every result failed when there is no
// reply. Empty texts give no line.
std::vector<std::string> ResultLines(const TDataToSend& r, ByteView reply);
// The fail text of the first result of the request the unit did not accept (the status byte,
// then each per-result byte); empty when it accepted every one.
std::string FirstFailText(const TDataToSend& r, ByteView reply);
// Logged when switching the unit quiet after a mode change fails.
inline constexpr const char* kQuietFailedText = "Quiet command failed";

}  // namespace velsetup
