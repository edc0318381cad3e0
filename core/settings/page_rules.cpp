// Filling the settings pages from the unit record, the immediate updates of the image, the tab
// change and the speed-unit switch.
#include "core/settings/page_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/link/constants.h"
#include "core/settings/page_numbers.h"
#include "core/settings/split_file.h"
#include "core/tools/can_timing.h"
#include "core/tools/number_text.h"

namespace velsetup {
namespace {

// Miles are turned into kilometres by multiplying, and km/h into mph by dividing: 100 km/h shows
// as about 62.14 mph.
constexpr double kKmPerMile = 1.609344;
// Converts the image's metres per second to km/h: 10 m/s is 36 km/h.
constexpr double kKmhPerMps = 3.6;
// The Speed maximum at 5 V that is shown when the analogue scale counts as zero, and the value put
// back when a typed maximum is rejected.
constexpr double kDefaultAnalogueMaximumKmh = 400.0;
// The bounds a typed Speed maximum must lie within. In mph both are divided by kKmPerMile, giving
// about 6.21 to 621.37 mph.
constexpr double kAnalogueMaximumLowKmh = 10.0;
constexpr double kAnalogueMaximumHighKmh = 1000.0;
// Kept in ascending order. The rate lists insert each accepted rate at the front, so they come out
// highest first.
constexpr std::array<int, 7> kRateCandidates{1, 5, 10, 20, 50, 100, 200};

// Equality within the resolution of single precision: a relative 1e-4, and 1e-4 near zero.
bool SameSingle(double a, double b) {
    // The tolerance scales with the smaller magnitude but never drops below 1e-4. For 10 and
    // 10.0005 the tolerance is 0.001, so they count as equal. For 0 and 0.00005 the floor of 1e-4
    // applies.
    const double resolution = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-4, 1e-4);
    return std::fabs(a - b) <= resolution;
}

// Equality within the resolution of extended precision: a relative 1e-16, and 1e-16 near zero.
bool SameExtended(long double a, long double b) {
    // Same shape as SameSingle with 1e-16. With a float scale of 0.5, 2.5L / scale is exactly 5,
    // so the range test matches.
    const long double resolution = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-16L, 1e-16L);
    return std::fabs(a - b) <= resolution;
}

// A scale within 1e-4 of zero counts as zero, so AnalogueMaximumText and AccelerationRangeIndex
// never divide by it.
bool ScaleIsZero(float scale) {
    return SameSingle(scale, 0.0);
}

// A finite value truncated towards zero, when it fits an int.
std::optional<int> TruncatedInt(double value) {
    // NaN and infinities have no integer value, so they give no result.
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double whole = std::trunc(value);
    // The range is checked on the truncated value before the cast, because converting an
    // out-of-range double to int is undefined. Example: 2147483648.0 is rejected and -3.7 gives
    // -3.
    if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(whole);
}

std::string SelectedText(const ChoiceControl& control) {
    // Without a selection the text is empty, so diagnostics rows then show only their suffixes or
    // nothing.
    return control.hasSelection() ? control.selected().text : std::string();
}

void SelectItem(ChoiceControl& control, int index) {
    // An index outside the items becomes -1, meaning no selection. With three items, index 5 and
    // index -2 both clear the selection.
    control.itemIndex =
        index >= 0 && static_cast<std::size_t>(index) < control.items.size() ? index : -1;
}

// Radio index for an analogue output mode. Any mode not listed, Speed included, maps to 0.
int AnalogueOutIndex(std::int32_t mode) {
    switch (mode) {
        case analogue_out_mode::kLapBeacon:
            return 1;
        case analogue_out_mode::kLateralAcceleration:
            return 2;
        case analogue_out_mode::kLongitudinalAcceleration:
            return 3;
        default:
            return 0;
    }
}

// Radio index for a digital output mode. ApplyDigitalOutPanels then reads index 0 as the speed
// panel and index 2 as the lap beacon panel.
int DigitalOutIndex(std::int32_t mode) {
    switch (mode) {
        case digital_out_mode::kGpsSync:
            return 1;
        case digital_out_mode::kLapBeacon:
            return 2;
        default:
            return 0;
    }
}

// Only the brake trigger mode selects the second item; every other mode selects the first.
int DigitalInIndex(std::int32_t mode) {
    return mode == digital_in_mode::kBrakeTrigger ? 1 : 0;
}

// The NMEA sentence box rule: a checked box sends its sentence at the selected rate.
void ApplyNmeaBox(SettingsPageModel& pages, TSettingsImage& image, NmeaSentence sentence) {
    // A rate of 0 means the sentence is not sent; FillGpsTab reads any nonzero rate as sent.
    const bool checked = pages.NMEA_Boxes[static_cast<std::size_t>(sentence)];
    const auto& rates = pages.NMEAUpdateRate_ComboBox;
    const float rate =
        rates.hasSelection() && checked ? static_cast<float>(rates.selected().code) : 0.0f;
    image.SetNmeaRate(sentence, rate);
}

