// The settings documents: valid UTF-8 out, exact numbers, strict reading with the key named, and
// a round trip that gives back every byte of the image.
#include "core/settings/settings_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "simulated_unit_record.h"

namespace velsetup {
namespace {

using test::SimulatedUnitRecord;

// Collects every offset at which the two images differ, scanning all kSettingsImageBytes. The
// tests compare the result with an empty set, so a failure prints exactly which byte offsets
// moved.
std::set<std::size_t> Changed(const TSettingsImage& a, const TSettingsImage& b) {
    std::set<std::size_t> offsets;
    for (std::size_t i = 0; i < kSettingsImageBytes; ++i) {
        if (a[i] != b[i]) {
            offsets.insert(i);
        }
    }
    return offsets;
}

// Replaces only the first occurrence of from. If from is absent, it records a non-fatal failure
// naming that text and returns the text unchanged, so the test goes on and fails in its later
// checks instead of stopping here.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Input bytes above 0x7F are read as eight-bit characters: 0xB0 becomes U+00B0, 0xE9 becomes
// U+00E9, 0x80 becomes U+20AC and 0x81 becomes U+0081. The last case is already UTF-8 (C3 A9) and
// must come out as the same single character rather than as two converted bytes.
TEST(SettingsJsonTest, UnitTextsOfEightBitsBecomeUtf8) {
    struct Case {
        std::string unit;
        std::string utf8;
    };
    for (const Case& c :
         {Case{"Varnok-7", "Varnok-7"}, Case{"90\xB0", "90\u00B0"}, Case{"caf\xE9", "caf\u00E9"},
          Case{"\x80 5", "\u20AC 5"}, Case{"\x81", "\u0081"}, Case{"caf\u00E9", "caf\u00E9"}}) {
        EXPECT_EQ(Utf8FromUnitText(c.unit), c.utf8) << c.unit;
    }
    EXPECT_EQ(JsonQuoted("a\"b\\c\x01\xB0"), "\"a\\\"b\\\\c\\u0001\u00B0\"");
}

TEST(SettingsJsonTest, DocumentIsValidUtf8WithTheUnitsTextsConverted) {
    TUnitData unit = SimulatedUnitRecord();
    // The eight-bit bytes here must reach the document converted, or the strict parse below would
    // throw.
    unit.UnitType = "Varnok-7 \xB0\xE9";
    unit.GpsVersion = "v\x01";
    const std::string text = SettingsJson(unit, true);
    const auto parsed = nlohmann::json::parse(text);  // throws on invalid UTF-8
    EXPECT_EQ(parsed["identity"]["unitType"], "Varnok-7 \u00B0\u00E9");
    // Checked on the raw text rather than the parsed value, because parsing turns the escape back
    // into the control byte itself.
    EXPECT_NE(text.find("\"gpsVersion\": \"v\\u0001\""), std::string::npos) << text;
    EXPECT_EQ(parsed["speedUnits"], "kmh");
    EXPECT_EQ(parsed["settings"]["gateWidth"], 15.5);
    EXPECT_EQ(parsed["settings"]["analogueOutMode"], "Lateral Acceleration");
    EXPECT_EQ(parsed["settings"]["canMessage1Tx"], true);
    // Two hexadecimal digits per byte of the 400-byte image.
    EXPECT_EQ(parsed["image"].get<std::string>().size(), 800u);
    // Keys in one style: camelCase throughout.
    for (const auto& section : {parsed, parsed["identity"], parsed["settings"]}) {
        for (const auto& [key, value] : section.items()) {
            // The cast keeps std::islower defined for bytes above 0x7F. Only the first character
            // of each key is checked.
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(key[0]))) << key;
        }
    }
}

