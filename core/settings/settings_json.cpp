// Writing and reading the settings documents with JSON for Modern C++ (nlohmann/json).
#include "core/settings/settings_json.h"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

namespace velsetup {
namespace {

using Json = nlohmann::ordered_json;

// Windows-1252 characters of the bytes 0x80 to 0x9F; 0 where the code page has none (those bytes
// are taken as the Latin-1 control characters of the same number).
constexpr std::array<char16_t, 32> kWindows1252High{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Encodes one code point as one to three UTF-8 bytes. This covers every value Utf8FromUnitText
// passes, since each is a byte value or a kWindows1252High entry and so below 0x10000. For
// example, 0x20AC becomes E2 82 AC and 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Walks the text one sequence at a time. The lead byte gives the sequence length, the payload bits
// it contributes and the smallest code point that length may carry. A continuation byte found in
// lead position (10xxxxxx), or a byte 0xF8 or above, falls to the final else branch and fails.
bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        char32_t lowest = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
            lowest = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
            lowest = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
            lowest = 0x10000;
        } else {
            return false;
        }
        // A multi-byte sequence cut off by the end of the text fails here, before any read past
        // the end.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Rejects overlong forms, values beyond U+10FFFF and UTF-16 surrogates. For example, C0 80
        // decodes to 0, which is below the 0x80 allowed for two bytes, and ED A0 80 decodes to
        // 0xD800, a surrogate.
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Gives two uppercase digits, high nibble first, so 0x3A gives "3A".
std::string Hex(std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

// Each alternative of the SettingData variant becomes the JSON value of its own C++ type.
Json DataJson(const SettingData& data) {
    return std::visit([](const auto& value) { return Json(value); }, data);
}

// --- Reading -------------------------------------------------------------------------------

[[noreturn]] void Fail(const std::string& key, const std::string& what) {
    // Every reading error names the key path it concerns, for example "identity.hardwareRevision:
    // …".
    throw SettingsJsonError(key + ": " + what);
}

// Integers are tested before is_number, which is also true for integers. So 3 reads as "a whole
// number" and 3.5 reads as "a number".
std::string TypeName(const Json& value) {
    if (value.is_number_integer()) {
        return "a whole number";
    }
    if (value.is_number()) {
        return "a number";
    }
    if (value.is_string()) {
        return "a string";
    }
    if (value.is_boolean()) {
        return "true or false";
    }
    if (value.is_null()) {
        return "null";
    }
    if (value.is_array()) {
        return "an array";
    }
    return "an object";
}

// Returns its argument unchanged so that callers can bind the checked object in one step.
const Json& Object(const Json& value, const std::string& key) {
    if (!value.is_object()) {
        Fail(key, "expected an object, found " + TypeName(value));
    }
    return value;
}

std::string String(const Json& value, const std::string& key) {
    if (!value.is_string()) {
        Fail(key, "expected a string, found " + TypeName(value));
    }
    return value.get<std::string>();
}

// Accepts only values the JSON parser stored as integers, so 3.0 is refused. Both bounds are
// inclusive.
std::int64_t Whole(const Json& value, const std::string& key, std::int64_t low, std::int64_t high) {
    if (!value.is_number_integer()) {
        Fail(key, "expected a whole number, found " + TypeName(value));
    }
    // Unsigned values above the int64 maximum are refused before get<std::int64_t>, which would
    // otherwise turn a value such as 18446744073709551615 into a negative number.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        Fail(key,
             "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    }
    const auto number = value.get<std::int64_t>();
    if (number < low || number > high) {
        Fail(key, "expected a whole number from " + std::to_string(low) + " to " +
                      std::to_string(high) + ", found " + std::to_string(number));
    }
    return number;
}

// Every key of an object must be one of known.
void OnlyKnownKeys(const Json& object, const std::string& where,
                   std::initializer_list<std::string_view> known) {
    // The root object is checked with an empty where, so its errors carry the bare key and not a
    // leading dot.
    for (const auto& [key, value] : object.items()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            std::string list;
            for (std::string_view k : known) {
                list += (list.empty() ? "" : ", ") + std::string(k);
            }
            Fail(where.empty() ? key : where + "." + key,
                 "unknown key (expected one of " + list + ")");
        }
    }
}

// Needs exactly two digits per image byte, high digit first, in either letter case. For example,
// "3a" gives 3*16+10 = 58. A wrong length or a bad character throws, so the result is always
// engaged when it returns.
std::optional<TSettingsImage> ParseImage(const Json& value) {
    const std::string text = String(value, "image");
    if (text.size() != 2 * kSettingsImageBytes) {
        Fail("image", "expected " + std::to_string(2 * kSettingsImageBytes) +
                          " hexadecimal digits (the " + std::to_string(kSettingsImageBytes) +
                          " image bytes), found " + std::to_string(text.size()) + " characters");
    }
    TSettingsImage image;
    for (std::size_t i = 0; i < kSettingsImageBytes; ++i) {
        unsigned byte = 0;
        for (std::size_t k = 0; k < 2; ++k) {
            const char c = text[2 * i + k];
            int digit = -1;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            }
            if (digit < 0) {
                Fail("image", "\"" + std::string(1, c) + "\" at character " +
                                  std::to_string(2 * i + k + 1) + " is not a hexadecimal digit");
            }
            byte = byte * 16 + static_cast<unsigned>(digit);
        }
        image[i] = static_cast<std::uint8_t>(byte);
    }
    return image;
}

SettingData ParseSettingValue(const SettingInfo& setting, const Json& value) {
    // The key path matches where the value sits in the document, under "settings".
    const std::string key = "settings." + std::string(setting.name);
    switch (setting.type) {
        case SettingType::Text:
            return String(value, key);
        case SettingType::Switch:
            if (!value.is_boolean()) {
                Fail(key, "expected true or false, found " + TypeName(value));
            }
            return value.get<bool>();
        // A Whole setting takes the full int64 range here. Narrower limits are left to
        // SetSettingData.
        case SettingType::Whole:
            return Whole(value, key, std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::int64_t>::max());
        case SettingType::Number:
            // is_number is also true for integer JSON values, so a Number setting accepts 5 as
            // well as 5.0 and converts both to double.
            if (!value.is_number()) {
                Fail(key, "expected a number, found " + TypeName(value));
            }
            return value.get<double>();
    }
    return value.get<std::string>();
}

// Parses text into a JSON value, refusing a key given twice in one object.
Json ParseStrictly(std::string_view text) {
    // keys holds one set of seen keys for each object still open. path holds the key that preceded
    // each open object; it is empty for the root, which is why empty parts are skipped when the
    // error path is joined. For {"a":{"b":1,"b":2}} the error is "a.b: the key is given twice".
    std::vector<std::set<std::string>> keys;
    std::vector<std::string> path;
    std::string lastKey;
    auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
        using E = Json::parse_event_t;
        switch (event) {
            case E::object_start:
                keys.emplace_back();
                path.push_back(lastKey);
                break;
            case E::object_end:
                keys.pop_back();
                path.pop_back();
                break;
            case E::key: {
                lastKey = parsed.get<std::string>();
                if (!keys.back().insert(lastKey).second) {
                    std::string where;
                    for (const auto& part : path) {
                        if (!part.empty()) {
                            where += part + ".";
                        }
                    }
                    Fail(where + lastKey, "the key is given twice");
                }
                break;
            }
            default:
                break;
        }
        // Returning true keeps every parsed value. The callback only watches for duplicate keys.
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), callback);
    } catch (const Json::exception& error) {
        // Syntax faults, and numbers beyond the range of a double.
        std::string what = error.what();
        // nlohmann/json messages begin with a bracketed exception id such as
        // "[json.exception.parse_error.101] ". Only the text after it is kept.
        const auto at = what.find("] ");
        if (at != std::string::npos) {
            what = what.substr(at + 2);
        }
        throw SettingsJsonError("not a valid JSON document: " + what);
    }
}

}  // namespace

