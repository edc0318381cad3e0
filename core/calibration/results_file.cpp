#include "core/calibration/results_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/calibration/analogue_calibration.h"
#include "core/calibration/production_texts.h"
#include "core/files/atomic_file.h"
#include "core/tools/number_text.h"

namespace velsetup {
namespace fs = std::filesystem;

namespace {

constexpr const char* kCrLf = "\r\n";

// The whole file; nullopt when it cannot be read (reason set).
std::optional<std::string> ReadWholeFile(const fs::path& file, std::string& reason) {
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        reason = std::generic_category().message(errno != 0 ? errno : EIO);
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        reason = std::generic_category().message(EIO);
        return std::nullopt;
    }
    return content.str();
}

bool HasLine(std::string_view content, std::string_view header) {
    std::istringstream stream{std::string(content)};
    return FindSection(stream, header);
}

std::string TwoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

std::string IntegerText(double value) {
    return FormatFixed(std::trunc(value), 0);
}

}  // namespace

std::string ReadLine(std::istream& stream) {
    std::string line;
    char c = 0;
    while (stream.get(c)) {
        line += c;
        if (c == '\n') {
            break;
        }
    }
    return line;
}

bool FindSection(std::istream& stream, std::string_view header) {
    for (std::string line = ReadLine(stream); !line.empty(); line = ReadLine(stream)) {
        if (line == header) {
            return true;
        }
    }
    return false;
}

std::uint8_t ProbeResultsText(std::string_view content) {
    std::uint8_t flags = kResultsFileExists;
    if (HasLine(content, kCalibratedVoltagesHeader)) {
        flags |= kResultsHasVoltages;
    }
    if (HasLine(content, kCalibratedFrequenciesHeader)) {
        flags |= kResultsHasFrequencies;
    }
    return flags;
}

std::uint8_t ProbeResultsFile(const fs::path& file, std::string* error) {
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        return 0;
    }
    std::string reason;
    const auto content = ReadWholeFile(file, reason);
    if (!content) {
        if (error != nullptr) {
            *error = reason;
        }
        return kResultsFileExists;
    }
    return ProbeResultsText(*content);
}

std::string ResultsDateText(const std::tm& t) {
    return TwoDigits(t.tm_hour) + ":" + TwoDigits(t.tm_min) + ":" + TwoDigits(t.tm_sec) + " " +
           TwoDigits(t.tm_mday) + "/" + TwoDigits(t.tm_mon + 1) + "/" +
           std::to_string(t.tm_year + 1900);
}

std::string InformationSection(const TUnitData& unit) {
    std::string s = std::string(kInfoHeader);
    s += "Unit Type:     " + unit.UnitType + kCrLf;
    s += "Serial Number: " + unit.SerialNumber + kCrLf;
    s += "Firmware:      " + unit.FirmwareVersion + kCrLf;
    s += "GPS_Revision:  " + unit.GpsVersion + kCrLf;
    return s + kCrLf;
}

std::string CalibrationValuesSection(const VoltageResults& results) {
    std::string s = std::string(kCalibrationValuesHeader) + "Ideal,Actual,Hex correction" + kCrLf;
    for (int i = 0; i < kCalibrationPoints; ++i) {
        const auto k = static_cast<std::size_t>(i);
        s += TenthsText(i / 10.0) + "," + VoltsText(results.measured[k]) + "," +
             std::to_string(results.corrections[k]) + kCrLf;
    }
    return s + kCrLf;
}

std::string CalibratedVoltagesSection(const VoltageResults& results, const std::tm& tested) {
    std::string s = std::string(kCalibratedVoltagesHeader) +
                    "Date Tested:   " + ResultsDateText(tested) + kCrLf + "Ideal,Actual" + kCrLf;
    for (std::size_t k = 0; k < kVerificationVolts.size(); ++k) {
        s += TenthsText(kVerificationVolts[k]) + "," + VoltsText(results.verification[k]) + kCrLf;
    }
    return s + kCrLf;
}

std::string CalibratedFrequenciesSection(const std::array<double, kTestFrequencyCount>& entered,
                                         const std::tm& tested) {
    std::string s = std::string(kCalibratedFrequenciesHeader) +
                    "Date Tested:   " + ResultsDateText(tested) + kCrLf + "Ideal,Actual" + kCrLf;
    for (std::size_t k = 0; k < kTestFrequencies.size(); ++k) {
        s += IntegerText(kTestFrequencies[k]) + "," + IntegerText(entered[k]) + kCrLf;
    }
    return s;
}

ResultsFileOption SelectResultsFileOption(UserInterface& ui) {
    const auto answer =
        ui.askChoice(kResultsOptionsCaption, kResultsOptionsText,
                     {kOverwriteButtonText, kCreateNewButtonText, kCancelButtonText});
    if (answer == 0) {
        return ResultsFileOption::Overwrite;
    }
    if (answer == 1) {
        return ResultsFileOption::CreateNew;
    }
    return ResultsFileOption::Cancel;
}