// The serial output radio group rule.
void ApplySerialOutput(SettingsPageModel& pages, TSettingsImage& image) {
    const int index = pages.SerialOutput_RadioGroup.itemIndex;
    // With no selection the image's mode is left as it was, but the NMEA box still hides.
    if (index >= 0) {
        image.SetSerialMode(static_cast<std::uint32_t>(index));
    }
    // The NMEA group box shows only when the selected index equals the NMEA mode value.
    pages.NMEA_GroupBox = index == static_cast<int>(serial_mode::kNmea);
}

void FillCanTab(SettingsPageModel& pages, const TUnitData& unit) {
    const TSettingsImage& image = unit.Settings;
    for (std::size_t column = 0; column < kCanGridHeadings.size(); ++column) {
        pages.CANGridHeadings[column] = std::string(kCanGridHeadings[column]);
    }
    // Messages are numbered from 1 in the image and stored from row 0 in the grid.
    for (int n = 1; n <= kCanMessageCount; ++n) {
        CanGridRow& row = pages.CANGrid[static_cast<std::size_t>(n - 1)];
        const std::uint32_t word = image.CanMessageId(n);
        row.heading = CanGridRowHeading(n);
        row.xtd = image.CanMessageExtended(n);
        row.tx = image.CanMessageTransmit(n);
        row.identifier = CanIdentifierText(word);
    }
    // A timing pair that matches no table entry selects the user baud rate item.
    pages.CanBaudRate = CanBaudItemOf(image.CanTiming0(), image.CanTiming1());
    pages.CANActiveTermination.checked = image.CanTerminationOn();
    pages.CANActiveTermination.caption =
        image.CanTerminationOn() ? "Active Termination ON" : "Active Termination OFF";
    pages.CANDelay.checked = image.CanDelayOn();
    // The delay item shows only when the GPS version text is exactly "100" and the firmware is
    // 0.6.4 or later.
    pages.CANDelay.visible = unit.GpsVersion == "100" && CompareFirmwareVersion(0, 6, 4, unit) >= 0;
}

// The unit is taken non-const because syncing the NMEA boxes can write sentence rates into the
// image.
void FillGpsTab(SettingsPageModel& pages, TUnitData& unit) {
    TSettingsImage& image = unit.Settings;
    const char sep = pages.decimalSeparator;

    // Both lists are rebuilt with no selection, so a stale index can never point past the new
    // items.
    pages.GPSSpeed_ComboBox = ChoiceControl{RateItems(GpsUpdateRates(unit)), -1};
    pages.NMEAUpdateRate_ComboBox = ChoiceControl{RateItems(NmeaUpdateRates(unit.NmeaMaxRate)), -1};
    // The leap second panel is only ever hidden here, never shown.
    if (unit.NmeaMaxRate <= 5) {
        pages.GPSLeapSecond_Panel = false;
    }

    ChoiceControl& gpsRates = pages.GPSSpeed_ComboBox;
    // When no item matches the stored rate within single precision, the first item (the highest
    // rate) is selected.
    gpsRates.itemIndex = gpsRates.items.empty() ? -1 : 0;
    for (std::size_t i = 0; i < gpsRates.items.size(); ++i) {
        if (SameSingle(gpsRates.items[i].code, image.GpsUpdateRate())) {
            gpsRates.itemIndex = static_cast<int>(i);
            break;
        }
    }

    ChoiceControl& nmeaRates = pages.NMEAUpdateRate_ComboBox;
    std::optional<float> firstRate;
    // The first sentence in name order that has a nonzero rate decides the selected NMEA rate.
    for (std::size_t i = 0; i < kNmeaSentenceNames.size() && !firstRate; ++i) {
        const float rate = image.NmeaRate(static_cast<NmeaSentence>(i));
        if (rate != 0.0f) {
            firstRate = rate;
        }
    }
    if (firstRate) {
        // The float rate is truncated to an int before the lookup, so 10.0f looks up code 10.
        const auto rate = TruncatedInt(*firstRate);
        nmeaRates.itemIndex = rate ? nmeaRates.IndexOfCode(*rate) : -1;
    } else {
        // When no sentence is sent, the highest rate is preselected.
        nmeaRates.itemIndex = nmeaRates.items.empty() ? -1 : 0;
    }
    // Runs after the rate selection is made, because ApplyNmeaBox reads that selection. Only boxes
    // whose check mark changes rewrite the image: a newly checked sentence takes the selected
    // rate, while an already checked one keeps its stored rate.
    for (std::size_t i = 0; i < kNmeaSentenceNames.size(); ++i) {
        const auto sentence = static_cast<NmeaSentence>(i);
        const bool sent = image.NmeaRate(sentence) != 0.0f;
        if (pages.NMEA_Boxes[i] != sent) {
            pages.NMEA_Boxes[i] = sent;
            ApplyNmeaBox(pages, image, sentence);
        }
    }

    ChoiceControl& smi = pages.SMILevel_ComboBox;
    smi = ChoiceControl{SmiLevelItems(unit.GpsEngineType), -1};
    pages.SMI_Panel = !smi.items.empty();
    // The default is the second item when there are at least two; with one item or none, nothing
    // is selected.
    smi.itemIndex = smi.items.size() > 1 ? 1 : -1;
    // The stored level times 100 is rounded half up to an item code. A stored 0.35f gives
    // 34.99999... + 0.5, which truncates to 35. When no item has that code, the default above
    // stays.
    if (const auto code = TruncatedInt(static_cast<double>(image.SmiLevel()) * 100 + 0.5)) {
        const int index = smi.IndexOfCode(*code);
        if (index >= 0) {
            smi.itemIndex = index;
        }
    }

    pages.DGPSMode_ComboBox = ChoiceControl{DgpsModeItems(unit.DgpsCapabilities), -1};
    // The selection follows the stored DGPS mode code among the modes this unit offers.
    pages.DGPSMode_ComboBox.itemIndex = pages.DGPSMode_ComboBox.IndexOfCode(image.DgpsMode());

    pages.GPSLeadSecond_Edit = std::to_string(image.GpsLeapSecond());

    // Units with firmware older than 0.9.2 keep the minimum speed panel and its edit unchanged.
    if (CompareFirmwareVersion(0, 9, 2, unit) >= 0) {
        pages.MinSpeed_Panel = true;
        // The text is in the speed unit currently chosen. OnSpeedUnitClick reads this text back
        // when the unit changes.
        pages.MinSpeedEdit = MinSpeedText(image.MinimumSpeed(), SpeedInKmh(pages), sep);
    }
}

