// Settings by name: captions as the pages show them, values in the speed unit in force, changes
// through the pages' own rules and checks, and a change of one setting touching only its bytes.
#include "core/settings/setting_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/text/texts.h"
#include "simulated_unit_record.h"

namespace velsetup {
namespace {

using test::SimulatedUnitRecord;

// Looks up a setting by name; a missing name is reported as a test failure carrying that name.
const SettingInfo& Named(std::string_view name) {
    const SettingInfo* setting = FindSetting(name);
    EXPECT_NE(setting, nullptr) << name;
    return *setting;
}

std::string Shown(const TUnitData& unit, std::string_view name, bool kmh = true) {
    // A setting whose GetSetting result is empty is one the pages hide, and its text is then
    // NotInUseText().
    const auto value = GetSetting(unit, Named(name), kmh);
    return value ? value->shown() : NotInUseText();
}

// Offsets of the image bytes that differ.
std::set<std::size_t> Changed(const TSettingsImage& a, const TSettingsImage& b) {
    // Compares byte by byte across the whole image; an empty set means the two images are
    // identical.
    std::set<std::size_t> offsets;
    for (std::size_t i = 0; i < kSettingsImageBytes; ++i) {
        if (a[i] != b[i]) {
            offsets.insert(i);
        }
    }
    return offsets;
}

TEST(SettingNamesTest, NamesAreUniqueCamelCaseAndFoundByName) {
    std::set<std::string_view> names;
    for (const SettingInfo& setting : SettingList()) {
        // insert(...).second is false for a name seen before, so a duplicate fails with that name.
        EXPECT_TRUE(names.insert(setting.name).second) << setting.name;
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(setting.name[0]))) << setting.name;
        EXPECT_EQ(setting.name.find_first_of(" _-./"), std::string_view::npos) << setting.name;
        // Lookup must return the list's own entry, not a copy; the check with
        // "AnalogueOutMaxSpeed" below shows the lookup is case-sensitive.
        EXPECT_EQ(FindSetting(setting.name), &setting);
    }
    EXPECT_EQ(FindSetting("AnalogueOutMaxSpeed"), nullptr);
}

TEST(SettingNamesTest, CaptionsArePageAndControlInTheActiveLanguage) {
    EXPECT_EQ(SettingCaption(Named("analogueOutMaxSpeed"), true), "Analogue Out / Max km/h @ 5V");
    EXPECT_EQ(SettingCaption(Named("analogueOutMaxSpeed"), false), "Analogue Out / Max mph @ 5V");
    EXPECT_EQ(SettingCaption(Named("digitalOutMode"), true), "Digital Out / Set output to");
    EXPECT_EQ(SettingCaption(Named("canMessage3Xtd"), true), "CAN / Message 3 / Xtd");
    EXPECT_EQ(SettingCaption(Named("nmeaGsv"), true), "Serial Output / NMEA / GSV");
    // The language is global, so it is set back to English at the end; the checks in between are
    // non-fatal, so the reset still runs when one of them fails.
    SetLanguage(Language::German);
    EXPECT_EQ(SettingCaption(Named("analogueOutMaxSpeed"), true),
              "Analogausgang / Max. km/h bei 5 V");
    EXPECT_EQ(SettingCaption(Named("gateWidth"), true), "Rundenbake / Torbreite (m)");
    SetLanguage(Language::English);
}

TEST(SettingNamesTest, ValuesAreThePagesTextsInTheSpeedUnitShown) {
    TUnitData unit = SimulatedUnitRecord();
    unit.Settings.SetAnalogueOutMode(0);
    // A scale of 5 V per 200 gives 200 km/h at 5 V, and 200 / 1.609344 shows as 124.27 mph.
    unit.Settings.SetAnalogueOutScale(5.0f / 200.0f);
    // Minimum speed is stored in metres per second: 10 × 3.6 = 36.00 km/h, and 36 / 1.609344 =
    // 22.37 mph.
    unit.Settings.SetMinimumSpeed(10.0f);
    EXPECT_EQ(Shown(unit, "analogueOutMaxSpeed", true), "200.00 km/h");
    EXPECT_EQ(Shown(unit, "analogueOutMaxSpeed", false), "124.27 mph");
    EXPECT_EQ(Shown(unit, "minimumSpeed", true), "36.00 km/h");
    EXPECT_EQ(Shown(unit, "minimumSpeed", false), "22.37 mph");
    // A setting the pages hide with these values is not in use.
    EXPECT_EQ(Shown(unit, "analogueOutPulseWidth"), NotInUseText());
}

