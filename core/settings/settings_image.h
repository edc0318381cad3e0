// The unit's 400-byte settings image: its field table and a typed accessor for every field.
//
// The image is held as the unit's own bytes. Every accessor reads or writes only the bytes of
// its field (little-endian integers, IEEE 754 floats), so the bytes the program does not
// interpret, and unusual values of the fields it does, travel back to the unit unchanged.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/link/bytes.h"

namespace velsetup {

inline constexpr std::size_t kSettingsImageBytes = 400;

// How a field's bytes are encoded.
enum class FieldType : std::uint8_t { UInt8, Int16, UInt32, Int32, Float32, Float64 };

constexpr std::size_t FieldTypeSize(FieldType type) {
    switch (type) {
        case FieldType::UInt8:
            return 1;
        case FieldType::Int16:
            return 2;
        case FieldType::UInt32:
        case FieldType::Int32:
        case FieldType::Float32:
            return 4;
        case FieldType::Float64:
            return 8;
    }
    return 0;
}

// The named fields, in image order; each is the index of its row in kSettingsFields.
enum class SettingsField : std::uint8_t {
    CanMessageId,
    CanTiming0,
    CanTiming1,
    CanTermination,
    SerialOutMode,
    GpsLeapSecond,
    GpsUpdateRate,
    NmeaRate,
    SerialOutBaudRate,
    SmiLevel,
    DigitalInMode,
    DigitalOutMode,
    DigitalOutPulsesPerMetre,
    DigitalOutPolarity,
    DigitalOutPulseDuration,
    AnalogueOutMode,
    AnalogueOutScale,
    AnalogueOutOffset,
    AnalogueOutPolarity,
    AnalogueOutPulseDuration,
    StartLine,
    FinishLine,
    GateWidth,
    DgpsMode,
    CanDelay,
    MinimumSpeed,
};

// One row of the layout: an array field has count elements of its type one after another.
struct SettingsFieldDef {
    SettingsField id;
    std::string_view name;
    std::uint16_t offset;
    FieldType type;
    std::uint8_t count;

