// The unit's production results file: one text file per unit, named after its serial number,
// holding the analogue calibration's voltage sections and the digital output test's frequency
// section. Each writer keeps the other's section and asks the user what to do when its own
// already exists. The new content is assembled in memory and replaces the file atomically; two
// writers saving the same file at once never lose each other's section (see save()).
//
// Layout (every line ends CR LF): "[INFO]" with the unit's identity and an empty line;
// "[CALIBRATION VALUES]" (51 lines "ideal,reading,correction") and an empty line;
// "[CALIBRATED VOLTAGES]" (date, 7 lines "volts,reading") and an empty line;
// "[CALIBRATED FREQUENCIES]" (date, 6 lines "ideal,entered" as integers), last.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "core/calibration/production_unit.h"
#include "core/settings/unit_data.h"
#include "core/ui/user_interface.h"

namespace velsetup {

// ProbeResultsFile flags.
inline constexpr std::uint8_t kResultsFileExists = 0x01;
inline constexpr std::uint8_t kResultsHasVoltages = 0x10;
inline constexpr std::uint8_t kResultsHasFrequencies = 0x20;

inline constexpr std::string_view kInfoHeader = "[INFO]\r\n";
inline constexpr std::string_view kCalibrationValuesHeader = "[CALIBRATION VALUES]\r\n";
inline constexpr std::string_view kCalibratedVoltagesHeader = "[CALIBRATED VOLTAGES]\r\n";
inline constexpr std::string_view kCalibratedFrequenciesHeader = "[CALIBRATED FREQUENCIES]\r\n";

inline constexpr int kTestFrequencyCount = 6;
inline constexpr std::array<double, kTestFrequencyCount> kTestFrequencies = {1,    750,  1500,
                                                                             2500, 7500, 10000};

// A results file holds a few kilobytes; a file larger than this is not read into memory.
inline constexpr std::size_t kMaxResultsFileBytes = 1024 * 1024;

// The flags of the file: 0 when it does not exist, else 0x01 with 0x10 for a line exactly
// "[CALIBRATED VOLTAGES]" and 0x20 for "[CALIBRATED FREQUENCIES]" (case and blanks count).
// A file that exists but cannot be read (not a regular file, a line longer than the line limit,
// a read error) gives 0x01 and error (when given) its reason. Read line by line: memory stays
// the same whatever the file's size.
std::uint8_t ProbeResultsFile(const std::filesystem::path& file, std::string* error = nullptr);
// Reads a results file byte for byte, line by line: false with reason set for a file that is not
// a regular file, has a line longer than the line limit, is larger than kMaxResultsFileBytes, or
// fails to read.
bool ReadResultsFile(const std::filesystem::path& file, std::string& content, std::string& reason);
// The same flags for content already read (the file exists).
std::uint8_t ProbeResultsText(std::string_view content);
// The bytes from the stream's position up to and including the next line feed, or to the end;
// empty at the end.
std::string ReadLine(std::istream& stream);
// Reads forward for a line equal to header (CR LF included); true leaves the stream just after
// it, false at the end.
bool FindSection(std::istream& stream, std::string_view header);

// "hh:nn:ss dd/mm/yyyy", with ":" and "/" whatever the locale.
std::string ResultsDateText(const std::tm& time);

// What the analogue calibration saves.
struct VoltageResults {
    std::array<double, kCalibrationPoints> measured{};
    Corrections corrections{};
    std::array<double, 7> verification{};
};

std::string InformationSection(const TUnitData& unit);
std::string CalibrationValuesSection(const VoltageResults& results);
std::string CalibratedVoltagesSection(const VoltageResults& results, const std::tm& tested);
std::string CalibratedFrequenciesSection(const std::array<double, kTestFrequencyCount>& entered,
                                         const std::tm& tested);

// The answers of the results-file dialog ("Results file options").
enum class ResultsFileOption { Overwrite, CreateNew, Cancel };
// Asks through the user-interface port; closing the dialog counts as Cancel.
ResultsFileOption SelectResultsFileOption(UserInterface& ui);

// Where results files go: the production folder and the text put before the serial number.
struct ProductionFolder {
    std::filesystem::path folder;
    std::string prefix;
};

class ResultsFiles {
  public:
    ResultsFiles(UserInterface& ui, const TUnitData& unit, ProductionFolder where,
                 std::function<std::tm()> now);

    // folder / (prefix + serial number + ".txt"); empty (with a reason in lastError) when the
    // serial number or prefix cannot name a file in the folder (empty, a path separator, "..").
    std::filesystem::path ProductionFileName();

    // The voltage writer: true when written, and when the user chose Cancel in the dialog;
    // false for a file holding neither section (after its message), Create new without a chosen
    // file, or a file-system error (lastError says why).
    bool SaveVoltageResults(const std::filesystem::path& file, const VoltageResults& results);
    // The frequency writer: true when written; false when nothing was written.
    bool SaveFrequencyResults(const std::filesystem::path& file,
                              const std::array<double, kTestFrequencyCount>& entered);

    // The file the last save wrote; empty when it wrote nothing.
    const std::filesystem::path& writtenFile() const { return written_; }
    // The system's reason of the last save's file-system failure; empty when there was none.
    const std::string& lastError() const { return error_; }
    const ProductionFolder& where() const { return where_; }
    void setWhere(ProductionFolder where) { where_ = std::move(where); }

  private:
    enum class Writer { Voltages, Frequencies };
    bool save(Writer writer, const std::filesystem::path& file, const std::string& sections);
    bool write(const std::filesystem::path& file, const std::string& content);
    std::optional<std::filesystem::path> chooseNewFile();

    UserInterface& ui_;
    const TUnitData& unit_;
    ProductionFolder where_;
    std::function<std::tm()> now_;
    std::filesystem::path written_;
    std::string error_;
};

}  // namespace velsetup
