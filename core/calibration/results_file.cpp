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
#include "core/files/line_reader.h"
#include "core/tools/number_text.h"

namespace velsetup {
namespace fs = std::filesystem;

namespace {

constexpr const char* kCrLf = "\r\n";

// Reads the file line by line: its lines keep their ends byte for byte, and memory stays bounded
// whatever is at the name (a FIFO or a device is refused, a line or a file too long stops it).
class ResultsLines {
  public:
    explicit ResultsLines(const fs::path& file)
        : reader_(file, kMaxLineBytes, LineReaderOptions{true, true}) {}
    bool next(std::string& line) { return reader_.next(line); }
    const std::string& error() const { return reader_.error(); }

  private:
    LineReader reader_;
};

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
    if (!fs::exists(fs::symlink_status(file, ec))) {
        return 0;
    }
    std::uint8_t flags = kResultsFileExists;
    ResultsLines lines(file);
    std::string line;
    while (lines.next(line)) {
        if (line == kCalibratedVoltagesHeader) {
            flags |= kResultsHasVoltages;
        } else if (line == kCalibratedFrequenciesHeader) {
            flags |= kResultsHasFrequencies;
        }
    }
    if (!lines.error().empty()) {
        if (error != nullptr) {
            *error = lines.error();
        }
        return kResultsFileExists;
    }
    return flags;
}

bool ReadResultsFile(const fs::path& file, std::string& content, std::string& reason) {
    content.clear();
    reason.clear();
    ResultsLines lines(file);
    std::string line;
    while (lines.next(line)) {
        if (content.size() + line.size() > kMaxResultsFileBytes) {
            content.clear();
            reason = "larger than " + std::to_string(kMaxResultsFileBytes / 1024) +
                     " KB, far more than a results file holds";
            return false;
        }
        content += line;
    }
    if (!lines.error().empty()) {
        content.clear();
        reason = lines.error();
        return false;
    }
    return true;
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

namespace {

// The new content of the file: the writer's sections merged with what the old file keeps.
std::string Merged(bool voltages, std::uint8_t probe, const std::string& old,
                   std::size_t frequencies, const std::string& info, const std::string& sections) {
    if (probe == 0) {
        return info + sections;
    }
    if (voltages) {
        return frequencies == std::string::npos ? info + sections
                                                : info + sections + old.substr(frequencies);
    }
    if (frequencies == std::string::npos) {
        return old + kCrLf + sections;
    }
    return old.substr(0, frequencies) + sections;
}

constexpr std::string_view kChangedMeanwhile = "changed while the new content was made";
// Another station saving the same unit makes a writer start over; this many times is far more
// than two stations ever need.
constexpr int kSaveAttempts = 50;

}  // namespace

bool ResultsFiles::save(Writer writer, const fs::path& file, const std::string& sections) {
    written_.clear();
    error_.clear();
    const std::string info = InformationSection(unit_);
    const std::uint8_t own =
        writer == Writer::Voltages ? kResultsHasVoltages : kResultsHasFrequencies;
    // The user's answer, and the file's flags when it was given: asked again only when another
    // writer changed the flags meanwhile.
    std::optional<std::pair<std::uint8_t, ResultsFileOption>> answered;
    std::error_code ec;
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path(), ec);
        if (ec) {
            error_ = file.parent_path().string() + ": " + ec.message();
            return false;
        }
    }
    for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
        std::string reason;
        // A link is followed: the file it names is read, merged and replaced.
        const fs::path real = ResolveWriteTarget(file, reason);
        if (real.empty()) {
            error_ = file.string() + ": " + reason;
            return false;
        }
        // The probe: the file as it is now.
        const FileIdentity probed = IdentityOf(real);
        std::string old;
        if (probed.exists && !ReadResultsFile(real, old, reason)) {
            error_ = file.string() + ": " + reason;
            return false;
        }
        if (IdentityOf(real) != probed) {
            continue;  // replaced while it was read
        }
        const std::uint8_t probe = probed.exists ? ProbeResultsText(old) : 0;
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
        if (probe != 0 && (probe & own) != 0) {
            if (!answered || answered->first != probe) {
                answered.emplace(probe, SelectResultsFileOption(ui_));
            }
            switch (answered->second) {
                case ResultsFileOption::Overwrite:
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
        const std::string content =
            Merged(writer == Writer::Voltages, probe, old, frequencies, info, sections);
        const ByteView bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
        if (!probed.exists) {
            // A new file never replaces one another writer made meanwhile: merge with it.
            reason = CreateFileExclusively(real, bytes);
            if (reason == FileExistsReason()) {
                continue;
            }
        } else {
            // Held from here until the new file has the name: another writer waits, then finds
            // the file replaced and starts over with it. Where there are no locks (some network
            // shares), the check just before the replace still sees a file changed since the
            // probe.
            FileLock lock;
            if (!lock.lock(real, reason)) {
                if (!IdentityOf(real).exists) {
                    continue;  // removed meanwhile
                }
                error_ = file.string() + ": " + reason;
                return false;
            }
            if (!lock.isCurrent() || IdentityOf(real) != probed) {
                continue;
            }
            FileWriteOptions options;
            options.beforePublish = [&real, &probed, &lock] {
                if (IdentityOf(real) != probed) {
                    return std::string(kChangedMeanwhile);
                }
#ifdef _WIN32
                // Windows cannot give a name to the new file while a handle is open on the old
                // one, and the lock is such a handle: it goes just before the rename. A writer
                // that takes it in that moment finds the file replaced at its own last check.
                lock.release();
#else
                (void)lock;
#endif
                return std::string();
            };
            reason = ReplaceFileAtomically(real, bytes, options);
            if (reason == kChangedMeanwhile) {
                continue;
            }
        }
        if (!reason.empty()) {
            error_ = file.string() + ": " + reason;
            return false;
        }
        written_ = file;
        return true;
    }
    error_ = file.string() + ": changed by another program at every one of " +
             std::to_string(kSaveAttempts) + " attempts; nothing written";
    return false;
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