void FillSerialOutputTab(SettingsPageModel& pages, TSettingsImage& image, std::int32_t engineType) {
    pages.SerialOutput_RadioGroup = ChoiceControl{SerialOutputItems(engineType), -1};
    // Bit 1 of the stored mode is cleared unless ADAS remote mode is shown. On an engine without
    // that mode, a stored 3 shows as mode 1 and the image keeps only bit 0.
    const std::uint32_t mode = ShownSerialMode(image.SerialOutMode(), engineType);
    if (mode != serial_mode::kAdasRemote) {
        image.SetSerialOutMode(image.SerialOutMode() & ~std::uint32_t{0x2});
    }
    // The shown mode is used directly as the radio index. ApplySerialOutput then writes that index
    // back as the serial mode.
    pages.SerialOutput_RadioGroup.itemIndex = static_cast<int>(mode);
    ApplySerialOutput(pages, image);
}

void SelectFirstTab(SettingsPageModel& pages) {
    // Goes through OnPageControlChange so that the window size, the diagnostics selection and the
    // menu state follow the Diagnostics tab.
    OnPageControlChange(pages, SettingsTab::Diagnostics);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void ShowSettings(bool connected, SettingsPageModel& pages, TUnitData& unit) {
    TSettingsImage& image = unit.Settings;
    const char sep = pages.decimalSeparator;
    const bool kmh = SpeedInKmh(pages);
    // Both the connected and the disconnected paths stop diagnostics polling.
    pages.DiagnosticsPolling = false;

    if (!connected) {
        pages.PageControl1.visible = false;
        // The disconnected pages fall back to 500k and clear the CAN grid headings and rows.
        pages.CanBaudRate = CanBaudItem::CAN_500k;
        pages.CANGridHeadings = {};
        pages.CANGrid = {};
        SelectItem(pages.AnalogueOut_RadioGroup, 0);
        // The panel rule runs before aoVoltsperKmh is reset below, so it checks the text that was
        // there before.
        ApplyAnalogueOutPanels(pages);
        SelectItem(pages.DigitalOut_RadioGroup, 0);
        ApplyDigitalOutPanels(pages);
        SelectItem(pages.DigitalIn_RadioGroup, 0);
        // Shows 10 km/h, or the same speed in mph (about 6.21).
        pages.aoVoltsperKmh = kmh ? std::string("10") : FormatFixed(10 / kKmPerMile, 1, 1, sep);
        pages.doPPM = "10";
        pages.diagMemo.clear();
        // Only the value column is cleared; the heading column stays.
        for (auto& row : pages.InfoGrid) {
            row[1].clear();
        }
        for (int row = kAnalogueOutputRow; row < kDiagnosticsRows; ++row) {
            pages.DiagnosticsGrid[static_cast<std::size_t>(row)][1].clear();
        }
        pages.TestInput_CheckBox = false;
        // The serial speed item is still taken from the image even though no unit is connected.
        pages.SerialBaudRate = SerialBaudRateItemTag(image.SerialOutBaudRate());
        // With the pages hidden, the tab change also disables the Configuration submenu.
        SelectFirstTab(pages);
        return;
    }

    pages.PageControl1.visible = true;
    pages.TBItem1Enabled = true;

    // Every diagnostics row is rebuilt with its heading and an empty value before the rows below
    // fill some of the values.
    for (std::size_t row = 0; row < pages.DiagnosticsGrid.size(); ++row) {
        pages.DiagnosticsGrid[row] = {std::string(kDiagnosticsHeadings[row]), std::string()};
    }

    FillCanTab(pages, unit);

    // The order must match the info headings: unit type, serial number, firmware version, GPS
    // version.
    const std::array<const std::string*, kInfoRows> info{&unit.UnitType, &unit.SerialNumber,
                                                         &unit.FirmwareVersion, &unit.GpsVersion};
    for (std::size_t row = 0; row < pages.InfoGrid.size(); ++row) {
        pages.InfoGrid[row] = {std::string(kInfoHeadings[row]), *info[row]};
    }

    SelectItem(pages.DigitalOut_RadioGroup, DigitalOutIndex(image.DigitalOutMode()));
    ApplyDigitalOutPanels(pages);
    pages.doPPM = FormatFixed(image.DigitalOutPulsesPerMetre(), 2, 1, sep);
    pages.doPulseDuration = std::to_string(image.DigitalOutPulseDuration());
    // A nonzero digital polarity checks its box, while the analogue polarity below checks on zero.
    pages.doPolarity = image.DigitalOutPolarity() != 0;
    SelectItem(pages.DigitalIn_RadioGroup, DigitalInIndex(image.DigitalInMode()));

    const TGateLine start = image.StartLine();
    const TGateLine finish = image.FinishLine();
    // Only point A of each gate line is shown.
    pages.doLatStart = PositionLatitudeText(start.LatitudeA, sep);
    pages.doLongStart = PositionLongitudeText(start.LongitudeA, sep);
    pages.doLatFinish = PositionLatitudeText(finish.LatitudeA, sep);
    pages.doLongFinish = PositionLongitudeText(finish.LongitudeA, sep);
    pages.doWidth = FormatFixed(image.GateWidth(), 1, 1, sep);

    SelectItem(pages.AnalogueOut_RadioGroup, AnalogueOutIndex(image.AnalogueOutMode()));
    ApplyAnalogueOutPanels(pages);
    pages.aoVoltsperKmh = AnalogueMaximumText(image.AnalogueOutScale(), kmh, sep);
    pages.aoPulseDuration = std::to_string(image.AnalogueOutPulseDuration());
    pages.aoPolarity = image.AnalogueOutPolarity() == 0;
    // Both acceleration lists take the same index from the one scale. A scale of 0.5 gives 2.5 /
    // 0.5 = 5, which is index 3.
    const int range = AccelerationRangeIndex(image.AnalogueOutScale());
    SelectItem(pages.aoLatAccRange, range);
    SelectItem(pages.aoLongAccRange, range);

    // The GPS tab is filled after the output tabs, and it may write NMEA rates into the image.
    FillGpsTab(pages, unit);

    auto& diagnostics = pages.DiagnosticsGrid;
    // Needs the analogue radio selection made above and Label1 from the speed unit labels.
    diagnostics[kAnalogueOutputRow][1] = AnalogueOutputRowText(pages, image);
    std::string digitalOut = SelectedText(pages.DigitalOut_RadioGroup);
    if (image.DigitalOutMode() == digital_out_mode::kSpeed) {
        // For speed output the row reads as the item text followed by the pulses per metre and
        // "PPM".
        digitalOut += " " + FormatFixed(image.DigitalOutPulsesPerMetre(), 2, 1, sep) + " PPM";
    }
    diagnostics[kDigitalOutputRow][1] = digitalOut;
    diagnostics[kDigitalInputRow][1] = SelectedText(pages.DigitalIn_RadioGroup);
    diagnostics[kGpsUpdateRateRow][1] = FormatFixed(image.GpsUpdateRate(), 0, 1, sep);

    // Serial output is handled last. It can clear bit 1 of SerialOutMode and rewrite the mode.
    FillSerialOutputTab(pages, image, unit.GpsEngineType);
    pages.SerialBaudRate = SerialBaudRateItemTag(image.SerialOutBaudRate());
    SelectFirstTab(pages);
}

void OnPageControlChange(SettingsPageModel& pages, SettingsTab activePage) {
    pages.PageControl1.activePage = activePage;
    ApplyTabChange(pages);
}

void ApplyTabChange(SettingsPageModel& pages) {
    // Only the test tab changes the window to its own size, hides Panel1 and uses the test
    // diagnostics mask and record length.
    if (pages.PageControl1.activePage == SettingsTab::Test) {
        pages.windowHeight = kTestTabWindowHeight;
        pages.windowWidth = kTestTabWindowWidth;
        pages.Panel1 = false;
        pages.diagnosticsInputMask = kTestTabInputMask;
        pages.diagnosticsRecordLength = kTestTabRecordLength;
    } else {
        pages.windowHeight = kPagesWindowHeight;
        // Outside the test tab, the width depends on whether the test tab is visible.
        pages.windowWidth = pages.TestTabVisible ? kPagesWindowWidthWithTestTab : kPagesWindowWidth;
        pages.diagnosticsInputMask = kPagesInputMask;
        pages.diagnosticsRecordLength = kPagesRecordLength;
    }
    // After a disconnect the pages are hidden, so the Configuration submenu is disabled.
    pages.ConfigMenuEnabled = pages.PageControl1.visible;
}

// ---------------------------------------------------------------------------------------------

bool SpeedInKmh(const SettingsPageModel& pages) {
    // Only the kmh flag is read: when neither item is checked, speeds are in mph.
    return pages.kmh;
}

void ApplySpeedUnitsOption(SettingsPageModel& pages, std::string_view speedUnitsOption) {
    // Only the exact text "kmh" selects km/h; an empty or unknown option selects mph.
    pages.kmh = speedUnitsOption == "kmh";
    pages.mph = !pages.kmh;
    RefreshSpeedUnitLabels(pages);
}

void RefreshSpeedUnitLabels(SettingsPageModel& pages) {
    const bool kmh = SpeedInKmh(pages);
    pages.Label1 = kmh ? "Max km/h @ 5V" : "Max mph @ 5V";
    pages.Label40 = kmh ? "km/h" : "mph";
}

SpeedUnitSwitch OnSpeedUnitClick(SettingsPageModel& pages, TSettingsImage& image,
                                 SpeedUnitItem item) {
    // Clicking a checked item unchecks it and leaves the other as it was. Clicking kmh while kmh
    // is checked leaves both unchecked, which SpeedInKmh reads as mph.
    bool& clicked = item == SpeedUnitItem::kmh ? pages.kmh : pages.mph;
    bool& other = item == SpeedUnitItem::kmh ? pages.mph : pages.kmh;
    clicked = !clicked;
    if (clicked) {
        other = false;
    }
    RefreshSpeedUnitLabels(pages);
    // While the pages are hidden, only the labels change.
    if (pages.PageControl1.visible) {
        pages.DiagnosticsGrid[kAnalogueOutputRow][1] = AnalogueOutputRowText(pages, image);
        // The minimum speed is read again only when its edit shows the unit's value: with the
        // panel hidden the edit holds no value of this unit, and reading it would overwrite
        // bytes the user never saw.
        if (pages.MinSpeed_Panel) {
            (void)OnMinSpeedEditChange(pages, image, pages.MinSpeedEdit);
        }
    }
    // The option stored is the unit now in effect, and the switch always counts as an edit.
    return {SpeedInKmh(pages) ? "kmh" : "mph", true};
}

// ---------------------------------------------------------------------------------------------

std::vector<int> GpsUpdateRates(const TUnitData& unit) {
    // With a highest rate of 20 the list is 20, 10, 5, 1. A highest rate below 1 gives an empty
    // list and leaves the combo box with no selection.
    const int highest = HighestGpsUpdateRate(unit);
    std::vector<int> rates;
    for (int rate : kRateCandidates) {
        if (rate <= highest) {
            rates.insert(rates.begin(), rate);
        }
    }
    return rates;
}

std::vector<int> NmeaUpdateRates(std::uint32_t nmeaMaxRate) {
    std::vector<int> rates;
    for (int rate : kRateCandidates) {
        // The candidates are compared unsigned. A maximum of 0 offers nothing, and a maximum of 7
        // offers 5 and 1.
        if (static_cast<std::uint32_t>(rate) <= nmeaMaxRate) {
            rates.insert(rates.begin(), rate);
        }
    }
    return rates;
}

std::vector<ChoiceItem> RateItems(const std::vector<int>& rates) {
    std::vector<ChoiceItem> items;
    for (int rate : rates) {
        // The text is the rate in decimal, and the code is the rate itself, so 50 becomes "50"
        // with code 50.
        items.push_back({std::to_string(rate), rate});
    }
    return items;
}

std::vector<ChoiceItem> SmiLevelItems(std::int32_t gpsEngineType) {
    std::vector<ChoiceItem> items;
    for (const SmiLevelOption& option : GpsEngineInfo(gpsEngineType).smiLevels) {
        // A level that cannot be rounded into an int gets code 0.
        const auto code = TruncatedInt(static_cast<double>(option.level) * 100 + 0.5);
        items.push_back({std::string(option.text), code.value_or(0)});
    }
    return items;
}

std::vector<ChoiceItem> DgpsModeItems(std::uint8_t dgpsCapabilities) {
    struct Mode {
        int bit;
        const char* text;
        std::uint8_t code;
    };
    constexpr std::array<Mode, 5> kModes{{{0, "NONE", dgps_mode::kNone},
                                          {1, "SBAS", dgps_mode::kSbas},
                                          {2, "RTCM", dgps_mode::kRtcm},
                                          {3, "RTK", dgps_mode::kRtk},
                                          {7, "Corvane 2cm", dgps_mode::kTwoCm}}};
    std::vector<ChoiceItem> items;
    for (const Mode& mode : kModes) {
        // Bits 0 to 3 and bit 7 of the capabilities each enable one mode; bits 4 to 6 are ignored.
        // With 0x83 the list is NONE, SBAS and the bit-7 mode.
        if ((dgpsCapabilities >> mode.bit) & 1) {
            items.push_back({mode.text, mode.code});
        }
    }
    return items;
}

std::vector<ChoiceItem> SerialOutputItems(std::int32_t gpsEngineType) {
    // The first two items are always present, so the NMEA index is always valid.
    std::vector<ChoiceItem> items{{"Corvane", static_cast<std::int32_t>(serial_mode::kOwnFormat)},
                                  {"NMEA", static_cast<std::int32_t>(serial_mode::kNmea)}};
    if (GpsEngineInfo(gpsEngineType).adasRemoteMode) {
        items.push_back({"ADAS remote mode", static_cast<std::int32_t>(serial_mode::kAdasRemote)});
    }
    return items;
}

std::uint32_t ShownSerialMode(std::uint32_t serialOutMode, std::int32_t gpsEngineType) {
    // Bit 1 selects ADAS remote mode only on engines that offer it. Otherwise only bit 0 counts,
    // so the result is 0 or 1.
    if (GpsEngineInfo(gpsEngineType).adasRemoteMode && (serialOutMode & 0x2) != 0) {
        return serial_mode::kAdasRemote;
    }
    return serialOutMode & 0x1;
}

std::int32_t SerialBaudRateItemTag(std::int32_t serialOutBaudRate) {
    // A speed that is not offered maps to tag 0, the "Unknown" item.
    return IsOfferedSerialOutBaudRate(serialOutBaudRate) ? serialOutBaudRate : 0;
}

CanBaudItem CanBaudItemOf(std::uint8_t timing0, std::uint8_t timing1) {
    // The table's order must match the CanBaudItem enumerators, because a table index is cast to
    // the item.
    for (std::size_t i = 0; i < kCanTimingItems.size(); ++i) {
        if (kCanTimingItems[i].timing0 == timing0 && kCanTimingItems[i].timing1 == timing1) {
            return static_cast<CanBaudItem>(i);
        }
    }
    return CanBaudItem::UserBaudRate_Item;
}

std::string OtherCanBaudCaption(std::uint8_t timing0, std::uint8_t timing1, char separator) {
    return std::string(kOtherCanTimingCaption) + " - " +
           BitRateText(timing0, timing1, kCanClockMHz, separator) + " KBit";
}

std::string CanIdentifierText(std::uint32_t word) {
    char text[16];
    // The identifier is masked and printed as eight zero-padded upper-case hex digits, which the
    // 16-byte buffer holds with its terminator.
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(word & kCanIdIdentifier.mask()));
    return text;
}

