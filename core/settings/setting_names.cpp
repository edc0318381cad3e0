// The table of settings by name: each setting's caption, which control of the pages shows it,
// how its value is read from the shown pages, how a new value is put into that control, and
// which image fields belong to it.
#include "core/settings/setting_names.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>

#include "core/settings/page_numbers.h"
#include "core/settings/page_rules.h"
#include "core/settings/settings_validation.h"
#include "core/text/texts.h"
#include "core/tools/number_text.h"
#include "core/ui/recording_ui.h"

namespace velsetup {
namespace {

// Kilometres in one statute mile; speeds are divided by it when the pages show miles per hour.
constexpr double kKmPerMile = 1.609344;
// CaptionOf swaps this label for kMaxMphCaption whenever kmh is false, so the two must stay a
// pair.
constexpr std::string_view kMaxKmhCaption = "Max km/h @ 5V";
constexpr std::string_view kMaxMphCaption = "Max mph @ 5V";
constexpr std::string_view kSetOutputCaption = "Set output to :";
constexpr std::string_view kSetInputCaption = "Set input to :";
// Apply reports this text when the pages' checks fail without a message of their own.
constexpr std::string_view kLeapSecondInvalidText = "GPS Leap Second value is invalid";

// A text in the active language: the entry of the window's texts whose English text it is.
std::string Tr(std::string_view english) {
    // Looks the English text up among the window's captions; when it has no entry, the English
    // text itself is used, so an untranslated label still gives a caption.
    const TextEntry* entry = WindowCaption(english);
    return entry != nullptr ? Text(entry->id) : std::string(english);
}

// A control's label without the colon that ends it ("Set output to :" -> "Set output to").
std::string Label(std::string_view english) {
    std::string text = Tr(english);
    // Strips every trailing colon and blank, so "Set input to :" becomes "Set input to"; a label
    // made only of colons and blanks ends up empty.
    while (!text.empty() && (text.back() == ':' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative
        // values, which it does not accept.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string Trim(std::string_view text) {
    // Only blanks and tabs are trimmed, not line breaks; a text of nothing but blanks gives an
    // empty string.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// The shortest text of a double that reads back as the same double.
std::string ShortestText(double value) {
    char text[32];
    // std::to_chars with no format gives the shortest text that reads back exactly; 32 characters
    // hold the longest such text, so the result is always complete.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::optional<double> ParseDouble(std::string_view text) {
    double value = 0.0;
    // std::from_chars reads '.' whatever the locale and takes no leading '+' or blank.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be read: "1.5x" and "" both give nullopt, not a partial number.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A decimal text of a JSON number as the page's edits take it: fixed notation, with as few
// decimals as give back the same double.
std::string TypedNumberText(double value) {
    // Tries 0 to 17 decimals and keeps the first text that reads back as the same double; e.g.
    // 0.25 gives "0" (no), "0.3" (no), "0.25" (yes). A value that no fixed text up to 17 decimals
    // reproduces falls back to the shortest form, which can be exponent notation.
    for (int decimals = 0; decimals <= 17; ++decimals) {
        const std::string text = FormatFixed(value, decimals, 1, '.');
        if (ParseDouble(text) == value) {
            return text;
        }
    }
    return ShortestText(value);
}

// The number of a value for a JSON file: the fewest decimals (up to nine) whose text, typed into
// the page, gives back exactly the image's bytes; else the value itself.
double ExactNumber(double approx, const std::function<bool(const std::string&)>& reproduces) {
    // A NaN or infinity is returned unchanged; no fixed text could stand for it.
    if (std::isfinite(approx)) {
        // Each candidate text is typed through the caller's test, so the first decimals count
        // whose stored bytes equal the image's wins. E.g. if "248.55" stores the same bytes as the
        // image, 248.55 is returned instead of 248.5484768…; a text that fails to parse falls back
        // to approx.
        for (int decimals = 0; decimals <= 9; ++decimals) {
            const std::string text = FormatFixed(approx, decimals, 1, '.');
            if (reproduces(text)) {
                return ParseDouble(text).value_or(approx);
            }
        }
    }
    return approx;
}

// The characters the pages' numerical edits let the user type.
enum class EditKind { PositiveDecimal, PositiveWhole, SignedWhole };

bool Typable(std::string_view text, EditKind kind, char separator) {
    // Allows digits everywhere, a '-' only as the first character of a SignedWhole, and a single
    // decimal separator only in a PositiveDecimal. With ',' as separator, "12,5" passes, while
    // "1,2,3", "+5" and "12.5" fail. An empty text passes, because the loop never runs.
    bool separatorSeen = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            continue;
        }
        if (c == '-' && i == 0 && kind == EditKind::SignedWhole) {
            continue;
        }
        if (c == separator && kind == EditKind::PositiveDecimal && !separatorSeen) {
            separatorSeen = true;
            continue;
        }
        return false;
    }
    return true;
}

// The message names what the edit takes, chosen by its kind.
std::string TypingError(const std::string& caption, std::string_view value, EditKind kind) {
    const char* takes = kind == EditKind::PositiveDecimal ? "digits and one decimal point"
                        : kind == EditKind::PositiveWhole ? "digits only"
                                                          : "digits and a leading minus sign";
    return caption + ": \"" + std::string(value) + "\" cannot be typed into this field (it takes " +
           takes + ")";
}

std::optional<bool> ParseSwitch(std::string_view text) {
    // Case and surrounding blanks are ignored, so " On" is true and "UNCHECKED" false; any other
    // word gives nullopt, which callers turn into an "on, off" list.
    const std::string word = Lower(Trim(text));
    if (word == "on" || word == "true" || word == "yes" || word == "1" || word == "checked") {
        return true;
    }
    if (word == "off" || word == "false" || word == "no" || word == "0" || word == "unchecked") {
        return false;
    }
    return std::nullopt;
}

SettingValue SwitchValue(bool on) {
    // The shown text is the English "on" or "off", the unit is empty, and the data is the bool.
    return {on ? "on" : "off", "", on};
}

// A field, or one element of an array field, that a setting owns.
struct Owned {
    // The field whose bytes the setting owns in the image.
    SettingsField field;
    // With -1 the whole field's bytes are owned; with 0 or more, only that element's bytes (see
    // OwnedBytes).
    int index = -1;  // -1: every element
};

// One setting: its name, page and type, the labels of its caption, the image bytes its change may
// copy back, when it is offered, how its value is read from the shown pages, and how a new value
// goes into its control.
struct Def {
    SettingInfo info;
    std::vector<std::string_view> caption;  // English labels after the page's caption
    std::vector<Owned> owned;
    // False when the control is hidden or empty under the present settings; such a setting is
    // neither listed nor set.
    std::function<bool(const SettingsPageModel&)> inUse;
    // Reads the value from the pages as they are shown for a unit; number settings also take the
    // exact number from the image.
    std::function<SettingValue(const ShownSettings&)> get;
    // Puts the value into the control; returns why it cannot, or an empty text.
    std::function<std::string(ShownSettings&, std::string_view, const std::string& caption)> set;
};

bool Always(const SettingsPageModel&) {
    return true;
}

std::string CaptionOf(const Def& def, bool kmh) {
    // The translated tab caption, indexed by the page, then " / " and each translated label
    // without its colon. E.g. a GPS setting with caption {"DGPS Mode"} gives the GPS tab's caption
    // followed by " / DGPS Mode".
    std::string text = Tr(kSettingsTabCaptions[static_cast<std::size_t>(def.info.page)]);
    for (std::string_view part : def.caption) {
        if (part == kMaxKmhCaption && !kmh) {
            part = kMaxMphCaption;
        }
        text += " / " + Label(part);
    }
    return text;
}

// --- Choices ---------------------------------------------------------------------------------

// Choices whose items are numbers (rates, speeds) are numbers in JSON.
enum class ChoiceData { Text, Code };

SettingValue ChoiceValue(const ChoiceControl& control, ChoiceData kind) {
    // With nothing selected, the value shows "(none)" and still has data of the setting's type, 0
    // or an empty text, so comparisons and JSON keep working.
    if (!control.hasSelection()) {
        if (kind == ChoiceData::Code) {
            return {"(none)", "", std::int64_t{0}};
        }
        return {"(none)", "", std::string()};
    }
    const ChoiceItem& item = control.selected();
    if (kind == ChoiceData::Code) {
        return {Tr(item.text), "", std::int64_t{item.code}};
    }
    return {Tr(item.text), "", item.text};
}

int FindChoice(const ChoiceControl& control, std::string_view value) {
    // Matches the item's English or translated text, ignoring case and surrounding blanks; the
    // first match wins and -1 means none.
    const std::string wanted = Lower(Trim(value));
    for (std::size_t i = 0; i < control.items.size(); ++i) {
        const std::string& text = control.items[i].text;
        if (Lower(text) == wanted || Lower(Tr(text)) == wanted) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string NotOffered(const std::string& caption, std::string_view value,
                       const std::vector<std::string>& offered) {
    // Joins the offered texts with ", "; the message quotes the value exactly as given, before any
    // trimming.
    std::string list;
    for (const auto& text : offered) {
        list += (list.empty() ? "" : ", ") + text;
    }
    return caption + ": \"" + std::string(value) + "\" is not offered; choose one of " + list;
}

std::string NotOffered(const std::string& caption, std::string_view value,
                       const ChoiceControl& control) {
    // Lists every item of the control in the active language.
    std::vector<std::string> offered;
    for (const auto& item : control.items) {
        offered.push_back(Tr(item.text));
    }
    return NotOffered(caption, value, offered);
}

// A choice whose item is selected by a handler of the pages.
Def ChoiceDef(std::string_view name, SettingsTab page, std::vector<std::string_view> caption,
              std::vector<Owned> owned, ChoiceControl SettingsPageModel::*control, ChoiceData kind,
              std::function<bool(const SettingsPageModel&)> inUse,
              std::function<void(ShownSettings&, int)> select) {
    Def def;
    // A Code choice is a Whole setting and a Text choice a Text setting.
    def.info = {name, page, kind == ChoiceData::Code ? SettingType::Whole : SettingType::Text};
    def.caption = std::move(caption);
    def.owned = std::move(owned);
    def.inUse = std::move(inUse);
    // The member pointer picks the choice control out of the shown pages, so one lambda serves
    // every choice.
    def.get = [control, kind](const ShownSettings& shown) {
        return ChoiceValue(shown.pages.*control, kind);
    };
    // The item is chosen through the page's own handler (select), so the controls that depend on
    // it follow as they would after a click.
    def.set = [control, select](ShownSettings& shown, std::string_view value,
                                const std::string& captionText) -> std::string {
        const int index = FindChoice(shown.pages.*control, value);
        if (index < 0) {
            return NotOffered(captionText, value, shown.pages.*control);
        }
        select(shown, index);
        return {};
    };
    return def;
}

// --- Texts and numbers of edits --------------------------------------------------------------

Def EditDef(std::string_view name, SettingsTab page, std::vector<std::string_view> caption,
            std::vector<Owned> owned, std::string SettingsPageModel::*edit, EditKind kind,
            std::function<bool(const SettingsPageModel&)> inUse) {
    // EditDef leaves get empty; each caller in BuildDefs assigns its own get afterwards.
    Def def;
    def.info = {name, page,
                kind == EditKind::PositiveDecimal ? SettingType::Number : SettingType::Whole};
    def.caption = std::move(caption);
    def.owned = owned;
    def.inUse = std::move(inUse);
    // Only the trimmed text goes into the edit, after a check against what the edit lets the user
    // type with the page's decimal separator; it becomes image bytes when Apply collects the
    // pages.
    def.set = [edit, kind](ShownSettings& shown, std::string_view value,
                           const std::string& captionText) -> std::string {
        const std::string text = Trim(value);
        if (!Typable(text, kind, shown.pages.decimalSeparator)) {
            return TypingError(captionText, text, kind);
        }
        shown.pages.*edit = text;
        return {};
    };
    return def;
}

// The image's bytes of a setting's fields.
std::vector<std::uint8_t> OwnedBytes(const TSettingsImage& image, const std::vector<Owned>& owned) {
    // Concatenates the owned bytes in the order of owned. For an element, the offset is the
    // field's offset plus the index times the element size: with N-byte elements, index 3 starts
    // 3N bytes into the field. Nothing here checks that the range lies inside the image.
    std::vector<std::uint8_t> bytes;
    for (const Owned& o : owned) {
        const SettingsFieldDef& field = FieldDef(o.field);
        const std::size_t element = FieldTypeSize(field.type);
        const std::size_t offset = field.offset + (o.index < 0 ? 0 : element * o.index);
        const std::size_t size = o.index < 0 ? field.size() : element;
        bytes.insert(bytes.end(), image.bytes().begin() + static_cast<long>(offset),
                     image.bytes().begin() + static_cast<long>(offset + size));
    }
    return bytes;
}

// Uses the same offsets as OwnedBytes and copies only those bytes, leaving the rest of the
// destination as it was; SetSetting relies on this to change only what the setting owns.
void CopyOwned(const TSettingsImage& from, TSettingsImage& to, const std::vector<Owned>& owned) {
    for (const Owned& o : owned) {
        const SettingsFieldDef& field = FieldDef(o.field);
        const std::size_t element = FieldTypeSize(field.type);
        const std::size_t offset = field.offset + (o.index < 0 ? 0 : element * o.index);
        const std::size_t size = o.index < 0 ? field.size() : element;
        std::copy_n(from.bytes().begin() + static_cast<long>(offset), size,
                    to.bytes().begin() + static_cast<long>(offset));
    }
}

// Runs a setting's change on the shown pages and the pages' checks; the changed image, or the
// message that stopped it.
std::optional<TSettingsImage> Apply(const Def& def, ShownSettings shown, std::string_view value,
                                    const std::string& caption, std::string& message) {
    // shown is a copy, so the caller's pages and unit stay as they were whatever happens here; a
    // non-empty message from set stops the change before any check.
    message = def.set(shown, value, caption);
    if (!message.empty()) {
        return std::nullopt;
    }
    // The pages' checks get a RecordingUi, whose records are not read here; only the result
    // decides.
    RecordingUi silent;
    // Reads every page back into the copy's image, which is then the changed image.
    const CollectResult check = CollectSettings(shown.pages, shown.unit.Settings, silent);
    if (!check) {
        message = check.message.empty() ? std::string(kLeapSecondInvalidText) : check.message;
        return std::nullopt;
    }
    return shown.unit.Settings;
}

// Whether typing text into a setting's control gives back exactly the image's bytes.
bool Reproduces(const Def& def, const ShownSettings& shown, const std::string& text) {
    // The caption is empty because only whether Apply succeeds is used, not its message.
    std::string message;
    const auto image = Apply(def, shown, text, {}, message);
    // A text that the checks refuse never reproduces; otherwise only the owned bytes are compared,
    // so fields the pages rewrite elsewhere do not matter.
    return image && OwnedBytes(*image, def.owned) == OwnedBytes(shown.unit.Settings, def.owned);
}

// Declared here because the get functions in BuildDefs look their own entry up through DefNamed.
const std::vector<Def>& Defs();
const Def& DefNamed(std::string_view name);

// A number edit's value: the page's text, and the exact number for JSON.
SettingValue NumberValue(const Def& def, const ShownSettings& shown, const std::string& text,
                         double approx, std::string unit) {
    // The page's rounded text is kept for display, while the data is the exact number ExactNumber
    // finds by typing candidates into this setting.
    const double exact = ExactNumber(
        approx, [&](const std::string& typed) { return Reproduces(def, shown, typed); });
    return {text, std::move(unit), exact};
}

SettingValue WholeValue(const std::string& text) {
    // A text that is not a whole number, e.g. an empty edit or "12a", keeps the text itself as
    // data, so the value still compares and lists.
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return {text, "", text};
    }
    return {text, "", value};
}

// --- The position of a start or finish line --------------------------------------------------

// Degrees for a JSON file: of the doubles next to radians x 57.29..., the one that gives back
// exactly the same radians when it is multiplied by 0.01745..., written in its shortest form.
double ExactDegrees(double radians) {
    // Multiplying by the degrees-per-radian constant can land a few doubles away from the value
    // that converts back exactly.
    const double degrees = radians * kDegreesPerRadian;
    if (!std::isfinite(degrees)) {
        return degrees;
    }
    // Tries up to 8 steps of std::nextafter up and then down, nearest first; step 0 tests the
    // product itself. The first candidate that times kRadiansPerDegree equals the radians is
    // returned; if none does, the plain product is returned.
    for (int step = 0; step <= 8; ++step) {
        for (const double direction :
             {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
            double candidate = degrees;
            for (int i = 0; i < step; ++i) {
                candidate = std::nextafter(candidate, direction);
            }
            if (candidate * kRadiansPerDegree == radians) {
                return candidate;
            }
        }
    }
    return degrees;
}

// The Lap Beacon page's own position text ("51°30.000000 N", "1°00.676231 W") as
// degrees, north and east positive.
std::optional<double> ReadPositionText(std::string_view text, bool latitude) {
    // "51°30.000000 N" splits at the degree sign and the last blank: whole 51, minutes 30.000000
    // and hemisphere "N", giving 51.5. "1°00.676231 W" gives -(1 + 0.676231 / 60), about
    // -1.0112705.
    const std::string trimmed = Trim(text);
    static constexpr std::string_view kDegreeSign = "\u00B0";
    const auto sign = trimmed.find(kDegreeSign);
    const auto blank = trimmed.rfind(' ');
    // The degree sign must exist and come before the last blank; otherwise the text is not in this
    // form.
    if (sign == std::string::npos || blank == std::string::npos || blank < sign) {
        return std::nullopt;
    }
    double whole = 0.0;
    double minutes = 0.0;
    const std::string hemisphere = trimmed.substr(blank + 1);
    if (!ReadDecimal(trimmed.substr(0, sign), '.', whole) ||
        !ReadDecimal(trimmed.substr(sign + kDegreeSign.size(), blank - sign - kDegreeSign.size()),
                     '.', minutes) ||
        whole < 0 || minutes < 0 || minutes >= 60) {
        return std::nullopt;
    }
    // The hemisphere letter must suit the axis and is case-sensitive: "E" for a latitude or "n"
    // for either axis is refused.
    const bool negative = latitude ? hemisphere == "S" : hemisphere == "W";
    const bool positive = latitude ? hemisphere == "N" : hemisphere == "E";
    if (!negative && !positive) {
        return std::nullopt;
    }
    const double degrees = whole + minutes / 60.0;
    // E.g. "90°30.0 N" gives 90.5, over the latitude limit, so it is refused.
    if (degrees > (latitude ? 90.0 : 180.0)) {
        return std::nullopt;
    }
    return negative ? -degrees : degrees;
}

Def PositionDef(std::string_view name, std::string_view line, bool latitude) {
    // Any line name other than "Start/Finish" selects the finish line.
    const SettingsField field =
        line == "Start/Finish" ? SettingsField::StartLine : SettingsField::FinishLine;
    Def def;
    def.info = {name, SettingsTab::LapBeacon, SettingType::Number};
    def.caption = {line, latitude ? "Latitude" : "Longitude"};
    // The latitude is element 1 of the line's field and the longitude element 0, so a change
    // copies back only that coordinate's bytes.
    def.owned = {{field, latitude ? 1 : 0}};
    def.inUse = Always;
    // The text is the page's own position edit; the data comes from the A point of the gate line
    // in the image, turned into exact degrees.
    def.get = [field, latitude](const ShownSettings& shown) {
        const bool start = field == SettingsField::StartLine;
        const auto& p = shown.pages;
        const std::string text = latitude ? (start ? p.doLatStart : p.doLatFinish)
                                          : (start ? p.doLongStart : p.doLongFinish);
        const TGateLine gate =
            start ? shown.unit.Settings.StartLine() : shown.unit.Settings.FinishLine();
        const double radians = latitude ? gate.LatitudeA : gate.LongitudeA;
        return SettingValue{text, "", ExactDegrees(radians)};
    };
    def.set = [field, latitude](ShownSettings& shown, std::string_view value,
                                const std::string& captionText) -> std::string {
        double degrees = 0.0;
        const double limit = latitude ? 90.0 : 180.0;
        // Takes the page's own form first, then plain decimal degrees with '.', e.g. "-0.5";
        // either must lie within ±90 for a latitude or ±180 for a longitude.
        const auto position = ReadPositionText(value, latitude);
        if (position) {
            degrees = *position;
        } else if (!ReadDecimal(Trim(value), '.', degrees) || std::fabs(degrees) > limit) {
            return captionText + ": \"" + std::string(value) + "\" is not a " +
                   (latitude ? "latitude" : "longitude") + " in degrees from -" +
                   ShortestText(limit) + " to " + ShortestText(limit);
        }
        // The radians are written straight into the copy's image rather than into the page's edit
        // text.
        TSettingsImage& image = shown.unit.Settings;
        // The gate line is read, changed in one coordinate and written back, so its other
        // coordinates stay as they were.
        TGateLine gate = field == SettingsField::StartLine ? image.StartLine() : image.FinishLine();
        (latitude ? gate.LatitudeA : gate.LongitudeA) = degrees * kRadiansPerDegree;
        if (field == SettingsField::StartLine) {
            image.SetStartLine(gate);
        } else {
            image.SetFinishLine(gate);
        }
        return {};
    };
    return def;
}

// --- The table -------------------------------------------------------------------------------

std::vector<Def> BuildDefs() {
    // The order of push_back is the order of SettingList, and so of listings and differences;
    // names must be unique, as DefNamed returns the first match.
    std::vector<Def> defs;
    using T = SettingsTab;
    using F = SettingsField;

    // CAN
    {
        Def def;
        def.info = {"canBaudRate", T::CAN, SettingType::Text};
        def.caption = {"Baud Rate"};
        def.owned = {{F::CanTiming0}, {F::CanTiming1}};
        def.inUse = Always;
        def.get = [](const ShownSettings& shown) -> SettingValue {
            // Any listed rate keeps its English caption as data and shows the translated one.
            const auto item = shown.pages.CanBaudRate;
            if (item != CanBaudItem::UserBaudRate_Item) {
                const std::string_view caption =
                    kCanTimingItems[static_cast<std::size_t>(item)].caption;
                return {Tr(caption), "", std::string(caption)};
            }
            const TSettingsImage& image = shown.unit.Settings;
            // For a user rate, the text is the rate from OtherCanBaudCaption with the "other"
            // caption cut off, followed by the two timing bytes in hex; 16 characters hold " ($XX
            // $XX)" and its terminator.
            char pair[16];
            std::snprintf(pair, sizeof pair, " ($%02X $%02X)", image.CanTiming0(),
                          image.CanTiming1());
            // substr expects OtherCanBaudCaption to begin with kOtherCanTimingCaption, so that
            // what remains is the rate.
            const std::string rate =
                OtherCanBaudCaption(image.CanTiming0(), image.CanTiming1(), '.')
                    .substr(kOtherCanTimingCaption.size());
            return {Tr(kOtherCanTimingCaption) + rate + pair, "",
                    std::string(kOtherCanTimingCaption) + rate + pair};
        };
        def.set = [](ShownSettings& shown, std::string_view value,
                     const std::string& captionText) -> std::string {
            // A listed rate is matched by its English or translated caption and chosen through the
            // page's click handler.
            const std::string wanted = Lower(Trim(value));
            for (std::size_t i = 0; i < kCanTimingItems.size(); ++i) {
                const std::string_view caption = kCanTimingItems[i].caption;
                if (wanted == Lower(caption) || wanted == Lower(Tr(caption))) {
                    (void)OnCanBaudItemClick(shown.pages, shown.unit.Settings,
                                             static_cast<CanBaudItem>(i));
                    return {};
                }
            }
            // "Other": the pair as two "$hh" bytes (BTR 0, BTR 1), anywhere in the text.
            std::vector<std::uint8_t> pair;
            // Takes two hex digits after each '$', anywhere in the text, and stops once three
            // bytes are found, so more than two pairs also fails the size check. E.g. "Other ($3B
            // $C5)" gives the two bytes 0x3B and 0xC5; "$3" at the end is skipped, since it has
            // only one digit.
            for (std::size_t at = value.find('$'); at != std::string_view::npos && pair.size() < 3;
                 at = value.find('$', at + 1)) {
                unsigned byte = 0;
                const auto digits = value.substr(at + 1, 2);
                const auto result =
                    std::from_chars(digits.data(), digits.data() + digits.size(), byte, 16);
                if (digits.size() == 2 && result.ptr == digits.data() + 2) {
                    pair.push_back(static_cast<std::uint8_t>(byte));
                }
            }
            // With no listed caption and no exact pair of bytes, the message lists every rate and
            // the "other" form with its example.
            if (pair.size() != 2) {
                std::vector<std::string> offered;
                for (const auto& item : kCanTimingItems) {
                    offered.push_back(Tr(item.caption));
                }
                offered.push_back(Tr(kOtherCanTimingCaption) + " as \"$3B $C5\" (BTR 0, BTR 1)");
                return NotOffered(captionText, value, offered);
            }
            (void)OnUserBaudRateClick(shown.pages, shown.unit.Settings,
                                      [&](std::uint8_t, std::uint8_t) {
                                          return std::pair{pair[0], pair[1]};
                                      });
            return {};
        };
        defs.push_back(std::move(def));
    }
    {
        Def def;
        def.info = {"canActiveTermination", T::CAN, SettingType::Switch};
        def.caption = {"Active Termination"};
        def.owned = {{F::CanTermination}};
        def.inUse = Always;
        def.get = [](const ShownSettings& shown) {
            return SwitchValue(shown.pages.CANActiveTermination.checked);
        };
        def.set = [](ShownSettings& shown, std::string_view value,
                     const std::string& captionText) -> std::string {
            const auto on = ParseSwitch(value);
            if (!on) {
                return NotOffered(captionText, value, {"on", "off"});
            }
            // The handler toggles the box, so it runs only when the wanted state differs; running
            // it otherwise would flip the box the wrong way.
            if (*on != shown.pages.CANActiveTermination.checked) {
                (void)OnCanActiveTerminationClick(shown.pages, shown.unit.Settings);
            }
            return {};
        };
        defs.push_back(std::move(def));
    }
    {
        Def def;
        def.info = {"canDelay", T::CAN, SettingType::Switch};
        def.caption = {"CAN Delay"};
        def.owned = {{F::CanDelay}};
        // Offered only while the page shows the CAN Delay box.
        def.inUse = [](const SettingsPageModel& p) { return p.CANDelay.visible; };
        def.get = [](const ShownSettings& shown) {
            return SwitchValue(shown.pages.CANDelay.checked);
        };
        def.set = [](ShownSettings& shown, std::string_view value,
                     const std::string& captionText) -> std::string {
            const auto on = ParseSwitch(value);
            if (!on) {
                return NotOffered(captionText, value, {"on", "off"});
            }
            if (*on != shown.pages.CANDelay.checked) {
                (void)OnCanDelayClick(shown.pages, shown.unit.Settings);
            }
            return {};
        };
        defs.push_back(std::move(def));
    }
    // Static so the texts outlive BuildDefs: the captions and names in a Def are views into these
    // strings, e.g. "Message 1", "canMessage1Identifier".
    static const std::array<std::string, kCanMessageCount> kMessages = [] {
        std::array<std::string, kCanMessageCount> texts;
        for (int n = 1; n <= kCanMessageCount; ++n) {
            texts[static_cast<std::size_t>(n - 1)] = "Message " + std::to_string(n);
        }
        return texts;
    }();
    static const std::array<std::array<std::string, 3>, kCanMessageCount> kMessageNames = [] {
        std::array<std::array<std::string, 3>, kCanMessageCount> names;
        for (int n = 1; n <= kCanMessageCount; ++n) {
            const std::string stem = "canMessage" + std::to_string(n);
            names[static_cast<std::size_t>(n - 1)] = {stem + "Identifier", stem + "Xtd",
                                                      stem + "Tx"};
        }
        return names;
    }();
    for (int n = 1; n <= kCanMessageCount; ++n) {
        const auto row = static_cast<std::size_t>(n - 1);
        // Row n owns element n-1 of the message identifier field; its Identifier, Xtd and Tx
        // settings all own that same element, so a change to any of them copies the whole element.
        const std::vector<Owned> owned{{F::CanMessageId, n - 1}};
        Def id;
        id.info = {kMessageNames[row][0], T::CAN, SettingType::Text};
        id.caption = {kMessages[row], "Identifier"};
        id.owned = owned;
        id.inUse = Always;
        id.get = [row](const ShownSettings& shown) -> SettingValue {
            const std::string& text = shown.pages.CANGrid[row].identifier;
            return {text, "", text};
        };
        id.set = [row](ShownSettings& shown, std::string_view value,
                       const std::string& captionText) -> std::string {
            std::string text = Trim(value);
            // A leading '$' is optional and dropped.
            if (!text.empty() && text.front() == '$') {
                text.erase(0, 1);
            }
            std::string typed;
            for (char c : text) {
                // Each character goes through the grid's own key filter; a refused key, or one the
                // filter turns into a backspace, fails the whole value, and the filter's output,
                // not the raw character, is stored.
                const auto key = FilterCanGridKey(c);
                if (!key || *key == '\b') {
                    return captionText + ": \"" + std::string(value) +
                           "\" cannot be typed into the CAN grid (it takes hexadecimal digits)";
                }
                typed += *key;
            }
            shown.pages.CANGrid[row].identifier = typed;
            return {};
        };
        defs.push_back(std::move(id));
        for (int column = 1; column <= 2; ++column) {
            Def box;
            // Column 1 is the Xtd box with name index 1, column 2 the Tx box with name index 2.
            box.info = {kMessageNames[row][static_cast<std::size_t>(column)], T::CAN,
                        SettingType::Switch};
            box.caption = {kMessages[row], column == 1 ? "Xtd" : "Tx"};
            box.owned = owned;
            box.inUse = Always;
            box.get = [row, column](const ShownSettings& shown) {
                const CanGridRow& r = shown.pages.CANGrid[row];
                return SwitchValue(column == 1 ? r.xtd : r.tx);
            };
            box.set = [row, column](ShownSettings& shown, std::string_view value,
                                    const std::string& captionText) -> std::string {
                const auto on = ParseSwitch(value);
                if (!on) {
                    return NotOffered(captionText, value, {"on", "off"});
                }
                CanGridRow& r = shown.pages.CANGrid[row];
                (column == 1 ? r.xtd : r.tx) = *on;
                return {};
            };
            defs.push_back(std::move(box));
        }
    }

    // Analogue Out
    defs.push_back(
        ChoiceDef("analogueOutMode", T::AnalogueOut, {kSetOutputCaption},
                  {{F::AnalogueOutMode}, {F::AnalogueOutScale}, {F::AnalogueOutOffset}},
                  &SettingsPageModel::AnalogueOut_RadioGroup, ChoiceData::Text, Always,
                  [](ShownSettings& s, int index) { (void)OnAnalogueOutClick(s.pages, index); }));
    {
        Def def = EditDef("analogueOutMaxSpeed", T::AnalogueOut, {kMaxKmhCaption},
                          {{F::AnalogueOutScale}, {F::AnalogueOutOffset}},
                          &SettingsPageModel::aoVoltsperKmh, EditKind::PositiveDecimal,
                          [](const SettingsPageModel& p) { return p.aoVelocity_Panel; });
        def.get = [](const ShownSettings& shown) {
            // The maximum at 5 V is 5 / scale, or 400 when the scale is 0; e.g. a scale of 0.0125
            // gives 400 km/h, which shown in mph is 400 / 1.609344 ≈ 248.548.
            const float scale = shown.unit.Settings.AnalogueOutScale();
            const bool kmh = SpeedInKmh(shown.pages);
            double maximum = scale == 0.0f ? 400.0 : 5.0 / scale;
            if (!kmh) {
                maximum /= kKmPerMile;
            }
            // The entry is found by name at call time, because def is moved into the table and
            // cannot be captured here.
            return NumberValue(DefNamed("analogueOutMaxSpeed"), shown, shown.pages.aoVoltsperKmh,
                               maximum, Tr(kmh ? "km/h" : "mph"));
        };
        defs.push_back(std::move(def));
    }
    {
        Def def = EditDef("analogueOutPulseWidth", T::AnalogueOut, {"Pulse width (ms)"},
                          {{F::AnalogueOutPulseDuration}}, &SettingsPageModel::aoPulseDuration,
                          EditKind::PositiveWhole,
                          [](const SettingsPageModel& p) { return p.aoLapBeaconPanel; });
        def.get = [](const ShownSettings& shown) {
            return WholeValue(shown.pages.aoPulseDuration);
        };
        defs.push_back(std::move(def));
    }
    {
        Def def;
        def.info = {"analogueOutPolarity", T::AnalogueOut, SettingType::Switch};
        def.caption = {"Polarity"};
        def.owned = {{F::AnalogueOutPolarity}};
        def.inUse = [](const SettingsPageModel& p) { return p.aoLapBeaconPanel; };
        def.get = [](const ShownSettings& shown) { return SwitchValue(shown.pages.aoPolarity); };
        def.set = [](ShownSettings& shown, std::string_view value,
                     const std::string& captionText) -> std::string {
            const auto on = ParseSwitch(value);
            if (!on) {
                return NotOffered(captionText, value, {"on", "off"});
            }
            shown.pages.aoPolarity = *on;
            return {};
        };
        defs.push_back(std::move(def));
    }
    // The range item is set directly on the combo box, without a handler.
    defs.push_back(ChoiceDef(
        "analogueOutLateralRange", T::AnalogueOut, {"Lateral Acceleration", "Range"},
        {{F::AnalogueOutScale}, {F::AnalogueOutOffset}}, &SettingsPageModel::aoLatAccRange,
        ChoiceData::Text, [](const SettingsPageModel& p) { return p.aoLat_Panel; },
        [](ShownSettings& s, int index) { s.pages.aoLatAccRange.itemIndex = index; }));
    defs.push_back(ChoiceDef(
        "analogueOutLongitudinalRange", T::AnalogueOut, {"Longitudinal Acceleration", "Range"},
        {{F::AnalogueOutScale}, {F::AnalogueOutOffset}}, &SettingsPageModel::aoLongAccRange,
        ChoiceData::Text, [](const SettingsPageModel& p) { return p.aoLong_Panel; },
        [](ShownSettings& s, int index) { s.pages.aoLongAccRange.itemIndex = index; }));

    // Digital Out
    defs.push_back(
        ChoiceDef("digitalOutMode", T::DigitalOut, {kSetOutputCaption}, {{F::DigitalOutMode}},
                  &SettingsPageModel::DigitalOut_RadioGroup, ChoiceData::Text, Always,
                  [](ShownSettings& s, int index) { (void)OnDigitalOutClick(s.pages, index); }));
    {
        Def def = EditDef("digitalOutPulsesPerMetre", T::DigitalOut, {"Pulses per metre"},
                          {{F::DigitalOutPulsesPerMetre}}, &SettingsPageModel::doPPM,
                          EditKind::PositiveDecimal,
                          [](const SettingsPageModel& p) { return p.doVelocity_Panel; });
        def.get = [](const ShownSettings& shown) {
            return NumberValue(DefNamed("digitalOutPulsesPerMetre"), shown, shown.pages.doPPM,
                               shown.unit.Settings.DigitalOutPulsesPerMetre(), "");
        };
        defs.push_back(std::move(def));
    }
    {
        Def def = EditDef("digitalOutPulseWidth", T::DigitalOut, {"Pulse width (ms)"},
                          {{F::DigitalOutPulseDuration}}, &SettingsPageModel::doPulseDuration,
                          EditKind::PositiveWhole,
                          [](const SettingsPageModel& p) { return p.doLapBeaconPanel; });
        def.get = [](const ShownSettings& shown) {
            return WholeValue(shown.pages.doPulseDuration);
        };
        defs.push_back(std::move(def));
    }
    {
        Def def;
        def.info = {"digitalOutPolarity", T::DigitalOut, SettingType::Switch};
        def.caption = {"Polarity"};
        def.owned = {{F::DigitalOutPolarity}};
        def.inUse = [](const SettingsPageModel& p) { return p.doLapBeaconPanel; };
        def.get = [](const ShownSettings& shown) { return SwitchValue(shown.pages.doPolarity); };
        def.set = [](ShownSettings& shown, std::string_view value,
                     const std::string& captionText) -> std::string {
            const auto on = ParseSwitch(value);
            if (!on) {
                return NotOffered(captionText, value, {"on", "off"});
            }
            shown.pages.doPolarity = *on;
            return {};
        };
        defs.push_back(std::move(def));
    }

    // Digital In
    defs.push_back(
        ChoiceDef("digitalInMode", T::DigitalIn, {kSetInputCaption}, {{F::DigitalInMode}},
                  &SettingsPageModel::DigitalIn_RadioGroup, ChoiceData::Text, Always,
                  [](ShownSettings& s, int index) { (void)OnDigitalInClick(s.pages, index); }));

    // Lap Beacon
    defs.push_back(PositionDef("startLatitude", "Start/Finish", true));
    defs.push_back(PositionDef("startLongitude", "Start/Finish", false));
    defs.push_back(PositionDef("finishLatitude", "Finish", true));
    defs.push_back(PositionDef("finishLongitude", "Finish", false));
    {
        Def def = EditDef("gateWidth", T::LapBeacon, {"Gate width (m)"}, {{F::GateWidth}},
                          &SettingsPageModel::doWidth, EditKind::PositiveDecimal, Always);
        def.get = [](const ShownSettings& shown) {
            return NumberValue(DefNamed("gateWidth"), shown, shown.pages.doWidth,
                               shown.unit.Settings.GateWidth(), "");
        };
        defs.push_back(std::move(def));
    }

    // GPS
    defs.push_back(ChoiceDef("gpsUpdateRate", T::GPS, {"GPS Update Rate (Hz)"},
                             {{F::GpsUpdateRate}}, &SettingsPageModel::GPSSpeed_ComboBox,
                             ChoiceData::Code, Always, [](ShownSettings& s, int index) {
                                 (void)OnGpsSpeedChange(s.pages, s.unit.Settings, index);
                             }));
    // Offered only when the DGPS combo box has items.
    defs.push_back(ChoiceDef(
        "dgpsMode", T::GPS, {"DGPS Mode"}, {{F::DgpsMode}}, &SettingsPageModel::DGPSMode_ComboBox,
        ChoiceData::Text,
        [](const SettingsPageModel& p) { return !p.DGPSMode_ComboBox.items.empty(); },
        [](ShownSettings& s, int index) {
            (void)OnDgpsModeChange(s.pages, s.unit.Settings, index);
        }));
    defs.push_back(ChoiceDef(
        "smiLevel", T::GPS, {"SMI Level"}, {{F::SmiLevel}}, &SettingsPageModel::SMILevel_ComboBox,
        ChoiceData::Text, [](const SettingsPageModel& p) { return p.SMI_Panel; },
        [](ShownSettings& s, int index) {
            (void)OnSmiLevelChange(s.pages, s.unit.Settings, index);
        }));
    {
        // SignedWhole: the edit takes a leading minus sign.
        Def def = EditDef("gpsLeapSecond", T::GPS, {"GPS Leap Second"}, {{F::GpsLeapSecond}},
                          &SettingsPageModel::GPSLeadSecond_Edit, EditKind::SignedWhole,
                          [](const SettingsPageModel& p) { return p.GPSLeapSecond_Panel; });
        def.get = [](const ShownSettings& shown) {
            return WholeValue(shown.pages.GPSLeadSecond_Edit);
        };
        defs.push_back(std::move(def));
    }
    {
        Def def = EditDef("minimumSpeed", T::GPS, {"Minimum Speed"}, {{F::MinimumSpeed}},
                          &SettingsPageModel::MinSpeedEdit, EditKind::PositiveDecimal,
                          [](const SettingsPageModel& p) { return p.MinSpeed_Panel; });
        // The typing check of EditDef is kept and wrapped: only typable text reaches the page's
        // change handler.
        const auto typeText = def.set;
        def.set = [typeText](ShownSettings& shown, std::string_view value,
                             const std::string& captionText) -> std::string {
            std::string error = typeText(shown, value, captionText);
            if (!error.empty()) {
                return error;
            }
            // The handler reads the edit's text; when it refuses it, the value is reported as not
            // a number.
            if (!OnMinSpeedEditChange(shown.pages, shown.unit.Settings, shown.pages.MinSpeedEdit)) {
                return captionText + ": \"" + std::string(value) + "\" is not a number";
            }
            return {};
        };
        def.get = [](const ShownSettings& shown) {
            const bool kmh = SpeedInKmh(shown.pages);
            // The image value times 3.6 is the km/h the page shows, e.g. 5 gives 18 km/h, or 18 /
            // 1.609344 ≈ 11.18 mph; the page's label is the unit.
            double speed = shown.unit.Settings.MinimumSpeed() * 3.6;
            if (!kmh) {
                speed /= kKmPerMile;
            }
            return NumberValue(DefNamed("minimumSpeed"), shown, shown.pages.MinSpeedEdit, speed,
                               Tr(shown.pages.Label40));
        };
        defs.push_back(std::move(def));
    }

    // Serial Output
    defs.push_back(ChoiceDef("serialOutput", T::SerialOutput, {kSetOutputCaption},
                             {{F::SerialOutMode}}, &SettingsPageModel::SerialOutput_RadioGroup,
                             ChoiceData::Text, Always, [](ShownSettings& s, int index) {
                                 (void)OnSerialOutputClick(s.pages, s.unit.Settings, index);
                             }));
    {
        Def def;
        def.info = {"serialBaudRate", T::SerialOutput, SettingType::Whole};
        def.caption = {"Baud Rate"};
        def.owned = {{F::SerialOutBaudRate}};
        def.inUse = Always;
        def.get = [](const ShownSettings& shown) -> SettingValue {
            // The page keeps the rate as a tag; the tag is the data and its caption the text.
            const std::int32_t tag = shown.pages.SerialBaudRate;
            return {Tr(SerialBaudRateItemCaption(tag)), "", std::int64_t{tag}};
        };
        def.set = [](ShownSettings& shown, std::string_view value,
                     const std::string& captionText) -> std::string {
            const std::string wanted = Lower(Trim(value));
            std::vector<std::string> offered;
            // The listed rates and the tag 0; each matches by its caption, its translation or its
            // tag's decimal digits.
            std::vector<std::int32_t> tags(kSerialOutBaudRates.begin(), kSerialOutBaudRates.end());
            tags.push_back(0);
            for (std::int32_t tag : tags) {
                const std::string caption = SerialBaudRateItemCaption(tag);
                offered.push_back(Tr(caption));
                if (wanted == Lower(caption) || wanted == Lower(Tr(caption)) ||
                    wanted == std::to_string(tag)) {
                    (void)OnSerialBaudRateClick(shown.pages, shown.unit.Settings, tag);
                    return {};
                }
            }
            return NotOffered(captionText, value, offered);
        };
        defs.push_back(std::move(def));
    }
    // The update rate owns all eight elements of the NMEA rate field, while each sentence's box
    // owns only its own element.
    std::vector<Owned> allRates;
    for (int i = 0; i < 8; ++i) {
        allRates.push_back({F::NmeaRate, i});
    }
    auto nmeaShown = [](const SettingsPageModel& p) { return p.NMEA_GroupBox; };
    defs.push_back(ChoiceDef("nmeaUpdateRate", T::SerialOutput, {"NMEA", "Update Rate (Hz)"},
                             allRates, &SettingsPageModel::NMEAUpdateRate_ComboBox,
                             ChoiceData::Code, nmeaShown, [](ShownSettings& s, int index) {
                                 (void)OnNmeaUpdateRateClick(s.pages, s.unit.Settings, index);
                             }));
    // E.g. a sentence "GGA" is named "nmeaGga": the first letter kept, the rest lowercased.
    // kNmeaSentenceNames must have at least eight names.
    static const std::array<std::string, 8> kNmeaNames = [] {
        std::array<std::string, 8> names;
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string sentence(kNmeaSentenceNames[i]);
            names[i] = "nmea" + sentence.substr(0, 1) + Lower(sentence.substr(1));
        }
        return names;
    }();
    for (std::size_t i = 0; i < kNmeaSentenceNames.size(); ++i) {
        Def def;
        def.info = {kNmeaNames[i], T::SerialOutput, SettingType::Switch};
        def.caption = {"NMEA", kNmeaSentenceNames[i]};
        def.owned = {{F::NmeaRate, static_cast<int>(i)}};
        def.inUse = nmeaShown;
        def.get = [i](const ShownSettings& shown) {
            return SwitchValue(shown.pages.NMEA_Boxes[i]);
        };
        def.set = [i](ShownSettings& shown, std::string_view value,
                      const std::string& captionText) -> std::string {
            const auto on = ParseSwitch(value);
            if (!on) {
                return NotOffered(captionText, value, {"on", "off"});
            }
            // Runs the handler only when the state differs, passing the new state.
            if (*on != shown.pages.NMEA_Boxes[i]) {
                (void)OnNmeaBoxClick(shown.pages, shown.unit.Settings, static_cast<NmeaSentence>(i),
                                     *on);
            }
            return {};
        };
        defs.push_back(std::move(def));
    }
    return defs;
}

const std::vector<Def>& Defs() {
    // Built once, on first use, and shared from then on.
    static const std::vector<Def> defs = BuildDefs();
    return defs;
}

// A linear search; an unknown name throws std::out_of_range.
const Def& DefNamed(std::string_view name) {
    for (const Def& def : Defs()) {
        if (def.info.name == name) {
            return def;
        }
    }
    throw std::out_of_range("no setting named " + std::string(name));
}

const Def& DefOf(const SettingInfo& setting) {
    return DefNamed(setting.name);
}

// Whether a value typed for a setting is the one it shows.
bool SameAsShown(std::string_view value, const SettingValue& current) {
    // A double compares as a number first, so "400" matches 400.0 even though the page shows it
    // rounded; text that does not parse falls through to comparisons of text. E.g. "yes" matches a
    // switch that is on, "5" a whole 5, and a Text choice's English or translated text either way.
    const std::string typed = Lower(Trim(value));
    // A number is the same only when it is the same number: the page shows it rounded.
    if (const auto* number = std::get_if<double>(&current.data)) {
        if (const auto parsed = ParseDouble(typed)) {
            return *parsed == *number;
        }
    }
    if (typed == Lower(current.text) || typed == Lower(current.shown())) {
        return true;
    }
    if (const auto* text = std::get_if<std::string>(&current.data)) {
        return typed == Lower(*text);
    }
    if (const auto* on = std::get_if<bool>(&current.data)) {
        return ParseSwitch(typed) == *on;
    }
    if (const auto* number = std::get_if<double>(&current.data)) {
        return ParseDouble(typed) == *number;
    }
    if (const auto* whole = std::get_if<std::int64_t>(&current.data)) {
        return typed == std::to_string(*whole);
    }
    return false;
}

// A number's text with the decimal separator of the user's locale ("400,00", "52\u00B004,344586
// N").
std::string WithSeparator(const SettingInfo& setting, std::string text, char separator) {
    // Only Number settings change, and every '.' is replaced, e.g. "400.00" becomes "400,00".
    if (setting.type == SettingType::Number && separator != '.') {
        std::replace(text.begin(), text.end(), '.', separator);
    }
    return text;
}

}  // namespace

const std::vector<SettingInfo>& SettingList() {
    // The table's infos, in its order; built once, so pointers into it stay valid for the
    // program's life.
    static const std::vector<SettingInfo> list = [] {
        std::vector<SettingInfo> infos;
        for (const Def& def : Defs()) {
            infos.push_back(def.info);
        }
        return infos;
    }();
    return list;
}

// Returns a pointer into SettingList, or nullptr for an unknown name.
const SettingInfo* FindSetting(std::string_view name) {
    for (const SettingInfo& info : SettingList()) {
        if (info.name == name) {
            return &info;
        }
    }
    return nullptr;
}

std::string SettingCaption(const SettingInfo& setting, bool kmh) {
    return CaptionOf(DefOf(setting), kmh);
}

// The speed unit is applied before the pages are shown, so speed edits show in the unit asked for.
ShownSettings ShowForSettings(const TUnitData& unit, bool kmh) {
    ShownSettings shown{unit, SettingsPageModel{}};
    ApplySpeedUnitsOption(shown.pages, kmh ? "kmh" : "mph");
    ShowSettings(true, shown.pages, shown.unit);
    return shown;
}

// The image with fixed values in the unit's other fields, which the pages read when they are
// shown.
TUnitData UnitForImage(const TSettingsImage& image) {
    TUnitData unit;
    unit.UnitType = "";
    unit.FirmwareVersion = "";
    unit.FirmwareMajor = 99;
    unit.GpsVersion = "100";
    unit.GpsEngineType = 0;
    unit.DgpsCapabilities = 0x8F;
    unit.NmeaMaxRate = 100;
    unit.Settings = image;
    return unit;
}

// Not in use gives nullopt, never a value.
std::optional<SettingValue> GetSetting(const ShownSettings& shown, const SettingInfo& setting) {
    const Def& def = DefOf(setting);
    if (!def.inUse(shown.pages)) {
        return std::nullopt;
    }
    return def.get(shown);
}

std::optional<SettingValue> GetSetting(const TUnitData& unit, const SettingInfo& setting,
                                       bool kmh) {
    // Builds the pages again on each call; ListSettings builds them once for all settings.
    return GetSetting(ShowForSettings(unit, kmh), setting);
}

std::vector<SettingRow> ListSettings(const TUnitData& unit, bool kmh, char separator) {
    const ShownSettings shown = ShowForSettings(unit, kmh);
    std::vector<SettingRow> rows;
    for (const SettingInfo& info : SettingList()) {
        if (auto value = GetSetting(shown, info)) {
            // Only the shown text takes the locale's separator; the data stays as it is.
            value->text = WithSeparator(info, value->text, separator);
            rows.push_back({&info, SettingCaption(info, kmh), std::move(*value)});
        }
    }
    return rows;
}

SetResult SetSetting(TUnitData& unit, const SettingInfo& setting, std::string_view value,
                     bool kmh) {
    // Steps in order: the caption, the pages shown for the unit, the in-use check, the same-value
    // shortcut, the change on a copy, then copying only the owned bytes. On any failure the unit
    // is left as it was.
    const Def& def = DefOf(setting);
    const std::string caption = CaptionOf(def, kmh);
    const ShownSettings shown = ShowForSettings(unit, kmh);
    if (!def.inUse(shown.pages)) {
        return {false, caption + " is not offered with the unit's present settings"};
    }
    // A value that the control already shows changes nothing: the pages would store it again
    // only as far as showing it had reshaped it.
    if (SameAsShown(value, def.get(shown))) {
        return {};
    }
    std::string message;
    const auto changed = Apply(def, shown, value, caption, message);
    if (!changed) {
        return {false, message};
    }
    CopyOwned(*changed, unit.Settings, def.owned);
    return {};
}

SetResult SetSettingData(TUnitData& unit, const SettingInfo& setting, const SettingData& data,
                         bool kmh) {
    std::string text;
    if (const auto* s = std::get_if<std::string>(&data)) {
        text = *s;
    } else if (const auto* d = std::get_if<double>(&data)) {
        // A double is typed as fixed text with '.', e.g. 0.1 gives "0.1"; a whole number as its
        // digits and a bool as "on" or "off".
        text = TypedNumberText(*d);
    } else if (const auto* i = std::get_if<std::int64_t>(&data)) {
        text = std::to_string(*i);
    } else {
        text = std::get<bool>(data) ? "on" : "off";
    }
    return SetSetting(unit, setting, text, kmh);
}

std::string NotInUseText() {
    return "(not in use)";
}

std::vector<SettingDifference> DiffSettings(const TUnitData& a, const TUnitData& b, bool kmh,
                                            char separator) {
    // Both units are shown with the same speed unit so that their values compare alike.
    const ShownSettings shownA = ShowForSettings(a, kmh);
    const ShownSettings shownB = ShowForSettings(b, kmh);
    std::vector<SettingDifference> rows;
    for (const SettingInfo& info : SettingList()) {
        const auto valueA = GetSetting(shownA, info);
        const auto valueB = GetSetting(shownB, info);
        // A setting offered by neither unit, or with equal data in both, is left out.
        if (!valueA && !valueB) {
            continue;
        }
        if (valueA && valueB && valueA->data == valueB->data) {
            continue;
        }
        std::string textA = valueA ? valueA->shown() : NotInUseText();
        std::string textB = valueB ? valueB->shown() : NotInUseText();
        // Two numbers can show alike after rounding, e.g. 248.55 and 248.5484768… both shown as
        // "248.55"; then their shortest exact texts with the unit are shown instead.
        if (textA == textB) {
            // The page shows both alike; the exact numbers tell them apart.
            auto exact = [](const SettingValue& v) {
                if (const auto* d = std::get_if<double>(&v.data)) {
                    return ShortestText(*d) + (v.unit.empty() ? "" : " " + v.unit);
                }
                return v.shown();
            };
            textA = exact(*valueA);
            textB = exact(*valueB);
        }
        textA = WithSeparator(info, textA, separator);
        textB = WithSeparator(info, textB, separator);
        rows.push_back({&info, SettingCaption(info, kmh), std::move(textA), std::move(textB)});
    }
    return rows;
}

}  // namespace velsetup
