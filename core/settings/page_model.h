// The settings pages as the user sees them: every edit text, check mark, list and selection of
// the main window's settings tabs, held as plain data so the rules can be run without widgets.
//
// The GUI copies this model into its widgets after each rule has run, and copies what the user
// typed or clicked back into it before calling the rule for that control (page_rules.h).
// Member names are the names of the controls they stand for.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/settings_image.h"

namespace velsetup {

// One item of a radio group or combo box: the text shown and the code the image stores for it.
struct ChoiceItem {
    std::string text;
    std::int32_t code = 0;
    bool operator==(const ChoiceItem&) const = default;
};

// A radio group or a drop-down list: its items and the selected index (-1 when none).
struct ChoiceControl {
    std::vector<ChoiceItem> items;
    int itemIndex = -1;

    bool hasSelection() const {
        return itemIndex >= 0 && static_cast<std::size_t>(itemIndex) < items.size();
    }
    // The selected item; only valid when hasSelection().
    const ChoiceItem& selected() const { return items[static_cast<std::size_t>(itemIndex)]; }
    // Index of the first item carrying code, or -1.
    int IndexOfCode(std::int32_t code) const;
    bool operator==(const ChoiceControl&) const = default;
};

// A menu item with a check mark.
struct MenuCheckItem {
    std::string caption;
    bool checked = false;
    bool visible = true;
    bool operator==(const MenuCheckItem&) const = default;
};

// The tabs of PageControl1, in order.
enum class SettingsTab : std::uint8_t {
    Diagnostics,
    CAN,
    RS232,
    AnalogueOut,
    DigitalOut,
    DigitalIn,
    LapBeacon,
    GPS,
    SerialOutput,
    Info,
    Test,
};
inline constexpr std::array<std::string_view, 11> kSettingsTabCaptions{
    "Diagnostics", "CAN", "RS232",         "Analogue Out", "Digital Out", "Digital In",
    "Lap Beacon",  "GPS", "Serial Output", "Info",         "Test "};

struct PageControlState {
    bool visible = false;
    SettingsTab activePage = SettingsTab::Diagnostics;
    bool operator==(const PageControlState&) const = default;
};

// The items of the CAN "Baud Rate" submenu; the first four are the pairs of kCanTimingItems.
enum class CanBaudItem : std::uint8_t { CAN_1MB, CAN_500k, CAN_250K, CAN_125K, UserBaudRate_Item };
std::string_view CanBaudItemName(CanBaudItem item);

// One message row of CANGrid (rows 1 to 7).
struct CanGridRow {
    std::string heading;     // column 0
    std::string identifier;  // column 1, hexadecimal
    bool xtd = false;        // column 2: extended 29-bit identifier
    bool tx = false;         // column 3: the unit transmits the message
    bool operator==(const CanGridRow&) const = default;
};

// The speed-unit items of the "Speed Units" submenu.
enum class SpeedUnitItem : std::uint8_t { kmh, mph };

inline constexpr int kDiagnosticsRows = 9;
inline constexpr int kInfoRows = 4;
// Diagnostics grid rows taken from the image.
inline constexpr int kAnalogueOutputRow = 5;
inline constexpr int kDigitalOutputRow = 6;
inline constexpr int kDigitalInputRow = 7;
inline constexpr int kGpsUpdateRateRow = 8;

// Window size and diagnostics selection that follow the active tab.
inline constexpr int kTestTabWindowHeight = 640;
inline constexpr int kTestTabWindowWidth = 515;
inline constexpr int kPagesWindowHeight = 371;
inline constexpr int kPagesWindowWidthWithTestTab = 410;
inline constexpr int kPagesWindowWidth = 370;
inline constexpr std::uint16_t kTestTabInputMask = 0x7F00;
inline constexpr int kTestTabRecordLength = 13;
inline constexpr std::uint16_t kPagesInputMask = 0x401F;
inline constexpr int kPagesRecordLength = 16;

struct SettingsPageModel {
    // The decimal separator of the user's locale: every number shown is written with it and
    // every number typed is read with it.
    char decimalSeparator = '.';

    // --- Main window parts that the pages drive ---
    PageControlState PageControl1;
    bool TestTabVisible = false;  // the tab of Test_TabSheet; nothing shows it
    int windowHeight = kPagesWindowHeight;
    int windowWidth = kPagesWindowWidth;
    bool Panel1 = true;  // the "Floats" and "UINT32" edits of the test page; true when shown
    std::uint16_t diagnosticsInputMask = kPagesInputMask;
    int diagnosticsRecordLength = kPagesRecordLength;
    bool ConfigMenuEnabled = false;  // the "Configuration" submenu
    bool TBItem1Enabled = false;     // "ColdStart"
    // Polling of the live diagnostics; cleared whenever the pages are shown or reset.
    bool DiagnosticsPolling = false;

    // --- Speed units ---
    bool kmh = true;  // the speed unit in force is km/h exactly when this is checked
    bool mph = false;
    std::string Label1 = "Max km/h @ 5V";
    std::string Label40 = "km/h";