    constexpr std::size_t size() const { return FieldTypeSize(type) * count; }
};

// The layout of every byte the program interprets. Bytes between the rows are carried unchanged.
inline constexpr std::array kSettingsFields{
    SettingsFieldDef{SettingsField::CanMessageId, "CanMessageId", 76, FieldType::UInt32, 7},
    SettingsFieldDef{SettingsField::CanTiming0, "CanTiming0", 104, FieldType::UInt8, 1},
    SettingsFieldDef{SettingsField::CanTiming1, "CanTiming1", 105, FieldType::UInt8, 1},
    SettingsFieldDef{SettingsField::CanTermination, "CanTermination", 106, FieldType::Int16, 1},
    SettingsFieldDef{SettingsField::SerialOutMode, "SerialOutMode", 124, FieldType::UInt32, 1},
    SettingsFieldDef{SettingsField::GpsLeapSecond, "GpsLeapSecond", 128, FieldType::Int32, 1},
    SettingsFieldDef{SettingsField::GpsUpdateRate, "GpsUpdateRate", 136, FieldType::Float32, 1},
    SettingsFieldDef{SettingsField::NmeaRate, "NmeaRate", 140, FieldType::Float32, 8},
    SettingsFieldDef{SettingsField::SerialOutBaudRate, "SerialOutBaudRate", 172, FieldType::Int32,
                     1},
    SettingsFieldDef{SettingsField::SmiLevel, "SmiLevel", 176, FieldType::Float32, 1},
    SettingsFieldDef{SettingsField::DigitalInMode, "DigitalInMode", 184, FieldType::Int32, 1},
    SettingsFieldDef{SettingsField::DigitalOutMode, "DigitalOutMode", 188, FieldType::Int32, 1},
    SettingsFieldDef{SettingsField::DigitalOutPulsesPerMetre, "DigitalOutPulsesPerMetre", 192,
                     FieldType::Float32, 1},
    SettingsFieldDef{SettingsField::DigitalOutPolarity, "DigitalOutPolarity", 200, FieldType::Int32,
                     1},
    SettingsFieldDef{SettingsField::DigitalOutPulseDuration, "DigitalOutPulseDuration", 204,
                     FieldType::UInt32, 1},
    SettingsFieldDef{SettingsField::AnalogueOutMode, "AnalogueOutMode", 208, FieldType::Int32, 1},
    SettingsFieldDef{SettingsField::AnalogueOutScale, "AnalogueOutScale", 212, FieldType::Float32,
                     1},
    SettingsFieldDef{SettingsField::AnalogueOutOffset, "AnalogueOutOffset", 216, FieldType::Float32,
                     1},
    SettingsFieldDef{SettingsField::AnalogueOutPolarity, "AnalogueOutPolarity", 224,
                     FieldType::Int32, 1},
    SettingsFieldDef{SettingsField::AnalogueOutPulseDuration, "AnalogueOutPulseDuration", 228,
                     FieldType::UInt32, 1},
    SettingsFieldDef{SettingsField::StartLine, "StartLine", 232, FieldType::Float64, 4},
    SettingsFieldDef{SettingsField::FinishLine, "FinishLine", 264, FieldType::Float64, 4},
    SettingsFieldDef{SettingsField::GateWidth, "GateWidth", 296, FieldType::Float32, 1},
    SettingsFieldDef{SettingsField::DgpsMode, "DgpsMode", 320, FieldType::UInt8, 1},
    SettingsFieldDef{SettingsField::CanDelay, "CanDelay", 321, FieldType::UInt8, 1},
    SettingsFieldDef{SettingsField::MinimumSpeed, "MinimumSpeed", 396, FieldType::Float32, 1},
};

constexpr const SettingsFieldDef& FieldDef(SettingsField field) {
    return kSettingsFields[static_cast<std::size_t>(field)];
}

// The C++ type of a field's elements.
template <FieldType T>
struct FieldTypeOf;
template <>
struct FieldTypeOf<FieldType::UInt8> {
    using type = std::uint8_t;
};
template <>
struct FieldTypeOf<FieldType::Int16> {
    using type = std::int16_t;
};
template <>
struct FieldTypeOf<FieldType::UInt32> {
    using type = std::uint32_t;
};
template <>
struct FieldTypeOf<FieldType::Int32> {
    using type = std::int32_t;
};
template <>
struct FieldTypeOf<FieldType::Float32> {
    using type = float;
};
template <>
struct FieldTypeOf<FieldType::Float64> {
    using type = double;
};
template <SettingsField F>
using FieldValue = typename FieldTypeOf<FieldDef(F).type>::type;

// Little-endian encoding of one value of a field type.
template <typename T>
T ReadLittleEndian(const std::uint8_t* bytes) {
    using U = std::conditional_t<
        sizeof(T) == 1, std::uint8_t,
        std::conditional_t<sizeof(T) == 2, std::uint16_t,
                           std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
    U raw = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        raw |= static_cast<U>(static_cast<U>(bytes[i]) << (8 * i));
    }
    return std::bit_cast<T>(raw);
}
template <typename T>
void WriteLittleEndian(std::uint8_t* bytes, T value) {
    using U = std::conditional_t<
        sizeof(T) == 1, std::uint8_t,
        std::conditional_t<sizeof(T) == 2, std::uint16_t,
                           std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
    const U raw = std::bit_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<std::uint8_t>(raw >> (8 * i));
    }
}

// A group of bits inside a 32-bit field.
struct BitFieldDef {
    std::string_view name;
    SettingsField word;
    std::uint8_t shift;
    std::uint8_t width;

    constexpr std::uint32_t mask() const {
        return (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u)) << shift;
    }
};

inline constexpr BitFieldDef kCanIdExtended{"Extended", SettingsField::CanMessageId, 31, 1};
inline constexpr BitFieldDef kCanIdTransmit{"Transmit", SettingsField::CanMessageId, 30, 1};
inline constexpr BitFieldDef kCanIdIdentifier{"Identifier", SettingsField::CanMessageId, 0, 30};
inline constexpr BitFieldDef kSerialMode{"SerialMode", SettingsField::SerialOutMode, 0, 3};

// Highest identifier of a standard (11-bit) and of an extended (29-bit) CAN message.
inline constexpr std::uint32_t kCanStandardIdMax = 0x7FF;
inline constexpr std::uint32_t kCanExtendedIdMax = 0x1FFFFFFF;
inline constexpr int kCanMessageCount = 7;

