// Settings by name: captions as the pages show them, values in the speed unit in force, changes
// through the pages' own rules and checks, and a change of one setting touching only its bytes.
#include "core/settings/setting_names.h"

#include <gtest/gtest.h>

#include <set>

#include "core/text/texts.h"
#include "sim/unit_config.h"
#include "sim/unit_memory.h"

namespace velsetup {
namespace {

// The simulated unit's record as a read leaves it.
TUnitData SimulatedUnitRecord() {
    const sim::UnitConfig config;
    const Bytes memory = sim::DefaultSettingsMemory(config);
    TUnitData unit;
    unit.UnitType = "Varnok-7";
    unit.SerialNumber = "123456";
    unit.FirmwareVersion = config.firmwareVersion;
    unit.FirmwareMajor = 1;
    unit.FirmwareMinor = 2;
    unit.FirmwareBuild = 3;
    unit.GpsVersion = "20";
    unit.GpsEngineType = config.gpsEngineType;
    unit.DgpsCapabilities = config.dgpsModes;
    unit.NmeaMaxRate = config.nmeaMaxRate;
    unit.Settings = TSettingsImage(ByteView(memory.data(), kSettingsImageBytes));
    return unit;
}

const SettingInfo& Named(std::string_view name) {
    const SettingInfo* setting = FindSetting(name);
    EXPECT_NE(setting, nullptr) << name;
    return *setting;
}

std::string Shown(const TUnitData& unit, std::string_view name, bool kmh = true) {
    const auto value = GetSetting(unit, Named(name), kmh);
    return value ? value->shown() : NotInUseText();
}

// Offsets of the image bytes that differ.
std::set<std::size_t> Changed(const TSettingsImage& a, const TSettingsImage& b) {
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
        EXPECT_TRUE(names.insert(setting.name).second) << setting.name;
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(setting.name[0]))) << setting.name;
        EXPECT_EQ(setting.name.find_first_of(" _-./"), std::string_view::npos) << setting.name;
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
    SetLanguage(Language::German);
    EXPECT_EQ(SettingCaption(Named("analogueOutMaxSpeed"), true),
              "Analogausgang / Max. km/h bei 5 V");
    EXPECT_EQ(SettingCaption(Named("gateWidth"), true), "Rundenbake / Torbreite (m)");
    SetLanguage(Language::English);
}

TEST(SettingNamesTest, ValuesAreThePagesTextsInTheSpeedUnitShown) {
    TUnitData unit = SimulatedUnitRecord();
    unit.Settings.SetAnalogueOutMode(0);
    unit.Settings.SetAnalogueOutScale(5.0f / 200.0f);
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
            TUnitData copy = unit;
            const SetResult text = SetSetting(copy, *row.setting, row.value.text, kmh);
            EXPECT_TRUE(text) << row.caption << ": " << text.message;
            const SetResult data = SetSettingData(copy, *row.setting, row.value.data, kmh);
            EXPECT_TRUE(data) << row.caption << ": " << data.message;
            EXPECT_EQ(Changed(copy.Settings, unit.Settings), std::set<std::size_t>{})
                << row.caption << " = " << row.value.text;
        }
    }
}

}  // namespace
}  // namespace velsetup