std::string AnalogueMaximumText(float scale, bool kmh, char separator) {
    // The scale is in volts per km/h, so 5 V corresponds to 5 / scale. A scale of 0.0125 gives 400
    // km/h, or about 248.55 mph.
    const double maximum = ScaleIsZero(scale) ? kDefaultAnalogueMaximumKmh : 5.0 / scale;
    return FormatFixed(kmh ? maximum : maximum / kKmPerMile, 2, 1, separator);
}

int AccelerationRangeIndex(float scale) {
    // A zero scale is treated as a ratio of 1, which is the +/- 1 G item.
    const long double range = ScaleIsZero(scale) ? 1.0L : 2.5L / scale;
    // A scale of 0.5 gives 5 and index 3, 1.25 gives 2 and index 2, and 5 gives 0.5 and index 0.
    // Any other scale falls through to index 1.
    if (SameExtended(range, 5)) {
        return 3;
    }
    if (SameExtended(range, 2)) {
        return 2;
    }
    if (SameExtended(range, 0.5L)) {
        return 0;
    }
    return 1;
}

std::string MinSpeedText(float metresPerSecond, bool kmh, char separator) {
    // 10 m/s becomes 36 km/h, shown as "36.00", or about 22.37 mph, shown as "22.37".
    const double speedKmh = metresPerSecond * kKmhPerMps;
    return FourDigitText(kmh ? speedKmh : speedKmh / kKmPerMile, separator);
}

