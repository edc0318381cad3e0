/*
 * Small helpers convert between byte vectors, text and hex, and copy or reorder bytes for frames
 * and memory addresses.
 */
#include "core/link/bytes.h"

#include <cctype>

namespace velsetup {

// At most count bytes are written, so the inline overload's uint8_t cast turns 300 bytes into 44.
// The bytes {0x0A, 0xFF} give "$0A $FF ".
void HexDump(ByteView data, std::uint8_t count, std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const std::size_t n = std::min<std::size_t>(count, data.size());
    for (std::size_t i = 0; i < n; ++i) {
        text += '$';
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
        text += ' ';
    }
}

// A from past the end copies nothing, and count is clipped: with a source of size 5, from 3 and
// count 10, only 2 bytes are copied. Growing target fills any gap before to with zero bytes.
void CopyBytes(ByteView source, std::size_t from, Bytes& target, std::size_t to,
               std::size_t count) {
    if (from >= source.size()) {
        return;
    }
    count = std::min(count, source.size() - from);
    if (target.size() < to + count) {
        target.resize(to + count);
    }
    for (std::size_t i = 0; i < count; ++i) {
        target[to + i] = source[from + i];
    }
}

Bytes ReverseBytes(ByteView data) {
    return Bytes(data.rbegin(), data.rend());
}

Bytes BytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string TextOf(ByteView data) {
    return std::string(data.begin(), data.end());
}

// Bits above 23 are dropped: 0x012345 gives {0x01, 0x23, 0x45}.
Bytes AddressBytes(std::uint32_t address) {
    return {static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address)};
}

// Separators are allowed only between pairs, so "3 1" fails, as does an odd digit count at the
// end. An empty text succeeds with out empty, and "$31,$32" gives {0x31, 0x32}.
bool ParseHexBytes(std::string_view text, Bytes& out) {
    out.clear();
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == ',' || c == '$') {
            if (high >= 0) {
                return false;  // a lone digit before a separator
            }
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        const int v = std::isdigit(static_cast<unsigned char>(c))
                          ? c - '0'
                          : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return high < 0;
}

}  // namespace velsetup
