// Tests of collecting the settings pages into the image: every check, its exact message, the
// order of the collectors, and that a failing collector stores nothing.
#include "core/settings/settings_validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/settings/page_numbers.h"
#include "core/settings/page_rules.h"
#include "core/ui/recording_ui.h"
#include "param_name.h"

namespace velsetup {
namespace {

// Pages as the user leaves them after a read: every field valid.
class CollectTest : public ::testing::Test {
  protected:
    // Fills the image with the pattern i*13+5 modulo 256 (byte 0 is 5, byte 20 is 9), so a stored
    // field shows up as a difference. The pages hold values that all pass: CAN rows "0000010n"
    // give 0x100+n, "250.00" gives an analogue scale of 5/250 = 0.02, and digital-in item 1 stores
    // mode 3.
    CollectTest() {
        for (std::size_t i = 0; i < kSettingsImageBytes; ++i) {
            image[i] = static_cast<std::uint8_t>(i * 13 + 5);
        }
        for (int n = 1; n <= kCanMessageCount; ++n) {
            pages.CANGrid[static_cast<std::size_t>(n - 1)].identifier =
                "0000010" + std::to_string(n);
        }
        pages.AnalogueOut_RadioGroup.itemIndex = 0;
        pages.aoVoltsperKmh = "250.00";
        pages.aoPulseDuration = "50";
        pages.aoLatAccRange.itemIndex = 1;
        pages.aoLongAccRange.itemIndex = 1;
        pages.DigitalOut_RadioGroup.itemIndex = 0;
        pages.doPPM = "25.50";
        pages.doWidth = "7.5";
        pages.doPulseDuration = "100";
        pages.DigitalIn_RadioGroup.itemIndex = 1;
        pages.GPSLeadSecond_Edit = "18";
    }
    // n is the 1-based message number, so row n-1 of the grid is edited.
    void SetCan(int n, const std::string& text, bool xtd = false, bool tx = false) {
        auto& row = pages.CANGrid[static_cast<std::size_t>(n - 1)];
        row.identifier = text;
        row.xtd = xtd;
        row.tx = tx;
    }
    // Both flags are set so that the pages never claim both units at once.
    void UseMph() {
        pages.kmh = false;
        pages.mph = true;
    }
    // Builds the expected recording: each text as an Error message, in the given order.
    std::vector<RecordedMessage> Errors(std::initializer_list<std::string> texts) {
        std::vector<RecordedMessage> messages;
        for (const auto& text : texts) {
            messages.push_back({MessageKind::Error, text});
        }
        return messages;
    }