std::string AnalogueOutputRowText(const SettingsPageModel& pages, const TSettingsImage& image) {
    std::string text = SelectedText(pages.AnalogueOut_RadioGroup);
    if (image.AnalogueOutMode() == analogue_out_mode::kSpeed) {
        const float scale = image.AnalogueOutScale();
        double maximum = scale == 0.0f ? kDefaultAnalogueMaximumKmh : 5.0 / scale;
        if (!SpeedInKmh(pages)) {
            maximum /= kKmPerMile;
        }
        // The unit label appended is Label1, so the row ends in "Max km/h @ 5V" or "Max mph @ 5V".
        text += " " + FormatFixed(maximum, 2, 1, pages.decimalSeparator) + " " + pages.Label1;
    }
    return text;
}

std::string PositionLatitudeText(double radians, char separator) {
    return LatitudeText(radians, separator);
}

std::string PositionLongitudeText(double radians, char separator) {
    return LongitudeText(radians, separator);
}

// ---------------------------------------------------------------------------------------------

bool OnCanBaudItemClick(SettingsPageModel& pages, TSettingsImage& image, CanBaudItem item) {
    pages.CanBaudRate = item;
    // The user item has no table entry, so the stored pair is kept.
    if (item != CanBaudItem::UserBaudRate_Item) {
        const CanTimingItem& timing = kCanTimingItems[static_cast<std::size_t>(item)];
        image.SetCanTiming0(timing.timing0);
        image.SetCanTiming1(timing.timing1);
    }
    return true;
}

