// The command-line tool commands: decode-stream, can-timing, can-decode and split-file.
#include "cli/tool_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/files/line_reader.h"
#include "core/link/clock.h"
#include "core/settings/split_file.h"
#include "core/tools/can_timing.h"
#include "core/tools/number_text.h"

namespace velsetup::cli {
namespace {

// A captured stream has no time of its own: the NMEA time-out never falls due.
class StillClock : public Clock {
  public:
    std::int64_t nowMs() const override { return 0; }
    void sleepMs(int) override {}
};

int Usage(std::ostream& err, std::string_view form) {
    err << "error: usage: " << form << '\n';
    return kExitUsage;
}

std::string Format17g(double value) {
    char text[40];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
    return std::string(text, result.ptr);
}

// A hexadecimal byte, "$" or "0x" in front optional.
std::optional<std::uint8_t> HexByte(std::string_view text) {
    if (!text.empty() && text.front() == '$') {
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 2) {
        return std::nullopt;
    }
    unsigned value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<std::int64_t> WholeNumber(std::string_view text, std::int64_t min, std::int64_t max) {
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

std::string Quoted(std::string_view argument) {
    return "'" + QuotedForMessage(argument) + "'";
}

std::string LiveCellsLine(const LiveCells& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            line += '\t';
        }
        line += cells[i];
    }
    return line;
}

// A capture is read as raw bytes (binary mode where the system has a text mode) and is not
// handed on to programs this one starts.
constexpr int kCaptureOpenFlags = O_RDONLY
#ifdef O_CLOEXEC
                                  | O_CLOEXEC
#endif
#ifdef O_BINARY
                                  | O_BINARY
#endif
    ;

int RunDecodeStream(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    constexpr std::string_view kForm = "decode-stream FILE";
    if (args.size() != 1) {
        return Usage(err, kForm);
    }
    // Decoded as it is read, one chunk at a time: a capture of any size, or a live device that
    // never ends, takes no more memory than one chunk and one sentence.
    const int fd = ::open(args[0].c_str(), kCaptureOpenFlags);
    if (fd < 0) {
        err << "error: cannot read " << args[0] << ": " << std::strerror(errno) << '\n';
        return kExitFailed;
    }
    StillClock clock;
    LiveStreamDecoder decoder(clock, '.');
    decoder.setParsedHandler([&] { out << LiveCellsLine(decoder.cells()) << '\n'; });
    std::uint8_t chunk[4096];
    int result = kExitDone;
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            err << "error: cannot read " << args[0] << ": " << std::strerror(errno) << '\n';
            result = kExitFailed;
            break;
        }
        if (got == 0) {
            break;
        }
        decoder.Feed(ByteView(chunk, static_cast<std::size_t>(got)));
        out << std::flush;
    }
    ::close(fd);
    return result;
}

int RunCanTiming(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    constexpr std::string_view kForm = "can-timing --rate KBIT [--tolerance PCT] [--clock MHZ]";
    std::optional<std::string> rate;
    std::string tolerance = "0";
    std::string clock = "48";
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        }
        if (!value) {
            return Usage(err, kForm);
        }
        if (name == "--rate") {
            rate = *value;
        } else if (name == "--tolerance") {
            tolerance = *value;
        } else if (name == "--clock") {
            clock = *value;
        } else {
            return Usage(err, kForm);
        }
    }
    if (!rate) {
        return Usage(err, kForm);
    }
    const auto found = FindCanTimings(clock, *rate, tolerance, '.');
    if (const auto* bad = std::get_if<CanTimingInputError>(&found)) {
        switch (bad->field) {
            case CanTimingInput::Clock:
                err << "error: --clock: " << Quoted(clock) << " is not a number\n";
                break;
            case CanTimingInput::Frequency:
                err << "error: --rate: " << Quoted(*rate) << " is not a number\n";
                break;
            case CanTimingInput::Tolerance:
                err << "error: --tolerance: " << Quoted(tolerance) << " is not a number\n";
                break;
        }
        return kExitUsage;
    }
    const auto& candidates = std::get<std::vector<CanTimingCandidate>>(found);
    if (candidates.empty()) {
        err << "error: no bit timing gives " << *rate << " kbit/s within " << tolerance
            << " % on a " << clock << " MHz clock\n";
        return kExitFailed;
    }
    for (const auto& c : candidates) {
        out << c.cells[0] << ' ' << c.cells[1] << ' ' << c.cells[2] << ' ' << c.cells[3] << ' '
            << c.cells[4] << '\n';
    }
    return kExitDone;
}

int RunCanDecode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    constexpr std::string_view kForm = "can-decode BTR0 BTR1 (hexadecimal bytes, e.g. $3A $C5)";
    if (args.size() != 2) {
        return Usage(err, kForm);
    }
    const auto btr0 = HexByte(args[0]);
    const auto btr1 = HexByte(args[1]);
    if (!btr0 || !btr1) {
        return Usage(err, kForm);
    }
    out << BitRateText(*btr0, *btr1, kCanClockMHz, '.') << '\n';
    return kExitDone;
}

int RunSplitFile(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    constexpr std::string_view kForm = "split-file FILE";
    if (args.size() != 1) {
        return Usage(err, kForm);
    }
    const SplitFileResult result = ReadSplitFileAt(args[0], '.');
    switch (result.status) {
        case SplitFileStatus::Loaded:
            break;
        case SplitFileStatus::NoExtension:
            err << "error: " << args[0] << " has no extension (.spl or .dsf)\n";
            return kExitFailed;
        case SplitFileStatus::BadData:
            err << "error: " << args[0] << ": " << result.message << '\n';
            return kExitFailed;
        case SplitFileStatus::InvalidFile:
        case SplitFileStatus::CannotOpen:
            err << "error: " << result.message << '\n';
            return kExitFailed;
    }
    auto values = [&](std::string_view name, const SplitLine& line) {
        out << name;
        for (double v : line) {
            out << ' ' << Format17g(v);
        }
        out << '\n';
    };
    values("start", result.startLine);
    values("finish", result.finishLine);
    // Point A as the Lap Beacon page shows it: latitude, then longitude.
    out << "start A\t" << LatitudeText(result.startLine[1]) << '\t'
        << LongitudeText(result.startLine[0]) << '\n';
    out << "finish A\t" << LatitudeText(result.finishLine[1]) << '\t'
        << LongitudeText(result.finishLine[0]) << '\n';
    return kExitDone;
}

}  // namespace velsetup::cli
