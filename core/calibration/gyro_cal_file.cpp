// Reading .cal files, the calibration memory image and the read-back comparison.
#include "core/calibration/gyro_cal_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "core/files/line_reader.h"
#include "core/link/crc.h"
#include "core/settings/settings_image.h"

namespace velsetup {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSerialKey = "Serial Number:";
constexpr std::string_view kMinTempKey = "MINTEMP";
constexpr std::string_view kCalPointsKey = "CALPOINTS";
constexpr std::string_view kStepSizeKey = "STEPSIZE";
constexpr std::string_view kCalPointKey = "TEMPERATURE CAL POINT";
constexpr std::string_view kOffsetTableKey = "[OFFSET TABLE]";
constexpr std::string_view kGainTableKey = "[GAIN TABLE]";
constexpr std::string_view kEndKey = "[END]";

// No number in a table comes near this many characters.
constexpr std::size_t kMaxEntryBytes = 64;

constexpr std::string_view kOffsetName = "Offset";
constexpr std::string_view kGainName = "Gain";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= ' ';
}

std::string DisplayName(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Every character before the first digit is dropped (a sign included); the rest must be a
// decimal integer with nothing after it.
std::optional<std::int32_t> IntegerValue(std::string_view line) {
    const auto first = std::find_if(line.begin(), line.end(), IsDigit);
    if (first == line.end()) {
        return std::nullopt;
    }
    const char* begin = line.data() + (first - line.begin());
    const char* end = line.data() + line.size();
    std::int32_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

// A signed decimal integer ("+" or "-" allowed), the whole text.
std::optional<std::int32_t> SignedInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int32_t value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || stop != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A decimal number with "." as separator and an optional exponent, as a finite single.
std::optional<float> DecimalNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    // Only digits, one sign, a point and an exponent: no "inf", "nan" or hexadecimal forms.
    const auto isNumberChar = [](char c) {
        return IsDigit(c) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    };
    if (text.empty() || !std::all_of(text.begin(), text.end(), isNumberChar)) {
        return std::nullopt;
    }
    float value = 0.0f;
    const auto [stop, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc{} || stop != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// An entry the list's text would write in quotes.
bool NeedsQuotes(std::string_view entry) {
    return std::any_of(entry.begin(), entry.end(), [](char c) {
        return (static_cast<unsigned char>(c) <= ' ' && c != '\0') || c == '"' || c == ',';
    });
}

// The comma-separated list a table is collected in. Entries are separated by commas and blanks;
// an entry may be quoted with '"' (a doubled quote inside stands for one); a comma at the very end
// adds an empty entry.
std::string QuotedEntry(std::string_view text, std::size_t& p) {
    ++p;  // past the opening quote
    std::string raw;
    for (;;) {
        const std::size_t quote = text.find('"', p);
        if (quote == std::string_view::npos) {
            // No closing quote: the entry runs to the end, less its last character.
            raw += text.substr(p);
            p = text.size();
            if (!raw.empty()) {
                raw.pop_back();
            }
            break;
        }
        raw += text.substr(p, quote - p);
        if (quote + 1 < text.size() && text[quote + 1] == '"') {
            raw += '"';
            p = quote + 2;
            continue;
        }
        p = quote + 1;
        break;
    }
    return raw;
}

std::vector<std::string> ParseCommaText(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> list;
    std::size_t p = 0;
    const auto skipBlanks = [&] {
        while (p < text.size() && IsBlank(text[p])) {
            ++p;
        }
    };
    skipBlanks();
    while (p < text.size()) {
        if (text[p] == '"') {
            list.push_back(QuotedEntry(text, p));
        } else {
            const std::size_t start = p;
            while (p < text.size() && static_cast<unsigned char>(text[p]) > ' ' && text[p] != ',') {
                ++p;
            }
            list.emplace_back(text.substr(start, p - start));
        }
        skipBlanks();
        if (p < text.size() && text[p] == ',') {
            if (p + 1 == text.size()) {
                list.emplace_back();
            }
            ++p;
            skipBlanks();
        }
    }
    return list;
}

// Leading characters other than digits and "," are dropped (so the first entry loses its sign).
std::string_view StripTableLine(std::string_view line) {
    const auto first =
        std::find_if(line.begin(), line.end(), [](char c) { return IsDigit(c) || c == ','; });
    return line.substr(static_cast<std::size_t>(first - line.begin()));
}

// The entries of one table as its lines add them. The lines read as one comma-separated text:
// each stripped line is appended to the list's text so far with no separator, so a line that
// does not start with "," continues the last entry of the line before. Each line is parsed on
// its own, so reading stays linear however long the table.
class TableEntries {
  public:
    void add(std::string_view stripped) {
        // The list text ends at its first NUL: nothing after one counts.
        if (ended_) {
            return;
        }
        if (const auto nul = stripped.find('\0'); nul != std::string_view::npos) {
            stripped = stripped.substr(0, nul);
            ended_ = true;
        }
        if (stripped.empty()) {
            return;
        }
        std::vector<std::string> parsed = ParseCommaText(stripped);
        if (list_.empty()) {
            list_ = std::move(parsed);
            return;
        }
        std::string& last = list_.back();
        auto from = parsed.begin();
        if (!last.empty() && !NeedsQuotes(last)) {
            // A plain last entry runs on into the line's first entry; a leading "," only
            // separates them.
            if (stripped.front() != ',') {
                last += *from;
            }
            ++from;
        } else if (!last.empty() && stripped.front() == ',') {
            ++from;  // the "," closes the quoted last entry
        }
        // An empty last entry came from a trailing ",": the line's entries follow it.
        else if (last.empty()) {
            list_.pop_back();
        }
        list_.insert(list_.end(), std::make_move_iterator(from),
                     std::make_move_iterator(parsed.end()));
    }
    const std::vector<std::string>& list() const { return list_; }

  private:
    std::vector<std::string> list_;
    bool ended_ = false;
};

class Reader {
  public:
    Reader(const fs::path& file, std::string_view unitSerial, TGyroCal& cal, UserInterface& ui)
        : file_(file), lines_(file), unitSerial_(unitSerial), cal_(cal), ui_(ui) {}

    GyroCalFileOutcome run() {
        if (!lines_.isOpen()) {
            return cannotOpen();
        }
        std::string line;
        while (lines_.next(line)) {
            if (const auto stop = readLine(line)) {
                return *stop;
            }
        }
        if (!lines_.error().empty()) {
            return cannotRead();
        }
        return GyroCalFileOutcome::NoEnd;
    }

  private:
    using Step = std::optional<GyroCalFileOutcome>;

    // Tests the line against every key in turn; a value when reading ends here.
    Step readLine(const std::string& line) {
        const auto has = [&line](std::string_view key) {
            return line.find(key) != std::string::npos;
        };
        if (has(kSerialKey)) {
            const auto serial = header(line, "Serial Number");
            if (!serial) {
                return invalid();
            }
            const auto unit = SignedInteger(unitSerial_);
            if (!unit || *unit != *serial) {
                ui_.showMessage(MessageKind::Information, std::string(kCalibrationWrongUnitText));
                return GyroCalFileOutcome::WrongUnit;
            }
        }
        if (has(kMinTempKey)) {
            if (!assign(line, kMinTempKey, cal_.MinTemp)) {
                return invalid();
            }
        }
        if (has(kCalPointsKey)) {
            const auto points = header(line, kCalPointsKey);
            if (!points) {
                return invalid();
            }
            if (*points != static_cast<std::int32_t>(kGyroCalPoints)) {
                return invalid("Calibration file has " + std::to_string(*points) +
                               " calibration points, the unit needs " +
                               std::to_string(kGyroCalPoints));
            }
            cal_.CalPoints = *points;
            cal_.OffsetTable.resize(kGyroCalPoints);
            cal_.GainTable.resize(kGyroCalPoints);
            calPointsRead_ = true;
        }
        if (has(kStepSizeKey)) {
            if (!assign(line, kStepSizeKey, cal_.StepSize)) {
                return invalid();
            }
        }
        if (has(kCalPointKey)) {
            if (!assign(line, kCalPointKey, cal_.TemperatureCalPoint)) {
                return invalid();
            }
        }
        if (has(kOffsetTableKey)) {
            if (const auto stop = table(kOffsetName, &Reader::storeOffsets)) {
                return stop;
            }
            offsetRead_ = true;
        }
        if (has(kGainTableKey)) {
            if (const auto stop = table(kGainName, &Reader::storeGains)) {
                return stop;
            }
            gainRead_ = true;
        }
        if (has(kEndKey)) {
            if (!offsetRead_ || !gainRead_) {
                return invalid(std::string(offsetRead_ ? kGainName : kOffsetName) +
                               " Table is missing from the calibration file");
            }
            return GyroCalFileOutcome::Ready;
        }
        return std::nullopt;
    }

    std::optional<std::int32_t> header(std::string_view line, std::string_view name) {
        const auto value = IntegerValue(line);
        if (!value) {
            message_ = std::string(name) + " value is not a valid number: " + std::string(line);
        }
        return value;
    }

    bool assign(std::string_view line, std::string_view name, std::int32_t& field) {
        const auto value = header(line, name);
        if (value) {
            field = *value;
        }
        return value.has_value();
    }

    // Reads the lines of one table up to an empty line or the end of the file, then checks the
    // count and converts the entries.
    Step table(std::string_view name,
               bool (Reader::*store)(const std::vector<std::string>&, std::string_view)) {
        if (!calPointsRead_) {
            return invalid(std::string(name) +
                           " Table comes before CALPOINTS in the calibration file");
        }
        TableEntries entries;
        std::string line;
        while (lines_.next(line)) {
            const std::string_view stripped = StripTableLine(line);
            if (stripped.empty()) {
                break;
            }
            entries.add(stripped);
            // Lines never take entries away, so a table already too long stays too long.
            if (entries.list().size() > static_cast<std::size_t>(cal_.CalPoints)) {
                break;
            }
            // Nor do they shorten an entry: one longer than any number can never be read.
            if (entries.list().back().size() > kMaxEntryBytes) {
                return invalid(std::string(name) + " Table entry is not a valid number: " +
                               QuotedForMessage(entries.list().back()));
            }
        }
        if (!lines_.error().empty()) {
            return cannotRead();
        }
        if (entries.list().size() != static_cast<std::size_t>(cal_.CalPoints)) {
            ui_.showMessage(MessageKind::Information,
                            std::string(name) + std::string(kTableCountText));
            return GyroCalFileOutcome::TableCount;
        }
        if (!(this->*store)(entries.list(), name)) {
            return invalid();
        }
        return std::nullopt;
    }

    bool storeOffsets(const std::vector<std::string>& entries, std::string_view name) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto value = SignedInteger(entries[i]);
            if (!value) {
                return badEntry(name, entries[i]);
            }
            // The table holds the low 16 bits of the value.
            cal_.OffsetTable[i] =
                static_cast<std::int16_t>(static_cast<std::uint16_t>(*value & 0xFFFF));
        }
        return true;
    }

    bool storeGains(const std::vector<std::string>& entries, std::string_view name) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto value = DecimalNumber(entries[i]);
            if (!value) {
                return badEntry(name, entries[i]);
            }
            cal_.GainTable[i] = *value;
        }
        return true;
    }

    bool badEntry(std::string_view name, std::string_view entry) {
        message_ = std::string(name) + " Table entry is not a valid number: " + std::string(entry);
        return false;
    }

    GyroCalFileOutcome invalid(std::string message = {}) {
        if (!message.empty()) {
            message_ = std::move(message);
        }
        ui_.showMessage(MessageKind::Error, message_);
        return GyroCalFileOutcome::Invalid;
    }

    GyroCalFileOutcome cannotOpen() {
        ui_.showMessage(MessageKind::Error, std::string(kCantOpenText) + DisplayName(file_));
        return GyroCalFileOutcome::CannotOpen;
    }

    // A read error after the file was opened is reported as one that cannot be opened; a line
    // longer than any calibration file holds (a device that never ends, a file of something
    // else) makes the file invalid.
    GyroCalFileOutcome cannotRead() {
        if (lines_.lineTooLong()) {
            return invalid("Calibration file " + lines_.error());
        }
        return cannotOpen();
    }

    fs::path file_;
    LineReader lines_;
    std::string_view unitSerial_;
    TGyroCal& cal_;
    UserInterface& ui_;
    std::string message_;
    bool calPointsRead_ = false;
    bool offsetRead_ = false;
    bool gainRead_ = false;
};

}  // namespace