// Text that is already valid UTF-8 is passed through. Otherwise every byte of the text is read as
// Windows-1252, including bytes that formed valid sequences. For example, 0x80 becomes U+20AC,
// 0x81 (none in the table) becomes U+0081, and 0xE9 becomes U+00E9.
std::string Utf8FromUnitText(std::string_view text) {
    if (IsValidUtf8(text)) {
        return std::string(text);
    }
    std::string out;
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        char32_t code = byte;
        if (byte >= 0x80 && byte <= 0x9F && kWindows1252High[byte - 0x80] != 0) {
            code = kWindows1252High[byte - 0x80];
        }
        AppendUtf8(out, code);
    }
    return out;
}

std::string JsonQuoted(std::string_view text) {
    // The strict error handler cannot throw here because the text has been made valid UTF-8 first.
    // Indent -1 gives one compact line, and non-ASCII characters stay unescaped.
    return Json(Utf8FromUnitText(text)).dump(-1, ' ', false, Json::error_handler_t::strict);
}

// Writes 800 uppercase hex characters, the form ParseImage reads back.
std::string ImageHex(const TSettingsImage& image) {
    std::string text;
    text.reserve(2 * kSettingsImageBytes);
    for (std::uint8_t byte : image.bytes()) {
        text += Hex(byte);
    }
    return text;
}

