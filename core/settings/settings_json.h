// The tool's JSON files of a unit's settings: written as valid UTF-8 with every setting by its
// stable name, and read back strictly, every fault named by its key.
//
//   {
//     "identity": {"unitType": ..., "serialNumber": ..., ...},     (absent for a bare image)
//     "capabilities": {"gpsEngineType": 0, "dgpsCapabilities": 135, "nmeaMaxRate": 20},
//     "speedUnits": "kmh",                                          (the unit of speed values)
//     "settings": {"canBaudRate": "500 KBit", "analogueOutMaxSpeed": 400, ...},
//     "image": "0000...": the 400 image bytes as 800 hexadecimal digits
//   }
//
// Numbers carry the fewest digits that give back exactly the image's bytes when read again.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings/setting_names.h"
#include "core/settings/settings_image.h"
#include "core/settings/unit_data.h"

namespace velsetup {

// A JSON text that cannot be taken; the message names the key ("settings.gateWidth: ...") or
// the line and column of a syntax fault.
class SettingsJsonError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A text of the unit (8-bit, Windows-1252, of which Latin-1 is a part) as UTF-8; a text that is
// already valid UTF-8 stays as it is.
std::string Utf8FromUnitText(std::string_view text);

// A text as a JSON string, quotes included, valid UTF-8 (see Utf8FromUnitText).
std::string JsonQuoted(std::string_view text);

// The settings document of a unit record: identity and capabilities when withIdentity, every
// setting the pages offer for it (speed values in km/h or mph) and the image. Ends in a line
// break.
std::string SettingsJson(const TUnitData& unit, bool kmh, bool withIdentity = true);

// A settings document as read back.
struct SettingsDocument {
    // Capabilities and identity as the file gives them; the fields the file lacks are those of
    // UnitForImage.
    TUnitData unit;
    bool hasIdentity = false;
    bool hasCapabilities = false;
    std::optional<bool> kmh;              // "speedUnits"
    std::optional<TSettingsImage> image;  // "image"
    // The named values in the order of the settings table.
    std::vector<std::pair<const SettingInfo*, SettingData>> settings;
};

// Parses strictly: valid JSON in UTF-8, one object, no key twice, no key it does not know, every
// value of its key's type. Throws SettingsJsonError.
SettingsDocument ParseSettingsJson(std::string_view text);

// Whether a file's bytes look like a JSON document (its first non-blank byte is "{").
bool LooksLikeJson(std::string_view bytes);

// Puts a document's named values into unit.Settings, in the order of the settings table, each
// through the pages' rules and checks; a value equal to what the image already shows changes
// nothing. Then every named value must read back as given from the result. On a failure the
// message names the key, and unit.Settings is left as it was.
SetResult ApplySettingsDocument(const SettingsDocument& document, TUnitData& unit, bool kmh);

// The image as 800 upper-case hexadecimal digits, and back.
std::string ImageHex(const TSettingsImage& image);

}  // namespace velsetup
