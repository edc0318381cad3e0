// The collectors of the settings pages: checks, messages and the values they store.
#include "core/settings/settings_validation.h"

#include <cstdint>

#include "core/settings/page_numbers.h"
#include "core/settings/page_rules.h"
#include "core/ui/recording_ui.h"

namespace velsetup {
namespace {

constexpr double kKmPerMile = 1.609344;

// A collector's outcome before it is reported: nullopt when every check passed.
using CheckFailure = std::optional<std::string>;

// Works through messages 1 to kCanMessageCount in order and stops at the first bad row. The "$"
// put in front of an identifier changes the page itself, so it stays even when the check fails.
CheckFailure CheckCanSettings(SettingsPageModel& pages, TSettingsImage& work) {
    for (int n = 1; n <= kCanMessageCount; ++n) {
        CanGridRow& row = pages.CANGrid[static_cast<std::size_t>(n - 1)];
        if (row.identifier.empty() || row.identifier.front() != '$') {
            row.identifier.insert(row.identifier.begin(), '$');
        }
        std::int32_t number = 0;
        if (!ReadPageInteger(row.identifier, number)) {
            return CanIdentifierInvalidText(n);
        }
        // Bit 31 marks an extended identifier and bit 30 a transmitted message; the range check
        // below uses the value without these flags.
        const auto value = static_cast<std::uint32_t>(number);
        std::uint32_t word = value;
        if (row.xtd) {
            word |= 0x80000000u;
        }
        if (row.tx) {
            word |= 0x40000000u;
        }
        // The word is stored before its range check. A failure still leaves the caller's image
        // untouched, because Collect throws this working copy away.
        work.SetCanMessageId(n, word);
        const std::uint32_t limit = row.xtd ? kCanExtendedIdMax : kCanStandardIdMax;
        if (value > limit) {
            return CanIdentifierOutOfRangeText(n);
        }
    }
    return std::nullopt;
}

CheckFailure CheckAnalogueOutSettings(const SettingsPageModel& pages, TSettingsImage& work) {
    const char sep = pages.decimalSeparator;
    if (pages.AnalogueOut_RadioGroup.hasSelection()) {
        work.SetAnalogueOutMode(pages.AnalogueOut_RadioGroup.selected().code);
    }
    std::int32_t pulse = 0;
    if (!ReadPageInteger(pages.aoPulseDuration, pulse)) {
        return std::string(kAnalogueOutPulseWidthInvalidText);
    }
    work.SetAnalogueOutPulseDuration(static_cast<std::uint32_t>(pulse));
    // A set aoPolarity stores 0 here, while a set doPolarity in the digital check stores 1.
    work.SetAnalogueOutPolarity(pages.aoPolarity ? 0 : 1);

    // Uses the mode now in work: the one chosen on the page, or the image's own mode when nothing
    // is selected.
    switch (work.AnalogueOutMode()) {
        case analogue_out_mode::kSpeed: {
            double maximum = 0.0;
            const bool number = ReadPageNumber(pages.aoVoltsperKmh, sep, maximum);
            if (pages.kmh) {
                if (!number) {
                    return std::string(kAnalogueOutMaxKmhInvalidText);
                }
                if (maximum < kAnalogueMaximumMinKmh || maximum > kAnalogueMaximumMaxKmh) {
                    return std::string(kAnalogueOutMaxKmhRangeText);
                }
                // The scale is volts per km/h, so the maximum reaches 5 V. For example, 400 km/h
                // gives 5 / 400 = 0.0125.
                work.SetAnalogueOutScale(static_cast<float>(5.0 / maximum));
            } else {
                // In mph an unreadable value and an out-of-range value both return the range
                // message. The scale is still stored per km/h: 250 mph is 402.336 km/h, giving
                // about 0.01243.
                if (!number || maximum < kAnalogueMaximumMinKmh / kKmPerMile ||
                    maximum > kAnalogueMaximumMaxKmh / kKmPerMile) {
                    return std::string(kAnalogueOutMaxMphRangeText);
                }
                work.SetAnalogueOutScale(static_cast<float>(5.0 / (maximum * kKmPerMile)));
            }
            work.SetAnalogueOutOffset(0.0f);
            break;
        }
        case analogue_out_mode::kLapBeacon:
            work.SetAnalogueOutScale(1.0f);
            work.SetAnalogueOutOffset(0.0f);
            break;
        case analogue_out_mode::kLateralAcceleration:
        case analogue_out_mode::kLongitudinalAcceleration: {
            const ChoiceControl& range =
                work.AnalogueOutMode() == analogue_out_mode::kLateralAcceleration
                    ? pages.aoLatAccRange
                    : pages.aoLongAccRange;
            // Without a chosen range the stored scale and offset stay as they are.
            if (range.itemIndex >= 0 &&
                static_cast<std::size_t>(range.itemIndex) < kAccelerationRanges.size()) {
                const double g = kAccelerationRanges[static_cast<std::size_t>(range.itemIndex)].g;
                // The zero-g point sits at 2.5 V and the chosen range spans the other 2.5 V. A 2 g
                // range gives a scale of 1.25, so −2 g to +2 g maps to 0 V to 5 V.
                work.SetAnalogueOutOffset(2.5f);
                work.SetAnalogueOutScale(static_cast<float>(2.5 / g));
            }
            break;
        }
        default:
            break;
    }
    return std::nullopt;
}

CheckFailure CheckDigitalSettings(const SettingsPageModel& pages, TSettingsImage& work) {
    const char sep = pages.decimalSeparator;
    if (pages.DigitalOut_RadioGroup.hasSelection()) {
        work.SetDigitalOutMode(pages.DigitalOut_RadioGroup.selected().code);
    }
    float pulsesPerMetre = 0.0f;
    if (!ReadPageSingle(pages.doPPM, sep, pulsesPerMetre)) {
        return std::string(kDigitalOutPulsesPerMetreInvalidText);
    }
    if (pulsesPerMetre < kPulsesPerMetreMin || pulsesPerMetre > kPulsesPerMetreMax) {
        return std::string(kDigitalOutPulsesPerMetreRangeText);
    }
    work.SetDigitalOutPulsesPerMetre(pulsesPerMetre);
    float width = 0.0f;
    if (!ReadPageSingle(pages.doWidth, sep, width)) {
        return std::string(kDigitalOutWidthInvalidText);
    }
    // Only the text's form is checked here: any width that reads as a number is stored.
    work.SetGateWidth(width);
    std::int32_t pulse = 0;
    if (!ReadPageInteger(pages.doPulseDuration, pulse)) {
        return std::string(kDigitalOutPulseWidthInvalidText);
    }
    work.SetDigitalOutPulseDuration(static_cast<std::uint32_t>(pulse));
    work.SetDigitalOutPolarity(pages.doPolarity ? 1 : 0);
    if (pages.DigitalIn_RadioGroup.hasSelection()) {
        work.SetDigitalInMode(pages.DigitalIn_RadioGroup.selected().code);
    }
    return std::nullopt;
}

// Runs check on a copy of the image and keeps the copy only when every check passed.
template <typename Pages, typename Check>
CheckFailure Collect(Pages& pages, TSettingsImage& image, Check check) {
    // The copy is what makes a collector all-or-nothing. Each Set call goes into work, and the
    // result reaches image only when check returns nullopt.
    TSettingsImage work = image;
    CheckFailure failure = check(pages, work);
    if (!failure) {
        image = work;
    }
    return failure;
}

// Turns a failure into an error message shown on ui and false. A success shows nothing.
bool Report(const CheckFailure& failure, UserInterface& ui) {
    if (failure) {
        ui.showMessage(MessageKind::Error, *failure);
        return false;
    }
    return true;
}

}  // namespace

std::string CanIdentifierInvalidText(int n) {
    return "Message " + std::to_string(n) + " Identifier is invalid";
}

std::string CanIdentifierOutOfRangeText(int n) {
    return "Message " + std::to_string(n) + " Identifier is outside of valid range";
}

bool CollectCanSettings(SettingsPageModel& pages, TSettingsImage& image, UserInterface& ui) {
    return Report(Collect(pages, image, CheckCanSettings), ui);
}

bool CollectAnalogueOutSettings(const SettingsPageModel& pages, TSettingsImage& image,
                                UserInterface& ui) {
    return Report(Collect(pages, image, CheckAnalogueOutSettings), ui);
}

bool CollectDigitalSettings(const SettingsPageModel& pages, TSettingsImage& image,
                            UserInterface& ui) {
    return Report(Collect(pages, image, CheckDigitalSettings), ui);
}

// This check has no message of its own. The caller sees only false, and CollectSettings reports
// LeapSecond with an empty message.
bool CollectLeapSecond(const SettingsPageModel& pages, TSettingsImage& image) {
    std::int32_t seconds = 0;
    if (!ReadPageInteger(pages.GPSLeadSecond_Edit, seconds)) {
        return false;
    }
    image.SetGpsLeapSecond(seconds);
    return true;
}

CollectResult CollectSettings(SettingsPageModel& pages, TSettingsImage& image, UserInterface& ui) {
    // Each step pairs a check with the collector named in the result, so a failure names the page
    // that stopped the run.
    struct Step {
        SettingsCollector collector;
        CheckFailure (*check)(SettingsPageModel&, TSettingsImage&);
    };
    // The analogue and digital checks take const pages, so they do not match the pointer type.
    // Captureless lambdas with the non-const signature wrap them and convert to that pointer.
    const Step steps[] = {
        {SettingsCollector::CanSettings, CheckCanSettings},
        {SettingsCollector::AnalogueOut,
         [](SettingsPageModel& p, TSettingsImage& w) { return CheckAnalogueOutSettings(p, w); }},
        {SettingsCollector::Digital,
         [](SettingsPageModel& p, TSettingsImage& w) { return CheckDigitalSettings(p, w); }},
    };
    for (const Step& step : steps) {
        // Each step collects into image on its own. A later failure does not undo the pages stored
        // before it.
        const CheckFailure failure = Collect(pages, image, step.check);
        if (failure) {
            ui.showMessage(MessageKind::Error, *failure);
            return {false, step.collector, *failure};
        }
    }
    if (!CollectLeapSecond(pages, image)) {
        return {false, SettingsCollector::LeapSecond, {}};
    }
    return {};
}

CollectResult CheckSettingsImage(const TSettingsImage& image, const TUnitData& unit) {
    // Works on a copy of the unit whose settings are replaced by the image, so the unit passed in
    // is never changed.
    TUnitData shown = unit;
    shown.Settings = image;
    SettingsPageModel pages;
    // The pages are set to km/h before they are shown, so speed texts are read back in the same
    // unit.
    ApplySpeedUnitsOption(pages, "kmh");
    ShowSettings(true, pages, shown);
    // The checks collect into this separate copy. The image passed in stays as it is, and only the
    // result carries the outcome.
    TSettingsImage collected = shown.Settings;
    // A RecordingUi in place of the window, so failure messages are kept rather than shown. The
    // result still carries the first failing message.
    RecordingUi silent;
    return CollectSettings(pages, collected, silent);
}

}  // namespace velsetup
