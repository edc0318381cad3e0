// The settings image's byte encoding, its text and JSON rendering, and the CAN timing lookup.
#include "core/settings/settings_image.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <type_traits>

namespace velsetup {
namespace {

// The table is indexed by SettingsField, sorted by offset, free of overlaps and inside 400 bytes.
constexpr bool TableIsConsistent() {
    // The end of the previous field is carried along, so each field must start at or after it,
    // carry its own index as its id, and have at least one element; for example, a field at offset
    // 0 of 8 bytes sets end to 8, and the next field may not start before 8.
    std::size_t end = 0;
    for (std::size_t i = 0; i < kSettingsFields.size(); ++i) {
        const auto& def = kSettingsFields[i];
        if (static_cast<std::size_t>(def.id) != i || def.offset < end || def.count == 0) {
            return false;
        }
        end = def.offset + def.size();
    }
    return end <= kSettingsImageBytes;
}
// A table edit that breaks these rules stops compilation instead of making fields read each
// other's bytes at run time.
static_assert(TableIsConsistent());

// std::to_chars writes the shortest text that reads back to the same value, so the written numbers
// give back the image's bytes; NaN of either sign is written as plain "nan".
template <typename T>
std::string NumberText(T value) {
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(value)) {
            return "nan";
        }
        if (std::isinf(value)) {
            return value < 0 ? "-inf" : "inf";
        }
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// JSON has no NaN or infinity, so in JSON mode a non-finite float or double becomes null, while
// plain text keeps "nan" or "inf".
template <typename T>
std::string ElementText(const TSettingsImage& image, std::size_t offset, bool json) {
    const T value = ReadLittleEndian<T>(image.bytes().data() + offset);
    if constexpr (std::is_floating_point_v<T>) {
        if (json && !std::isfinite(value)) {
            return "null";
        }
    }
    if constexpr (sizeof(T) == 1) {
        return NumberText(static_cast<unsigned>(value));
    } else {
        return NumberText(value);
    }
}

// The index is not checked here; both callers keep it below def.count.
std::string ElementTextAt(const TSettingsImage& image, const SettingsFieldDef& def,
                          std::size_t index, bool json) {
    const std::size_t offset = def.offset + index * FieldTypeSize(def.type);
    switch (def.type) {
        case FieldType::UInt8:
            return ElementText<std::uint8_t>(image, offset, json);
        case FieldType::Int16:
            return ElementText<std::int16_t>(image, offset, json);
        case FieldType::UInt32:
            return ElementText<std::uint32_t>(image, offset, json);
        case FieldType::Int32:
            return ElementText<std::int32_t>(image, offset, json);
        case FieldType::Float32:
            return ElementText<float>(image, offset, json);
        case FieldType::Float64:
            return ElementText<double>(image, offset, json);
    }
    // A type outside the switch gives empty text.
    return {};
}

}  // namespace

// The gaps between consecutive fields and after the last one, found by relying on the table being
// sorted and free of overlaps; fields at 0–8 and 12–16 give {8, 4} and {16, kSettingsImageBytes −
// 16}.
std::vector<ByteRange> UninterpretedRanges() {
    std::vector<ByteRange> ranges;
    std::size_t next = 0;
    for (const auto& def : kSettingsFields) {
        if (def.offset > next) {
            ranges.push_back({next, def.offset - next});
        }
        next = def.offset + def.size();
    }
    if (next < kSettingsImageBytes) {
        ranges.push_back({next, kSettingsImageBytes - next});
    }
    return ranges;
}

// A longer input is cut to the image size; a shorter one fills only the leading bytes.
TSettingsImage::TSettingsImage(ByteView bytes) {
    std::copy_n(bytes.begin(), std::min(bytes.size(), bytes_.size()), bytes_.begin());
}

// An index past the field's count throws, with the field's name in the message.
std::size_t TSettingsImage::ElementOffset(const SettingsFieldDef& def, std::size_t index) {
    if (index >= def.count) {
        throw std::out_of_range(std::string(def.name) + " has no element " + std::to_string(index));
    }
    return def.offset + index * FieldTypeSize(def.type);
}

// CAN messages are numbered from 1, so message 1 is row 0 and message kCanMessageCount is the last
// row.
std::size_t TSettingsImage::Row(int n) {
    if (n < 1 || n > kCanMessageCount) {
        throw std::out_of_range("CAN message " + std::to_string(n) + " does not exist");
    }
    return static_cast<std::size_t>(n - 1);
}

// The whole 32-bit word is read, the field's mask kept, and the bits shifted down so the result
// starts at bit 0.
std::uint32_t TSettingsImage::GetBits(const BitFieldDef& bits, std::size_t index) const {
    const auto& def = FieldDef(bits.word);
    const std::uint32_t word = Decode<std::uint32_t>(ElementOffset(def, index));
    return (word & bits.mask()) >> bits.shift;
}

// Read, clear, merge and write back: bits outside the mask keep their values, and a value too wide
// for the field loses its high bits instead of spilling into neighbouring fields.
void TSettingsImage::SetBits(const BitFieldDef& bits, std::uint32_t value, std::size_t index) {
    const auto& def = FieldDef(bits.word);
    const std::size_t offset = ElementOffset(def, index);
    const std::uint32_t word = Decode<std::uint32_t>(offset);
    Encode<std::uint32_t>(offset, (word & ~bits.mask()) | ((value << bits.shift) & bits.mask()));
}

// Elements 0 to 3 hold longitude A, latitude A, longitude B and latitude B; SetLine writes them in
// that same order, and a field with fewer than four elements throws.
TGateLine TSettingsImage::Line(SettingsField field) const {
    const auto& def = FieldDef(field);
    return {Decode<double>(ElementOffset(def, 0)), Decode<double>(ElementOffset(def, 1)),
            Decode<double>(ElementOffset(def, 2)), Decode<double>(ElementOffset(def, 3))};
}

void TSettingsImage::SetLine(SettingsField field, const TGateLine& line) {
    const auto& def = FieldDef(field);
    Encode(ElementOffset(def, 0), line.LongitudeA);
    Encode(ElementOffset(def, 1), line.LatitudeA);
    Encode(ElementOffset(def, 2), line.LongitudeB);
    Encode(ElementOffset(def, 3), line.LatitudeB);
}

std::string FieldElementText(const TSettingsImage& image, const SettingsFieldDef& def,
                             std::size_t index) {
    if (index >= def.count) {
        throw std::out_of_range(std::string(def.name) + " has no element " + std::to_string(index));
    }
    return ElementTextAt(image, def, index, false);
}

// A single element is written bare; a longer field becomes a list such as "[1, 2, 3]".
std::string FieldJsonValue(const TSettingsImage& image, const SettingsFieldDef& def) {
    if (def.count == 1) {
        return ElementTextAt(image, def, 0, true);
    }
    std::string text = "[";
    for (std::size_t i = 0; i < def.count; ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += ElementTextAt(image, def, i, true);
    }
    return text + "]";
}

// Fields come out in table order, which is offset order, each on its own line, with no comma after
// the last one.
std::string SettingsImageJson(const TSettingsImage& image) {
    std::string text = "{\n";
    for (std::size_t i = 0; i < kSettingsFields.size(); ++i) {
        const auto& def = kSettingsFields[i];
        text += "  \"";
        text += def.name;
        text += "\": ";
        text += FieldJsonValue(image, def);
        text += (i + 1 < kSettingsFields.size()) ? ",\n" : "\n";
    }
    return text + "}";
}

// The first item whose pair of timing bytes both match is returned, or nullopt when the pair is
// not in the table.
std::optional<CanTimingItem> FindCanTimingItem(std::uint8_t timing0, std::uint8_t timing1) {
    for (const auto& item : kCanTimingItems) {
        if (item.timing0 == timing0 && item.timing1 == timing1) {
            return item;
        }
    }
    return std::nullopt;
}

bool IsOfferedSerialOutBaudRate(std::int32_t rate) {
    return std::find(kSerialOutBaudRates.begin(), kSerialOutBaudRates.end(), rate) !=
           kSerialOutBaudRates.end();
}

// True only for rates listed in kPortFollowBaudRates, which is a separate list from the offered
// rates above.
bool PortFollowsSerialOutBaudRate(std::int32_t rate) {
    return std::find(kPortFollowBaudRates.begin(), kPortFollowBaudRates.end(), rate) !=
           kPortFollowBaudRates.end();
}

}  // namespace velsetup
