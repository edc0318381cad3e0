// Fuzz target: the command-line tool's arguments and the numbers users type: hexadecimal bytes
// (crc), hexadecimal and decimal numbers, and the can-decode and can-timing argument lists. The
// input is split at zero bytes into arguments.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/tool_commands.h"
#include "core/link/bytes.h"
#include "core/link/live_stream.h"
#include "core/tools/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    velsetup::Bytes bytes;
    if (velsetup::ParseHexBytes(text, bytes) && bytes.size() > size / 2) {
        std::abort();  // two digits at least per byte
    }
    std::uint32_t number = 0;
    (void)velsetup::HexToInt(text, number);

    for (char separator : {'.', ','}) {
        double value = 0;
        if (velsetup::ReadDecimal(text, separator, value)) {
            if (!std::isfinite(value)) {
                std::abort();
            }
            // What the tool shows reads back as a number.
            double again = 0;
            if (!velsetup::ReadDecimal(velsetup::FormatFixed(value, 3, 1, separator), separator,
                                       again)) {
                std::abort();
            }
        }
    }

    std::vector<std::string> args;
    std::string arg;
    for (char c : text) {
        if (c == '\0') {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += c;
        }
    }
    args.push_back(arg);
    std::ostringstream out;
    std::ostringstream err;
    args.resize(std::max<std::size_t>(args.size(), 3));
    const int decode = velsetup::cli::RunCanDecode(args[0], args[1], out, err);
    const int timing = velsetup::cli::RunCanTiming({args[0], args[1], args[2]}, out, err);
    for (int code : {decode, timing}) {
        if (code < 0 || code > 2) {
            std::abort();
        }
    }
    return 0;
}
