// Tool commands of the command-line front end: decoding a captured live stream, the CAN
// bit-timing calculator and decoder, and reading split files. Each function takes the arguments
// that follow the command name, writes its results to out and its messages (each starting with
// "error: ") to err, and returns the exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/live_stream.h"

namespace velsetup::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;         // a file could not be read, or nothing was found
inline constexpr int kExitUsage = 2;          // wrong arguments
inline constexpr int kExitInterrupted = 130;  // stopped by the user (Ctrl-C), as shells count it

// decode-stream FILE ("-": stdin): feeds the file's bytes through the live-stream decoder as they
// are read (a capture, or a live device until it ends) and prints the five cells, tab-separated,
// after every sentence or record handed to a parser. A read error ends it with an "error: " line
// and kExitFailed, after the lines decoded so far.
int RunDecodeStream(const std::string& file, std::ostream& out, std::ostream& err);

// can-timing --rate KBIT [--tolerance PCT] [--clock MHZ]: one line per candidate with the five
// grid cells separated by single blanks ("$3A $C5 4 500.000 75.00%"). Tolerance 0 and clock 48
// by default; the tolerance is a percentage from 0 to 100. No candidate: a message on err and
// kExitFailed; a value that is no number (or a tolerance out of range): kExitUsage.
struct CanTimingArgs {
    std::string rate;
    std::string tolerance = "0";
    std::string clock = "48";
};
int RunCanTiming(const CanTimingArgs& args, std::ostream& out, std::ostream& err);

// can-decode BTR0 BTR1 (hexadecimal, "$" or "0x" optional): prints the bit rate ("125.000").
int RunCanDecode(const std::string& btr0, const std::string& btr1, std::ostream& out,
                 std::ostream& err);

// split-file FILE: prints "start" and "finish", each followed by the four stored values of that
// line (longitude A, latitude A, longitude B, latitude B, radians, %.17g), then "start A" and
// "finish A", each followed by a tab, the latitude text, a tab and the longitude text of point A.
int RunSplitFile(const std::string& file, std::ostream& out, std::ostream& err);

// crc HEX...: the CRC-16 of the bytes (hex pairs, in any number of arguments) as 4 hex digits.
int RunCrc(const std::vector<std::string>& hex, std::ostream& out, std::ostream& err);

// A whole decimal number from min to max: digits only (no sign, blank or anything after them),
// the whole text. Nothing for any other text.
std::optional<std::int64_t> WholeNumber(std::string_view text, std::int64_t min, std::int64_t max);
// An argument from the command line in a message: in single quotes, at most 40 characters.
std::string Quoted(std::string_view argument);

// The five live cells as one tab-separated line, without a line end.
std::string LiveCellsLine(const LiveCells& cells);

}  // namespace velsetup::cli
