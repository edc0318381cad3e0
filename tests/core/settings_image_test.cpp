// Tests of the settings image fields, the unit record and the firmware version comparison.
#include "core/settings/settings_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/settings/unit_data.h"
#include "param_name.h"

namespace velsetup {
namespace {

// An image whose every byte differs from its neighbours, so a write to the wrong place shows.
TSettingsImage PatternImage() {
    // Byte i holds i × 37 + 11 modulo 256; 37 is odd, so neighbours differ by 37 and never match,
    // e.g. byte 0 is 11 (0x0B) and byte 1 is 48 (0x30).
    TSettingsImage image;
    for (std::size_t i = 0; i < kSettingsImageBytes; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    return image;
}

// One field write: set changes the image, readsBack checks it through the getter, and offset with
// bytes gives the exact bytes the write must leave, lowest byte first.
struct FieldCase {
    const char* what;
    std::function<void(TSettingsImage&)> set;
    std::function<bool(const TSettingsImage&)> readsBack;
    std::size_t offset;
    Bytes bytes;
};

class FieldWrites : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldWrites, WritesExactlyItsBytesAndReadsThemBack) {
    const FieldCase& c = GetParam();
    // For SerialMode at 124 the pattern byte is 124 × 37 + 11 = 4599, and 4599 mod 256 = 247 =
    // 0xF7; clearing bits 0-2 and adding 2 gives the expected 0xF2.
    const TSettingsImage before = PatternImage();
    TSettingsImage image = before;
    c.set(image);
    for (std::size_t i = 0; i < kSettingsImageBytes; ++i) {
        // Bytes in [offset, offset + bytes.size()) must equal the expected encoding; every other
        // byte must still hold the pattern.
        const bool inField = i >= c.offset && i < c.offset + c.bytes.size();
        const std::uint8_t expected = inField ? c.bytes[i - c.offset] : before[i];
        // ASSERT stops at the first wrong byte, so one bad write yields one message instead of one
        // per byte.
        ASSERT_EQ(image[i], expected) << c.what << " at offset " << i;
    }
    EXPECT_TRUE(c.readsBack(image)) << c.what;
}

// Multi-byte values are little-endian: 20.0f is 0x41A00000 in IEEE-754 and lands as 00 00 A0 41,
// 115200 is 0x0001C200, and -18 in two's complement is FFFFFFEE.
const FieldCase kFieldCases[] = {
    {"GpsUpdateRate float32",
     [](auto& im) { im.SetGpsUpdateRate(20.0f); },
     [](const auto& im) { return im.GpsUpdateRate() == 20.0f; },
     136,
     {0x00, 0x00, 0xA0, 0x41}},
    {"NmeaRate ZDA",
     [](auto& im) { im.SetNmeaRate(NmeaSentence::ZDA, 5.0f); },
     [](const auto& im) { return im.NmeaRate(NmeaSentence::ZDA) == 5.0f; },
     168,
     {0x00, 0x00, 0xA0, 0x40}},
    {"MinimumSpeed, last field",
     [](auto& im) { im.SetMinimumSpeed(2.5f); },
     [](const auto& im) { return im.MinimumSpeed() == 2.5f; },
     396,
     {0x00, 0x00, 0x20, 0x40}},
    {"CanMessageId 3",
     [](auto& im) { im.SetCanMessageId(3, 0xC00007FF); },
     [](const auto& im) { return im.CanMessageId(3) == 0xC00007FF; },
     84,
     {0xFF, 0x07, 0x00, 0xC0}},
    {"GpsLeapSecond negative",
     [](auto& im) { im.SetGpsLeapSecond(-18); },
     [](const auto& im) { return im.GpsLeapSecond() == -18; },
     128,
     {0xEE, 0xFF, 0xFF, 0xFF}},
    {"SerialOutBaudRate",
     [](auto& im) { im.SetSerialOutBaudRate(115200); },
     [](const auto& im) { return im.SerialOutBaudRate() == 115200; },
     172,
     {0x00, 0xC2, 0x01, 0x00}},
    {"DigitalOutPulseDuration",
     [](auto& im) { im.SetDigitalOutPulseDuration(0x01020304); },
     [](const auto& im) { return im.DigitalOutPulseDuration() == 0x01020304u; },
     204,
     {0x04, 0x03, 0x02, 0x01}},
    {"AnalogueOutPolarity",
     [](auto& im) { im.SetAnalogueOutPolarity(1); },
     [](const auto& im) { return im.AnalogueOutPolarity() == 1; },
     224,
     {0x01, 0x00, 0x00, 0x00}},
    {"CanTiming1",
     [](auto& im) { im.SetCanTiming1(0xC5); },
     [](const auto& im) { return im.CanTiming1() == 0xC5; },
     105,
     {0xC5}},
    {"CanTermination on",
     [](auto& im) { im.SetCanTerminationOn(true); },
     [](const auto& im) { return im.CanTermination() == -1; },
     106,
     {0xFF, 0xFF}},
    {"CanTermination off",
     [](auto& im) { im.SetCanTerminationOn(false); },
     [](const auto& im) { return !im.CanTerminationOn(); },
     106,
     {0x00, 0x00}},
    {"CanDelay on",
     [](auto& im) { im.SetCanDelayOn(true); },
     [](const auto& im) { return im.CanDelay() == 0xFF; },
     321,
     {0xFF}},
    {"DgpsMode",
     [](auto& im) { im.SetDgpsMode(dgps_mode::kTwoCm); },
     [](const auto& im) { return im.DgpsMode() == 0x80; },
     320,
     {0x80}},
    {"FinishLine float64 x 4",
     [](auto& im) {
         // Four IEEE-754 doubles of eight bytes each are written in order from 264; 1.0 is
         // 0x3FF0000000000000, hence the F0 3F at the end of its eight bytes.
         im.SetFinishLine({1.0, -0.5, 2.0, 0.25});
     },
     [](const auto& im) {
         // TGateLine is compared with ==, so the read-back must match exactly; these values are
         // exact in binary, so no rounding is involved.
         return im.FinishLine() == TGateLine{1.0, -0.5, 2.0, 0.25};
     },
     264,
     {0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0xE0, 0xBF,
      0, 0, 0, 0, 0, 0, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0xD0, 0x3F}},
    // Bit fields keep the other bits of their word: pattern word at 124 is F7 1C 41 66.
    {"SerialMode bits 0-2",
     [](auto& im) { im.SetSerialMode(serial_mode::kAdasRemote); },
     [](const auto& im) { return im.SerialMode() == 2u; },
     124,
     {0xF2, 0x1C, 0x41, 0x66}},
    // Pattern word at 100 is 7F A4 C9 EE: bits 30-31 set, identifier replaced.
    {"CanMessageIdentifier 7",
     [](auto& im) { im.SetCanMessageIdentifier(7, 0x7FF); },
     [](const auto& im) { return im.CanMessageIdentifier(7) == 0x7FFu; },
     100,
     {0xFF, 0x07, 0x00, 0xC0}},
    // Pattern word at 76 is 07 2C 51 76: only bit 31 set, bit 30 stays.
    {"CanMessageExtended 1 on",
     [](auto& im) { im.SetCanMessageExtended(1, true); },
     [](const auto& im) { return im.CanMessageExtended(1) && im.CanMessageTransmit(1); },
     76,
     {0x07, 0x2C, 0x51, 0xF6}},
};

INSTANTIATE_TEST_SUITE_P(Fields, FieldWrites, ::testing::ValuesIn(kFieldCases),
                         ::velsetup::test::NameFromWhat());

TEST(SettingsImage, UninterpretedRangesAreTheGapsOfTheLayout) {
    // Each pair is offset and length: {0, 76} ends where CAN message 1's word starts at 76, and
    // {108, 16} runs up to the serial mode word at 124.
    const std::vector<ByteRange> expected = {{0, 76},  {108, 16}, {132, 4},  {180, 4},
                                             {196, 4}, {220, 4},  {300, 20}, {322, 74}};
    EXPECT_EQ(UninterpretedRanges(), expected);
    std::size_t covered = 0;
    for (const auto& def : kSettingsFields) {
        covered += def.size();
    }
    for (const auto& range : expected) {
        covered += range.length;
    }
    // Field sizes plus gaps must add up to the whole image, and the last field must end at its
    // end, so there is no trailing gap.
    EXPECT_EQ(covered, kSettingsImageBytes);
    EXPECT_EQ(kSettingsFields.back().offset + kSettingsFields.back().size(), kSettingsImageBytes);
}

TEST(SettingsImage, WritingEveryFieldLeavesUninterpretedBytesUnchanged) {
    const TSettingsImage before = PatternImage();
    TSettingsImage image = before;
    // CAN messages are numbered from 1; numbers 0 and 8 throw, as OutOfRangeElementsAreRefused
    // checks.
    for (int n = 1; n <= kCanMessageCount; ++n) {
        image.SetCanMessageId(n, 0x12345678u + static_cast<std::uint32_t>(n));
    }
    image.SetCanTiming0(0x3A);
    image.SetCanTiming1(0xC2);
    image.SetCanTerminationOn(true);
    image.SetSerialOutMode(1);
    image.SetGpsLeapSecond(18);
    image.SetGpsUpdateRate(10.0f);
    // Eight NMEA sentences fill the rate block; index 8 throws.
    for (int s = 0; s < 8; ++s) {
        image.SetNmeaRate(static_cast<NmeaSentence>(s), 1.0f);
    }
    image.SetSerialOutBaudRate(9600);
    image.SetSmiLevel(6.0f);
    image.SetDigitalInMode(digital_in_mode::kBrakeTrigger);
    image.SetDigitalOutMode(digital_out_mode::kLapBeacon);
    image.SetDigitalOutPulsesPerMetre(100.0f);
    image.SetDigitalOutPolarity(1);
    image.SetDigitalOutPulseDuration(50);
    image.SetAnalogueOutMode(analogue_out_mode::kLateralAcceleration);
    image.SetAnalogueOutScale(1.25f);
    image.SetAnalogueOutOffset(2.5f);
    image.SetAnalogueOutPolarity(0);
    image.SetAnalogueOutPulseDuration(100);
    image.SetStartLine({0.1, 0.2, 0.3, 0.4});
    image.SetFinishLine({0.5, 0.6, 0.7, 0.8});
    image.SetGateWidth(25.0f);
    image.SetDgpsMode(dgps_mode::kSbas);
    image.SetCanDelayOn(true);
    image.SetMinimumSpeed(1.0f);
    // Only the gaps are checked here; the field bytes themselves are covered by the FieldWrites
    // cases.
    for (const auto& range : UninterpretedRanges()) {
        for (std::size_t i = range.offset; i < range.offset + range.length; ++i) {
            ASSERT_EQ(image[i], before[i]) << "offset " << i;
        }
    }
}

TEST(SettingsImage, UnusualValuesReadAsTheUnitMeansThem) {
    TSettingsImage image;
    // SetCanTerminationOn(true) writes FF FF, read as -1; here byte 106 alone is 1, which must
    // still read as on while the raw value stays 1.
    image[106] = 0x01;  // CanTermination = 1
    image[321] = 0x01;  // CanDelay = 1
    // 0xC00007FF sets both top bits, read as extended and transmit, with the identifier 0x7FF in
    // the low bits.
    image.SetCanMessageId(2, 0xC00007FF);
    EXPECT_TRUE(image.CanTerminationOn());
    EXPECT_EQ(image.CanTermination(), 1);
    EXPECT_TRUE(image.CanDelayOn());
    EXPECT_TRUE(image.CanMessageExtended(2));
    EXPECT_TRUE(image.CanMessageTransmit(2));
    EXPECT_EQ(image.CanMessageIdentifier(2), 0x7FFu);
}

TEST(SettingsImage, OutOfRangeElementsAreRefused) {
    TSettingsImage image;
    // Message numbers 0 and 8 and NMEA index 8 lie outside their arrays and throw
    // std::out_of_range instead of reading a neighbouring field.
    EXPECT_THROW(image.CanMessageId(0), std::out_of_range);
    EXPECT_THROW(image.CanMessageId(8), std::out_of_range);
    EXPECT_THROW(image.Get<SettingsField::NmeaRate>(8), std::out_of_range);
}

TEST(SettingsImage, JsonShowsEveryNamedFieldDecoded) {
    TSettingsImage image;
    image.SetCanTerminationOn(true);
    image.SetGpsUpdateRate(20.0f);
    image.SetNmeaRate(NmeaSentence::GGA, 10.0f);
    image.SetSmiLevel(0.06f);
    // JSON has no NaN, so the NaN minimum speed must come out as null, while FieldElementText
    // gives "nan".
    image.SetMinimumSpeed(std::numeric_limits<float>::quiet_NaN());
    image.SetCanMessageId(1, 0x80000123);
    const std::string json = SettingsImageJson(image);
    EXPECT_EQ(json.substr(0, 2), "{\n");
    EXPECT_EQ(json.back(), '}');
    for (const auto& def : kSettingsFields) {
        EXPECT_NE(json.find("\"" + std::string(def.name) + "\": "), std::string::npos) << def.name;
    }
    // 0x80000123 prints as unsigned decimal, 2147483648 + 291 = 2147483939; arrays stay on one
    // line, zero elements included.
    EXPECT_NE(json.find("  \"CanMessageId\": [2147483939, 0, 0, 0, 0, 0, 0],\n"),
              std::string::npos);
    EXPECT_NE(json.find("  \"CanTermination\": -1,\n"), std::string::npos);
    EXPECT_NE(json.find("  \"GpsUpdateRate\": 20,\n"), std::string::npos);
    EXPECT_NE(json.find("  \"NmeaRate\": [10, 0, 0, 0, 0, 0, 0, 0],\n"), std::string::npos);
    // The float set from 0.06f must be written as 0.06, not with the float's full digits.
    EXPECT_NE(json.find("  \"SmiLevel\": 0.06,\n"), std::string::npos);
    // MinimumSpeed is the last key, so it has no trailing comma and the object closes on the next
    // line.
    EXPECT_NE(json.find("  \"MinimumSpeed\": null\n}"), std::string::npos);
    EXPECT_EQ(FieldElementText(image, FieldDef(SettingsField::MinimumSpeed), 0), "nan");
    EXPECT_EQ(FieldElementText(image, FieldDef(SettingsField::CanTiming0), 0), "0");
}

TEST(SettingsImage, CanTimingPairsSelectTheirMenuItem) {
    struct Case {
        std::uint8_t t0, t1;
        std::optional<std::string_view> item;
    };
    const Case cases[] = {{0x3A, 0xC2, "CAN_1MB"},    {0x3A, 0xC5, "CAN_500k"},
                          {0x3A, 0xCB, "CAN_250K"},   {0x3A, 0xD7, "CAN_125K"},
                          {0x3B, 0xC5, std::nullopt}, {0x3A, 0xC6, std::nullopt}};
    for (const auto& c : cases) {
        const auto item = FindCanTimingItem(c.t0, c.t1);
        ASSERT_EQ(item.has_value(), c.item.has_value()) << int(c.t0) << "/" << int(c.t1);
        if (item) {
            EXPECT_EQ(item->itemName, *c.item);
        }
    }
    EXPECT_EQ(FindCanTimingItem(0x3A, 0xC5)->caption, "500 KBit");
}

TEST(UnitData, CompareFirmwareVersionAgainstTheUnits) {
    TUnitData unit;
    unit.FirmwareMajor = 1;
    unit.FirmwareMinor = 2;
    unit.FirmwareBuild = 3;
    struct Case {
        std::uint16_t major, minor, build;
        int expected;
    };
    // The result is 0 for the unit's own version, 1 when the given version is older and -1 when it
    // is newer, compared by major, then minor, then build: 1.1.99 gives 1 because minor 1 is below
    // 2.
    const Case cases[] = {{1, 2, 3, 0},  {1, 2, 2, 1},  {1, 2, 4, -1}, {0, 9, 9, 1},
                          {2, 0, 0, -1}, {1, 1, 99, 1}, {1, 3, 0, -1}, {0, 0, 0, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(CompareFirmwareVersion(c.major, c.minor, c.build, unit), c.expected)
            << c.major << "." << c.minor << "." << c.build;
    }
}

TEST(UnitData, HighestGpsRateFromVersionOrEngineType) {
    struct Case {
        const char* version;
        std::int32_t type;
        int expected;
    };
    // A numeric version, trimmed of spaces, gives the rate itself; otherwise the engine type
    // decides, as "GSW3" and "10a" show: type 2 gives 20, types 0 and 3 give 100, type 1 gives 5,
    // types 5 and 9 give 1.
    const Case cases[] = {{"100", 1, 100}, {" 200 ", 0, 200}, {"GSW3", 2, 20}, {"GSW3", 0, 100},
                          {"GSW3", 1, 5},  {"GSW3", 5, 1},    {"", 9, 1},      {"10a", 3, 100}};
    for (const auto& c : cases) {
        TUnitData unit;
        unit.GpsVersion = c.version;
        unit.GpsEngineType = c.type;
        EXPECT_EQ(HighestGpsUpdateRate(unit), c.expected) << c.version << " type " << c.type;
    }
    // Per-type engine tables: type 2 offers 0.06 as its second SMI level, type 4 starts at 10,
    // type 1 offers none, and type 3 has ADAS remote mode while type 2 does not.
    EXPECT_EQ(GpsEngineInfo(2).smiLevels[1].level, 0.06f);
    EXPECT_EQ(GpsEngineInfo(4).smiLevels[0].level, 10.0f);
    EXPECT_TRUE(GpsEngineInfo(3).adasRemoteMode);
    EXPECT_TRUE(GpsEngineInfo(1).smiLevels.empty());
    EXPECT_FALSE(GpsEngineInfo(2).adasRemoteMode);
}

}  // namespace
}  // namespace velsetup
