// Every setting of the settings pages by a stable name: its caption as the page shows it, its
// value in the units the page shows, and changing it through the page's own rules and checks.
//
// A value is read by showing the image on a page model (ShowSettings) and taking the control's
// text; a value is changed by putting it into that control (its handler or its text), running
// the pages' checks (CollectSettings), and then taking into the image only the fields that
// belong to the setting, so that a change of one setting leaves every other byte as it was.
//
// The names are the keys of the tool's JSON files and stay the same in every language; the
// captions and choice texts follow the active language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/settings/page_model.h"
#include "core/settings/settings_image.h"
#include "core/settings/unit_data.h"

namespace velsetup {

// How a setting's value is written in JSON.
enum class SettingType : std::uint8_t {
    Text,    // a choice or an identifier: a string ("Lap Beacon", "000007FF")
    Number,  // a decimal number in the unit shown
    Whole,   // a whole number
    Switch,  // a check box or check item: true or false
};

// A value as a JSON file holds it: the same in every language, numbers with enough digits to
// give back the image's bytes.
using SettingData = std::variant<std::string, double, std::int64_t, bool>;

struct SettingValue {
    std::string text;  // the page's text, in the active language ("400.00", "Lap Beacon")
    std::string unit;  // the unit shown beside it ("km/h", "mph"), or empty
    SettingData data;
    // Text and unit: "400.00 km/h".
    std::string shown() const { return unit.empty() ? text : text + " " + unit; }
    bool operator==(const SettingValue&) const = default;
};

struct SettingInfo {
    std::string_view name;  // camelCase, stable: "analogueOutMaxSpeed"
    SettingsTab page;
    SettingType type;
};

// Every setting, page by page in the order of the tabs.
const std::vector<SettingInfo>& SettingList();
// The setting of a name (exact spelling), or null.
const SettingInfo* FindSetting(std::string_view name);

// The caption: the page's caption and the control's, in the active language, joined by " / "
// ("Analogue Out / Max km/h @ 5V"). The speed unit decides the captions that name it.
std::string SettingCaption(const SettingInfo& setting, bool kmh);

// The pages filled from a unit record, as the window would show them.
struct ShownSettings {
    TUnitData unit;  // the record; its image as showing it left it
    SettingsPageModel pages;
};
ShownSettings ShowForSettings(const TUnitData& unit, bool kmh);

// A unit record for an image that came without one (a configuration file): the capabilities of
// a unit that offers every setting, so that every setting of the image can be shown.
TUnitData UnitForImage(const TSettingsImage& image);

// The value of a setting, or nullopt when the pages do not offer it with these settings (the
// SMI level of an engine without one, the Speed maximum while the output shows Lap Beacon).
std::optional<SettingValue> GetSetting(const ShownSettings& shown, const SettingInfo& setting);
std::optional<SettingValue> GetSetting(const TUnitData& unit, const SettingInfo& setting, bool kmh);

struct SettingRow {
    const SettingInfo* setting;
    std::string caption;
    SettingValue value;
};
// Every setting the pages offer for this unit, page by page. The numbers' texts carry the given
// decimal separator (the user's locale in the window; the values for JSON are unaffected).
std::vector<SettingRow> ListSettings(const TUnitData& unit, bool kmh, char separator = '.');

// The outcome of a change: empty message when it was made.
struct SetResult {
    bool ok = true;
    std::string message;  // the check's message, or why the value cannot be taken
    explicit operator bool() const { return ok; }
};

// Changes one setting of unit.Settings to a value typed as the page would take it ("300",
// "Lap Beacon", "on", "$7FF"), in the speed unit given. The pages' checks run on the result;
// when one fails, or the value is not one the control offers, unit.Settings stays unchanged and
// the message says why. Only the image fields of this setting change.
SetResult SetSetting(TUnitData& unit, const SettingInfo& setting, std::string_view value, bool kmh);
// The same with a value as a JSON file holds it.
SetResult SetSettingData(TUnitData& unit, const SettingInfo& setting, const SettingData& data,
                         bool kmh);

// One setting whose value differs between two records.
struct SettingDifference {
    const SettingInfo* setting;
    std::string caption;
    std::string a;  // the shown value, or "(not in use)"
    std::string b;
};
// Settings whose values differ, page by page. A setting that only one side offers counts as
// differing. Numbers are written with the given decimal separator.
std::vector<SettingDifference> DiffSettings(const TUnitData& a, const TUnitData& b, bool kmh,
                                            char separator = '.');

// The text "(not in use)" that diff shows for a setting one side does not offer.
std::string NotInUseText();

}  // namespace velsetup