TEST(SettingNamesTest, EveryShownSettingSetToItsOwnValueLeavesTheImageAlone) {
    for (const bool kmh : {true, false}) {
        const TUnitData unit = SimulatedUnitRecord();
        for (const SettingRow& row : ListSettings(unit, kmh)) {
            // Each row works on a fresh copy, so a change made for one row cannot hide or cause a
            // difference in the next.
            TUnitData copy = unit;
            // Writing back the shown text and then the row's data value must both succeed and
            // leave every byte as it was, in km/h and in mph.
            const SetResult text = SetSetting(copy, *row.setting, row.value.text, kmh);
            EXPECT_TRUE(text) << row.caption << ": " << text.message;
            const SetResult data = SetSettingData(copy, *row.setting, row.value.data, kmh);
            EXPECT_TRUE(data) << row.caption << ": " << data.message;
            EXPECT_EQ(Changed(copy.Settings, unit.Settings), std::set<std::size_t>{})
                << row.caption << " = " << row.value.text;
        }
    }
}

// A change and what the pages make of it: the value shown afterwards, and the image bytes that
// change, all inside the setting's own fields (first to last offset).
struct ChangeCase {
    const char* name;
    const char* value;
    bool kmh;
    const char* shownAfter;
    std::size_t first;
    std::size_t last;
};

void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.name << "=" << c.value << (c.kmh ? " (km/h)" : " (mph)");
}

class SettingChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(SettingChanges, ShowTheNewValueAndTouchOnlyTheSettingsBytes) {
    const ChangeCase& c = GetParam();
    TUnitData unit = SimulatedUnitRecord();
    // Speed on both outputs, so that the Speed maximum and the pulses per metre are shown.
    ASSERT_TRUE(SetSetting(unit, Named("analogueOutMode"), "Speed", true));
    ASSERT_TRUE(SetSetting(unit, Named("digitalOutMode"), "Speed", true));
    const TSettingsImage before = unit.Settings;
    // c.kmh picks the unit the typed value is read in, and the value shown afterwards is read back
    // in that same unit.
    const SetResult result = SetSetting(unit, Named(c.name), c.value, c.kmh);
    ASSERT_TRUE(result) << result.message;
    EXPECT_EQ(Shown(unit, c.name, c.kmh), c.shownAfter);
    const std::set<std::size_t> changed = Changed(before, unit.Settings);
    // At least one byte must change, and the lowest and highest changed offsets must lie within
    // first..last, so a write spread over several words of one setting still passes.
    ASSERT_FALSE(changed.empty());
    EXPECT_GE(*changed.begin(), c.first);
    EXPECT_LE(*changed.rbegin(), c.last);
}

// Worked cases: "51.5" shows as 51°30.000000 N since 0.5 × 60 = 30 minutes; "$3B $C5" is a timing
// pair with no menu item, so it shows as Other with its two bytes; nmeaUpdateRate may touch any
// byte of the rate block 140..171.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingChanges,
    ::testing::Values(
        ChangeCase{"analogueOutMaxSpeed", "250", true, "250.00 km/h", 212, 219},
        ChangeCase{"analogueOutMaxSpeed", "250", false, "250.00 mph", 212, 219},
        ChangeCase{"minimumSpeed", "36", true, "36.00 km/h", 396, 399},
        ChangeCase{"minimumSpeed", "36", false, "36.00 mph", 396, 399},
        ChangeCase{"canBaudRate", "1 MBit", true, "1 MBit", 104, 105},
        ChangeCase{"canBaudRate", "$3B $C5", true, "Other - 470.588 KBit ($3B $C5)", 104, 105},
        ChangeCase{"canMessage3Identifier", "$7ff", true, "000007FF", 84, 87},
        ChangeCase{"canMessage3Xtd", "on", true, "on", 84, 87},
        ChangeCase{"digitalOutPulsesPerMetre", "400", true, "400.00", 192, 195},
        ChangeCase{"gateWidth", "7.5", true, "7.5", 296, 299},
        ChangeCase{"startLatitude", "51.5", true, "51\u00B030.000000 N", 240, 247},
        ChangeCase{"finishLongitude", "0\u00B030.000000 W", true, "0\u00B030.000000 W", 264, 271},
        ChangeCase{"nmeaGll", "on", true, "on", 144, 147},
        ChangeCase{"nmeaUpdateRate", "5", true, "5", 140, 171},
        ChangeCase{"gpsLeapSecond", "-3", true, "-3", 128, 131},
        ChangeCase{"serialBaudRate", "Unknown", true, "Unknown", 172, 175},
        ChangeCase{"smiLevel", "Low", true, "Low", 176, 179}));