GyroCalFileOutcome ReadGyroCalFile(const fs::path& file, std::string_view unitSerialNumber,
                                   TGyroCal& fileCopy, UserInterface& ui) {
    return Reader(file, unitSerialNumber, fileCopy, ui).run();
}

Bytes GyroCalMemoryImage(const TGyroCal& cal) {
    Bytes memory(kGyroCalMemoryBytes, 0);
    memory[0] = cal.Reserved;
    memory[kGyroCalFlagAddress] = cal.CalibratedFlag;
    std::uint8_t* header = memory.data() + kGyroCalHeaderAddress;
    WriteLittleEndian(header, cal.CalPoints);
    WriteLittleEndian(header + 4, cal.StepSize);
    WriteLittleEndian(header + 8, cal.TemperatureCalPoint);
    WriteLittleEndian(header + 12, cal.MinTemp);
    const std::size_t offsets = std::min(cal.OffsetTable.size(), kGyroCalPoints);
    for (std::size_t i = 0; i < offsets; ++i) {
        WriteLittleEndian(memory.data() + kGyroCalOffsetTableAddress + 2 * i, cal.OffsetTable[i]);
    }
    const std::size_t gains = std::min(cal.GainTable.size(), kGyroCalPoints);
    for (std::size_t i = 0; i < gains; ++i) {
        WriteLittleEndian(memory.data() + kGyroCalGainTableAddress + 4 * i, cal.GainTable[i]);
    }
    return memory;
}

