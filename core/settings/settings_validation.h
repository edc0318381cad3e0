// Taking the values that the settings pages hold only as text into the settings image before a
// write or a configuration save, with every check and message made on the way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/settings/page_model.h"
#include "core/settings/settings_image.h"
#include "core/settings/unit_data.h"
#include "core/ui/user_interface.h"

namespace velsetup {

// Messages of the checks, shown as errors.
std::string CanIdentifierInvalidText(int n);     // "Message 3 Identifier is invalid"
std::string CanIdentifierOutOfRangeText(int n);  // "Message 3 Identifier is outside of valid range"
inline constexpr std::string_view kAnalogueOutPulseWidthInvalidText =
    "Analogue Out - Pulse width value is invalid";
inline constexpr std::string_view kAnalogueOutMaxKmhInvalidText =
    "Analogue Out - Max km/h @ 5V value is invalid";
inline constexpr std::string_view kAnalogueOutMaxKmhRangeText =
    "Analogue Out - Max km/h @ 5V is outside valid range (10 km/h - 1000 km/h";
inline constexpr std::string_view kAnalogueOutMaxMphRangeText =
    "Analogue Out - Max mph @ 5V is outside valid range (6.2 mph - 621.3 mph";
inline constexpr std::string_view kDigitalOutPulsesPerMetreInvalidText =
    "Digital Out - Volts/Kmh value is invalid";
inline constexpr std::string_view kDigitalOutPulsesPerMetreRangeText =
    "Digital Out - Pulses per metre is outside valid range (10 - 400)";
inline constexpr std::string_view kDigitalOutWidthInvalidText =
    "Digital Out - Width value is invalid";
inline constexpr std::string_view kDigitalOutPulseWidthInvalidText =
    "Digital Out - Pulse width value is invalid";

// Limits of the checked values.
inline constexpr double kPulsesPerMetreMin = 10.0;
inline constexpr double kPulsesPerMetreMax = 400.0;
inline constexpr double kAnalogueMaximumMinKmh = 10.0;
inline constexpr double kAnalogueMaximumMaxKmh = 1000.0;

// Each collector checks every value of its page first and stores them in the image only when
// all checks pass: a failing collector leaves the image as it was. On a failure it shows its
// message as an error and returns false; the leap second fails without a message. Collecting
// the CAN grid puts a "$" in front of each identifier cell it reads that lacks one.
[[nodiscard]] bool CollectCanSettings(SettingsPageModel& pages, TSettingsImage& image,
                                      UserInterface& ui);
[[nodiscard]] bool CollectAnalogueOutSettings(const SettingsPageModel& pages, TSettingsImage& image,
                                              UserInterface& ui);
[[nodiscard]] bool CollectDigitalSettings(const SettingsPageModel& pages, TSettingsImage& image,
                                          UserInterface& ui);
[[nodiscard]] bool CollectLeapSecond(const SettingsPageModel& pages, TSettingsImage& image);

enum class SettingsCollector { CanSettings, AnalogueOut, Digital, LeapSecond };

struct CollectResult {
    bool ok = true;
    std::optional<SettingsCollector> failed;  // the collector that stopped the run
    std::string message;                      // the message shown; empty for the leap second
    explicit operator bool() const { return ok; }
};

// Runs the CAN, analogue output, digital and leap-second collectors in this order and stops at
// the first that fails; collectors before it have stored their pages. On any failure the caller
// abandons the write or save and sets SequenceFailed, so that "Write Settings" stays enabled.
[[nodiscard]] CollectResult CollectSettings(SettingsPageModel& pages, TSettingsImage& image,
                                            UserInterface& ui);

// The pages' checks on an image that did not come from the pages (a file to be written): the
// image is shown on the pages of the unit (speeds in km/h) and collected again, as a write from
// the window would do, without showing anything. The result's message is the first failing
// check's. Nothing of image is changed: the checks only decide.
[[nodiscard]] CollectResult CheckSettingsImage(const TSettingsImage& image, const TUnitData& unit);

}  // namespace velsetup
