// CAN bit-timing decoding and candidate search for the unit's CAN controller.
#include "core/tools/can_timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/tools/number_text.h"

namespace velsetup {
namespace {

// Equal within a relative resolution of 1e-12 (and an absolute one of 1e-12 near zero).
bool SameRate(double a, double b) {
    // The tolerance scales with the smaller of the two magnitudes. Example: for 125000 and
    // 125000.0000000001, the resolution is 1.25e-7, so they count as equal. The 1e-12 floor keeps
    // a nonzero tolerance when one side is zero.
    const double resolution = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
    return std::fabs(a - b) <= resolution;
}

std::string HexCell(std::uint8_t value) {
    char text[8];
    // "$" plus two hex digits plus the terminator fits in the buffer, because a uint8_t never
    // needs more than two hex digits.
    std::snprintf(text, sizeof text, "$%02X", value);
    return text;
}

}  // namespace

double BitRateKbit(std::uint8_t btr0, std::uint8_t btr1, double clockMHz) {
    const double clock = clockMHz * 1000000;
    // The field is stored minus one, so the low six bits 0-63 give a prescaler of 1-64; the SJW
    // bits of btr1 do not affect the rate.
    const int brp = (btr1 & 0x3F) + 1;
    // Both segment fields are stored minus one; adding 3 restores those two ones plus the sync
    // quantum. Example: $3A gives 10 + 3 + 3 = 16 quanta.
    const int quanta = (btr0 & 0x0F) + (btr0 >> 4) + 3;
    // Continuing the example: $D7 gives BRP 24, so at 48 MHz a bit lasts 16 × 24 / 48e6 = 8 µs,
    // which is 125 kbit/s.
    return 1 / (quanta * brp / clock) / 1000;
}

std::string BitRateText(std::uint8_t btr0, std::uint8_t btr1, double clockMHz,
                        char decimalSeparator) {
    return FormatFixed(BitRateKbit(btr0, btr1, clockMHz), 3, 1, decimalSeparator);
}

std::vector<CanTimingCandidate> FindCanTimings(double clockMHz, double rateKbit,
                                               double tolerancePercent, char decimalSeparator) {
    const double clock = clockMHz * 1000000;
    const double target = rateKbit * 1000;
    const double delta = target / 100 * tolerancePercent;
    const double upper = target + delta;
    const double lower = target - delta;
    std::vector<CanTimingCandidate> found;
    for (int brp = 1; brp <= 32; ++brp) {
        const double quantum = brp / clock;
        // The target's bit time in whole quanta: only that bit length is offered.
        const double targetQuanta = std::trunc((1 / target) / quantum);
        for (int sjw = 1; sjw <= 4; ++sjw) {
            for (int tseg2 = 1; tseg2 <= 8; ++tseg2) {
                // TSEG1 is tied to SJW, so there are only 32 × 4 × 8 combinations, and n runs from
                // 10 to 20 quanta.
                const int tseg1 = 7 + sjw;
                const int n = 1 + tseg1 + tseg2;
                const double rate = 1 / (n * quantum);
                const bool inBand = SameRate(target, rate) || (lower < rate && rate < upper);
                // Continuing the example: BRP 6, SJW 4, TSEG2 4 gives TSEG1 11 and n 16. That is
                // exactly 500 kbit/s and 16 quanta, and SJW 4 does not exceed TSEG2 4, so the row
                // is kept.
                if (!inBand || targetQuanta != n || sjw > tseg2) {
                    continue;
                }
                CanTimingCandidate c;
                c.brp = brp;
                c.sjw = sjw;
                c.tseg1 = tseg1;
                c.tseg2 = tseg2;
                c.rateKbit = rate / 1000;
                // The sample point falls after the sync quantum and TSEG1. In the example, (1 +
                // 11) / 16 gives 75 %.
                c.samplePointPercent = static_cast<double>(1 + tseg1) / n * 100;
                // This packs the fields minus one, as BitRateKbit expects. In the example, TSEG2 4
                // and TSEG1 11 give $3A, and SJW 4 with BRP 6 gives $C5, so BitRateKbit reproduces
                // rateKbit.
                c.btr0 = static_cast<std::uint8_t>(((tseg2 - 1) << 4) | (tseg1 - 1));
                c.btr1 = static_cast<std::uint8_t>(((sjw - 1) << 6) | (brp - 1));
                c.cells = {HexCell(c.btr0), HexCell(c.btr1), std::to_string(sjw),
                           FormatFixed(c.rateKbit, 3, 1, decimalSeparator),
                           FormatFixed(c.samplePointPercent, 2, 1, decimalSeparator) + "%"};
                found.push_back(std::move(c));
            }
        }
    }
    return found;
}

std::variant<std::vector<CanTimingCandidate>, CanTimingInputError> FindCanTimings(
    std::string_view clockText, std::string_view rateText, std::string_view toleranceText,
    char decimalSeparator) {
    double clockMHz = 0;
    double rateKbit = 0;
    double tolerance = 0;
    // The inputs are checked in the order clock, frequency, tolerance. The first unreadable one is
    // reported, and the search does not run.
    if (!ReadDecimal(clockText, decimalSeparator, clockMHz)) {
        return CanTimingInputError{CanTimingInput::Clock};
    }
    if (!ReadDecimal(rateText, decimalSeparator, rateKbit)) {
        return CanTimingInputError{CanTimingInput::Frequency};
    }
    if (!ReadDecimal(toleranceText, decimalSeparator, tolerance)) {
        return CanTimingInputError{CanTimingInput::Tolerance};
    }
    return FindCanTimings(clockMHz, rateKbit, tolerance, decimalSeparator);
}

std::string CanClockText(char decimalSeparator) {
    return FormatFixed(kCanClockMHz, 2, 1, decimalSeparator);
}

std::optional<std::uint8_t> TimingByteOf(std::string_view cell) {
    const bool hex = !cell.empty() && cell.front() == '$';
    if (hex) {
        cell.remove_prefix(1);
    }
    // After "$" is removed, "$" alone is empty and rejected. The cap of eight digits keeps value
    // within 32 bits before the 0-255 check.
    if (cell.empty() || cell.size() > 8) {
        return std::nullopt;
    }
    unsigned long value = 0;
    for (char c : cell) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
    }
    // Examples: "$3A" gives 58 and "255" gives 255, but "256" or "$100" give nothing.
    if (value > 0xFF) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace velsetup