bool OnUserBaudRateClick(SettingsPageModel& pages, TSettingsImage& image,
                         const CanTimingEditor& editor) {
    pages.CanBaudRate = CanBaudItem::UserBaudRate_Item;
    std::pair<std::uint8_t, std::uint8_t> pair{image.CanTiming0(), image.CanTiming1()};
    // Without an editor the current pair is written back unchanged, but the caption is still
    // refreshed and the click still counts as an edit.
    if (editor) {
        pair = editor(pair.first, pair.second);
    }
    image.SetCanTiming0(pair.first);
    image.SetCanTiming1(pair.second);
    pages.UserBaudRate_ItemCaption =
        OtherCanBaudCaption(pair.first, pair.second, pages.decimalSeparator);
    return true;
}

void OnCanBaudMenuOpen(SettingsPageModel& pages, const TSettingsImage& image) {
    // The caption shows a bit rate only while the user item is checked.
    pages.UserBaudRate_ItemCaption =
        pages.CanBaudRate == CanBaudItem::UserBaudRate_Item
            ? OtherCanBaudCaption(image.CanTiming0(), image.CanTiming1(), pages.decimalSeparator)
            : std::string(kOtherCanTimingCaption);
}

bool OnCanActiveTerminationClick(SettingsPageModel& pages, TSettingsImage& image) {
    MenuCheckItem& item = pages.CANActiveTermination;
    // The check mark is flipped first, so the image and the caption both follow the new state.
    item.checked = !item.checked;
    image.SetCanTerminationOn(item.checked);
    item.caption = item.checked ? "Active Termination ON" : "Active Termination OFF";
    return true;
}