Bytes GyroCalBlockBytes(const TGyroCal& cal, std::size_t block) {
    const GyroCalBlock& b = kGyroCalBlocks.at(block);
    const Bytes memory = GyroCalMemoryImage(cal);
    return Bytes(memory.begin() + b.address, memory.begin() + b.address + b.length);
}

bool StoreGyroCalBlock(TGyroCal& readBack, std::size_t block, ByteView data) {
    const GyroCalBlock& b = kGyroCalBlocks.at(block);
    if (data.size() != b.length) {
        return false;
    }
    const auto inBlock = [&b](std::size_t address, std::size_t size) {
        return address >= b.address && address + size <= b.address + b.length;
    };
    const auto at = [&](std::size_t address) { return data.data() + (address - b.address); };

    if (inBlock(kGyroCalHeaderAddress, 16)) {
        readBack.CalPoints = ReadLittleEndian<std::int32_t>(at(kGyroCalHeaderAddress));
        readBack.StepSize = ReadLittleEndian<std::int32_t>(at(kGyroCalHeaderAddress + 4));
        readBack.TemperatureCalPoint =
            ReadLittleEndian<std::int32_t>(at(kGyroCalHeaderAddress + 8));
        readBack.MinTemp = ReadLittleEndian<std::int32_t>(at(kGyroCalHeaderAddress + 12));
        const auto points = static_cast<std::size_t>(
            std::clamp<std::int32_t>(readBack.CalPoints, 0, kGyroCalPoints));
        readBack.OffsetTable.resize(points);
        readBack.GainTable.resize(points);
    }
    for (std::size_t i = 0; i < readBack.OffsetTable.size(); ++i) {
        const std::size_t address = kGyroCalOffsetTableAddress + 2 * i;
        if (inBlock(address, 2)) {
            readBack.OffsetTable[i] = ReadLittleEndian<std::int16_t>(at(address));
        }
    }
    for (std::size_t i = 0; i < readBack.GainTable.size(); ++i) {
        const std::size_t address = kGyroCalGainTableAddress + 4 * i;
        if (inBlock(address, 4)) {
            readBack.GainTable[i] = ReadLittleEndian<float>(at(address));
        }
    }
    return true;
}

