// The rules of the settings pages: filling them from the unit record (ShowSettings), what each
// control does to the settings image at once, the tab change, and the speed-unit switch.
//
// Each rule works on the page model and the image only. A handler named On... is what the
// control's event does: the GUI copies the widget's new state into the call, the rule updates
// the model and the image, and the GUI copies the model back into its widgets (with their change
// signals blocked, so that showing a value never counts as an edit). A handler returns true when
// the change counts as an edit: the caller then enables "Write Settings" (DataChanged).
//
// Controls without a rule of their own (the CAN grid cells and check boxes, the edits, lists and
// polarity boxes of the Analogue Out, Digital Out and Lap Beacon tabs, the Digital In group apart
// from its selection): the GUI stores the new state in the model and calls DataChanged; the
// collectors of settings_validation.h take the values into the image before a write or a save.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings/page_model.h"
#include "core/settings/unit_data.h"
#include "core/ui/user_interface.h"

namespace velsetup {

// ---------------------------------------------------------------------------------------------
// Filling the pages

// connected = true: fills every page from unit and shows them; the image changes where showing
// it does (bit 1 of SerialOutMode for engines without ADAS remote mode, bits 0-2 of SerialOutMode
// to the mode shown, and the NMEA rate of a box whose check mark changes). Never counts as an
// edit. connected = false: hides and resets the pages; only the serial speed item is taken from
// the (unchanged) image. Both clear DiagnosticsPolling and make the first tab active.
void ShowSettings(bool connected, SettingsPageModel& pages, TUnitData& unit);

// PageControl1Change: the active tab decides the window size, the test page's diagnostics
// selection, and the Configuration submenu follows the pages' visibility.
void OnPageControlChange(SettingsPageModel& pages, SettingsTab activePage);
void ApplyTabChange(SettingsPageModel& pages);  // the same for the tab already active

// ---------------------------------------------------------------------------------------------
// Speed units

bool SpeedInKmh(const SettingsPageModel& pages);
// At window creation: the stored "Speed Units" value "kmh" checks kmh, anything else mph; the
// unit labels follow.
void ApplySpeedUnitsOption(SettingsPageModel& pages, std::string_view speedUnitsOption);
// Label1 "Max km/h @ 5V" / "Max mph @ 5V" and Label40 "km/h" / "mph".
void RefreshSpeedUnitLabels(SettingsPageModel& pages);

struct SpeedUnitSwitch {
    std::string speedUnitsOption;  // the value to store as "Speed Units": "kmh" or "mph"
    bool dataChanged = true;
};
// A click on kmh or mph: toggles that item (checking one unchecks the other), refreshes the
// labels and the Analogue Output row of the diagnostics grid, and while the pages are shown
// reads the unchanged minimum-speed text again in the new unit. The texts shown are not
// converted.
SpeedUnitSwitch OnSpeedUnitClick(SettingsPageModel& pages, TSettingsImage& image,
                                 SpeedUnitItem item);

// ---------------------------------------------------------------------------------------------
// Display rules

// The GPS update rates offered, highest first: 1, 5, 10, 20, 50, 100, 200 up to the engine's
// highest rate (GpsVersion when it is an integer, else by engine type).
std::vector<int> GpsUpdateRates(const TUnitData& unit);
// The NMEA sentence rates offered, highest first, up to nmeaMaxRate.
std::vector<int> NmeaUpdateRates(std::uint32_t nmeaMaxRate);
// Items of a rate list: the rate in decimal, carrying the rate.
std::vector<ChoiceItem> RateItems(const std::vector<int>& rates);
// SMI items (code = SmiLevel x 100); empty when the engine has no SMI setting.
std::vector<ChoiceItem> SmiLevelItems(std::int32_t gpsEngineType);
// DGPS items the unit offers, in the order NONE, SBAS, RTCM, RTK, "Corvane 2cm".
std::vector<ChoiceItem> DgpsModeItems(std::uint8_t dgpsCapabilities);
// "Corvane", "NMEA" and, for engines with ADAS remote mode, "ADAS remote mode".
std::vector<ChoiceItem> SerialOutputItems(std::int32_t gpsEngineType);
// The serial mode the page shows for SerialOutMode: ADAS remote mode when bit 1 is set and the
// engine offers it, else bit 0.
std::uint32_t ShownSerialMode(std::uint32_t serialOutMode, std::int32_t gpsEngineType);
// Tag of the serial speed item for a stored speed: the speed when offered, else 0 ("Unknown").
std::int32_t SerialBaudRateItemTag(std::int32_t serialOutBaudRate);
// The CAN "Baud Rate" item of a timing pair.
CanBaudItem CanBaudItemOf(std::uint8_t timing0, std::uint8_t timing1);
// The caption of the "Other" item for a pair: "Other - 83.333 KBit".
std::string OtherCanBaudCaption(std::uint8_t timing0, std::uint8_t timing1, char separator);
// A CanMessageId word's identifier (bits 0-29) as eight upper-case hex digits.
std::string CanIdentifierText(std::uint32_t word);
// The Speed maximum at 5 V for a scale, in the speed unit shown, as "0.00"; 400 km/h when the
// scale is zero.
std::string AnalogueMaximumText(float scale, bool kmh, char separator);
// Index of the acceleration range list for a scale: +/- 5, 2 or 0.5 G when 2.5 / scale is that,
// else +/- 1 G (also when the scale is zero).
int AccelerationRangeIndex(float scale);
// The minimum speed in the unit shown, four significant digits and two decimals.
std::string MinSpeedText(float metresPerSecond, bool kmh, char separator);
// The Analogue Output row of the diagnostics grid.
std::string AnalogueOutputRowText(const SettingsPageModel& pages, const TSettingsImage& image);
// Position texts of the Lap Beacon tab.
std::string PositionLatitudeText(double radians, char separator);
std::string PositionLongitudeText(double radians, char separator);

// ---------------------------------------------------------------------------------------------
// Immediate updates of the image. Each returns true when the change counts as an edit.

// CAN_1MB, CAN_500k, CAN_250K, CAN_125K: checks the item and stores its timing pair. For
// UserBaudRate_Item it only checks the item and keeps the pair (use OnUserBaudRateClick).
bool OnCanBaudItemClick(SettingsPageModel& pages, TSettingsImage& image, CanBaudItem item);
// "Other": checks it, lets the CAN bit-timing calculator edit the current pair (editor gets the
// pair and returns the pair to keep), stores that pair and captions the item with its bit rate.
using CanTimingEditor =
    std::function<std::pair<std::uint8_t, std::uint8_t>(std::uint8_t, std::uint8_t)>;
bool OnUserBaudRateClick(SettingsPageModel& pages, TSettingsImage& image,
                         const CanTimingEditor& editor);
// Opening the "Baud Rate" submenu: the "Other" caption shows the stored pair's bit rate when
// "Other" is checked, else reads "Other". Not an edit.
void OnCanBaudMenuOpen(SettingsPageModel& pages, const TSettingsImage& image);
// Toggle the item; CanTermination -1 / 0, CanDelay 0xFF / 0, captions "... ON" / "... OFF".
bool OnCanActiveTerminationClick(SettingsPageModel& pages, TSettingsImage& image);
bool OnCanDelayClick(SettingsPageModel& pages, TSettingsImage& image);

// Selects the index; bits 0-2 of SerialOutMode = index; the NMEA box shows only for "NMEA".
bool OnSerialOutputClick(SettingsPageModel& pages, TSettingsImage& image, int index);
// Checks the serial speed item of the tag (0 = "Unknown") and stores the tag as the speed.
bool OnSerialBaudRateClick(SettingsPageModel& pages, TSettingsImage& image, std::int32_t tag);

// A sentence box set to checked: its rate becomes the selected NMEA rate (0 without a
// selection or when unchecked).
bool OnNmeaBoxClick(SettingsPageModel& pages, TSettingsImage& image, NmeaSentence sentence,
                    bool checked);
// Selects the NMEA rate; every sentence that is sent takes it.
bool OnNmeaUpdateRateClick(SettingsPageModel& pages, TSettingsImage& image, int index);
// Selections of the GPS tab lists, stored at once.
bool OnGpsSpeedChange(SettingsPageModel& pages, TSettingsImage& image, int index);
bool OnSmiLevelChange(SettingsPageModel& pages, TSettingsImage& image, int index);
bool OnDgpsModeChange(SettingsPageModel& pages, TSettingsImage& image, int index);
// The minimum-speed text: when it reads as a number it is stored (in m/s) and counts as an edit;
// otherwise nothing is stored and it does not count.
bool OnMinSpeedEditChange(SettingsPageModel& pages, TSettingsImage& image, std::string text);
// The leap-second text: taken by the collectors; counts as an edit.
bool OnLeapSecondEditChange(SettingsPageModel& pages, std::string text);
// The help button beside the leap second: an information message.
std::string LeapSecondHelpText();
void ShowLeapSecondHelp(UserInterface& ui);
// Clear buttons of the Lap Beacon tab: the point shows "0" and the whole line is zeroed.
bool OnClearStartFinish(SettingsPageModel& pages, TSettingsImage& image);
bool OnClearFinish(SettingsPageModel& pages, TSettingsImage& image);

// Radio groups of the output and input tabs: select the index and show the matching panels.
bool OnAnalogueOutClick(SettingsPageModel& pages, int index);
bool OnDigitalOutClick(SettingsPageModel& pages, int index);
bool OnDigitalInClick(SettingsPageModel& pages, int index);
// The panel rules alone. The Analogue Out rule also replaces a Speed maximum that is not a
// number or lies outside 10 to 1000 km/h (in mph the same speeds) by 400 km/h.
void ApplyAnalogueOutPanels(SettingsPageModel& pages);
void ApplyDigitalOutPanels(SettingsPageModel& pages);

// Key filter of the CAN grid: backspace, 0-9 and A-F pass, a-f become A-F, every other key is
// dropped (nullopt). A key that passes counts as an edit, as does ticking a grid check box.
std::optional<char> FilterCanGridKey(char key);

}  // namespace velsetup