TEST(SettingsJsonTest, ReadBackGivesEveryByteOfTheImageInBothSpeedUnits) {
    // Both speed units are covered, because the speed-dependent values are written in the chosen
    // unit and must still convert back exactly.
    for (const bool kmh : {true, false}) {
        TUnitData unit = SimulatedUnitRecord();
        ASSERT_TRUE(SetSetting(unit, *FindSetting("analogueOutMode"), "Speed", true));
        // A scale that no two-decimal maximum gives, and a minimum speed of many digits.
        unit.Settings.SetAnalogueOutScale(5.0f / 333.3333f);
        unit.Settings.SetMinimumSpeed(4.123457f);
        const std::string text = SettingsJson(unit, kmh);
        const SettingsDocument document = ParseSettingsJson(text);
        ASSERT_TRUE(document.image);
        EXPECT_EQ(*document.image, unit.Settings);
        EXPECT_EQ(document.kmh, kmh);
        EXPECT_FALSE(document.settings.empty());
        // Put the named values into the image of the file, and into the unit's without one.
        TUnitData target = unit;
        // Applying to an unchanged copy must move no byte, so every named value in the document
        // agrees with the image it was written from.
        const SetResult result = ApplySettingsDocument(document, target, kmh);
        ASSERT_TRUE(result) << result.message;
        EXPECT_EQ(Changed(target.Settings, unit.Settings), std::set<std::size_t>{});
        // Every number is exact: applied to an image where each differs, it gives the bytes back.
        TUnitData other = unit;
        // These four settings are given values different from the document's. The apply below must
        // then restore their bytes, in both km/h and mph.
        ASSERT_TRUE(SetSetting(other, *FindSetting("analogueOutMaxSpeed"), "200", kmh));
        ASSERT_TRUE(SetSetting(other, *FindSetting("minimumSpeed"), "1", kmh));
        ASSERT_TRUE(SetSetting(other, *FindSetting("startLatitude"), "10", kmh));
        ASSERT_TRUE(SetSetting(other, *FindSetting("gateWidth"), "1", kmh));
        ASSERT_NE(other.Settings, unit.Settings);
        ASSERT_TRUE(ApplySettingsDocument(document, other, kmh));
        EXPECT_EQ(Changed(other.Settings, unit.Settings), std::set<std::size_t>{})
            << (kmh ? "km/h" : "mph");
    }
}

// Editing a single key in the text must touch only that setting's bytes.
TEST(SettingsJsonTest, EditingOneValueChangesThatSettingAndNothingElse) {
    const TUnitData unit = SimulatedUnitRecord();
    const std::string text = SettingsJson(unit, true);
    const std::string edited = Replaced(text, "\"gateWidth\": 15.5", "\"gateWidth\": 12.25");
    TUnitData target = unit;
    const SetResult result = ApplySettingsDocument(ParseSettingsJson(edited), target, true);
    ASSERT_TRUE(result) << result.message;
    // 12.25 is 49/4, which a float holds exactly, so exact equality is a fair test.
    EXPECT_EQ(target.Settings.GateWidth(), 12.25f);
    for (std::size_t offset : Changed(target.Settings, unit.Settings)) {
        // Any changed byte must lie in offsets 296 to 299, the four bytes expected to hold the
        // gate width.
        EXPECT_TRUE(offset >= 296 && offset <= 299) << offset;
    }
}

// 0x20000000 is one above the extended limit of 0x1FFFFFFF. The page's own message comes back
// prefixed with the key's path, and the target image is left as it was.
TEST(SettingsJsonTest, AValueThePagesRefuseNamesItsKeyAndChangesNothing) {
    const TUnitData unit = SimulatedUnitRecord();
    const std::string text =
        Replaced(SettingsJson(unit, true), "\"canMessage6Identifier\": \"000007FF\"",
                 "\"canMessage6Identifier\": \"20000000\"");
    TUnitData target = unit;
    const SetResult result = ApplySettingsDocument(ParseSettingsJson(text), target, true);
    EXPECT_EQ(result.message,
              "settings.canMessage6Identifier: Message 6 Identifier is outside of valid range");
    EXPECT_EQ(target.Settings, unit.Settings);
}

