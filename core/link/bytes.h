// Byte helpers shared by the link, the sequences and the file formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velsetup {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Appends "$XX " per byte; the count is taken modulo 256 like the unit's byte counts.
void HexDump(ByteView data, std::uint8_t count, std::string& text);
inline void HexDump(ByteView data, std::string& text) {
    HexDump(data, static_cast<std::uint8_t>(data.size()), text);
}
inline std::string HexDump(ByteView data) {
    std::string text;
    HexDump(data, text);
    return text;
}

// Copies count bytes of source starting at from into target starting at to; grows target when
// needed.
void CopyBytes(ByteView source, std::size_t from, Bytes& target, std::size_t to, std::size_t count);

// The unit sends integers most significant byte first; this returns the bytes in the other order.
Bytes ReverseBytes(ByteView data);

// Bytes of a text, one byte per character.
Bytes BytesOf(std::string_view text);
std::string TextOf(ByteView data);

// The low 3 bytes of an address, most significant first, as the unit's memory commands carry them.
Bytes AddressBytes(std::uint32_t address);

// Parses hex pairs separated by blanks or not ("31 32", "3132", "$31 $32"); false on a malformed
// text.
bool ParseHexBytes(std::string_view text, Bytes& out);

}  // namespace velsetup
