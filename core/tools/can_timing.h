// CAN bit timing: the rate of a timing-byte pair (BTR 0, BTR 1) and the search for every pair
// that gives a wanted bit rate on the unit's CAN clock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velsetup {

// The unit's CAN controller clock.
inline constexpr double kCanClockMHz = 48.0;

// BTR 0: bits 7-4 TSEG2 - 1, bits 3-0 TSEG1 - 1. BTR 1: bits 7-6 SJW - 1, bits 5-0 BRP - 1.
// One bit lasts 1 + TSEG1 + TSEG2 time quanta of BRP / clock.
double BitRateKbit(std::uint8_t btr0, std::uint8_t btr1, double clockMHz = kCanClockMHz);
// The bit rate of a pair in kbit/s with three decimals ("125.000" for $3A, $D7).
std::string BitRateText(std::uint8_t btr0, std::uint8_t btr1, double clockMHz = kCanClockMHz,
                        char decimalSeparator = '.');

struct CanTimingCandidate {
    int brp = 0;    // prescaler, 1-32
    int sjw = 0;    // jump width, 1-4
    int tseg1 = 0;  // 7 + SJW
    int tseg2 = 0;  // 1-8
    double rateKbit = 0.0;
    double samplePointPercent = 0.0;
    std::uint8_t btr0 = 0;
    std::uint8_t btr1 = 0;
    // The calculator grid's row: "$3A", "$C5", "4", "500.000", "75.00%".
    std::array<std::string, 5> cells;
};

// Every pair whose rate is the target (to a relative 1e-12) or strictly inside target +/-
// tolerance percent, whose bit time in quanta is the target's bit time in whole quanta (rounded
// down), and whose jump width is at most TSEG2; in the order BRP 1-32, then SJW 1-4, then TSEG2
// 1-8. Empty when none qualifies.
std::vector<CanTimingCandidate> FindCanTimings(double clockMHz, double rateKbit,
                                               double tolerancePercent,
                                               char decimalSeparator = '.');

// The calculator's three inputs as typed, read in the order clock, required frequency,
// tolerance; the first that is not a number is reported and nothing is searched.
enum class CanTimingInput { Clock, Frequency, Tolerance };
struct CanTimingInputError {
    CanTimingInput field;
};
std::variant<std::vector<CanTimingCandidate>, CanTimingInputError> FindCanTimings(
    std::string_view clockText, std::string_view rateText, std::string_view toleranceText,
    char decimalSeparator = '.');

// The clock edit's text: 48 as "48.00".
std::string CanClockText(char decimalSeparator = '.');

// Reads a grid cell such as "$3A" back into its byte ("$" introduces hexadecimal, otherwise
// decimal); nothing when the text is not a number from 0 to 255.
std::optional<std::uint8_t> TimingByteOf(std::string_view cell);

}  // namespace velsetup