bool GainEntriesEqual(float a, float b) {
    const double x = a;
    const double y = b;
    const double tolerance = std::max(std::min(std::fabs(x), std::fabs(y)) * 0.0001, 0.0001);
    return std::fabs(x - y) <= tolerance;
}

bool CompareGyroCal(const TGyroCal& readBack, const TGyroCal& fileCopy) {
    if (readBack.CalPoints != fileCopy.CalPoints || readBack.StepSize != fileCopy.StepSize ||
        readBack.MinTemp != fileCopy.MinTemp ||
        readBack.TemperatureCalPoint != fileCopy.TemperatureCalPoint) {
        return false;
    }
    for (std::size_t i = 0; i < readBack.OffsetTable.size(); ++i) {
        // A file table shorter than the read-back one cannot match it.
        if (i >= fileCopy.OffsetTable.size() || i >= fileCopy.GainTable.size() ||
            i >= readBack.GainTable.size()) {
            return false;
        }
        if (readBack.OffsetTable[i] != fileCopy.OffsetTable[i] ||
            !GainEntriesEqual(readBack.GainTable[i], fileCopy.GainTable[i])) {
            return false;
        }
    }
    return true;
}

void ClearGyroCalTables(TGyroCal& cal) {
    cal.OffsetTable.clear();
    cal.GainTable.clear();
}

Bytes ReloadGyroCalRequest() {
    Bytes frame{0x32, 0x04};
    AppendCrc(frame);
    return frame;
}

int ReloadGyroCalCode(ByteView reply, bool timedOut) {
    if (timedOut) {
        return 0;
    }
    if (reply.size() != static_cast<std::size_t>(kReloadGyroCalReplyBytes)) {
        return 1;
    }
    if (!ChecksumOK(reply)) {
        return 2;
    }
    if (reply[0] == 0xFF && reply[1] == 0x00) {
        return 3;
    }
    if (reply[0] == 0xFF && reply[1] == 0x01) {
        return kReloadGyroCalDone;
    }
    return 4;
}

std::string_view ReloadGyroCalMessage(int code) {
    switch (code) {
        case 0:
            return "No response to reload calibration data";
        case 1:
            return "Incorrect response length to reload calibration data";
        case 2:
            return "Checksum errort to reload calibration data";
        case 3:
            return "An error occurred whilst requesting unit to reload calibration data";
        case kReloadGyroCalDone:
            return {};
        default:
            return "Unknown response to reload calibration data";
    }
}

std::string CalibrationFailureText(std::string_view stepMessage) {
    return std::string(stepMessage) + "\r\n" + std::string(kCalibrationLoadFailedText);
}

}  // namespace velsetup