    SettingsPageModel pages;
    TSettingsImage image;
    RecordingUi ui;
};

// --- CAN identifiers ------------------------------------------------------------------------

struct CanCase {
    const char* text;
    bool xtd;
    bool tx;
    // A null pointer means the identifier must pass. Otherwise this is the one error the collector
    // must report.
    const char* message;  // nullptr: passes
    // Includes the flag bits seen in the cases: Tx adds 0x40000000 (0x7FF becomes 0x400007FF) and
    // Xtd adds 0x80000000 (0x1FFFFFFF becomes 0x9FFFFFFF).
    std::uint32_t word;   // stored for message 3 when it passes
};

// Lets gtest print a case readably when an assertion fails.
void PrintTo(const CanCase& c, std::ostream* os) {
    *os << '"' << c.text << '"' << (c.xtd ? " Xtd" : "") << (c.tx ? " Tx" : "");
}

class CanIdentifiers : public CollectTest, public ::testing::WithParamInterface<CanCase> {};

TEST_P(CanIdentifiers, CheckedAgainstTheStandardOrExtendedLimit) {
    const CanCase& c = GetParam();
    SetCan(3, c.text, c.xtd, c.tx);
    const TSettingsImage before = image;
    const bool ok = CollectCanSettings(pages, image, ui);
    // Whether or not the check passes, the collector rewrites the grid text to begin with '$'. The
    // rfind at 0 tests for that prefix, and text that already has one is left as it is.
    EXPECT_EQ(pages.CANGrid[2].identifier, std::string(c.text).rfind('$', 0) == 0
                                               ? std::string(c.text)
                                               : "$" + std::string(c.text));
    if (c.message == nullptr) {
        EXPECT_TRUE(ok);
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_EQ(image.CanMessageId(3), c.word);
        // Row 7 keeps the fixture's "00000107", which shows that the other rows are stored from
        // their own text.
        EXPECT_EQ(image.CanMessageId(7), 0x107u);
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(ui.messages, Errors({c.message}));
        // The check happens before any write, so a refusal leaves every byte as it was.
        EXPECT_EQ(image, before) << "a failing collector stores nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Collect, CanIdentifiers,
    ::testing::Values(
        CanCase{"7FF", false, false, nullptr, 0x7FF},
        CanCase{"$7FF", false, true, nullptr, 0x400007FF},
        CanCase{"000007FF", true, true, nullptr, 0xC00007FF},
        CanCase{"0", false, false, nullptr, 0},
        CanCase{"1FFFFFFF", true, false, nullptr, 0x9FFFFFFF},
        CanCase{"800", false, false, "Message 3 Identifier is outside of valid range", 0},
        CanCase{"20000000", true, false, "Message 3 Identifier is outside of valid range", 0},
        CanCase{"FFFFFFFF", true, false, "Message 3 Identifier is outside of valid range", 0},
        CanCase{"FFFFFFFF", false, false, "Message 3 Identifier is outside of valid range", 0},
        CanCase{"123456789", false, false, "Message 3 Identifier is invalid", 0},
        CanCase{"", false, false, "Message 3 Identifier is invalid", 0},
        CanCase{"7G", false, false, "Message 3 Identifier is invalid", 0}),
    [](const ::testing::TestParamInfo<CanCase>& info) {
        const CanCase& c = info.param;
        // The flags are part of the name because the same text, such as "FFFFFFFF", appears with
        // and without Xtd, and gtest needs unique names.
        return ::velsetup::test::ParamName(c.text) + (c.xtd ? "_Xtd" : "") + (c.tx ? "_Tx" : "");
    });

// Rows are read in order and reading stops at the first failure. Row 1 has already been given its
// '$', the empty row 2 becomes "$" alone, and row 3 is never touched.
TEST_F(CollectTest, CanErrorStopsAtTheFailingMessage) {
    SetCan(2, "");
    EXPECT_FALSE(CollectCanSettings(pages, image, ui));
    EXPECT_EQ(ui.messages, Errors({"Message 2 Identifier is invalid"}));
    EXPECT_EQ(pages.CANGrid[0].identifier, "$00000101");
    EXPECT_EQ(pages.CANGrid[1].identifier, "$");
    EXPECT_EQ(pages.CANGrid[2].identifier, "00000103") << "later messages are not read";
}

TEST_F(CollectTest, CanGridEmptiedByAResetReportsMessageOne) {
    TUnitData unit;
    // The test name says this show leaves the CAN grid empty, so the very first row fails.
    ShowSettings(false, pages, unit);
    EXPECT_FALSE(CollectCanSettings(pages, image, ui));
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Message 1 Identifier is invalid"});
}

// --- Analogue output ------------------------------------------------------------------------

struct MaximumCase {
    bool kmh;
    const char* text;
    const char* message;  // nullptr: passes
    // The expected scale is 5 divided by the maximum in km/h. For example, "400.00" gives 5/400 =
    // 0.0125.
    float scale;
};

void PrintTo(const MaximumCase& c, std::ostream* os) {
    *os << '"' << c.text << '"' << (c.kmh ? " km/h" : " mph");
}

class AnalogueMaximum : public CollectTest, public ::testing::WithParamInterface<MaximumCase> {};

TEST_P(AnalogueMaximum, RangeDependsOnTheSpeedUnit) {
    const MaximumCase& c = GetParam();
    // Switching to mph makes the collector convert the text by 1.609344 before applying the 10 to
    // 1000 km/h limit.
    if (!c.kmh) {
        UseMph();
    }
    pages.aoVoltsperKmh = c.text;
    const TSettingsImage before = image;
    const bool ok = CollectAnalogueOutSettings(pages, image, ui);
    if (c.message == nullptr) {
        EXPECT_TRUE(ok);
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_EQ(image.AnalogueOutScale(), c.scale);
        // Speed mode stores a zero offset and mode code 0 along with the scale.
        EXPECT_EQ(image.AnalogueOutOffset(), 0.0f);
        EXPECT_EQ(image.AnalogueOutMode(), 0);
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(ui.messages, Errors({c.message}));
        EXPECT_EQ(image, before);
    }
}

constexpr const char* kKmhInvalid = "Analogue Out - Max km/h @ 5V value is invalid";
constexpr const char* kKmhRange =
    "Analogue Out - Max km/h @ 5V is outside valid range (10 km/h - 1000 km/h";
constexpr const char* kMphRange =
    "Analogue Out - Max mph @ 5V is outside valid range (6.2 mph - 621.3 mph";

INSTANTIATE_TEST_SUITE_P(
    Collect, AnalogueMaximum,
    ::testing::Values(
        MaximumCase{true, "10", nullptr, 0.5f}, MaximumCase{true, "1000", nullptr, 0.005f},
        MaximumCase{true, "400.00", nullptr, 0.0125f}, MaximumCase{true, "9.99", kKmhRange, 0},
        MaximumCase{true, "1000.01", kKmhRange, 0}, MaximumCase{true, "", kKmhInvalid, 0},
        MaximumCase{true, "1,5", kKmhInvalid, 0}, MaximumCase{false, "6.2", kMphRange, 0},
        MaximumCase{false, "621.5", kMphRange, 0}, MaximumCase{false, "abc", kMphRange, 0},
        MaximumCase{false, "6.22", nullptr, static_cast<float>(5 / (6.22 * 1.609344))},
        MaximumCase{false, "248.55", nullptr, static_cast<float>(5 / (248.55 * 1.609344))}),
    [](const ::testing::TestParamInfo<MaximumCase>& info) {
        return (info.param.kmh ? "Kmh_" : "Mph_") + ::velsetup::test::ParamName(info.param.text);
    });

// In the acceleration modes the scale is 2.5 V divided by the chosen range in G, and the offset of
// 2.5 V places zero G at mid-scale: ±2 G gives 1.25, ±0.5 G gives 5.0 and ±5 G gives 0.5. The lap
// beacon uses 1 and 0.
TEST_F(CollectTest, AnalogueModesSetScaleAndOffset) {
    const struct {
        int modeIndex;
        int latRange, longRange;
        float scale, offset;
    } cases[] = {
        {1, 0, 0, 1.0f, 0.0f},   // Lap Beacon
        {2, 2, 0, 1.25f, 2.5f},  // lateral, +/- 2 G
        {3, 3, 0, 5.0f, 2.5f},   // longitudinal, +/- 0.5 G
        {3, 0, 3, 0.5f, 2.5f},   // longitudinal, +/- 5 G
    };
    for (const auto& c : cases) {
        pages.AnalogueOut_RadioGroup.itemIndex = c.modeIndex;
        pages.aoLatAccRange.itemIndex = c.latRange;
        pages.aoLongAccRange.itemIndex = c.longRange;
        // Modes other than speed ignore the maximum text, so this unreadable value must not cause
        // a failure.
        pages.aoVoltsperKmh = "not read";
        // Set to 7 before each run to prove that every mode overwrites the offset.
        image.SetAnalogueOutOffset(7.0f);
        EXPECT_TRUE(CollectAnalogueOutSettings(pages, image, ui)) << c.modeIndex;
        // The stored mode is the selected item's code, not its position in the group.
        EXPECT_EQ(image.AnalogueOutMode(), pages.AnalogueOut_RadioGroup.selected().code);
        EXPECT_EQ(image.AnalogueOutScale(), c.scale) << c.modeIndex;
        EXPECT_EQ(image.AnalogueOutOffset(), c.offset) << c.modeIndex;
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CollectTest, AnaloguePulseAndPolarity) {
    pages.aoPolarity = true;
    // A leading '$' makes the pulse duration hexadecimal: $20 is 32.
    pages.aoPulseDuration = "$20";
    EXPECT_TRUE(CollectAnalogueOutSettings(pages, image, ui));
    EXPECT_EQ(image.AnalogueOutPulseDuration(), 32u);
    // The polarity is stored inverted: a ticked box gives 0 and an unticked one gives 1.
    EXPECT_EQ(image.AnalogueOutPolarity(), 0);
    pages.aoPolarity = false;
    EXPECT_TRUE(CollectAnalogueOutSettings(pages, image, ui));
    EXPECT_EQ(image.AnalogueOutPolarity(), 1);

    pages.AnalogueOut_RadioGroup.itemIndex = 1;
    pages.aoPulseDuration = "";
    const TSettingsImage before = image;
    EXPECT_FALSE(CollectAnalogueOutSettings(pages, image, ui));
    EXPECT_EQ(ui.messages, Errors({"Analogue Out - Pulse width value is invalid"}));
    // The collector checks every field before writing any of them, so the new mode index is not
    // stored when the pulse width fails.
    EXPECT_EQ(image, before) << "the mode is not stored either";
}

// --- Digital output, input and gate width ---------------------------------------------------

struct PpmCase {
    const char* text;
    int mode;
    const char* message;
};

void PrintTo(const PpmCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" mode " << c.mode;
}

class PulsesPerMetre : public CollectTest, public ::testing::WithParamInterface<PpmCase> {};

// The 10 to 400 range on pulses per metre applies in every digital-out mode.
TEST_P(PulsesPerMetre, CheckedWhateverTheOutputMode) {
    const PpmCase& c = GetParam();
    pages.doPPM = c.text;
    pages.DigitalOut_RadioGroup.itemIndex = c.mode;
    const TSettingsImage before = image;
    const bool ok = CollectDigitalSettings(pages, image, ui);
    if (c.message == nullptr) {
        EXPECT_TRUE(ok);
        float expected = 0;
        // The expected float is read with the same page reader, so the comparison is exact.
        ASSERT_TRUE(ReadPageSingle(c.text, '.', expected));
        EXPECT_EQ(image.DigitalOutPulsesPerMetre(), expected);
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(ui.messages, Errors({c.message}));
        EXPECT_EQ(image, before);
    }
}

constexpr const char* kPpmRange =
    "Digital Out - Pulses per metre is outside valid range (10 - 400)";
INSTANTIATE_TEST_SUITE_P(
    Collect, PulsesPerMetre,
    ::testing::Values(PpmCase{"10", 0, nullptr}, PpmCase{"400", 0, nullptr},
                      PpmCase{"400.00", 2, nullptr}, PpmCase{"9.99", 0, kPpmRange},
                      PpmCase{"400.5", 0, kPpmRange}, PpmCase{"9.99", 1, kPpmRange},
                      PpmCase{"400.5", 1, kPpmRange},
                      PpmCase{"", 1, "Digital Out - Volts/Kmh value is invalid"},
                      PpmCase{"-", 0, "Digital Out - Volts/Kmh value is invalid"},
                      PpmCase{"1e39", 0, "Digital Out - Volts/Kmh value is invalid"}),
    [](const ::testing::TestParamInfo<PpmCase>& info) {
        return ::velsetup::test::ParamName(info.param.text) + "_Mode" +
               std::to_string(info.param.mode);
    });

// The digital collector also stores the gate width taken from doWidth and the digital-in mode.
// Unlike analogue out, a ticked polarity box stores 1 here.
TEST_F(CollectTest, DigitalStoresEveryFieldWhenAllPass) {
    pages.DigitalOut_RadioGroup.itemIndex = 1;
    pages.doPolarity = true;
    pages.doWidth = "12.5";
    pages.doPulseDuration = "250";
    EXPECT_TRUE(CollectDigitalSettings(pages, image, ui));
    EXPECT_EQ(image.DigitalOutMode(), 1);
    EXPECT_EQ(image.DigitalOutPulsesPerMetre(), 25.5f);
    EXPECT_EQ(image.GateWidth(), 12.5f);
    EXPECT_EQ(image.DigitalOutPulseDuration(), 250u);
    EXPECT_EQ(image.DigitalOutPolarity(), 1);
    EXPECT_EQ(image.DigitalInMode(), 3);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CollectTest, DigitalLaterFieldErrorsStoreNothing) {
    const struct {
        const char* width;
        const char* pulse;
        const char* message;
    } cases[] = {{"", "100", "Digital Out - Width value is invalid"},
                 {"-3.5", "1.5", "Digital Out - Pulse width value is invalid"},
                 {"7.5", "", "Digital Out - Pulse width value is invalid"}};
    for (const auto& c : cases) {
        // A fresh recorder shadows the fixture's, so each case sees only its own message.
        RecordingUi ui;
        pages.doWidth = c.width;
        pages.doPulseDuration = c.pulse;
        pages.DigitalOut_RadioGroup.itemIndex = 2;
        const TSettingsImage before = image;
        EXPECT_FALSE(CollectDigitalSettings(pages, image, ui));
        EXPECT_EQ(ui.messages, Errors({c.message}));
        EXPECT_EQ(image, before) << c.message;
    }
}

TEST_F(CollectTest, NumbersAreReadWithTheChosenSeparator) {
    // With a comma as separator, "250,00" gives 5/250 = 0.02 and "7,5" gives 7.5. The dotted
    // "25.5" is then refused.
    pages.decimalSeparator = ',';
    pages.doPPM = "25,5";
    pages.doWidth = "7,5";
    pages.aoVoltsperKmh = "250,00";
    EXPECT_TRUE(CollectAnalogueOutSettings(pages, image, ui));
    EXPECT_TRUE(CollectDigitalSettings(pages, image, ui));
    EXPECT_EQ(image.GateWidth(), 7.5f);
    EXPECT_EQ(image.AnalogueOutScale(), 0.02f);
    pages.doPPM = "25.5";
    EXPECT_FALSE(CollectDigitalSettings(pages, image, ui));
}

// --- Leap second ----------------------------------------------------------------------------

TEST_F(CollectTest, LeapSecondFailsSilently) {
    for (const char* text : {"", "-", "1.5", "18s"}) {
        pages.GPSLeadSecond_Edit = text;
        const TSettingsImage before = image;
        EXPECT_FALSE(CollectLeapSecond(pages, image)) << text;
        EXPECT_EQ(image, before);
    }
    pages.GPSLeadSecond_Edit = "-3";
    EXPECT_TRUE(CollectLeapSecond(pages, image));
    EXPECT_EQ(image.GpsLeapSecond(), -3);
}

// --- The four collectors together -----------------------------------------------------------

TEST_F(CollectTest, AllPassStoresEveryPage) {
    // Runs the CAN, analogue-out, digital and leap-second collectors. When all pass, no collector
    // is named and nothing is reported.
    const CollectResult result = CollectSettings(pages, image, ui);
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.failed.has_value());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(image.CanMessageId(1), 0x101u);
    EXPECT_EQ(image.AnalogueOutScale(), 0.02f);
    EXPECT_EQ(image.DigitalOutPulsesPerMetre(), 25.5f);
    EXPECT_EQ(image.GpsLeapSecond(), 18);
}

// The collectors run in this order, and each case spoils one page. Earlier collectors have already
// stored their values, later ones have not run, and a leap-second failure carries an empty message
// with nothing reported.
TEST_F(CollectTest, StopsAtTheFirstFailingCollector) {
    const struct {
        const char* what;
        std::function<void(SettingsPageModel&)> spoil;
        SettingsCollector failed;
        std::string message;
        bool canStored, analogueStored, digitalStored;
    } cases[] = {
        {"CAN", [](auto& p) { p.CANGrid[6].identifier = "800"; }, SettingsCollector::CanSettings,
         "Message 7 Identifier is outside of valid range", false, false, false},
        {"analogue", [](auto& p) { p.aoVoltsperKmh = "5"; }, SettingsCollector::AnalogueOut,
         kKmhRange, true, false, false},
        {"digital", [](auto& p) { p.doPPM = "500"; }, SettingsCollector::Digital, kPpmRange, true,
         true, false},
        {"leap second", [](auto& p) { p.GPSLeadSecond_Edit = ""; }, SettingsCollector::LeapSecond,
         "", true, true, true},
    };
    for (const auto& c : cases) {
        // Copies keep the fixture's pages and image unspoiled between cases.
        SettingsPageModel p = pages;
        c.spoil(p);
        TSettingsImage im = image;
        RecordingUi recording;
        const CollectResult result = CollectSettings(p, im, recording);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(result.failed, c.failed) << c.what;
        EXPECT_EQ(result.message, c.message) << c.what;
        if (c.message.empty()) {
            EXPECT_TRUE(recording.messages.empty()) << c.what;
        } else {
            EXPECT_EQ(recording.messages, Errors({c.message})) << c.what;
        }
        EXPECT_EQ(im.CanMessageId(1) == 0x101u, c.canStored) << c.what;
        EXPECT_EQ(im.AnalogueOutScale() == 0.02f, c.analogueStored) << c.what;
        EXPECT_EQ(im.DigitalOutPulsesPerMetre() == 25.5f, c.digitalStored) << c.what;
        // The patterned image never holds a leap second of 18, and every case fails at or before
        // the leap-second collector, so 18 is never stored.
        EXPECT_EQ(im.GpsLeapSecond() == 18, false) << c.what;
    }
}

// Showing a unit's image and collecting the untouched pages gives the image back: the shown
// precision of ordinary values is enough to store them again.
TEST(ShowThenCollect, UntouchedPagesGiveTheImageBack) {
    // Fills the image with the pattern i*31+1, then sets each field that the pages show to an
    // ordinary value. Collecting straight after showing must store the same bytes.
    for (bool kmh : {true, false}) {
        TUnitData unit;
        unit.FirmwareMajor = 1;
        unit.GpsVersion = "100";
        unit.NmeaMaxRate = 10;
        TSettingsImage& image = unit.Settings;
        for (std::size_t i = 0; i < kSettingsImageBytes; ++i) {
            image[i] = static_cast<std::uint8_t>(i * 31 + 1);
        }
        for (int n = 1; n <= kCanMessageCount; ++n) {
            // Each identifier carries both flag bits (0xC0000000) on top of 0x1234 times n. Every
            // value is above 0x7FF, so it passes only as an extended identifier.
            image.SetCanMessageId(n, 0x80000000u | 0x40000000u | (0x1234u * n));
        }
        image.SetSerialOutMode(1);
        for (int i = 0; i < 8; ++i) {
            image.SetNmeaRate(static_cast<NmeaSentence>(i), i == 0 ? 10.0f : 0.0f);
        }
        image.SetGpsLeapSecond(15);
        image.SetDigitalInMode(2);
        image.SetDigitalOutMode(0);
        image.SetDigitalOutPulsesPerMetre(100.0f);
        image.SetDigitalOutPolarity(0);
        image.SetDigitalOutPulseDuration(20);
        image.SetAnalogueOutMode(0);
        image.SetAnalogueOutScale(0.0125f);
        image.SetAnalogueOutOffset(0.0f);
        image.SetAnalogueOutPolarity(1);
        image.SetAnalogueOutPulseDuration(40);
        image.SetGateWidth(12.5f);
        SettingsPageModel pages;
        pages.kmh = kmh;
        pages.mph = !kmh;
        ShowSettings(true, pages, unit);
        // The image as it stood when shown, kept for comparison after collecting.
        const TSettingsImage shown = image;
        RecordingUi ui;
        ASSERT_TRUE(CollectSettings(pages, image, ui).ok)
            << (ui.texts().empty() ? "" : ui.texts()[0]);
        if (kmh) {
            EXPECT_EQ(image, shown);
        } else {
            // In mph the maximum travels through two decimals of mph.
            EXPECT_NEAR(image.AnalogueOutScale(), 0.0125f, 1e-6);
            image.SetAnalogueOutScale(0.0125f);
            EXPECT_EQ(image, shown);
        }
    }
}

}  // namespace
}  // namespace velsetup