// Values of the mode fields.
namespace serial_mode {
inline constexpr std::uint32_t kOwnFormat = 0;
inline constexpr std::uint32_t kNmea = 1;
inline constexpr std::uint32_t kAdasRemote = 2;
}  // namespace serial_mode
namespace digital_in_mode {
inline constexpr std::int32_t kLapPulse = 2;
inline constexpr std::int32_t kBrakeTrigger = 3;
}  // namespace digital_in_mode
namespace digital_out_mode {
inline constexpr std::int32_t kSpeed = 0;
inline constexpr std::int32_t kGpsSync = 1;
inline constexpr std::int32_t kLapBeacon = 2;
}  // namespace digital_out_mode
namespace analogue_out_mode {
inline constexpr std::int32_t kSpeed = 0;
inline constexpr std::int32_t kLapBeacon = 2;
inline constexpr std::int32_t kLateralAcceleration = 4;
inline constexpr std::int32_t kLongitudinalAcceleration = 5;
}  // namespace analogue_out_mode
namespace dgps_mode {
inline constexpr std::uint8_t kNone = 0x01;
inline constexpr std::uint8_t kSbas = 0x02;
inline constexpr std::uint8_t kRtcm = 0x04;
inline constexpr std::uint8_t kRtk = 0x08;
inline constexpr std::uint8_t kTwoCm = 0x80;
}  // namespace dgps_mode

// The NMEA sentences of NmeaRate, in image order.
enum class NmeaSentence : std::uint8_t { GGA, GLL, GSA, GST, GSV, RMC, VTG, ZDA };
inline constexpr std::array<std::string_view, 8> kNmeaSentenceNames{"GGA", "GLL", "GSA", "GST",
                                                                    "GSV", "RMC", "VTG", "ZDA"};

// A start or finish line: points A and B in radians, east and north positive.
struct TGateLine {
    double LongitudeA = 0.0;
    double LatitudeA = 0.0;
    double LongitudeB = 0.0;
    double LatitudeB = 0.0;
    bool operator==(const TGateLine&) const = default;
};

// Byte ranges of the image that no field covers.
struct ByteRange {
    std::size_t offset;
    std::size_t length;
    bool operator==(const ByteRange&) const = default;
};
std::vector<ByteRange> UninterpretedRanges();

class TSettingsImage {
  public:
    using Storage = std::array<std::uint8_t, kSettingsImageBytes>;

    TSettingsImage() = default;  // all zero, as before the first read from a unit
    // Copies up to 400 bytes from offset 0; the rest stays zero.
    explicit TSettingsImage(ByteView bytes);

    Storage& bytes() { return bytes_; }
    const Storage& bytes() const { return bytes_; }
    ByteView view() const { return bytes_; }
    std::uint8_t& operator[](std::size_t offset) { return bytes_[offset]; }
    std::uint8_t operator[](std::size_t offset) const { return bytes_[offset]; }
    bool operator==(const TSettingsImage&) const = default;

    // Element index of field F (0-based); throws std::out_of_range past the field's count.
    template <SettingsField F>
    FieldValue<F> Get(std::size_t index = 0) const {
        using T = FieldValue<F>;
        return Decode<T>(ElementOffset(FieldDef(F), index));
    }
    template <SettingsField F>
    void Set(FieldValue<F> value, std::size_t index = 0) {
        Encode(ElementOffset(FieldDef(F), index), value);
    }
    std::uint32_t GetBits(const BitFieldDef& bits, std::size_t index = 0) const;
    void SetBits(const BitFieldDef& bits, std::uint32_t value, std::size_t index = 0);

    // CAN messages, n = 1..7.
    std::uint32_t CanMessageId(int n) const { return Get<SettingsField::CanMessageId>(Row(n)); }
    void SetCanMessageId(int n, std::uint32_t word) {
        Set<SettingsField::CanMessageId>(word, Row(n));
    }
    bool CanMessageExtended(int n) const { return GetBits(kCanIdExtended, Row(n)) != 0; }
    void SetCanMessageExtended(int n, bool on) { SetBits(kCanIdExtended, on ? 1 : 0, Row(n)); }
    bool CanMessageTransmit(int n) const { return GetBits(kCanIdTransmit, Row(n)) != 0; }
    void SetCanMessageTransmit(int n, bool on) { SetBits(kCanIdTransmit, on ? 1 : 0, Row(n)); }
    // Bits 0-29; bits 30 and 31 are kept.
    std::uint32_t CanMessageIdentifier(int n) const { return GetBits(kCanIdIdentifier, Row(n)); }
    void SetCanMessageIdentifier(int n, std::uint32_t id) { SetBits(kCanIdIdentifier, id, Row(n)); }

    std::uint8_t CanTiming0() const { return Get<SettingsField::CanTiming0>(); }
    void SetCanTiming0(std::uint8_t v) { Set<SettingsField::CanTiming0>(v); }
    std::uint8_t CanTiming1() const { return Get<SettingsField::CanTiming1>(); }
    void SetCanTiming1(std::uint8_t v) { Set<SettingsField::CanTiming1>(v); }