ResultsFiles::ResultsFiles(UserInterface& ui, const TUnitData& unit, ProductionFolder where,
                           std::function<std::tm()> now)
    : ui_(ui), unit_(unit), where_(std::move(where)), now_(std::move(now)) {}

fs::path ResultsFiles::ProductionFileName() {
    error_.clear();
    const std::string name = where_.prefix + unit_.SerialNumber + ".txt";
    // The serial number comes from the unit: it must not lead the file out of the folder.
    const bool plain = !unit_.SerialNumber.empty() && name.find('/') == std::string::npos &&
                       name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
    if (!plain) {
        error_ = "\"" + name + "\" is not a file name";
        return {};
    }
    return where_.folder / name;
}

std::optional<fs::path> ResultsFiles::chooseNewFile() {
    auto chosen = ui_.saveFileName(kCreateNewButtonText, kResultsFileFilter, "txt");
    if (!chosen || chosen->empty()) {
        return std::nullopt;
    }
    return fs::path(*chosen);
}

bool ResultsFiles::write(const fs::path& file, const std::string& content) {
    std::error_code ec;
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path(), ec);
        if (ec) {
            error_ = file.parent_path().string() + ": " + ec.message();
            return false;
        }
    }
    const std::string reason = ReplaceFileAtomically(
        file, ByteView(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
    if (!reason.empty()) {
        error_ = file.string() + ": " + reason;
        return false;
    }
    written_ = file;
    return true;
}

bool ResultsFiles::save(Writer writer, const fs::path& file, const std::string& sections) {
    written_.clear();
    error_.clear();
    const std::string info = InformationSection(unit_);
    std::error_code ec;
    std::string old;
    std::uint8_t probe = 0;
    if (fs::is_directory(file, ec)) {
        // A folder where the results file belongs: say so, not "bad data".
        ui_.showMessage(MessageKind::Error, std::string("Save cancelled.") + kCrLf + "File " +
                                                file.string() + kCrLf + " is a folder");
        return false;
    }
    if (fs::exists(file, ec)) {
        std::string reason;
        const auto content = ReadWholeFile(file, reason);
        if (!content) {
            error_ = file.string() + ": " + reason;
            return false;
        }
        old = *content;
        probe = ProbeResultsText(old);
    } else if (ec) {
        error_ = file.string() + ": " + ec.message();
        return false;
    }
    if (probe == kResultsFileExists) {
        ui_.showMessage(MessageKind::Error, std::string("Save cancelled.") + kCrLf + "File " +
                                                file.string() + kCrLf +
                                                " exists and contains bad data");
        return false;
    }
    // Where the old frequency section starts (npos when there is none).
    std::size_t frequencies = std::string::npos;
    if ((probe & kResultsHasFrequencies) != 0) {
        std::istringstream stream(old);
        if (!FindSection(stream, kCalibratedFrequenciesHeader)) {
            return false;
        }
        frequencies =
            static_cast<std::size_t>(stream.tellg()) - kCalibratedFrequenciesHeader.size();
    }
    const std::uint8_t own =
        writer == Writer::Voltages ? kResultsHasVoltages : kResultsHasFrequencies;
    bool overwrite = probe == 0 || (probe & own) == 0;
    if (!overwrite) {
        switch (SelectResultsFileOption(ui_)) {
            case ResultsFileOption::Overwrite:
                overwrite = true;
                break;
            case ResultsFileOption::CreateNew: {
                const auto chosen = chooseNewFile();
                if (!chosen) {
                    return false;
                }
                return write(*chosen, info + sections);
            }
            case ResultsFileOption::Cancel:
                return writer == Writer::Voltages;
        }
    }
    std::string content;
    if (probe == 0) {
        content = info + sections;
    } else if (writer == Writer::Voltages) {
        content = info + sections;
        if (frequencies != std::string::npos) {
            content += old.substr(frequencies);
        }
    } else if (frequencies == std::string::npos) {
        content = old + kCrLf + sections;
    } else {
        content = old.substr(0, frequencies) + sections;
    }
    return write(file, content);
}

bool ResultsFiles::SaveVoltageResults(const fs::path& file, const VoltageResults& results) {
    const std::tm tested = now_();
    return save(Writer::Voltages, file,
                CalibrationValuesSection(results) + CalibratedVoltagesSection(results, tested));
}

bool ResultsFiles::SaveFrequencyResults(const fs::path& file,
                                        const std::array<double, kTestFrequencyCount>& entered) {
    return save(Writer::Frequencies, file, CalibratedFrequenciesSection(entered, now_()));
}

}  // namespace velsetup