// A change the pages refuse: the message is the pages' own and the image stays as it was.
struct RefusedCase {
    const char* name;
    const char* value;
    bool kmh;
    const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name << "=" << c.value << (c.kmh ? " (km/h)" : " (mph)");
}

class RefusedChanges : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedChanges, SayWhyAndChangeNothing) {
    const RefusedCase& c = GetParam();
    TUnitData unit = SimulatedUnitRecord();
    ASSERT_TRUE(SetSetting(unit, Named("analogueOutMode"), "Speed", true));
    // GPS Sync: the pulses per metre are hidden but still checked.
    ASSERT_TRUE(SetSetting(unit, Named("digitalOutMode"), "GPS Sync", true));
    // before is taken after the two mode changes, so only the refused change itself is compared.
    const TSettingsImage before = unit.Settings;
    const SetResult result = SetSetting(unit, Named(c.name), c.value, c.kmh);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.message, c.message);
    // Whole-image equality: a refused change must not write even part of its value.
    EXPECT_EQ(unit.Settings, before);
}

// "6.2" mph is refused because the lower bound of 10 km/h is 6.21 mph, shown rounded as 6.2; "5"
// pulses per metre is refused as not offered since GPS Sync hides it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedChanges,
    ::testing::Values(
        RefusedCase{"analogueOutMaxSpeed", "9.99", true,
                    "Analogue Out - Max km/h @ 5V is outside valid range (10 km/h - 1000 km/h"},
        RefusedCase{"analogueOutMaxSpeed", "1000.01", true,
                    "Analogue Out - Max km/h @ 5V is outside valid range (10 km/h - 1000 km/h"},
        RefusedCase{"analogueOutMaxSpeed", "6.2", false,
                    "Analogue Out - Max mph @ 5V is outside valid range (6.2 mph - 621.3 mph"},
        RefusedCase{"canMessage3Identifier", "800", true,
                    "Message 3 Identifier is outside of valid range"},
        RefusedCase{"canMessage3Identifier", "123456789", true, "Message 3 Identifier is invalid"},
        RefusedCase{"canMessage3Identifier", "", true, "Message 3 Identifier is invalid"},
        RefusedCase{"canMessage2Identifier", "7G", true,
                    "CAN / Message 2 / Identifier: \"7G\" cannot be typed into the CAN grid (it "
                    "takes hexadecimal digits)"},
        RefusedCase{"gpsLeapSecond", "", true, "GPS Leap Second value is invalid"},
        RefusedCase{"gateWidth", "-1", true,
                    "Lap Beacon / Gate width (m): \"-1\" cannot be typed into this field (it "
                    "takes digits and one decimal point)"},
        RefusedCase{"gpsUpdateRate", "50", true,
                    "GPS / GPS Update Rate (Hz): \"50\" is not offered; choose one of 20, 10, 5, "
                    "1"},
        RefusedCase{"digitalOutPulsesPerMetre", "5", true,
                    "Digital Out / Pulses per metre is not offered with the unit's present "
                    "settings"},
        RefusedCase{"canDelay", "on", true,
                    "CAN / CAN Delay is not offered with the unit's present settings"}));

TEST(SettingNamesTest, PulsesPerMetreAreCheckedEvenWhenTheOutputDoesNotShowThem) {
    TUnitData unit = SimulatedUnitRecord();
    unit.Settings.SetDigitalOutMode(0);
    // "10" is set while digital out mode 0 still offers pulses per metre; the switch to GPS Sync
    // then hides them.
    ASSERT_TRUE(SetSetting(unit, Named("digitalOutPulsesPerMetre"), "10", true));
    ASSERT_TRUE(SetSetting(unit, Named("digitalOutMode"), "GPS Sync", true));
    // The pulses per metre of the image are out of range: any change is refused by that check.
    unit.Settings.SetDigitalOutPulsesPerMetre(400.5f);
    // gateWidth has nothing to do with the pulses, yet the change is refused by the pulses check,
    // since 400.5 lies above its 10 - 400 range.
    const SetResult result = SetSetting(unit, Named("gateWidth"), "3", true);
    EXPECT_EQ(result.message, "Digital Out - Pulses per metre is outside valid range (10 - 400)");
}