    // Any non-zero value reads as on; switching stores -1 (on) or 0 (off).
    std::int16_t CanTermination() const { return Get<SettingsField::CanTermination>(); }
    void SetCanTermination(std::int16_t v) { Set<SettingsField::CanTermination>(v); }
    bool CanTerminationOn() const { return CanTermination() != 0; }
    void SetCanTerminationOn(bool on) { SetCanTermination(on ? -1 : 0); }

    std::uint32_t SerialOutMode() const { return Get<SettingsField::SerialOutMode>(); }
    void SetSerialOutMode(std::uint32_t v) { Set<SettingsField::SerialOutMode>(v); }
    // Bits 0-2 of SerialOutMode; bits 3-31 are kept.
    std::uint32_t SerialMode() const { return GetBits(kSerialMode); }
    void SetSerialMode(std::uint32_t mode) { SetBits(kSerialMode, mode); }

    std::int32_t GpsLeapSecond() const { return Get<SettingsField::GpsLeapSecond>(); }
    void SetGpsLeapSecond(std::int32_t v) { Set<SettingsField::GpsLeapSecond>(v); }
    float GpsUpdateRate() const { return Get<SettingsField::GpsUpdateRate>(); }
    void SetGpsUpdateRate(float v) { Set<SettingsField::GpsUpdateRate>(v); }
    float NmeaRate(NmeaSentence s) const {
        return Get<SettingsField::NmeaRate>(static_cast<std::size_t>(s));
    }
    void SetNmeaRate(NmeaSentence s, float v) {
        Set<SettingsField::NmeaRate>(v, static_cast<std::size_t>(s));
    }
    std::int32_t SerialOutBaudRate() const { return Get<SettingsField::SerialOutBaudRate>(); }
    void SetSerialOutBaudRate(std::int32_t v) { Set<SettingsField::SerialOutBaudRate>(v); }
    float SmiLevel() const { return Get<SettingsField::SmiLevel>(); }
    void SetSmiLevel(float v) { Set<SettingsField::SmiLevel>(v); }

    std::int32_t DigitalInMode() const { return Get<SettingsField::DigitalInMode>(); }
    void SetDigitalInMode(std::int32_t v) { Set<SettingsField::DigitalInMode>(v); }
    std::int32_t DigitalOutMode() const { return Get<SettingsField::DigitalOutMode>(); }
    void SetDigitalOutMode(std::int32_t v) { Set<SettingsField::DigitalOutMode>(v); }
    float DigitalOutPulsesPerMetre() const {
        return Get<SettingsField::DigitalOutPulsesPerMetre>();
    }
    void SetDigitalOutPulsesPerMetre(float v) { Set<SettingsField::DigitalOutPulsesPerMetre>(v); }
    std::int32_t DigitalOutPolarity() const { return Get<SettingsField::DigitalOutPolarity>(); }
    void SetDigitalOutPolarity(std::int32_t v) { Set<SettingsField::DigitalOutPolarity>(v); }
    std::uint32_t DigitalOutPulseDuration() const {
        return Get<SettingsField::DigitalOutPulseDuration>();
    }
    void SetDigitalOutPulseDuration(std::uint32_t v) {
        Set<SettingsField::DigitalOutPulseDuration>(v);
    }

    std::int32_t AnalogueOutMode() const { return Get<SettingsField::AnalogueOutMode>(); }
    void SetAnalogueOutMode(std::int32_t v) { Set<SettingsField::AnalogueOutMode>(v); }
    float AnalogueOutScale() const { return Get<SettingsField::AnalogueOutScale>(); }
    void SetAnalogueOutScale(float v) { Set<SettingsField::AnalogueOutScale>(v); }
    float AnalogueOutOffset() const { return Get<SettingsField::AnalogueOutOffset>(); }
    void SetAnalogueOutOffset(float v) { Set<SettingsField::AnalogueOutOffset>(v); }
    // 0 when the page's Polarity box is checked, 1 when not.
    std::int32_t AnalogueOutPolarity() const { return Get<SettingsField::AnalogueOutPolarity>(); }
    void SetAnalogueOutPolarity(std::int32_t v) { Set<SettingsField::AnalogueOutPolarity>(v); }
    std::uint32_t AnalogueOutPulseDuration() const {
        return Get<SettingsField::AnalogueOutPulseDuration>();
    }
    void SetAnalogueOutPulseDuration(std::uint32_t v) {
        Set<SettingsField::AnalogueOutPulseDuration>(v);
    }

