// Tests of the settings pages' rules: filling and resetting the pages, the lists each unit
// offers, the immediate updates of the image, the tab change and the speed-unit switch.
#include "core/settings/page_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/settings/page_numbers.h"
#include "core/ui/recording_ui.h"

namespace velsetup {
namespace {

// Degrees to radians; the gate lines are set in radians and the position texts read them back as
// degrees and minutes.
constexpr double kRadPerDeg = 0.017453292519943295769;

// Collects the item codes of a choice list in display order so a whole list can be compared in one
// assertion.
std::vector<int> Codes(const ChoiceControl& control) {
    std::vector<int> codes;
    for (const auto& item : control.items) {
        codes.push_back(item.code);
    }
    return codes;
}

std::vector<std::string> Texts(const ChoiceControl& control) {
    std::vector<std::string> texts;
    for (const auto& item : control.items) {
        texts.push_back(item.text);
    }
    return texts;
}

std::string SelectedText(const ChoiceControl& control) {
    return control.hasSelection() ? control.selected().text : "<none>";
}

// A connected unit with a recent firmware and a settings image in ordinary use.
TUnitData SampleUnit() {
    // Firmware 1.2.3 is past both version checks tested below, 0.6.4 for the CAN delay item and
    // 0.9.2 for the minimum speed panel.
    TUnitData unit;
    unit.UnitType = "Varnok-7";
    unit.SerialNumber = "012345";
    unit.FirmwareVersion = "1.2.3";
    unit.FirmwareMajor = 1;
    unit.FirmwareMinor = 2;
    unit.FirmwareBuild = 3;
    unit.GpsVersion = "100";
    unit.GpsEngineType = 0;
    unit.DgpsCapabilities = 0x07;
    unit.NmeaMaxRate = 10;
    unit.Connected = 1;
    TSettingsImage& image = unit.Settings;
    // Whole-image comparisons then notice writes to bytes that none of the setters below touches.
    for (std::size_t i = 0; i < kSettingsImageBytes; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);  // uninterpreted bytes are not zero
    }
    // Message n gets identifier 0x100 + n with no flag bits, so the seventh grid row shows
    // 00000107.
    for (int n = 1; n <= kCanMessageCount; ++n) {
        image.SetCanMessageId(n, 0x100u + static_cast<std::uint32_t>(n));
    }
    // This timing pair is one of the named ones and shows as CAN_250K.
    image.SetCanTiming0(0x3A);
    image.SetCanTiming1(0xCB);
    image.SetCanTermination(0);
    // Bit 0 alone selects the NMEA item of the serial output group.
    image.SetSerialOutMode(0x1);
    image.SetGpsLeapSecond(18);
    image.SetGpsUpdateRate(20.0f);
    for (int i = 0; i < 8; ++i) {
        image.SetNmeaRate(static_cast<NmeaSentence>(i), 0.0f);
    }
    // With only these two sentences sent, both at 5 Hz, the first sent rate is 5.
    image.SetNmeaRate(NmeaSentence::GGA, 5.0f);
    image.SetNmeaRate(NmeaSentence::RMC, 5.0f);
    image.SetSerialOutBaudRate(115200);
    // Level 6 matches the middle item, Medium, on engine types whose list is 1000, 600, 400, codes
    // that are the level in hundredths.
    image.SetSmiLevel(6.0f);
    // Digital input mode 3 shows as the second item, Brake Trigger.
    image.SetDigitalInMode(3);
    image.SetDigitalOutMode(0);
    image.SetDigitalOutPulsesPerMetre(25.5f);
    image.SetDigitalOutPolarity(1);
    image.SetDigitalOutPulseDuration(100);
    image.SetAnalogueOutMode(0);
    // The Speed maximum is 5 divided by this scale, so it shows as 250.00.
    image.SetAnalogueOutScale(5.0f / 250.0f);
    image.SetAnalogueOutOffset(0.0f);
    image.SetAnalogueOutPolarity(0);
    image.SetAnalogueOutPulseDuration(50);
    // Longitude comes first: this start line shows as 52 degrees 30 minutes N and 0 degrees 30
    // minutes W, and the finish below as 33 degrees 45 minutes S and 1 degree 15 minutes E.
    image.SetStartLine({-0.5 * kRadPerDeg, 52.5 * kRadPerDeg, 0.0, 0.0});
    image.SetFinishLine({1.25 * kRadPerDeg, -33.75 * kRadPerDeg, 0.0, 0.0});
    image.SetGateWidth(7.5f);
    image.SetDgpsMode(2);
    image.SetCanDelay(0);
    // 10 m/s shows as 36.00 in km/h and 22.37 in mph, 36 divided by 1.609344.
    image.SetMinimumSpeed(10.0f);
    return unit;
}

// Each test gets a fresh page model and a fresh sample unit, so state left by one Show carries
// over only within a single test.
class PagesTest : public ::testing::Test {
  protected:
    // Passing true fills the pages as for a connected unit; showing may also rewrite a few fields
    // of unit.Settings, as tested further down.
    void Show() { ShowSettings(true, pages, unit); }
    SettingsPageModel pages;
    TUnitData unit = SampleUnit();
};

// --- Lists the unit offers ------------------------------------------------------------------

struct GpsRateCase {
    const char* gpsVersion;
    int engineType;
    std::vector<int> rates;
};

// A version text that reads as a whole number, spaces trimmed, caps the list from 200 down: 19
// keeps 10, 5, 1, 0 keeps nothing and 5000 stops at 200. Only when the text is not a number does
// the engine type decide: 0 gives 100 down, 2 gives 20 down, 1 gives 5 and 1, anything else only
// 1.
TEST(GpsRates, FollowTheEngineVersionOrType) {
    const GpsRateCase cases[] = {
        {"100", 1, {100, 50, 20, 10, 5, 1}},
        {"200", 0, {200, 100, 50, 20, 10, 5, 1}},
        {"5000", 0, {200, 100, 50, 20, 10, 5, 1}},
        {" 50 ", 2, {50, 20, 10, 5, 1}},
        {"19", 0, {10, 5, 1}},
        {"0", 0, {}},
        {"V1.2", 2, {20, 10, 5, 1}},
        {"V1.2", 0, {100, 50, 20, 10, 5, 1}},
        {"V1.2", 1, {5, 1}},
        {"", 5, {1}},
        {"x", 9, {1}},
    };
    for (const auto& c : cases) {
        TUnitData unit;
        unit.GpsVersion = c.gpsVersion;
        unit.GpsEngineType = c.engineType;
        EXPECT_EQ(GpsUpdateRates(unit), c.rates) << c.gpsVersion << " type " << c.engineType;
    }
}

// The list is 200, 100, 50, 20, 10, 5, 1 cut to the rates not above the unit's maximum, so 49
// starts at 20 and 0 leaves it empty.
TEST(NmeaRates, FollowTheUnitsHighestRate) {
    const struct {
        std::uint32_t maxRate;
        std::vector<int> rates;
    } cases[] = {
        {0, {}},
        {1, {1}},
        {5, {5, 1}},
        {10, {10, 5, 1}},
        {49, {20, 10, 5, 1}},
        {1000, {200, 100, 50, 20, 10, 5, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NmeaUpdateRates(c.maxRate), c.rates) << c.maxRate;
    }
}

// The GPS list comes from version 100 and the NMEA list from the unit's maximum of 10, with the
// stored rate's item selected.
TEST_F(PagesTest, RateListsAreShownHighestFirstWithTheStoredRateSelected) {
    unit.GpsVersion = "100";
    unit.Settings.SetGpsUpdateRate(20.0f);
    Show();
    EXPECT_EQ(Texts(pages.GPSSpeed_ComboBox),
              (std::vector<std::string>{"100", "50", "20", "10", "5", "1"}));
    EXPECT_EQ(SelectedText(pages.GPSSpeed_ComboBox), "20");
    EXPECT_EQ(Codes(pages.NMEAUpdateRate_ComboBox), (std::vector<int>{10, 5, 1}));

    unit.Settings.SetGpsUpdateRate(7.0f);  // not offered: the first item stays selected
    Show();
    EXPECT_EQ(SelectedText(pages.GPSSpeed_ComboBox), "100");
    EXPECT_EQ(unit.Settings.GpsUpdateRate(), 7.0f) << "showing does not store the rate";
}

// Showing only ever hides this panel: once a unit with a maximum NMEA rate of 5 has been shown,
// the same page model keeps it hidden after a faster unit.
TEST_F(PagesTest, LeapSecondPanelHidesForSlowNmeaUnitsAndStaysHidden) {
    unit.NmeaMaxRate = 10;
    Show();
    EXPECT_TRUE(pages.GPSLeapSecond_Panel);
    unit.NmeaMaxRate = 5;
    Show();
    EXPECT_FALSE(pages.GPSLeapSecond_Panel);
    EXPECT_EQ(Codes(pages.NMEAUpdateRate_ComboBox), (std::vector<int>{5, 1}));
    unit.NmeaMaxRate = 10;
    Show();
    EXPECT_FALSE(pages.GPSLeapSecond_Panel);
}

// --- NMEA sentences -------------------------------------------------------------------------

void SetRates(TSettingsImage& image, const std::array<float, 8>& rates) {
    // Index i is sentence i in NmeaSentence order; the tests below rely on GGA being index 0, GLL
    // index 1 and ZDA index 7.
    for (std::size_t i = 0; i < rates.size(); ++i) {
        image.SetNmeaRate(static_cast<NmeaSentence>(i), rates[i]);
    }
}
std::array<float, 8> Rates(const TSettingsImage& image) {
    std::array<float, 8> rates{};
    for (std::size_t i = 0; i < rates.size(); ++i) {
        rates[i] = image.NmeaRate(static_cast<NmeaSentence>(i));
    }
    return rates;
}

// The list selects the rate of the first sentence that sends, and exactly the sending sentences
// are ticked; showing leaves these rates as they are.
TEST_F(PagesTest, NmeaFirstSentRateSelectsTheListAndTicksOnlySentSentences) {
    SetRates(unit.Settings, {0, 10, 0, 0, 0, 0, 0, 0});
    Show();
    EXPECT_EQ(SelectedText(pages.NMEAUpdateRate_ComboBox), "10");
    EXPECT_EQ(pages.NMEA_Boxes,
              (std::array<bool, 8>{false, true, false, false, false, false, false, false}));
    EXPECT_EQ(Rates(unit.Settings), (std::array<float, 8>{0, 10, 0, 0, 0, 0, 0, 0}));
}

// Ticking a box during Show runs the click rule, so GLL's 5 becomes the selected 10. On the second
// Show its box is already ticked, so nothing fires and the 5 stays: the result depends on the
// boxes left by the previous Show.
TEST_F(PagesTest, NmeaBoxTickedWhileShowingTakesTheSelectedRate) {
    SetRates(unit.Settings, {10, 5, 0, 0, 0, 0, 0, 0});
    Show();
    EXPECT_EQ(SelectedText(pages.NMEAUpdateRate_ComboBox), "10");
    EXPECT_EQ(Rates(unit.Settings), (std::array<float, 8>{10, 10, 0, 0, 0, 0, 0, 0}));

    // A box that is already ticked keeps its sentence's rate.
    unit.Settings.SetNmeaRate(NmeaSentence::GLL, 5.0f);
    Show();
    EXPECT_EQ(unit.Settings.NmeaRate(NmeaSentence::GLL), 5.0f);
}

// A first rate of 2 is not offered, so nothing is selected; ticking GLL's box then stores the rate
// of no selection, which is 0, while the box itself stays ticked.
TEST_F(PagesTest, NmeaRateOutsideTheListLeavesNoSelectionAndANewBoxGetsZero) {
    SetRates(unit.Settings, {0, 2, 0, 0, 0, 0, 0, 0});
    Show();
    EXPECT_FALSE(pages.NMEAUpdateRate_ComboBox.hasSelection());
    EXPECT_TRUE(pages.NMEA_Boxes[1]);
    EXPECT_EQ(unit.Settings.NmeaRate(NmeaSentence::GLL), 0.0f);
}

// With no sentence sending, the first item, 10, is selected and no box is ticked.
TEST_F(PagesTest, NmeaNothingSentSelectsTheFirstRate) {
    SetRates(unit.Settings, {0, 0, 0, 0, 0, 0, 0, 0});
    Show();
    EXPECT_EQ(SelectedText(pages.NMEAUpdateRate_ComboBox), "10");
    EXPECT_EQ(pages.NMEA_Boxes, (std::array<bool, 8>{}));
}

// A ticked box takes the selected rate, here 5 from the first sending sentence, and an unticked
// box stores 0. Choosing a rate writes it to the ticked sentences only, so GGA, unticked just
// before, stays at 0.
TEST_F(PagesTest, NmeaClicksStoreTheSelectedRate) {
    SetRates(unit.Settings, {5, 0, 0, 0, 0, 5, 0, 0});
    Show();
    TSettingsImage& image = unit.Settings;
    EXPECT_TRUE(OnNmeaBoxClick(pages, image, NmeaSentence::ZDA, true));
    EXPECT_EQ(image.NmeaRate(NmeaSentence::ZDA), 5.0f);
    EXPECT_TRUE(OnNmeaBoxClick(pages, image, NmeaSentence::GGA, false));
    EXPECT_EQ(image.NmeaRate(NmeaSentence::GGA), 0.0f);
    EXPECT_TRUE(OnNmeaUpdateRateClick(pages, image, 0));  // 10 Hz
    EXPECT_EQ(Rates(image), (std::array<float, 8>{0, 0, 0, 0, 0, 10, 0, 10}));
}

// --- GPS tab lists --------------------------------------------------------------------------

TEST(SmiLevels, ItemsAndSelectionFollowTheEngineType) {
    // Engine types 0, 3 and 4 offer codes 1000, 600, 400 and type 2 offers 0, 6, 7; a code is the
    // level in hundredths, so 0.06 is Medium and 0.07 Low on type 2. A level matching no code,
    // such as 7.7, still shows Medium. Types 1 and 5 get no list and the SMI panel hides.
    const struct {
        int engineType;
        float smiLevel;
        std::vector<int> codes;
        std::string selected;
    } cases[] = {
        {3, 6.0f, {1000, 600, 400}, "Medium"},
        {0, 10.0f, {1000, 600, 400}, "High"},
        {4, 4.0f, {1000, 600, 400}, "Low"},
        {0, 7.7f, {1000, 600, 400}, "Medium"},
        {2, 0.06f, {0, 6, 7}, "Medium"},
        {2, 0.07f, {0, 6, 7}, "Low"},
        {2, 0.0f, {0, 6, 7}, "High"},
        {1, 6.0f, {}, "<none>"},
        {5, 6.0f, {}, "<none>"},
    };
    for (const auto& c : cases) {
        TUnitData unit = SampleUnit();
        unit.GpsEngineType = c.engineType;
        unit.Settings.SetSmiLevel(c.smiLevel);
        SettingsPageModel pages;
        ShowSettings(true, pages, unit);
        EXPECT_EQ(Codes(pages.SMILevel_ComboBox), c.codes) << c.engineType;
        EXPECT_EQ(SelectedText(pages.SMILevel_ComboBox), c.selected)
            << c.engineType << " " << c.smiLevel;
        EXPECT_EQ(pages.SMI_Panel, !c.codes.empty()) << c.engineType;
    }
}

// Choosing an index stores that item's code divided by 100: index 2 on type 2 stores 0.07, index 0
// on type 0 stores 10.
TEST_F(PagesTest, SmiChoiceStoresTheLevel) {
    unit.GpsEngineType = 2;
    Show();
    EXPECT_TRUE(OnSmiLevelChange(pages, unit.Settings, 2));
    EXPECT_EQ(unit.Settings.SmiLevel(), 0.07f);
    unit.GpsEngineType = 0;
    Show();
    EXPECT_TRUE(OnSmiLevelChange(pages, unit.Settings, 0));
    EXPECT_EQ(unit.Settings.SmiLevel(), 10.0f);
}

// In these cases each set capability bit adds one item: 0x86 gives three items and 0x0F four. The
// stored mode selects its item, 0x80 giving index 2 and 0x08 index 3; a mode with no item gives
// index -1 and stays stored.
TEST(DgpsModes, ItemsFollowTheCapabilitiesAndTheStoredModeIsSelected) {
    const struct {
        std::uint8_t capabilities;
        std::uint8_t mode;
        std::vector<std::string> texts;
        int index;
    } cases[] = {
        {0x86, 0x80, {"SBAS", "RTCM", "Corvane 2cm"}, 2},
        {0x86, 0x01, {"SBAS", "RTCM", "Corvane 2cm"}, -1},
        {0x0F, 0x08, {"NONE", "SBAS", "RTCM", "RTK"}, 3},
        {0x00, 0x01, {}, -1},
    };
    for (const auto& c : cases) {
        TUnitData unit = SampleUnit();
        unit.DgpsCapabilities = c.capabilities;
        unit.Settings.SetDgpsMode(c.mode);
        SettingsPageModel pages;
        ShowSettings(true, pages, unit);
        EXPECT_EQ(Texts(pages.DGPSMode_ComboBox), c.texts) << int{c.capabilities};
        EXPECT_EQ(pages.DGPSMode_ComboBox.itemIndex, c.index) << int{c.capabilities};
        EXPECT_EQ(unit.Settings.DgpsMode(), c.mode) << "showing does not store the mode";
    }
}

// Index 2 of the 0x86 list stores mode 0x80, and index 1 of the GPS list for version 100 stores
// 50.
TEST_F(PagesTest, GpsTabChoicesStoreAtOnce) {
    unit.DgpsCapabilities = 0x86;
    Show();
    EXPECT_TRUE(OnDgpsModeChange(pages, unit.Settings, 2));
    EXPECT_EQ(unit.Settings.DgpsMode(), 0x80);
    EXPECT_TRUE(OnGpsSpeedChange(pages, unit.Settings, 1));
    EXPECT_EQ(unit.Settings.GpsUpdateRate(), 50.0f);
}

// --- Serial Output tab ----------------------------------------------------------------------

TEST(SerialOutput, ShownModeAndStoredBits) {
    // Showing writes the shown item's index into bits 0 to 2 and keeps bits 3 to 31. Bit 1 picks
    // the third item when the engine type offers it (types 0, 3, 4); otherwise bit 0 chooses
    // between the first two, so 3 on type 2 shows item 1 and stores 1, and 5 on type 4 also stores
    // 1.
    const struct {
        std::uint32_t stored;
        int engineType;
        int index;
        std::uint32_t after;
        std::size_t items;
    } cases[] = {
        {0x00000003, 0, 2, 0x00000002, 3},  // ADAS remote mode offered
        {0x00000003, 2, 1, 0x00000001, 2},  // not offered: bit 1 cleared, NMEA shown
        {0xFFFFFFFB, 3, 2, 0xFFFFFFFA, 3},  // bits 3-31 kept
        {0xFFFFFFFB, 1, 1, 0xFFFFFFF9, 2}, {0x00000002, 5, 0, 0x00000000, 2},
        {0x00000005, 4, 1, 0x00000001, 3},  // bit 2 is not a mode of its own
        {0x00000000, 0, 0, 0x00000000, 3},
    };
    for (const auto& c : cases) {
        TUnitData unit = SampleUnit();
        unit.GpsEngineType = c.engineType;
        unit.Settings.SetSerialOutMode(c.stored);
        SettingsPageModel pages;
        ShowSettings(true, pages, unit);
        EXPECT_EQ(pages.SerialOutput_RadioGroup.itemIndex, c.index) << std::hex << c.stored;
        EXPECT_EQ(pages.SerialOutput_RadioGroup.items.size(), c.items);
        EXPECT_EQ(unit.Settings.SerialOutMode(), c.after) << std::hex << c.stored;
        // The NMEA group shows only for the second item.
        EXPECT_EQ(pages.NMEA_GroupBox, c.index == 1);
    }
}

// A click stores its index the same way, in bits 0 to 2 only, and the NMEA group follows it.
TEST_F(PagesTest, SerialOutputClickStoresBitsZeroToTwo) {
    unit.Settings.SetSerialOutMode(0xABCD0001);
    Show();
    EXPECT_TRUE(OnSerialOutputClick(pages, unit.Settings, 2));
    EXPECT_EQ(unit.Settings.SerialOutMode(), 0xABCD0002u);
    EXPECT_FALSE(pages.NMEA_GroupBox);
    EXPECT_TRUE(OnSerialOutputClick(pages, unit.Settings, 1));
    EXPECT_EQ(unit.Settings.SerialOutMode(), 0xABCD0001u);
    EXPECT_TRUE(pages.NMEA_GroupBox);
}

// Only speeds that have an item of their own get a tag; anything else, including 0 and negatives,
// gets tag 0, whose caption is Unknown, connected or not.
TEST(SerialBaudItem, StoredSpeedChecksItsItemOrUnknown) {
    const struct {
        std::int32_t stored;
        std::int32_t tag;
    } cases[] = {{9600, 9600}, {471420, 471420}, {921600, 921600}, {12345, 0}, {0, 0}, {-9600, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(SerialBaudRateItemTag(c.stored), c.tag) << c.stored;
        TUnitData unit = SampleUnit();
        unit.Settings.SetSerialOutBaudRate(c.stored);
        for (bool connected : {true, false}) {
            SettingsPageModel pages;
            ShowSettings(connected, pages, unit);
            EXPECT_EQ(pages.SerialBaudRate, c.tag) << c.stored << " connected " << connected;
            EXPECT_EQ(SerialBaudRateItemName(pages.SerialBaudRate),
                      "SerialBaudRate" + std::to_string(c.tag));
        }
    }
    EXPECT_EQ(SerialBaudRateItemCaption(0), "Unknown");
}

// Tag 0 and any tag with an item are stored and checked; 1234 has no item, so the click fails and
// the image keeps 471420.
TEST_F(PagesTest, SerialBaudClickStoresTheItemsTag) {
    Show();
    EXPECT_TRUE(OnSerialBaudRateClick(pages, unit.Settings, 0));
    EXPECT_EQ(unit.Settings.SerialOutBaudRate(), 0);
    EXPECT_TRUE(OnSerialBaudRateClick(pages, unit.Settings, 471420));
    EXPECT_EQ(unit.Settings.SerialOutBaudRate(), 471420);
    EXPECT_EQ(pages.SerialBaudRate, 471420);
    EXPECT_FALSE(OnSerialBaudRateClick(pages, unit.Settings, 1234));
    EXPECT_EQ(unit.Settings.SerialOutBaudRate(), 471420);
}

// --- CAN tab --------------------------------------------------------------------------------

TEST_F(PagesTest, CanGridShowsIdentifierAndFlags) {
    // Bit 31 shows as the Xtd flag, bit 30 as Tx, and the remaining 30 bits as eight hex digits:
    // 0xC00007FF gives 000007FF with both flags, 0x9FFFFFFF gives 1FFFFFFF with Xtd only.
    unit.Settings.SetCanMessageId(1, 0xC00007FF);
    unit.Settings.SetCanMessageId(2, 0x9FFFFFFF);
    unit.Settings.SetCanMessageId(3, 0x3FFFFFFF);  // identifier bits beyond 29 bits still show
    Show();
    EXPECT_EQ(pages.CANGrid[0],
              (CanGridRow{"<p align=\"center\"><b>Message 1</b></p>", "000007FF", true, true}));
    EXPECT_EQ(pages.CANGrid[1].identifier, "1FFFFFFF");
    EXPECT_TRUE(pages.CANGrid[1].xtd);
    EXPECT_FALSE(pages.CANGrid[1].tx);
    EXPECT_EQ(pages.CANGrid[2].identifier, "3FFFFFFF");
    EXPECT_EQ(pages.CANGridHeadings[3], "<p align=\"center\"><b>Tx </b></p>");
}

// A pair maps to a named item only when both bytes match; changing either byte of a named pair
// gives the user item.
TEST(CanBaudItems, NamedPairsAndOther) {
    const struct {
        std::uint8_t t0, t1;
        CanBaudItem item;
    } cases[] = {
        {0x3A, 0xC2, CanBaudItem::CAN_1MB},           {0x3A, 0xC5, CanBaudItem::CAN_500k},
        {0x3A, 0xCB, CanBaudItem::CAN_250K},          {0x3A, 0xD7, CanBaudItem::CAN_125K},
        {0x3B, 0xC5, CanBaudItem::UserBaudRate_Item}, {0x3A, 0xC6, CanBaudItem::UserBaudRate_Item},
    };
    for (const auto& c : cases) {
        TUnitData unit = SampleUnit();
        unit.Settings.SetCanTiming0(c.t0);
        unit.Settings.SetCanTiming1(c.t1);
        SettingsPageModel pages;
        ShowSettings(true, pages, unit);
        EXPECT_EQ(pages.CanBaudRate, c.item) << std::hex << int{c.t0} << " " << int{c.t1};
    }
}

// The callback receives the pair stored before it, here the 1 Mbit pair, and its result is stored;
// the caption then carries the rate of that pair. Opening the menu keeps the caption while a user
// pair is stored and resets it to Other once a named pair is stored.
TEST_F(PagesTest, CanBaudMenuStoresPairsAndCaptionsOther) {
    Show();
    TSettingsImage& image = unit.Settings;
    EXPECT_TRUE(OnCanBaudItemClick(pages, image, CanBaudItem::CAN_1MB));
    EXPECT_EQ(image.CanTiming0(), 0x3A);
    EXPECT_EQ(image.CanTiming1(), 0xC2);

    std::pair<int, int> offered;
    EXPECT_TRUE(OnUserBaudRateClick(pages, image, [&](std::uint8_t t0, std::uint8_t t1) {
        offered = {t0, t1};
        return std::pair<std::uint8_t, std::uint8_t>{0x3A, 0xC8};
    }));
    EXPECT_EQ(offered, (std::pair<int, int>{0x3A, 0xC2}));
    EXPECT_EQ(pages.CanBaudRate, CanBaudItem::UserBaudRate_Item);
    EXPECT_EQ(image.CanTiming1(), 0xC8);
    EXPECT_EQ(pages.UserBaudRate_ItemCaption, "Other - 333.333 KBit");

    OnCanBaudMenuOpen(pages, image);
    EXPECT_EQ(pages.UserBaudRate_ItemCaption, "Other - 333.333 KBit");
    EXPECT_TRUE(OnCanBaudItemClick(pages, image, CanBaudItem::CAN_125K));
    OnCanBaudMenuOpen(pages, image);
    EXPECT_EQ(pages.UserBaudRate_ItemCaption, "Other");
}

// Any non-zero value reads as on; turning on writes all ones, which for termination fills both
// image bytes 106 and 107.
TEST_F(PagesTest, TerminationAndDelayReadAnyNonZeroAsOnAndStoreFullValues) {
    unit.Settings.SetCanTermination(0x0001);
    unit.Settings.SetCanDelay(0x01);
    Show();
    EXPECT_TRUE(pages.CANActiveTermination.checked);
    EXPECT_EQ(pages.CANActiveTermination.caption, "Active Termination ON");
    EXPECT_TRUE(pages.CANDelay.checked);
    TSettingsImage& image = unit.Settings;
    EXPECT_TRUE(OnCanActiveTerminationClick(pages, image));
    EXPECT_EQ(image.CanTermination(), 0);
    EXPECT_EQ(pages.CANActiveTermination.caption, "Active Termination OFF");
    EXPECT_TRUE(OnCanActiveTerminationClick(pages, image));
    EXPECT_EQ(image[106], 0xFF);
    EXPECT_EQ(image[107], 0xFF);
    EXPECT_TRUE(OnCanDelayClick(pages, image));
    EXPECT_EQ(image.CanDelay(), 0x00);
    EXPECT_EQ(pages.CANDelay.caption, "CAN Delay OFF");
    EXPECT_TRUE(OnCanDelayClick(pages, image));
    EXPECT_EQ(image.CanDelay(), 0xFF);
    EXPECT_EQ(pages.CANDelay.caption, "CAN Delay ON");
}

// The version text must be exactly 100, so a trailing space hides the item, unlike the trimmed
// rate lookup; the firmware compares major, then minor, then build against 0.6.4.
TEST(CanDelayItem, VisibleOnlyForEngine100WithFirmware064OrLater) {
    const struct {
        const char* gpsVersion;
        int major, minor, build;
        bool visible;
    } cases[] = {{"100", 0, 6, 4, true},
                 {"100", 1, 0, 0, true},
                 {"100", 0, 6, 3, false},
                 {"200", 2, 0, 0, false},
                 {"100 ", 2, 0, 0, false}};
    for (const auto& c : cases) {
        TUnitData unit = SampleUnit();
        unit.GpsVersion = c.gpsVersion;
        unit.FirmwareMajor = c.major;
        unit.FirmwareMinor = c.minor;
        unit.FirmwareBuild = c.build;
        SettingsPageModel pages;
        ShowSettings(true, pages, unit);
        EXPECT_EQ(pages.CANDelay.visible, c.visible)
            << c.gpsVersion << " " << c.major << "." << c.minor << "." << c.build;
    }
}

// Returning nullopt drops the key; backspace passes unchanged.
TEST(CanGridKeys, HexDigitsPassLowerCaseIsRaisedOthersDropped) {
    EXPECT_EQ(FilterCanGridKey('7'), '7');
    EXPECT_EQ(FilterCanGridKey('F'), 'F');
    EXPECT_EQ(FilterCanGridKey('a'), 'A');
    EXPECT_EQ(FilterCanGridKey('\b'), '\b');
    for (char key : {'g', 'G', '$', ' ', '-', '.'}) {
        EXPECT_EQ(FilterCanGridKey(key), std::nullopt) << key;
    }
}

// --- Analogue Out tab -----------------------------------------------------------------------

TEST(AnalogueOutShown, MaximumAndRangeFromTheScale) {
    // The Speed maximum is 5 divided by the scale, capped at 400 km/h, with 0 also giving 400:
    // 0.02 gives 250.00 and 1e-5 gives 400.00. The mph text divides by 1.609344, so 250 gives
    // 155.34. The same scale picks the acceleration range item.
    const struct {
        float scale;
        const char* kmh;
        const char* mph;
        int range;
    } cases[] = {
        {0.0f, "400.00", "248.55", 1},  {0.5f, "10.00", "6.21", 3},
        {1.25f, "4.00", "2.49", 2},     {5.0f, "1.00", "0.62", 0},
        {0.02f, "250.00", "155.34", 1}, {1e-5f, "400.00", "248.55", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnalogueMaximumText(c.scale, true, '.'), c.kmh) << c.scale;
        EXPECT_EQ(AnalogueMaximumText(c.scale, false, '.'), c.mph) << c.scale;
        EXPECT_EQ(AccelerationRangeIndex(c.scale), c.range) << c.scale;
    }
}

// Polarity 0 shows the box ticked and 1 unticked. Mode 5 shows only the longitudinal panel, and
// the diagnostics row names the mode.
TEST_F(PagesTest, AnalogueOutTabShowsTheStoredModeWithItsPanel) {
    unit.Settings.SetAnalogueOutScale(0.0f);
    Show();
    EXPECT_EQ(pages.aoVoltsperKmh, "400.00");
    EXPECT_EQ(SelectedText(pages.aoLatAccRange), "+/- 1 G");
    EXPECT_EQ(SelectedText(pages.aoLongAccRange), "+/- 1 G");
    EXPECT_TRUE(pages.aoVelocity_Panel);
    EXPECT_TRUE(pages.aoPolarity);
    EXPECT_EQ(pages.aoPulseDuration, "50");
    EXPECT_EQ(pages.DiagnosticsGrid[kAnalogueOutputRow][1], "Speed 400.00 Max km/h @ 5V");

    unit.Settings.SetAnalogueOutMode(5);
    unit.Settings.SetAnalogueOutScale(0.5f);
    unit.Settings.SetAnalogueOutPolarity(1);
    Show();
    EXPECT_EQ(SelectedText(pages.AnalogueOut_RadioGroup), "Longitudinal Acceleration");
    EXPECT_EQ(SelectedText(pages.aoLongAccRange), "+/- 5 G");
    EXPECT_FALSE(pages.aoVelocity_Panel);
    EXPECT_TRUE(pages.aoLong_Panel);
    EXPECT_FALSE(pages.aoLat_Panel);
    EXPECT_FALSE(pages.aoPolarity);
    EXPECT_EQ(pages.DiagnosticsGrid[kAnalogueOutputRow][1], "Longitudinal Acceleration");

    unit.Settings.SetAnalogueOutMode(9);  // unknown codes show as Speed
    Show();
    EXPECT_EQ(SelectedText(pages.AnalogueOut_RadioGroup), "Speed");
    EXPECT_TRUE(pages.aoVelocity_Panel);
    EXPECT_EQ(pages.DiagnosticsGrid[kAnalogueOutputRow][1], "Speed");
}

// Clicking the Speed item checks the typed maximum: a number from 10 to 1000 km/h stays, anything
// else becomes 400.0, or 248.5 in mph. In mph the limits are converted, so 6.2 (9.98 km/h) fails
// and 6.22 (10.01 km/h) passes.
TEST_F(PagesTest, AnalogueOutClickReplacesAnUnusableMaximum) {
    const struct {
        bool kmh;
        const char* typed;
        const char* after;
    } cases[] = {
        {true, "5", "400.0"},      {true, "abc", "400.0"},  {true, "1000.5", "400.0"},
        {true, "10", "10"},        {true, "1000", "1000"},  {false, "", "248.5"},
        {false, "700", "248.5"},   {false, "6.2", "248.5"}, {false, "6.22", "6.22"},
        {false, "621.3", "621.3"},
    };
    for (const auto& c : cases) {
        SettingsPageModel pages;
        pages.kmh = c.kmh;
        pages.mph = !c.kmh;
        OnAnalogueOutClick(pages, 2);
        pages.aoVoltsperKmh = c.typed;
        EXPECT_TRUE(OnAnalogueOutClick(pages, 0));
        EXPECT_EQ(pages.aoVoltsperKmh, c.after) << c.typed << (c.kmh ? " km/h" : " mph");
    }
    SettingsPageModel pages;
    pages.aoVoltsperKmh = "abc";
    OnAnalogueOutClick(pages, 1);
    EXPECT_EQ(pages.aoVoltsperKmh, "abc") << "only the Speed panel checks the maximum";
    EXPECT_TRUE(pages.aoLapBeaconPanel);
    EXPECT_FALSE(pages.aoVelocity_Panel);
}

// --- Digital Out, Digital In and Lap Beacon tabs --------------------------------------------

TEST_F(PagesTest, DigitalTabsShowTheStoredSettings) {
    // 0xFFFFFFFF is shown as the unsigned 4294967295. Digital In mode 3 shows Brake Trigger and
    // mode 7 Lap Pulse.
    unit.Settings.SetDigitalOutPulseDuration(0xFFFFFFFF);
    Show();
    EXPECT_EQ(SelectedText(pages.DigitalOut_RadioGroup), "Speed");
    EXPECT_TRUE(pages.doVelocity_Panel);
    EXPECT_FALSE(pages.doLapBeaconPanel);
    EXPECT_EQ(pages.doPPM, "25.50");
    EXPECT_EQ(pages.doPulseDuration, "4294967295");
    EXPECT_TRUE(pages.doPolarity);
    EXPECT_EQ(SelectedText(pages.DigitalIn_RadioGroup), "Brake Trigger");
    EXPECT_EQ(pages.DiagnosticsGrid[kDigitalOutputRow][1], "Speed 25.50 PPM");
    EXPECT_EQ(pages.DiagnosticsGrid[kDigitalInputRow][1], "Brake Trigger");
    EXPECT_EQ(pages.DiagnosticsGrid[kGpsUpdateRateRow][1], "20");

    unit.Settings.SetDigitalOutMode(2);
    unit.Settings.SetDigitalInMode(7);
    Show();
    EXPECT_EQ(SelectedText(pages.DigitalOut_RadioGroup), "Lap Beacon");
    EXPECT_TRUE(pages.doLapBeaconPanel);
    EXPECT_FALSE(pages.doVelocity_Panel);
    EXPECT_EQ(pages.DiagnosticsGrid[kDigitalOutputRow][1], "Lap Beacon");
    EXPECT_EQ(SelectedText(pages.DigitalIn_RadioGroup), "Lap Pulse");

    // Item 1 has neither panel, so both hide.
    EXPECT_TRUE(OnDigitalOutClick(pages, 1));
    EXPECT_FALSE(pages.doLapBeaconPanel);
    EXPECT_FALSE(pages.doVelocity_Panel);
}

// The sign picks the hemisphere, zero longitude counting as west and zero latitude as north;
// degrees are not padded and minutes keep six decimals.
TEST(PositionTexts, DegreesMinutesAndHemisphere) {
    const char* const deg = "\u00B0";
    EXPECT_EQ(PositionLatitudeText(0.0, '.'), std::string("0") + deg + "00.000000 N");
    EXPECT_EQ(PositionLongitudeText(0.0, '.'), std::string("0") + deg + "00.000000 W");
    EXPECT_EQ(PositionLongitudeText(-0.5 * kRadPerDeg, '.'),
              std::string("0") + deg + "30.000000 W");
    EXPECT_EQ(PositionLongitudeText(1.25 * kRadPerDeg, '.'),
              std::string("1") + deg + "15.000000 E");
    EXPECT_EQ(PositionLatitudeText(-33.75 * kRadPerDeg, ','),
              std::string("33") + deg + "45,000000 S");
}

// Each line's first two values, longitude then latitude, give its shown point; the width shows one
// decimal.
TEST_F(PagesTest, LapBeaconTabShowsPointAOfEachLine) {
    const char* const deg = "\u00B0";
    Show();
    EXPECT_EQ(pages.doLatStart, std::string("52") + deg + "30.000000 N");
    EXPECT_EQ(pages.doLongStart, std::string("0") + deg + "30.000000 W");
    EXPECT_EQ(pages.doLatFinish, std::string("33") + deg + "45.000000 S");
    EXPECT_EQ(pages.doLongFinish, std::string("1") + deg + "15.000000 E");
    EXPECT_EQ(pages.doWidth, "7.5");
}

// Clearing the start line zeroes image bytes 232 to 263 and shows 0 in its two fields; the finish
// line and its texts stay until it is cleared too.
TEST_F(PagesTest, ClearingALineZeroesItsBytesOnly) {
    Show();
    const TGateLine finish = unit.Settings.FinishLine();
    EXPECT_TRUE(OnClearStartFinish(pages, unit.Settings));
    EXPECT_EQ(pages.doLatStart, "0");
    EXPECT_EQ(pages.doLongStart, "0");
    for (std::size_t i = 232; i < 264; ++i) {
        EXPECT_EQ(unit.Settings[i], 0) << i;
    }
    EXPECT_EQ(unit.Settings.FinishLine(), finish);
    EXPECT_NE(pages.doLatFinish, "0");
    EXPECT_TRUE(OnClearFinish(pages, unit.Settings));
    EXPECT_EQ(unit.Settings.FinishLine(), TGateLine{});
    EXPECT_EQ(pages.doLongFinish, "0");
}

// The help is a single Information message with the fixed text checked below.
TEST(LeapSecondHelp, ShowsTheExplanationAsInformation) {
    RecordingUi ui;
    ShowLeapSecondHelp(ui);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(ui.messages[0].text,
              "GPS Leap Second\r\n\r\nDue to the slowing rotation of the earth, a time offset "
              "exists between UTC time and GPS time (the time shown as \"UTC time\" in ZEMO data "
              "files). This offset is slowly increasing, at a rate of one second every few "
              "years.\r\n\r\nTo correct the time shown in the logged data, update this value "
              "with the latest leap second value, available from Corvane. At the time of writing "
              "(Dec 2009), the current offset was 15 seconds.");
}

// --- Minimum speed and speed units ----------------------------------------------------------

TEST(FourDigitTexts, FourSignificantDigitsTwoDecimals) {
    // The value is rounded to four significant digits and then written with two decimals: 123.456
    // becomes 123.5, shown as 123.50. Past four integer digits the text switches to exponent form,
    // so 9999.6 rounds to 1E4 and 12345 to 1.235E4.
    const struct {
        double value;
        const char* text;
    } cases[] = {{36.0, "36.00"},      {123.456, "123.50"}, {1234.5, "1235.00"}, {0.5, "0.50"},
                 {0.004, "0.00"},      {0.0, "0.00"},       {9999.4, "9999.00"}, {9999.6, "1E4"},
                 {12345.0, "1.235E4"}, {-2.345, "-2.35"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FourDigitText(c.value, '.'), c.text) << c.value;
    }
    EXPECT_EQ(FourDigitText(36.0, ','), "36,00");
}

TEST_F(PagesTest, MinimumSpeedShownFromFirmware092InTheUnitInForce) {
    Show();
    EXPECT_TRUE(pages.MinSpeed_Panel);
    EXPECT_EQ(pages.MinSpeedEdit, "36.00");
    pages.kmh = false;
    pages.mph = true;
    Show();
    EXPECT_EQ(pages.MinSpeedEdit, "22.37");

    SettingsPageModel older;
    unit.FirmwareMajor = 0;
    unit.FirmwareMinor = 9;
    unit.FirmwareBuild = 1;
    ShowSettings(true, older, unit);
    EXPECT_FALSE(older.MinSpeed_Panel);
    EXPECT_EQ(older.MinSpeedEdit, "0");
}

TEST_F(PagesTest, MinimumSpeedEditStoresMetresPerSecondWhenItReadsAsANumber) {
    Show();
    EXPECT_TRUE(OnMinSpeedEditChange(pages, unit.Settings, "50"));
    EXPECT_EQ(unit.Settings.MinimumSpeed(), static_cast<float>(50 / 3.6));
    EXPECT_FALSE(OnMinSpeedEditChange(pages, unit.Settings, "5a"));
    EXPECT_EQ(unit.Settings.MinimumSpeed(), static_cast<float>(50 / 3.6));
    EXPECT_EQ(pages.MinSpeedEdit, "5a");
    pages.decimalSeparator = ',';
    EXPECT_TRUE(OnMinSpeedEditChange(pages, unit.Settings, "7,2"));
    EXPECT_EQ(unit.Settings.MinimumSpeed(), 2.0f);
}

// The edit keeps 36.00 but is now read as mph: 36 times 1.609344 over 3.6 is about 16.09 m/s. The
// analogue maximum text stays 400.00 while the diagnostics row converts it to 248.55 mph.
TEST_F(PagesTest, SwitchingToMphReadsTheShownMinimumSpeedInMph) {
    unit.Settings.SetAnalogueOutScale(0.0f);
    Show();
    ASSERT_EQ(pages.MinSpeedEdit, "36.00");
    const SpeedUnitSwitch result = OnSpeedUnitClick(pages, unit.Settings, SpeedUnitItem::mph);
    EXPECT_TRUE(result.dataChanged);
    EXPECT_EQ(result.speedUnitsOption, "mph");
    EXPECT_TRUE(pages.mph);
    EXPECT_FALSE(pages.kmh);
    EXPECT_EQ(pages.MinSpeedEdit, "36.00");
    EXPECT_EQ(unit.Settings.MinimumSpeed(), static_cast<float>(36 * 1.609344 / 3.6));
    EXPECT_EQ(pages.Label1, "Max mph @ 5V");
    EXPECT_EQ(pages.Label40, "mph");
    EXPECT_EQ(pages.aoVoltsperKmh, "400.00") << "the maximum's text is not converted";
    EXPECT_EQ(pages.DiagnosticsGrid[kAnalogueOutputRow][1], "Speed 248.55 Max mph @ 5V");
}

// Clicking the checked km/h item unchecks both, and any state other than km/h checked reports mph;
// a second click checks km/h again.
TEST_F(PagesTest, ClickingTheCheckedUnitUnchecksItAndLeavesMphInForce) {
    Show();
    const SpeedUnitSwitch result = OnSpeedUnitClick(pages, unit.Settings, SpeedUnitItem::kmh);
    EXPECT_FALSE(pages.kmh);
    EXPECT_FALSE(pages.mph);
    EXPECT_EQ(result.speedUnitsOption, "mph");
    EXPECT_EQ(pages.Label40, "mph");
    EXPECT_EQ(OnSpeedUnitClick(pages, unit.Settings, SpeedUnitItem::kmh).speedUnitsOption, "kmh");
    EXPECT_TRUE(pages.kmh);
}

// The switch writes the image only when the pages are shown and the minimum speed panel applies to
// the unit's firmware; a fresh model counts as not shown even with the panel flag set, and its
// diagnostics row stays empty.
TEST_F(PagesTest, SpeedSwitchLeavesTheImageAloneWhileTheMinimumSpeedIsNotShown) {
    unit.FirmwareMinor = 0;
    unit.FirmwareMajor = 0;  // before 0.9.2: the edit never showed this unit's value
    Show();
    const TSettingsImage before = unit.Settings;
    OnSpeedUnitClick(pages, unit.Settings, SpeedUnitItem::mph);
    EXPECT_EQ(unit.Settings, before);

    SettingsPageModel hidden;  // pages not shown
    hidden.MinSpeed_Panel = true;
    hidden.MinSpeedEdit = "36";
    OnSpeedUnitClick(hidden, unit.Settings, SpeedUnitItem::mph);
    EXPECT_EQ(unit.Settings, before);
    EXPECT_EQ(hidden.DiagnosticsGrid[kAnalogueOutputRow][1], "");
}

// Any text other than the exact kmh selects mph and sets the labels to match.
TEST(SpeedUnitsOption, CheckedItemAndLabelsAtCreation) {
    SettingsPageModel pages;
    ApplySpeedUnitsOption(pages, "mph");
    EXPECT_TRUE(pages.mph);
    EXPECT_FALSE(pages.kmh);
    EXPECT_EQ(pages.Label1, "Max mph @ 5V");
    ApplySpeedUnitsOption(pages, "KMH");
    EXPECT_TRUE(pages.mph) << "only the exact text kmh selects km/h";
    ApplySpeedUnitsOption(pages, "kmh");
    EXPECT_TRUE(pages.kmh);
    EXPECT_EQ(pages.Label1, "Max km/h @ 5V");
    EXPECT_EQ(pages.Label40, "km/h");
}

// --- Showing, resetting, tabs ---------------------------------------------------------------

TEST_F(PagesTest, ShowFillsAFieldOfEveryTab) {
    // Show always moves to the Diagnostics tab, stops polling and enables the menus, with live
    // diagnostic values empty. Row 6 of the CAN grid is message 7, so 0x107.
    pages.DiagnosticsPolling = true;
    pages.PageControl1.activePage = SettingsTab::GPS;
    Show();
    EXPECT_TRUE(pages.PageControl1.visible);
    EXPECT_EQ(pages.PageControl1.activePage, SettingsTab::Diagnostics);
    EXPECT_FALSE(pages.DiagnosticsPolling);
    EXPECT_TRUE(pages.TBItem1Enabled);
    EXPECT_TRUE(pages.ConfigMenuEnabled);
    EXPECT_EQ(pages.DiagnosticsGrid[0][0], "<p align=\"center\"><b>Satellites</b></p>");
    EXPECT_EQ(pages.DiagnosticsGrid[0][1], "");
    EXPECT_EQ(pages.CANGrid[6].identifier, "00000107");              // CAN
    EXPECT_EQ(pages.CanBaudRate, CanBaudItem::CAN_250K);             // CAN menu
    EXPECT_EQ(pages.aoVoltsperKmh, "250.00");                        // Analogue Out
    EXPECT_EQ(pages.doPPM, "25.50");                                 // Digital Out
    EXPECT_EQ(pages.DigitalIn_RadioGroup.itemIndex, 1);              // Digital In
    EXPECT_EQ(pages.doWidth, "7.5");                                 // Lap Beacon
    EXPECT_EQ(pages.GPSLeadSecond_Edit, "18");                       // GPS
    EXPECT_EQ(SelectedText(pages.SerialOutput_RadioGroup), "NMEA");  // Serial Output
    EXPECT_EQ(pages.SerialBaudRate, 115200);
    EXPECT_EQ(pages.InfoGrid[0][1], "Varnok-7");  // Info
    EXPECT_EQ(pages.InfoGrid[3][0], "<p align=\"center\"><b>GPS Version</b></p>");
    EXPECT_EQ(pages.InfoGrid[3][1], "100");
}

// With engine type 2, stored mode 3 loses bit 1 and becomes 1, and GLL's rate of 2, not in the
// list, becomes 0 when its box is ticked; no other byte may change.
TEST_F(PagesTest, ShowChangesOnlyTheFieldsShowingMayChange) {
    unit.Settings.SetSerialOutMode(0xF0000003);
    unit.GpsEngineType = 2;
    SetRates(unit.Settings, {0, 2, 0, 0, 0, 0, 0, 0});
    TSettingsImage expected = unit.Settings;
    expected.SetSerialOutMode(0xF0000001);
    expected.SetNmeaRate(NmeaSentence::GLL, 0.0f);
    Show();
    EXPECT_EQ(unit.Settings, expected);
}

// Passing false resets the pages to defaults without touching the image. Live rows above
// kAnalogueOutputRow keep their values while rows from it to the end are cleared. The speed
// maximum resets to 10, or 6.2 when mph is in force.
TEST_F(PagesTest, ResetHidesAndClearsThePagesButNotTheImage) {
    Show();
    pages.DiagnosticsGrid[0][1] = "9";  // live data
    pages.diagMemo = {"line"};
    pages.TestInput_CheckBox = true;
    pages.DiagnosticsPolling = true;
    unit.Settings.SetSerialOutBaudRate(12345);
    const TSettingsImage before = unit.Settings;
    ShowSettings(false, pages, unit);
    EXPECT_EQ(unit.Settings, before);
    EXPECT_FALSE(pages.PageControl1.visible);
    EXPECT_FALSE(pages.ConfigMenuEnabled);
    EXPECT_FALSE(pages.DiagnosticsPolling);
    EXPECT_EQ(pages.CanBaudRate, CanBaudItem::CAN_500k);
    for (const auto& row : pages.CANGrid) {
        EXPECT_EQ(row, CanGridRow{});
    }
    EXPECT_EQ(pages.CANGridHeadings, (std::array<std::string, 4>{}));
    EXPECT_EQ(pages.AnalogueOut_RadioGroup.itemIndex, 0);
    EXPECT_TRUE(pages.aoVelocity_Panel);
    EXPECT_EQ(pages.DigitalOut_RadioGroup.itemIndex, 0);
    EXPECT_TRUE(pages.doVelocity_Panel);
    EXPECT_EQ(pages.DigitalIn_RadioGroup.itemIndex, 0);
    EXPECT_EQ(pages.aoVoltsperKmh, "10");
    EXPECT_EQ(pages.doPPM, "10");
    EXPECT_TRUE(pages.diagMemo.empty());
    EXPECT_FALSE(pages.TestInput_CheckBox);
    for (const auto& row : pages.InfoGrid) {
        EXPECT_EQ(row[1], "");
    }
    EXPECT_EQ(pages.DiagnosticsGrid[0][1], "9") << "live rows stay";
    for (int row = kAnalogueOutputRow; row < kDiagnosticsRows; ++row) {
        EXPECT_EQ(pages.DiagnosticsGrid[static_cast<std::size_t>(row)][1], "") << row;
    }
    EXPECT_EQ(pages.SerialBaudRate, 0);
    EXPECT_EQ(pages.PageControl1.activePage, SettingsTab::Diagnostics);

    pages.kmh = false;
    pages.mph = true;
    ShowSettings(false, pages, unit);
    EXPECT_EQ(pages.aoVoltsperKmh, "6.2");
}

// Every shown decimal uses the separator held in the page model.
TEST_F(PagesTest, ShownNumbersUseTheChosenDecimalSeparator) {
    pages.decimalSeparator = ',';
    Show();
    EXPECT_EQ(pages.doPPM, "25,50");
    EXPECT_EQ(pages.aoVoltsperKmh, "250,00");
    EXPECT_EQ(pages.doWidth, "7,5");
    EXPECT_EQ(pages.MinSpeedEdit, "36,00");
}

// Each tab brings its own window size, diagnostics input mask and record length, as the Test and
// GPS cases show; the config menu is enabled only while the page control is visible.
TEST(TabChange, WindowSizeAndDiagnosticsSelectionFollowTheTab) {
    SettingsPageModel pages;
    pages.PageControl1.visible = true;
    OnPageControlChange(pages, SettingsTab::Test);
    EXPECT_EQ(pages.windowHeight, 640);
    EXPECT_EQ(pages.windowWidth, 515);
    EXPECT_FALSE(pages.Panel1);
    EXPECT_EQ(pages.diagnosticsInputMask, 0x7F00);
    EXPECT_EQ(pages.diagnosticsRecordLength, 13);
    EXPECT_TRUE(pages.ConfigMenuEnabled);

    OnPageControlChange(pages, SettingsTab::GPS);
    EXPECT_EQ(pages.windowHeight, 371);
    EXPECT_EQ(pages.windowWidth, 370);
    EXPECT_EQ(pages.diagnosticsInputMask, 0x401F);
    EXPECT_EQ(pages.diagnosticsRecordLength, 16);

    pages.TestTabVisible = true;
    pages.PageControl1.visible = false;
    OnPageControlChange(pages, SettingsTab::CAN);
    EXPECT_EQ(pages.windowWidth, 410);
    EXPECT_FALSE(pages.ConfigMenuEnabled);
}

// --- Reading typed integers -----------------------------------------------------------------

TEST(PageIntegers, DecimalOrDollarHexadecimal) {
    // Decimal text must fit a signed 32-bit value; $ text may hold up to eight significant hex
    // digits taken as 32 bits, so $FFFFFFFF is -1, $000000001 passes and $123456789 fails. A minus
    // may come before the $ but not after it; a leading space passes and a trailing one fails.
    const struct {
        const char* text;
        bool ok;
        std::int32_t value;
    } cases[] = {
        {"123", true, 123},
        {"-5", true, -5},
        {" 12", true, 12},
        {"12 ", false, 0},
        {"$7FF", true, 0x7FF},
        {"$7ff", true, 0x7FF},
        {"$FFFFFFFF", true, -1},
        {"$000000001", true, 1},
        {"$123456789", false, 0},
        {"-$10", true, -16},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"", false, 0},
        {"$", false, 0},
        {"-", false, 0},
        {"1.5", false, 0},
        {"$-7FF", false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t value = 0;
        EXPECT_EQ(ReadPageInteger(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

}  // namespace
}  // namespace velsetup
