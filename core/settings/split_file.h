// Split files (*.spl, *.dsf): reading a circuit's start/finish line and finish line, and the
// position texts the Lap Beacon page shows for a stored point.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace velsetup {

// One line of the circuit as two points A and B, in the order the settings image stores it:
// longitude A, latitude A, longitude B, latitude B; radians, east and north positive.
using SplitLine = std::array<double, 4>;

enum class SplitFileStatus {
    Loaded,       // both lines read
    NoExtension,  // the file name has no extension: nothing is read and nothing is reported
    InvalidFile,  // a section header is missing: show Text("IDS_INVALIDFILE") as information
    BadData,      // a data line cannot be read: message says why (an error report)
    CannotOpen,   // the file cannot be read: message says why
};

struct SplitFileResult {
    SplitFileStatus status = SplitFileStatus::InvalidFile;
    SplitLine startLine{};   // valid when Loaded
    SplitLine finishLine{};  // valid when Loaded
    // Empty when Loaded or NoExtension; for InvalidFile the text of "IDS_INVALIDFILE" in the
    // active language; otherwise a plain English reason naming the line.
    std::string message;
    // The decimal separator the numbers were read with: the one found in the first number of the
    // start/finish line, else the caller's.
    char decimalSeparator = '.';

    bool ok() const { return status == SplitFileStatus::Loaded; }
};

// Reads a split file's text. `extension` is the file name's extension with its dot (".dsf"
// reads hundred-thousandths of a minute, positive east; anything else reads minutes, positive
// west); an empty extension gives NoExtension. `decimalSeparator` is the program's separator,
// used when the first number of the start/finish line is an integer. All or nothing: the lines
// are valid only when the status is Loaded. Never throws; any text is safe to pass.
[[nodiscard]] SplitFileResult ReadSplitFile(std::string_view text, std::string_view extension,
                                            char decimalSeparator = '.');
// Same, reading the file at path (its extension taken from the name).
[[nodiscard]] SplitFileResult ReadSplitFileAt(const std::filesystem::path& path,
                                              char decimalSeparator = '.');

// The Lap Beacon page's position texts of an angle in radians: whole degrees, the degree sign
// (UTF-8), minutes to 6 decimals with at least two whole digits, and " N"/" S" (latitude, N for
// 0) or " E"/" W" (longitude, W for 0 and below). An angle that is not a finite number gives the
// empty text.
std::string LatitudeText(double radians, char decimalSeparator = '.');
std::string LongitudeText(double radians, char decimalSeparator = '.');

}  // namespace velsetup