    TGateLine StartLine() const { return Line(SettingsField::StartLine); }
    void SetStartLine(const TGateLine& line) { SetLine(SettingsField::StartLine, line); }
    TGateLine FinishLine() const { return Line(SettingsField::FinishLine); }
    void SetFinishLine(const TGateLine& line) { SetLine(SettingsField::FinishLine, line); }
    float GateWidth() const { return Get<SettingsField::GateWidth>(); }
    void SetGateWidth(float v) { Set<SettingsField::GateWidth>(v); }

    std::uint8_t DgpsMode() const { return Get<SettingsField::DgpsMode>(); }
    void SetDgpsMode(std::uint8_t v) { Set<SettingsField::DgpsMode>(v); }
    // Any non-zero value reads as on; switching stores 0xFF (on) or 0 (off).
    std::uint8_t CanDelay() const { return Get<SettingsField::CanDelay>(); }
    void SetCanDelay(std::uint8_t v) { Set<SettingsField::CanDelay>(v); }
    bool CanDelayOn() const { return CanDelay() != 0; }
    void SetCanDelayOn(bool on) { SetCanDelay(on ? 0xFF : 0x00); }

    // Metres per second.
    float MinimumSpeed() const { return Get<SettingsField::MinimumSpeed>(); }
    void SetMinimumSpeed(float v) { Set<SettingsField::MinimumSpeed>(v); }

  private:
    static std::size_t ElementOffset(const SettingsFieldDef& def, std::size_t index);
    static std::size_t Row(int n);
    template <typename T>
    T Decode(std::size_t offset) const {
        return ReadLittleEndian<T>(bytes_.data() + offset);
    }
    template <typename T>
    void Encode(std::size_t offset, T value) {
        WriteLittleEndian(bytes_.data() + offset, value);
    }
    TGateLine Line(SettingsField field) const;
    void SetLine(SettingsField field, const TGateLine& line);

    Storage bytes_{};
};

// One element of a field as text: integers in decimal, floats in the shortest form that reads
// back to the same value ("nan", "inf", "-inf" for the special values).
std::string FieldElementText(const TSettingsImage& image, const SettingsFieldDef& def,
                             std::size_t index);
// A field as a JSON value: a number, an array of numbers for array fields; null for an element
// that is not a finite number.
std::string FieldJsonValue(const TSettingsImage& image, const SettingsFieldDef& def);
// Every named field as one JSON object, in image order, one field per line.
std::string SettingsImageJson(const TSettingsImage& image);

// CAN bit-timing pairs that have their own item in the CAN "Baud Rate" menu.
struct CanTimingItem {
    std::string_view caption;
    std::string_view itemName;
    std::uint8_t timing0;
    std::uint8_t timing1;
};
inline constexpr std::array kCanTimingItems{
    CanTimingItem{"1 MBit", "CAN_1MB", 0x3A, 0xC2},
    CanTimingItem{"500 KBit", "CAN_500k", 0x3A, 0xC5},
    CanTimingItem{"250 KBit", "CAN_250K", 0x3A, 0xCB},
    CanTimingItem{"125 KBit", "CAN_125K", 0x3A, 0xD7},
};
// Every other pair belongs to this item.
inline constexpr std::string_view kOtherCanTimingCaption = "Other";
inline constexpr std::string_view kOtherCanTimingItemName = "UserBaudRate_Item";
// The named item of a pair, or nullopt for "Other".
std::optional<CanTimingItem> FindCanTimingItem(std::uint8_t timing0, std::uint8_t timing1);

// Serial output speeds the Serial Output page offers (item "SerialBaudRate" + value, tag value).
inline constexpr std::array<std::int32_t, 19> kSerialOutBaudRates{
    600,   1200,  2400,   4800,   7200,   9600,   14400,  19200,  28800, 38400,
    56000, 57600, 115200, 128000, 230400, 256000, 460800, 471420, 921600};
// After a write the program's own port follows the unit's serial output to these speeds only.
inline constexpr std::array<std::int32_t, 10> kPortFollowBaudRates{
    4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
bool IsOfferedSerialOutBaudRate(std::int32_t rate);
bool PortFollowsSerialOutBaudRate(std::int32_t rate);

// Unit conversions used with the image.
inline constexpr double kDegreesPerRadian = 57.295779513082320877;
inline constexpr double kRadiansPerDegree = 0.017453292519943295769;

}  // namespace velsetup