std::string SettingsJson(const TUnitData& unit, bool kmh, bool withIdentity) {
    // ordered_json keeps insertion order, so the keys appear in the order they are added:
    // identity, capabilities, speedUnits, settings, image.
    Json document = Json::object();
    if (withIdentity) {
        // A zero SerialPrefix is written as an empty string, which ParseSettingsJson turns back
        // into '\0'.
        document["identity"] = {
            {"unitType", Utf8FromUnitText(unit.UnitType)},
            {"serialPrefix",
             Utf8FromUnitText(unit.SerialPrefix ? std::string(1, unit.SerialPrefix) : "")},
            {"serialNumber", Utf8FromUnitText(unit.SerialNumber)},
            {"firmwareVersion", Utf8FromUnitText(unit.FirmwareVersion)},
            {"firmwareMajor", unit.FirmwareMajor},
            {"firmwareMinor", unit.FirmwareMinor},
            {"firmwareBuild", unit.FirmwareBuild},
            {"firmwareRevision", unit.FirmwareRevision},
            {"gpsVersion", Utf8FromUnitText(unit.GpsVersion)},
            {"hardwareRevision", unit.HardwareRevision},
        };
        document["capabilities"] = {
            {"gpsEngineType", unit.GpsEngineType},
            {"dgpsCapabilities", unit.DgpsCapabilities},
            {"nmeaMaxRate", unit.NmeaMaxRate},
        };
    }
    document["speedUnits"] = kmh ? "kmh" : "mph";
    Json settings = Json::object();
    // Values come from ListSettings already converted for the chosen speed units, so a file read
    // back must be applied with the same kmh.
    for (const SettingRow& row : ListSettings(unit, kmh)) {
        settings[std::string(row.setting->name)] = DataJson(row.value.data);
    }
    document["settings"] = std::move(settings);
    document["image"] = ImageHex(unit.Settings);
    // The document is indented by two spaces and ends with a newline.
    return document.dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
}

// Empty or all-whitespace input gives false.
bool LooksLikeJson(std::string_view bytes) {
    const auto first = bytes.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && bytes[first] == '{';
}

