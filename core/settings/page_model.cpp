// The settings pages' fixed item lists, headings and control names, and the created window.
#include "core/settings/page_model.h"

namespace velsetup {

// Column 0 headings of DiagnosticsGrid, one per row in row order, so index 5 is "Analogue Output"
// (kAnalogueOutputRow) and index 8 the update rate (kGpsUpdateRateRow).
const std::array<std::string_view, kDiagnosticsRows> kDiagnosticsHeadings{
    "<p align=\"center\"><b>Satellites</b></p>",
    "<p align=\"center\"><b>UTC Time</b></p>",
    "<p align=\"center\"><b>Latitude</b></p>",
    "<p align=\"center\"><b>Longitude</b></p>",
    "<p align=\"center\"><b>Speed</b></p>",
    "<p align=\"center\"><b>Analogue Output</b></p>",
    "<p align=\"center\"><b>Digital Output</b></p>",
    "<p align=\"center\"><b>Digital Input</b></p>",
    "<p align=\"center\"><b>GPS Engine Update Rate</b></p>",
};

// Column 0 headings of InfoGrid, one per row.
const std::array<std::string_view, kInfoRows> kInfoHeadings{
    "<p align=\"center\"><b>Unit Type</b></p>",
    "<p align=\"center\"><b>Serial Number</b></p>",
    "<p align=\"center\"><b>F/W Version</b></p>",
    "<p align=\"center\"><b>GPS Version</b></p>",
};

// Row 0 of the CAN grid, one text per column; column 0 is left empty because each message row
// carries its own "Message n" heading there.
const std::array<std::string_view, 4> kCanGridHeadings{
    "",
    "<p align=\"center\"><b>Identifier</b></p>",
    "<p align=\"center\"><b>Xtd</b></p>",
    "<p align=\"center\"><b>Tx </b></p>",
};

// A linear scan, so when two items share a code the lower index wins; an empty list or an unknown
// code gives -1, which leaves the control without a selection.
int ChoiceControl::IndexOfCode(std::int32_t code) const {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].code == code) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// UserBaudRate_Item has no pair in kCanTimingItems and takes its own name; every other item
// indexes that table by enum position, so CAN_250K reads entry 2.
std::string_view CanBaudItemName(CanBaudItem item) {
    if (item == CanBaudItem::UserBaudRate_Item) {
        return kOtherCanTimingItemName;
    }
    return kCanTimingItems[static_cast<std::size_t>(item)].itemName;
}

// The order here is the radio group's item order; each item's code is the mode value stored in the
// image.
std::vector<ChoiceItem> AnalogueOutItems() {
    return {{"Speed", analogue_out_mode::kSpeed},
            {"Lap Beacon", analogue_out_mode::kLapBeacon},
            {"Lateral Acceleration", analogue_out_mode::kLateralAcceleration},
            {"Longitudinal Acceleration", analogue_out_mode::kLongitudinalAcceleration}};
}

std::vector<ChoiceItem> DigitalOutItems() {
    return {{"Speed", digital_out_mode::kSpeed},
            {"GPS Sync", digital_out_mode::kGpsSync},
            {"Lap Beacon", digital_out_mode::kLapBeacon}};
}

std::vector<ChoiceItem> DigitalInItems() {
    return {{"Lap Pulse", digital_in_mode::kLapPulse},
            {"Brake Trigger", digital_in_mode::kBrakeTrigger}};
}

// Each item's code is its index in kAccelerationRanges, so "+/- 2 G" has code 2; the g value
// itself is not carried.
std::vector<ChoiceItem> AccelerationRangeItems() {
    std::vector<ChoiceItem> items;
    for (std::size_t i = 0; i < kAccelerationRanges.size(); ++i) {
        items.push_back({std::string(kAccelerationRanges[i].text), static_cast<std::int32_t>(i)});
    }
    return items;
}

// For n = 3 this gives "Message 3" in the same centred bold markup as the fixed headings.
std::string CanGridRowHeading(int n) {
    return "<p align=\"center\"><b>Message " + std::to_string(n) + "</b></p>";
}

// Indexes kNmeaSentenceNames by the enum's position.
std::string NmeaBoxName(NmeaSentence sentence) {
    return "NMEA_" + std::string(kNmeaSentenceNames[static_cast<std::size_t>(sentence)]);
}

std::string SerialBaudRateItemName(std::int32_t tag) {
    return "SerialBaudRate" + std::to_string(tag);
}

std::string SerialBaudRateItemCaption(std::int32_t tag) {
    return tag == 0 ? std::string("Unknown") : std::to_string(tag);
}

// Both acceleration lists get their own copy. Every itemIndex stays -1, so no choice is selected
// until a rule sets one.
SettingsPageModel::SettingsPageModel() {
    AnalogueOut_RadioGroup.items = AnalogueOutItems();
    DigitalOut_RadioGroup.items = DigitalOutItems();
    DigitalIn_RadioGroup.items = DigitalInItems();
    aoLatAccRange.items = AccelerationRangeItems();
    aoLongAccRange.items = AccelerationRangeItems();
}

}  // namespace velsetup