TEST(SettingNamesTest, ANumberTheShownTextRoundsIsStillChanged) {
    TUnitData unit = SimulatedUnitRecord();
    unit.Settings.SetGateWidth(15.54f);
    ASSERT_EQ(Shown(unit, "gateWidth"), "15.5");
    // The shown text equals the typed one but the stored 15.54 does not, so the value is still
    // written and becomes exactly 15.5f.
    ASSERT_TRUE(SetSetting(unit, Named("gateWidth"), "15.5", true));
    EXPECT_EQ(unit.Settings.GateWidth(), 15.5f);
}

TEST(SettingNamesTest, CanDelayIsOfferedOnlyByUnitsThatHaveIt) {
    TUnitData unit = SimulatedUnitRecord();
    // With the GPS version set to "100" the setting is offered; "off" then writes 0x00 and "on"
    // writes 0xFF, whatever non-zero value was there before.
    unit.GpsVersion = "100";
    unit.Settings.SetCanDelay(0x01);  // any non-zero value reads as on
    EXPECT_EQ(Shown(unit, "canDelay"), "on");
    ASSERT_TRUE(SetSetting(unit, Named("canDelay"), "off", true));
    EXPECT_EQ(unit.Settings.CanDelay(), 0x00);
    ASSERT_TRUE(SetSetting(unit, Named("canDelay"), "on", true));
    EXPECT_EQ(unit.Settings.CanDelay(), 0xFF);
}

TEST(SettingNamesTest, DiffListsTheSettingsThatDifferAsTheyAreShown) {
    const TUnitData a = SimulatedUnitRecord();
    TUnitData b = a;
    ASSERT_TRUE(SetSetting(b, Named("gateWidth"), "20", true));
    ASSERT_TRUE(SetSetting(b, Named("analogueOutMode"), "Speed", true));
    // Byte 0 lies in the uninterpreted range at the start of the image, so it adds no row.
    b.Settings[0] ^= 0xFF;  // a byte no setting shows
    const auto rows = DiffSettings(a, b, true);
    // Rows follow the setting list order; switching the analogue mode to Speed makes the max-speed
    // row appear and the lateral-acceleration range row become not in use, giving four rows.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].caption, "Analogue Out / Set output to");
    EXPECT_EQ(rows[0].a, "Lateral Acceleration");
    EXPECT_EQ(rows[0].b, "Speed");
    EXPECT_EQ(rows[1].caption, "Analogue Out / Max km/h @ 5V");
    EXPECT_EQ(rows[1].a, NotInUseText());
    EXPECT_EQ(rows[1].b, "400.00 km/h");
    EXPECT_EQ(rows[2].caption, "Analogue Out / Lateral Acceleration / Range");
    EXPECT_EQ(rows[2].b, NotInUseText());
    EXPECT_EQ(rows[3].caption, "Lap Beacon / Gate width (m)");
    EXPECT_EQ(rows[3].a, "15.5");
    // Gate width shows one decimal, so 20 reads "20.0".
    EXPECT_EQ(rows[3].b, "20.0");
    EXPECT_TRUE(DiffSettings(a, a, false).empty());
}

TEST(SettingNamesTest, NumbersCanBeShownWithTheLocalesDecimalSeparator) {
    const TUnitData a = SimulatedUnitRecord();
    TUnitData b = a;
    ASSERT_TRUE(SetSetting(b, Named("minimumSpeed"), "12.5", true));
    // The ',' argument changes only the decimal separator; the record's minimum speed of 9 km/h
    // shows as "9,00 km/h".
    const auto rows = DiffSettings(a, b, true, ',');
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].a, "9,00 km/h");
    EXPECT_EQ(rows[0].b, "12,50 km/h");
    for (const SettingRow& row : ListSettings(a, true, ',')) {
        if (row.setting->name == "startLatitude") {
            EXPECT_EQ(row.value.text, "52\u00B004,344586 N");
            // The data value stays the plain number; only the text takes the locale's separator.
            EXPECT_EQ(row.value.data, SettingData(52.07240977377217));
        }
        if (row.setting->name == "canBaudRate") {
            EXPECT_EQ(row.value.text, "500 KBit");
        }
    }
}

TEST(SettingNamesTest, DiffTellsApartValuesThePageShowsAlike) {
    const TUnitData a = SimulatedUnitRecord();
    TUnitData b = a;
    // The next float above 15.5 still shows "15.5" on the page, so the diff shows more digits to
    // tell the two values apart.
    b.Settings.SetGateWidth(std::nextafter(a.Settings.GateWidth(), 100.0f));
    const auto rows = DiffSettings(a, b, true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].a, "15.5");
    EXPECT_EQ(rows[0].b, "15.500001");
}

}  // namespace
}  // namespace velsetup