SettingsDocument ParseSettingsJson(std::string_view text) {
    // Duplicate keys and syntax errors throw before any structure is checked.
    const Json root = ParseStrictly(text);
    Object(root, "the document");
    OnlyKnownKeys(root, "", {"identity", "capabilities", "speedUnits", "settings", "image"});

    SettingsDocument document;
    // The unit starts from an all-zero image. Identity and capability keys that are absent keep
    // whatever UnitForImage set.
    document.unit = UnitForImage(TSettingsImage{});
    TUnitData& unit = document.unit;
    if (root.contains("identity")) {
        const Json& identity = Object(root["identity"], "identity");
        OnlyKnownKeys(identity, "identity",
                      {"unitType", "serialPrefix", "serialNumber", "firmwareVersion",
                       "firmwareMajor", "firmwareMinor", "firmwareBuild", "firmwareRevision",
                       "gpsVersion", "hardwareRevision"});
        document.hasIdentity = true;
        // Overwrites the field only when the key is present.
        auto text = [&](const char* key, std::string& field) {
            if (identity.contains(key)) {
                field = String(identity[key], std::string("identity.") + key);
            }
        };
        // Indexes identity[key] without a check, so callers test contains first.
        auto whole = [&](const char* key, std::int64_t low, std::int64_t high) -> std::int64_t {
            return Whole(identity[key], std::string("identity.") + key, low, high);
        };
        constexpr std::int64_t kIntLow = std::numeric_limits<std::int32_t>::min();
        constexpr std::int64_t kIntHigh = std::numeric_limits<std::int32_t>::max();
        text("unitType", unit.UnitType);
        text("serialNumber", unit.SerialNumber);
        text("firmwareVersion", unit.FirmwareVersion);
        text("gpsVersion", unit.GpsVersion);
        if (identity.contains("serialPrefix")) {
            const std::string prefix = String(identity["serialPrefix"], "identity.serialPrefix");
            // The size is in bytes, so a two-byte UTF-8 character such as "é" is refused as well
            // as longer text.
            if (prefix.size() > 1) {
                Fail("identity.serialPrefix", "expected one character or none");
            }
            unit.SerialPrefix = prefix.empty() ? '\0' : prefix[0];
        }
        // Each key is paired with a pointer to its member so that one check-and-store loop covers
        // all four int32 fields.
        for (auto [key, field] : {std::pair{"firmwareMajor", &unit.FirmwareMajor},
                                  std::pair{"firmwareMinor", &unit.FirmwareMinor},
                                  std::pair{"firmwareBuild", &unit.FirmwareBuild},
                                  std::pair{"firmwareRevision", &unit.FirmwareRevision}}) {
            if (identity.contains(key)) {
                *field = static_cast<std::int32_t>(whole(key, kIntLow, kIntHigh));
            }
        }
        if (identity.contains("hardwareRevision")) {
            // The range check makes the narrowing cast exact.
            unit.HardwareRevision = static_cast<std::uint8_t>(whole("hardwareRevision", 0, 255));
        }
    }
    if (root.contains("capabilities")) {
        const Json& capabilities = Object(root["capabilities"], "capabilities");
        OnlyKnownKeys(capabilities, "capabilities",
                      {"gpsEngineType", "dgpsCapabilities", "nmeaMaxRate"});
        document.hasCapabilities = true;
        auto whole = [&](const char* key, std::int64_t low, std::int64_t high) {
            return Whole(capabilities[key], std::string("capabilities.") + key, low, high);
        };
        if (capabilities.contains("gpsEngineType")) {
            unit.GpsEngineType = static_cast<std::int32_t>(
                whole("gpsEngineType", std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max()));
        }
        if (capabilities.contains("dgpsCapabilities")) {
            unit.DgpsCapabilities = static_cast<std::uint8_t>(whole("dgpsCapabilities", 0, 255));
        }
        if (capabilities.contains("nmeaMaxRate")) {
            // The uint32 maximum fits in int64, so Whole can check the full range before the cast.
            unit.NmeaMaxRate = static_cast<std::uint32_t>(
                whole("nmeaMaxRate", 0, std::numeric_limits<std::uint32_t>::max()));
        }
    }
    // If the key is absent, document.kmh keeps the value SettingsDocument gives it.
    if (root.contains("speedUnits")) {
        const std::string units = String(root["speedUnits"], "speedUnits");
        if (units != "kmh" && units != "mph") {
            Fail("speedUnits", "expected \"kmh\" or \"mph\", found \"" + units + "\"");
        }
        document.kmh = units == "kmh";
    }
    // The image replaces the zero image in unit.Settings. document.image is engaged only when the
    // file has one.
    if (root.contains("image")) {
        document.image = ParseImage(root["image"]);
        unit.Settings = *document.image;
    }
    if (root.contains("settings")) {
        const Json& settings = Object(root["settings"], "settings");
        // All names are checked before any value is parsed, so an unknown name is reported even
        // when a known value before it is malformed.
        for (const auto& [key, value] : settings.items()) {
            if (FindSetting(key) == nullptr) {
                Fail("settings." + key, "no setting has this name");
            }
        }
        // Walks SettingList rather than the file, so document.settings follows that list's order
        // and not the file's order.
        for (const SettingInfo& setting : SettingList()) {
            const std::string name(setting.name);
            if (settings.contains(name)) {
                document.settings.emplace_back(&setting,
                                               ParseSettingValue(setting, settings[name]));
            }
        }
    }
    return document;
}

SetResult ApplySettingsDocument(const SettingsDocument& document, TUnitData& unit, bool kmh) {
    // All changes go to a copy. On any failure unit is left as it was, and on success only its
    // Settings are replaced.
    TUnitData work = unit;
    // Settings are applied in document order, which is SettingList order. The first refusal stops
    // the apply, with the setting's key path added to the message.
    for (const auto& [setting, data] : document.settings) {
        const SetResult result = SetSettingData(work, *setting, data, kmh);
        if (!result) {
            return {false, "settings." + std::string(setting->name) + ": " + result.message};
        }
    }
    // The result must show every named value as given.
    const ShownSettings shown = ShowForSettings(work, kmh);
    // A later setting can hide or overwrite an earlier one, so every named setting is checked
    // again against the finished image.
    for (const auto& [setting, data] : document.settings) {
        const auto value = GetSetting(shown, *setting);
        const std::string key = "settings." + std::string(setting->name);
        if (!value) {
            return {false, key + ": " + SettingCaption(*setting, kmh) +
                               " is not offered with the other settings of the file"};
        }
        TUnitData again = work;
        // A shown value that differs is still accepted if setting the given value again leaves the
        // image bytes unchanged. That means the two differ only in how they are shown.
        if (value->data != data &&
            !(SetSettingData(again, *setting, data, kmh) && again.Settings == work.Settings)) {
            return {false, key +
                               ": the value does not agree with the rest of the file (it reads "
                               "back as " +
                               value->shown() + ")"};
        }
    }
    unit.Settings = work.Settings;
    return {};
}

}  // namespace velsetup