bool OnCanDelayClick(SettingsPageModel& pages, TSettingsImage& image) {
    MenuCheckItem& item = pages.CANDelay;
    item.checked = !item.checked;
    image.SetCanDelayOn(item.checked);
    item.caption = item.checked ? "CAN Delay ON" : "CAN Delay OFF";
    return true;
}

bool OnSerialOutputClick(SettingsPageModel& pages, TSettingsImage& image, int index) {
    SelectItem(pages.SerialOutput_RadioGroup, index);
    ApplySerialOutput(pages, image);
    return true;
}

bool OnSerialBaudRateClick(SettingsPageModel& pages, TSettingsImage& image, std::int32_t tag) {
    // Tag 0 ("Unknown") is accepted. Any other tag that is not offered changes nothing and does
    // not count as an edit.
    if (tag != 0 && !IsOfferedSerialOutBaudRate(tag)) {
        return false;  // no such item
    }
    pages.SerialBaudRate = tag;
    image.SetSerialOutBaudRate(tag);
    return true;
}

bool OnNmeaBoxClick(SettingsPageModel& pages, TSettingsImage& image, NmeaSentence sentence,
                    bool checked) {
    pages.NMEA_Boxes[static_cast<std::size_t>(sentence)] = checked;
    ApplyNmeaBox(pages, image, sentence);
    return true;
}

bool OnNmeaUpdateRateClick(SettingsPageModel& pages, TSettingsImage& image, int index) {
    ChoiceControl& rates = pages.NMEAUpdateRate_ComboBox;
    SelectItem(rates, index);
    // An index outside the list clears the selection and leaves every rate unchanged, yet still
    // counts as an edit.
    if (rates.hasSelection()) {
        const auto rate = static_cast<float>(rates.selected().code);
        for (std::size_t i = 0; i < kNmeaSentenceNames.size(); ++i) {
            const auto sentence = static_cast<NmeaSentence>(i);
            // Only sentences already sent take the new rate; sentences at 0 stay off.
            if (image.NmeaRate(sentence) != 0.0f) {
                image.SetNmeaRate(sentence, rate);
            }
        }
    }
    return true;
}

bool OnGpsSpeedChange(SettingsPageModel& pages, TSettingsImage& image, int index) {
    ChoiceControl& rates = pages.GPSSpeed_ComboBox;
    SelectItem(rates, index);
    if (rates.hasSelection()) {
        image.SetGpsUpdateRate(static_cast<float>(rates.selected().code));
    }
    return true;
}

bool OnSmiLevelChange(SettingsPageModel& pages, TSettingsImage& image, int index) {
    ChoiceControl& levels = pages.SMILevel_ComboBox;
    SelectItem(levels, index);
    if (levels.hasSelection()) {
        // The code is the level times 100, so code 35 stores 0.35.
        image.SetSmiLevel(static_cast<float>(levels.selected().code) / 100.0f);
    }
    return true;
}

bool OnDgpsModeChange(SettingsPageModel& pages, TSettingsImage& image, int index) {
    ChoiceControl& modes = pages.DGPSMode_ComboBox;
    SelectItem(modes, index);
    if (modes.hasSelection()) {
        image.SetDgpsMode(static_cast<std::uint8_t>(modes.selected().code));
    }
    return true;
}

