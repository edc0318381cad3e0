// The command-line tool commands: decode-stream, can-timing, can-decode and split-file.
#include "cli/tool_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/files/line_reader.h"
#include "core/link/bytes.h"
#include "core/link/clock.h"
#include "core/link/crc.h"
#include "core/settings/split_file.h"
#include "core/tools/can_timing.h"
#include "core/tools/number_text.h"

namespace velsetup::cli {
namespace {

// A captured stream has no time of its own: the NMEA time-out never falls due.
class StillClock : public Clock {
  public:
    // Always 0, so elapsed time stays zero however many bytes are fed. Sleep requests return at
    // once, so decoding a file never waits.
    std::int64_t nowMs() const override { return 0; }
    void sleepMs(int) override {}
};

// Gives the shortest text of general form with 17 significant digits, as %.17g would, so a double
// prints with enough digits to be read back exactly; e.g. 0.1 gives "0.10000000000000001".
// to_chars writes no terminator, so the string ends at result.ptr; 40 characters hold a sign, 17
// digits, the point and an exponent.
std::string Format17g(double value) {
    char text[40];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
    return std::string(text, result.ptr);
}

// A hexadecimal byte, "$" or "0x" in front optional.
std::optional<std::uint8_t> HexByte(std::string_view text) {
    // "0x" is stripped only when something follows it. "0x" alone is kept and then fails below,
    // because from_chars stops at the 'x'.
    if (!text.empty() && text.front() == '$') {
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    // At most two digits, so the value is at most 0xFF and the cast below cannot lose bits; e.g.
    // "$3A" becomes "3A", which is 58. "$" alone leaves nothing and is rejected.
    if (text.empty() || text.size() > 2) {
        return std::nullopt;
    }
    unsigned value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole text must be hex digits; "3G" stops at 'G' and is rejected.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<std::int64_t> WholeNumber(std::string_view text, std::int64_t min, std::int64_t max) {
    // The first character must be a digit, because from_chars on a signed type would accept a
    // leading '-'.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Leading zeros are accepted ("007" is 7), and "1e3" stops at 'e' and is rejected. A value too
    // large for int64 gives result_out_of_range and is rejected, like one outside min..max.
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

std::string Quoted(std::string_view argument) {
    return "'" + QuotedForMessage(argument) + "'";
}

// A tab goes only between cells, so five cells give four tabs and no tab at either end.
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

int RunDecodeStream(const std::string& file, std::ostream& out, std::ostream& err) {
    // Decoded as it is read, one chunk at a time: a capture of any size, or a live device that
    // never ends, takes no more memory than one chunk and one sentence.
    const bool standardInput = file == "-";
    // "-" uses the already open standard input descriptor, which is why it is not closed at the
    // end.
    const int fd = standardInput ? STDIN_FILENO : ::open(file.c_str(), kCaptureOpenFlags);
    const std::string name = standardInput ? std::string("standard input") : file;
    if (fd < 0) {
        err << "error: cannot read " << name << ": " << std::strerror(errno) << '\n';
        return kExitFailed;
    }
    StillClock clock;
    LiveStreamDecoder decoder(clock, '.');
    // Prints the decoder's current cells after each item it hands to a parser, so one line appears
    // per sentence or record, not per chunk.
    decoder.setParsedHandler([&] { out << LiveCellsLine(decoder.cells()) << '\n'; });
    std::uint8_t chunk[4096];
    int result = kExitDone;
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal before any data arrived is retried, not reported as an
        // error.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            err << "error: cannot read " << name << ": " << std::strerror(errno) << '\n';
            result = kExitFailed;
            break;
        }
        // A read of 0 bytes is end of file, or the writing end of a pipe closed.
        if (got == 0) {
            break;
        }
        decoder.Feed(ByteView(chunk, static_cast<std::size_t>(got)));
        // Flushed after each chunk, so lines from a live device or a pipe appear as soon as they
        // are decoded.
        out << std::flush;
    }
    // Reached after a read error too, so an opened file is closed on both paths.
    if (!standardInput) {
        ::close(fd);
    }
    return result;
}

int RunCanTiming(const CanTimingArgs& args, std::ostream& out, std::ostream& err) {
    const std::string& rate = args.rate;
    const std::string& tolerance = args.tolerance;
    const std::string& clock = args.clock;
    double percent = 0;
    // The tolerance text is range-checked here on its own; e.g. "150" is a usage error. The raw
    // text, not the parsed number, is then handed to FindCanTimings.
    if (!ReadDecimal(tolerance, '.', percent) || percent < 0 || percent > 100) {
        err << "error: --tolerance needs a percentage from 0 to 100, not " << Quoted(tolerance)
            << '\n';
        return kExitUsage;
    }
    const auto found = FindCanTimings(clock, rate, tolerance, '.');
    // FindCanTimings reports input that is no number as the error alternative, and the switch
    // names the option that held it.
    if (const auto* bad = std::get_if<CanTimingInputError>(&found)) {
        switch (bad->field) {
            case CanTimingInput::Clock:
                err << "error: --clock: " << Quoted(clock) << " is not a number\n";
                break;
            case CanTimingInput::Frequency:
                err << "error: --rate: " << Quoted(rate) << " is not a number\n";
                break;
            case CanTimingInput::Tolerance:
                err << "error: --tolerance: " << Quoted(tolerance) << " is not a number\n";
                break;
        }
        return kExitUsage;
    }
    const auto& candidates = std::get<std::vector<CanTimingCandidate>>(found);
    // The inputs were numbers but no timing fits, so this is exit 1, not a usage error.
    if (candidates.empty()) {
        err << "error: no bit timing gives " << rate << " kbit/s within " << tolerance << " % on a "
            << clock << " MHz clock\n";
        return kExitFailed;
    }
    for (const auto& c : candidates) {
        out << c.cells[0] << ' ' << c.cells[1] << ' ' << c.cells[2] << ' ' << c.cells[3] << ' '
            << c.cells[4] << '\n';
    }
    return kExitDone;
}

int RunCanDecode(const std::string& btr0Text, const std::string& btr1Text, std::ostream& out,
                 std::ostream& err) {
    const auto btr0 = HexByte(btr0Text);
    const auto btr1 = HexByte(btr1Text);
    // Both bytes are parsed first. The message quotes btr0's text whenever btr0 is bad, even if
    // btr1 is bad as well.
    if (!btr0 || !btr1) {
        err << "error: can-decode needs two hexadecimal bytes (e.g. $3A $C5), not "
            << Quoted(!btr0 ? btr0Text : btr1Text) << '\n';
        return kExitUsage;
    }
    // Decoded on the fixed kCanClockMHz clock; can-decode has no --clock.
    out << BitRateText(*btr0, *btr1, kCanClockMHz, '.') << '\n';
    return kExitDone;
}

int RunSplitFile(const std::string& file, std::ostream& out, std::ostream& err) {
    const std::vector<std::string> args{file};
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
        // These two print only result.message, without the file-name prefix the two cases above
        // add.
        case SplitFileStatus::CannotOpen:
            err << "error: " << result.message << '\n';
            return kExitFailed;
    }
    // Writes the label and then each stored value of the line with 17 significant digits, all
    // separated by single blanks.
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

int RunCrc(const std::vector<std::string>& hex, std::ostream& out, std::ostream& err) {
    std::string all;
    // The arguments are joined with single blanks into one text; that text is both what is parsed
    // and what the error message quotes.
    for (const auto& a : hex) {
        all += (all.empty() ? "" : " ") + a;
    }
    Bytes bytes;
    // No arguments, or text that yields no bytes, is a usage error.
    if (!ParseHexBytes(all, bytes) || bytes.empty()) {
        err << "error: crc needs at least one byte as hexadecimal pairs, not " << Quoted(all)
            << '\n';
        return kExitUsage;
    }
    char text[8];
    // Zero-padded to four uppercase hex digits; e.g. 0x1F prints as "001F". The 8-character buffer
    // holds the four digits and the terminator.
    std::snprintf(text, sizeof text, "%04X", CalcCrc16(bytes));
    out << text << '\n';
    return kExitDone;
}

}  // namespace velsetup::cli