// Each input must throw SettingsJsonError with exactly this text. The text starts with the
// offending key's path, "the document" for the root, or "not a valid JSON document" when the JSON
// parser itself fails. Duplicate keys are refused at the top level and inside sections, and
// character positions count from 1, so a G after 799 zeros is character 800.
TEST(SettingsJsonTest, InputIsReadStrictlyAndTheErrorNamesTheKey) {
    struct Case {
        std::string json;
        std::string message;
    };
    const Case cases[] = {
        {"[]", "the document: expected an object, found an array"},
        {R"({"settings": {"gateWidth": "7"}})",
         "settings.gateWidth: expected a number, found a string"},
        {R"({"settings": {"canMessage1Tx": 1}})",
         "settings.canMessage1Tx: expected true or false, found a whole number"},
        {R"({"settings": {"gpsLeapSecond": 1.5}})",
         "settings.gpsLeapSecond: expected a whole number, found a number"},
        {R"({"settings": {"gateWidht": 7}})", "settings.gateWidht: no setting has this name"},
        {R"({"settings": {"gateWidth": 7, "gateWidth": 8}})",
         "settings.gateWidth: the key is given twice"},
        {R"({"settings": {}, "settings": {}})", "settings: the key is given twice"},
        {R"({"settings": []})", "settings: expected an object, found an array"},
        {R"({"image": "00"})",
         "image: expected 800 hexadecimal digits (the 400 image bytes), found 2 characters"},
        {R"({"image": ")" + std::string(799, '0') + "G\"}",
         "image: \"G\" at character 800 is not a hexadecimal digit"},
        {R"({"speedUnits": "knots"})", "speedUnits: expected \"kmh\" or \"mph\", found \"knots\""},
        {R"({"identity": {"hardwareRevision": 256}})",
         "identity.hardwareRevision: expected a whole number from 0 to 255, found 256"},
        {R"({"identity": {"serialNumber": 5}})",
         "identity.serialNumber: expected a string, found a whole number"},
        {R"({"identity": {"serial": "5"}})",
         "identity.serial: unknown key (expected one of unitType, serialPrefix, serialNumber, "
         "firmwareVersion, firmwareMajor, firmwareMinor, firmwareBuild, firmwareRevision, "
         "gpsVersion, hardwareRevision)"},
        {R"({"capabilities": {"nmeaMaxRate": -1}})",
         "capabilities.nmeaMaxRate: expected a whole number from 0 to 4294967295, found -1"},
        {R"({"extra": 1})",
         "extra: unknown key (expected one of identity, capabilities, speedUnits, settings, "
         "image)"},
        {R"({"settings": {"gateWidth": 1e400}})",
         "not a valid JSON document: number overflow parsing '1e400'"},
        {"{} x",
         "not a valid JSON document: parse error at line 1, column 4: syntax error while "
         "parsing value - invalid literal; last read: '{} x'; expected end of input"},
    };
    for (const Case& c : cases) {
        try {
            (void)ParseSettingsJson(c.json);
            // Reached only if no exception was thrown. Any exception of another type escapes the
            // try and fails the test as well.
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const SettingsJsonError& error) {
            EXPECT_EQ(error.what(), c.message) << c.json;
        }
    }
}

// The reader does not convert eight-bit bytes the way the writer does: a raw 0xB0 in the input is
// refused as ill-formed UTF-8.
TEST(SettingsJsonTest, InvalidUtf8InputIsRefused) {
    try {
        (void)ParseSettingsJson("{\"identity\": {\"unitType\": \"\xB0\"}}");
        ADD_FAILURE() << "accepted";
    } catch (const SettingsJsonError& error) {
        EXPECT_NE(std::string(error.what()).find("ill-formed UTF-8"), std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace velsetup
