// Reading split files into the start/finish and finish lines, and the Lap Beacon position texts.
#include "core/settings/split_file.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/files/line_reader.h"
#include "core/text/texts.h"
#include "core/tools/number_text.h"

namespace velsetup {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295769;
constexpr double kDegreesPerRadian = 57.295779513082320877;

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The lines of a text in memory: LF or CR LF ends a line; a final line without a line end still
// counts.
class TextLines {
  public:
    explicit TextLines(std::string_view text) : text_(text) {}
    bool next(std::string& line) {
        if (start_ >= text_.size()) {
            return false;
        }
        std::size_t end = text_.find('\n', start_);
        const std::size_t following = end == std::string_view::npos ? text_.size() : end + 1;
        if (end == std::string_view::npos) {
            end = text_.size();
        }
        line.assign(text_.substr(start_, end - start_));
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        start_ = following;
        return true;
    }
    const std::string& error() const { return noError_; }

  private:
    std::string_view text_;
    std::size_t start_ = 0;
    std::string noError_;
};

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Splits at runs of blanks and control characters; a double-quoted group ("" inside it stands
// for one quote) is one token without its quotes.
std::vector<std::string> Tokens(std::string_view line) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (true) {
        while (i < n && IsBlank(line[i])) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        std::string token;
        if (line[i] == '"') {
            ++i;
            while (i < n) {
                if (line[i] == '"') {
                    if (i + 1 < n && line[i + 1] == '"') {
                        token += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                token += line[i++];
            }
        } else {
            while (i < n && !IsBlank(line[i])) {
                token += line[i++];
            }
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// The first character of the first number that is not a digit or a sign; none for an integer.
std::optional<char> SeparatorOf(std::string_view token) {
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-')) {
            return c;
        }
    }
    return std::nullopt;
}

// A printable form of a token for messages: control and non-ASCII bytes as \xHH.
std::string Shown(std::string_view token) {
    std::string shown;
    for (char c : token) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            shown += hex;
        } else {
            shown += c;
        }
        if (shown.size() > 60) {
            shown += "...";
            break;
        }
    }
    return shown;
}

struct DataLineReader {
    bool dsf;
    char separator;
    std::string error;

    // Reads the four numbers of a data line into stored line values; false with error set.
    bool Read(std::string_view line, std::size_t lineNumber, std::string_view what, bool detect,
              SplitLine& stored) {
        const std::vector<std::string> tokens = Tokens(line);
        if (detect && !tokens.empty()) {
            if (const auto found = SeparatorOf(tokens[0])) {
                separator = *found;
            }
        }
        std::array<double, 4> x{};
        for (std::size_t i = 0; i < 4; ++i) {
            if (i >= tokens.size()) {
                error = "Line " + std::to_string(lineNumber) + ": the " + std::string(what) +
                        " needs four numbers, found " + std::to_string(tokens.size());
                return false;
            }
            if (!ReadDecimal(tokens[i], separator, x[i])) {
                error = "Line " + std::to_string(lineNumber) + ": '" + Shown(tokens[i]) +
                        "' is not a valid floating point value";
                return false;
            }
        }
        if (dsf) {
            x[0] = -x[0] / 100000;
            x[1] = x[1] / 100000;
            x[2] = -x[2] / 100000;
            x[3] = x[3] / 100000;
        }
        for (std::size_t i = 0; i < 4; ++i) {
            // Even entries are longitudes (at most 180 degrees), odd ones latitudes (90).
            const double limit = (i % 2 == 0) ? 10800.0 : 5400.0;
            if (x[i] > limit || x[i] < -limit) {
                x[i] = 0;
            }
        }
        stored[0] = (-x[0] / 60) * kRadiansPerDegree;
        stored[1] = (x[1] / 60) * kRadiansPerDegree;
        stored[2] = (-x[2] / 60) * kRadiansPerDegree;
        stored[3] = (x[3] / 60) * kRadiansPerDegree;
        return true;
    }
};

// Reads lines up to the header and the line after it, counting lines. False when the header is
// missing or is the last line (or reading failed: see the source's error()).
template <typename Source>
bool LineAfterHeader(Source& source, std::string_view header, std::string& line,
                     std::size_t& lineNumber) {
    while (source.next(line)) {
        ++lineNumber;
        if (Lower(line) == header) {
            if (source.next(line)) {
                ++lineNumber;
                return true;
            }
            return false;
        }
    }
    return false;
}

SplitFileResult Invalid(char separator) {
    SplitFileResult result;
    result.status = SplitFileStatus::InvalidFile;
    result.message = Text("IDS_INVALIDFILE");
    result.decimalSeparator = separator;
    return result;
}

std::string PositionText(double radians, bool positive, char positiveLetter, char negativeLetter,
                         char separator) {
    if (!std::isfinite(radians)) {
        return {};
    }
    const double degrees = std::fabs(radians) * kDegreesPerRadian;
    std::string text = DegreesMinutesText(degrees, 1, 6, separator);
    text += ' ';
    text += positive ? positiveLetter : negativeLetter;
    return text;
}

}  // namespace

namespace {

SplitFileResult CannotRead(std::string reason, char separator) {
    SplitFileResult result;
    result.status = SplitFileStatus::CannotOpen;
    result.message = std::move(reason);
    result.decimalSeparator = separator;
    return result;
}

// Reads the two sections from a line source (TextLines or LineReader), one line at a time.
template <typename Source>
SplitFileResult ReadSplitLines(Source& source, std::string_view extension, char decimalSeparator,
                               const std::string& name) {
    DataLineReader reader{Lower(extension) == ".dsf", decimalSeparator, {}};
    SplitFileResult result;
    result.decimalSeparator = decimalSeparator;
    auto failed = [&](char separator) {
        if (!source.error().empty()) {
            return CannotRead("Cannot read " + name + ": " + source.error(), separator);
        }
        return Invalid(separator);
    };
    auto badData = [&] {
        result.status = SplitFileStatus::BadData;
        result.message = reader.error;
        result.decimalSeparator = reader.separator;
        return result;
    };
    // Both lines are kept aside until the whole file has been read.
    SplitLine startLine{};
    SplitLine finishLine{};
    std::string line;
    std::size_t lineNumber = 0;
    if (!LineAfterHeader(source, "[start finish]", line, lineNumber)) {
        return failed(decimalSeparator);
    }
    if (!reader.Read(line, lineNumber, "start/finish line", true, startLine)) {
        return badData();
    }
    if (!LineAfterHeader(source, "[finish]", line, lineNumber)) {
        return failed(reader.separator);
    }
    if (!reader.Read(line, lineNumber, "finish line", false, finishLine)) {
        return badData();
    }
    result.status = SplitFileStatus::Loaded;
    result.startLine = startLine;
    result.finishLine = finishLine;
    result.decimalSeparator = reader.separator;
    return result;
}

}  // namespace

SplitFileResult ReadSplitFile(std::string_view text, std::string_view extension,
                              char decimalSeparator) {
    if (extension.empty()) {
        SplitFileResult result;
        result.status = SplitFileStatus::NoExtension;
        result.decimalSeparator = decimalSeparator;
        return result;
    }
    TextLines lines(text);
    return ReadSplitLines(lines, extension, decimalSeparator, "the text");
}

SplitFileResult ReadSplitFileAt(const std::filesystem::path& path, char decimalSeparator) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    if (extension.empty()) {
        SplitFileResult result;
        result.status = SplitFileStatus::NoExtension;
        result.decimalSeparator = decimalSeparator;
        return result;
    }
    // Read line by line: memory stays bounded whatever the file holds, and a read error (a
    // folder, a failing disk) is reported, never thrown.
    LineReader lines(path);
    if (!lines.isOpen()) {
        return CannotRead("Cannot read " + path.string() + ": " + lines.error(), decimalSeparator);
    }
    return ReadSplitLines(lines, extension, decimalSeparator, path.string());
}

std::string LatitudeText(double radians, char decimalSeparator) {
    return PositionText(radians, radians >= 0, 'N', 'S', decimalSeparator);
}

std::string LongitudeText(double radians, char decimalSeparator) {
    return PositionText(radians, radians > 0, 'E', 'W', decimalSeparator);
}

}  // namespace velsetup
