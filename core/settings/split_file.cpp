// Reading split files into the start/finish and finish lines, and the Lap Beacon position texts.
#include "core/settings/split_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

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

// Lines end in LF or CR LF; a final line without a line end still counts.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = next;
    }
    return lines;
}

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

struct LineReader {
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

// Index of the line after the header, or nothing when the header is missing or is the last line.
std::optional<std::size_t> AfterHeader(const std::vector<std::string_view>& lines, std::size_t from,
                                       std::string_view header) {
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (Lower(lines[i]) == header) {
            if (i + 1 < lines.size()) {
                return i + 1;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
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

SplitFileResult ReadSplitFile(std::string_view text, std::string_view extension,
                              char decimalSeparator) {
    if (extension.empty()) {
        SplitFileResult result;
        result.status = SplitFileStatus::NoExtension;
        result.decimalSeparator = decimalSeparator;
        return result;
    }
    LineReader reader{Lower(extension) == ".dsf", decimalSeparator, {}};
    const std::vector<std::string_view> lines = Lines(text);
    SplitFileResult result;
    result.decimalSeparator = decimalSeparator;

    auto badData = [&] {
        result.status = SplitFileStatus::BadData;
        result.message = reader.error;
        result.decimalSeparator = reader.separator;
        return result;
    };
    // Both lines are kept aside until the whole file has been read.
    SplitLine startLine{};
    SplitLine finishLine{};
    const auto startData = AfterHeader(lines, 0, "[start finish]");
    if (!startData) {
        return Invalid(decimalSeparator);
    }
    if (!reader.Read(lines[*startData], *startData + 1, "start/finish line", true, startLine)) {
        return badData();
    }
    const auto finishData = AfterHeader(lines, *startData + 1, "[finish]");
    if (!finishData) {
        return Invalid(reader.separator);
    }
    if (!reader.Read(lines[*finishData], *finishData + 1, "finish line", false, finishLine)) {
        return badData();
    }
    result.status = SplitFileStatus::Loaded;
    result.startLine = startLine;
    result.finishLine = finishLine;
    result.decimalSeparator = reader.separator;
    return result;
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
    auto fail = [&](int error) {
        SplitFileResult result;
        result.status = SplitFileStatus::CannotOpen;
        result.message = "Cannot read " + path.string() + ": " + std::strerror(error);
        result.decimalSeparator = decimalSeparator;
        return result;
    };
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        return fail(EISDIR);
    }
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return fail(errno != 0 ? errno : EIO);
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        return fail(errno != 0 ? errno : EIO);
    }
    return ReadSplitFile(text, extension, decimalSeparator);
}

std::string LatitudeText(double radians, char decimalSeparator) {
    return PositionText(radians, radians >= 0, 'N', 'S', decimalSeparator);
}

std::string LongitudeText(double radians, char decimalSeparator) {
    return PositionText(radians, radians > 0, 'E', 'W', decimalSeparator);
}

}  // namespace velsetup