    // --- Diagnostics tab: column 0 headings, column 1 values (rows 0-4 are live data) ---
    std::array<std::array<std::string, 2>, kDiagnosticsRows> DiagnosticsGrid;

    // --- CAN tab ---
    std::array<std::string, 4> CANGridHeadings;  // row 0
    std::array<CanGridRow, kCanMessageCount> CANGrid;
    CanBaudItem CanBaudRate = CanBaudItem::CAN_500k;  // the checked "Baud Rate" item
    std::string UserBaudRate_ItemCaption{kOtherCanTimingCaption};
    MenuCheckItem CANActiveTermination{"Active Termination OFF", false, true};
    MenuCheckItem CANDelay{"CAN Delay", false, false};

    // --- Analogue Out tab ---
    ChoiceControl AnalogueOut_RadioGroup;
    std::string aoVoltsperKmh = "0";  // maximum speed at 5 V, in the speed unit in force
    ChoiceControl aoLatAccRange;
    ChoiceControl aoLongAccRange;
    std::string aoPulseDuration = "0";
    bool aoPolarity = false;
    bool aoVelocity_Panel = false;  // panels: true when shown
    bool aoLapBeaconPanel = false;
    bool aoLat_Panel = false;
    bool aoLong_Panel = false;

    // --- Digital Out tab ---
    ChoiceControl DigitalOut_RadioGroup;
    std::string doPPM = "0";
    std::string doPulseDuration = "0";
    bool doPolarity = false;
    bool doVelocity_Panel = false;
    bool doLapBeaconPanel = false;

    // --- Digital In tab ---
    ChoiceControl DigitalIn_RadioGroup;

    // --- Lap Beacon tab (position edits are read-only) ---
    std::string doLatStart = "0";
    std::string doLongStart = "0";
    std::string doLatFinish = "0";
    std::string doLongFinish = "0";
    std::string doWidth = "0";
    std::string doHeadingStart = "0";  // not stored in the image
    std::string doHeadingFinish = "0";

    // --- GPS tab ---
    ChoiceControl GPSSpeed_ComboBox;        // item code: rate in Hz
    ChoiceControl NMEAUpdateRate_ComboBox;  // item code: rate in Hz
    std::array<bool, 8> NMEA_Boxes{};       // NMEA_GGA ... NMEA_ZDA, in NmeaSentence order
    ChoiceControl SMILevel_ComboBox;        // item code: SmiLevel x 100
    bool SMI_Panel = false;
    ChoiceControl DGPSMode_ComboBox;  // item code: DgpsMode
    std::string GPSLeadSecond_Edit = "0";
    bool GPSLeapSecond_Panel = true;  // once hidden, stays hidden
    std::string MinSpeedEdit = "0";   // minimum speed in the speed unit in force
    bool MinSpeed_Panel = false;      // once shown, stays shown

    // --- Serial Output tab ---
    ChoiceControl SerialOutput_RadioGroup;  // item code: serial mode (bits 0-2 of SerialOutMode)
    bool NMEA_GroupBox = false;
    // Tag of the checked serial speed item: the speed, or 0 for SerialBaudRate0 ("Unknown").
    std::int32_t SerialBaudRate = 0;

    // --- Info tab ---
    std::array<std::array<std::string, 2>, kInfoRows> InfoGrid;

    // --- Test page parts that resetting the pages clears ---
    bool TestInput_CheckBox = false;
    std::vector<std::string> diagMemo;

    // The state right after the main window is created: the fixed item lists are built, the
    // speed unit is km/h and the pages are hidden.
    SettingsPageModel();
    bool operator==(const SettingsPageModel&) const = default;
};

// Fixed item lists built when the window is created.
struct AccelerationRange {
    std::string_view text;
    double g;
};
inline constexpr std::array<AccelerationRange, 4> kAccelerationRanges{
    {{"+/- 0.5 G", 0.5}, {"+/- 1 G", 1.0}, {"+/- 2 G", 2.0}, {"+/- 5 G", 5.0}}};
std::vector<ChoiceItem> AnalogueOutItems();
std::vector<ChoiceItem> DigitalOutItems();
std::vector<ChoiceItem> DigitalInItems();
std::vector<ChoiceItem> AccelerationRangeItems();

// Grid headings.
extern const std::array<std::string_view, kDiagnosticsRows> kDiagnosticsHeadings;
extern const std::array<std::string_view, kInfoRows> kInfoHeadings;
extern const std::array<std::string_view, 4> kCanGridHeadings;
std::string CanGridRowHeading(int n);  // n = 1..7

// Names of controls that the model keeps in arrays or as one value.
std::string NmeaBoxName(NmeaSentence sentence);        // "NMEA_GGA"
std::string SerialBaudRateItemName(std::int32_t tag);  // "SerialBaudRate9600", "SerialBaudRate0"
// The caption of a serial speed item: the speed in decimal, or "Unknown" for tag 0.
std::string SerialBaudRateItemCaption(std::int32_t tag);

}  // namespace velsetup