bool OnMinSpeedEditChange(SettingsPageModel& pages, TSettingsImage& image, std::string text) {
    // The text is kept even when it does not read as a number, so the edit shows what was typed.
    pages.MinSpeedEdit = std::move(text);
    double value = 0.0;
    if (!ReadPageNumber(pages.MinSpeedEdit, pages.decimalSeparator, value)) {
        return false;
    }
    // An mph value is turned into km/h and then into m/s: 10 mph becomes 16.09344 km/h, stored as
    // 4.4704 m/s.
    const double speedKmh = SpeedInKmh(pages) ? value : value * kKmPerMile;
    image.SetMinimumSpeed(static_cast<float>(speedKmh / kKmhPerMps));
    return true;
}

bool OnLeapSecondEditChange(SettingsPageModel& pages, std::string text) {
    pages.GPSLeadSecond_Edit = std::move(text);
    return true;
}

std::string LeapSecondHelpText() {
    // The line break text comes from the shared constants, so the message follows the platform's
    // line ending.
    const std::string& lineBreak = Constants().LineBreak;
    return "GPS Leap Second" + lineBreak + lineBreak +
           "Due to the slowing rotation of the earth, a time offset exists between UTC time and "
           "GPS time (the time shown as \"UTC time\" in ZEMO data files). This offset is slowly "
           "increasing, at a rate of one second every few years." +
           lineBreak + lineBreak +
           "To correct the time shown in the logged data, update this value with the latest leap "
           "second value, available from Corvane. At the time of writing (Dec 2009), the current "
           "offset was 15 seconds.";
}

void ShowLeapSecondHelp(UserInterface& ui) {
    ui.showMessage(MessageKind::Information, LeapSecondHelpText());
}

bool OnClearStartFinish(SettingsPageModel& pages, TSettingsImage& image) {
    pages.doLatStart = "0";
    pages.doLongStart = "0";
    // The whole line is value-initialised to zero, not only the point A that the page shows.
    image.SetStartLine(TGateLine{});
    return true;
}

bool OnClearFinish(SettingsPageModel& pages, TSettingsImage& image) {
    pages.doLatFinish = "0";
    pages.doLongFinish = "0";
    image.SetFinishLine(TGateLine{});
    return true;
}

bool OnAnalogueOutClick(SettingsPageModel& pages, int index) {
    SelectItem(pages.AnalogueOut_RadioGroup, index);
    ApplyAnalogueOutPanels(pages);
    return true;
}

bool OnDigitalOutClick(SettingsPageModel& pages, int index) {
    SelectItem(pages.DigitalOut_RadioGroup, index);
    ApplyDigitalOutPanels(pages);
    return true;
}

bool OnDigitalInClick(SettingsPageModel& pages, int index) {
    SelectItem(pages.DigitalIn_RadioGroup, index);
    // The digital input group has no panels to update.
    return true;
}

void ApplyAnalogueOutPanels(SettingsPageModel& pages) {
    const ChoiceControl& group = pages.AnalogueOut_RadioGroup;
    // Without a selection the code is -1, which hides all four panels.
    const std::int32_t code = group.hasSelection() ? group.selected().code : -1;
    pages.aoVelocity_Panel = code == analogue_out_mode::kSpeed;
    pages.aoLapBeaconPanel = code == analogue_out_mode::kLapBeacon;
    pages.aoLat_Panel = code == analogue_out_mode::kLateralAcceleration;
    pages.aoLong_Panel = code == analogue_out_mode::kLongitudinalAcceleration;
    if (!pages.aoVelocity_Panel) {
        return;
    }
    // The bounds and the default are divided by the mile factor in mph. Typing 5 in km/h is below
    // 10, so the text becomes 400 km/h. In mph a value above about 621.37 is replaced by about
    // 248.5.
    const double factor = SpeedInKmh(pages) ? 1.0 : kKmPerMile;
    double maximum = 0.0;
    const bool valid = ReadPageNumber(pages.aoVoltsperKmh, pages.decimalSeparator, maximum) &&
                       maximum >= kAnalogueMaximumLowKmh / factor &&
                       maximum <= kAnalogueMaximumHighKmh / factor;
    if (!valid) {
        pages.aoVoltsperKmh =
            FormatFixed(kDefaultAnalogueMaximumKmh / factor, 1, 1, pages.decimalSeparator);
    }
}

void ApplyDigitalOutPanels(SettingsPageModel& pages) {
    const int index = pages.DigitalOut_RadioGroup.itemIndex;
    // Digital panels follow the radio index, not the item code.
    pages.doVelocity_Panel = index == 0;
    pages.doLapBeaconPanel = index == 2;
}

std::optional<char> FilterCanGridKey(char key) {
    if (key == '\b' || (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F')) {
        return key;
    }
    if (key >= 'a' && key <= 'f') {
        // Lower-case hex letters are upper-cased, so 'c' becomes 'C'.
        return static_cast<char>(key - 'a' + 'A');
    }
    return std::nullopt;
}

}  // namespace velsetup
