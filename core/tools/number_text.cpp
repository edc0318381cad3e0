// Fixed-point formatting and decimal reading with a chosen decimal separator.
#include "core/tools/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace velsetup {
namespace {

// Adds one unit in the last place of a decimal digit string.
void IncrementDigits(std::string& digits) {
    // Walks from the last digit: each '9' becomes '0' and the carry moves left, and the first
    // digit below 9 is raised by one and ends the carry, so "129" becomes "130".
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    // Only reached when every digit was 9 and became 0, so the carry needs a new leading digit:
    // "99" becomes "100".
    digits.insert(digits.begin(), '1');
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The magnitude rounded to whole units of 10^-decimals, as decimal digits without leading zeros.
std::string RoundedUnits(double magnitude, int decimals) {
    // Zero returns at once, so the digit string built below always starts with a nonzero digit.
    if (magnitude == 0.0) {
        return "0";
    }
    // 17 significant digits hold every double exactly enough to round it as written.
    char buffer[48];
    // Sixteen digits after the point give one leading digit, the point, 16 digits and "e" with a
    // signed exponent. For example, 0.125 becomes "1.2500000000000000e-01".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 16);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    std::string digits;
    // text[1] is the point, so digits collects all 17 significant digits without it.
    digits += text[0];
    digits += text.substr(2, e - 2);
    int exponent = 0;
    // The exponent starts after 'e'. A '+' is skipped because from_chars does not accept it, while
    // a '-' is kept and parsed.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);
    // Digits of weight 10^-decimals and above.
    const long keep = static_cast<long>(exponent) + decimals + 1;
    // Here the leading digit lies below 10^(-decimals-1), so the magnitude is under half a unit
    // and rounds to zero.
    if (keep < 0) {
        return "0";
    }
    // The leading digit has weight 10^(-decimals-1), so it alone decides the rounding. For
    // example, 0.006 with 2 decimals gives "1", which stands for 0.01.
    if (keep == 0) {
        return digits[0] >= '5' ? "1" : "0";
    }
    const auto count = static_cast<std::size_t>(keep);
    // When all 17 digits are above the unit weight, zeros are appended to reach it. For example,
    // 1e20 with 0 decimals has keep 21, so 4 zeros are added.
    if (count >= digits.size()) {
        return digits + std::string(count - digits.size(), '0');
    }
    std::string units = digits.substr(0, count);
    // Only the single next digit is examined. Because the magnitude is never negative, rounding it
    // up rounds away from zero.
    if (digits[count] >= '5') {
        IncrementDigits(units);
    }
    return units;
}

}  // namespace

std::string FormatFixed(double value, int decimals, int minIntDigits, char separator) {
    // Non-finite values return before RoundedUnits, which needs a finite magnitude to produce
    // digits.
    if (std::isnan(value)) {
        return "NAN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "INF" : "-INF";
    }
    // Clamping keeps decimals within 0..40 and whole digits within 1..40 whatever the caller
    // passes, so the padded width is at most 80 digits.
    decimals = std::clamp(decimals, 0, 40);
    minIntDigits = std::clamp(minIntDigits, 1, 40);
    std::string units = RoundedUnits(std::fabs(value), decimals);
    // The zero test runs after rounding. With 2 decimals, -0.004 rounds to "0", and -0.0 does too,
    // so neither gets a minus sign.
    const bool zero = units.find_first_not_of('0') == std::string::npos;
    const auto width = static_cast<std::size_t>(decimals + minIntDigits);
    // Left zeros make room for every decimal and at least minIntDigits whole digits. For example,
    // 0.05 with 2 decimals gives "5", which is padded to "005" and printed as "0.05".
    if (units.size() < width) {
        units.insert(0, width - units.size(), '0');
    }
    std::string out;
    if (std::signbit(value) && !zero) {
        out += '-';
    }
    const std::size_t whole = units.size() - static_cast<std::size_t>(decimals);
    out.append(units, 0, whole);
    if (decimals > 0) {
        out += separator;
        out.append(units, whole, std::string::npos);
    }
    return out;
}

bool ReadDecimal(std::string_view text, char separator, double& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    // Only spaces and tabs count as blanks, both here and after the number.
    while (i < n && IsBlank(text[i])) {
        ++i;
    }
    std::string normal;  // the number rewritten with "." and "e" for from_chars
    // A '+' sign is dropped, and a '-' is copied into normal.
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') {
            normal += '-';
        }
        ++i;
    }
    std::string whole;
    std::string fraction;
    while (i < n && IsDigit(text[i])) {
        whole += text[i++];
    }
    // The separator may follow zero whole digits, so ",5" with ',' reads as 0.5.
    if (i < n && text[i] == separator) {
        ++i;
        while (i < n && IsDigit(text[i])) {
            fraction += text[i++];
        }
    }
    // A sign or a separator with no digits on either side fails.
    if (whole.empty() && fraction.empty()) {
        return false;
    }
    std::string exponent;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            if (text[i] == '-') {
                exponent += '-';
            }
            ++i;
        }
        const std::size_t first = i;
        while (i < n && IsDigit(text[i])) {
            exponent += text[i++];
        }
        // An exponent mark with no digits after it, as in "1e" or "1e-", fails.
        if (i == first) {
            return false;
        }
    }
    while (i < n && IsBlank(text[i])) {
        ++i;
    }
    // Any character left after the trailing blanks makes the whole text fail.
    if (i != n) {
        return false;
    }
    // An empty whole part becomes "0", so the text handed to from_chars always starts with a
    // digit.
    normal += whole.empty() ? "0" : whole;
    if (!fraction.empty()) {
        normal += '.';
        normal += fraction;
    }
    if (!exponent.empty()) {
        normal += 'e';
        normal += exponent;
    }
    double parsed = 0.0;
    const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), parsed,
                                        std::chars_format::general);
    // from_chars reports this one error both for overflow and for underflow, so the digits decide
    // which case applies.
    if (result.ec == std::errc::result_out_of_range) {
        // Too large fails; too small is zero. Tell them apart by the decimal magnitude.
        long magnitude = 0;
        // magnitude is the power of ten of the first nonzero digit. For example, whole "00123"
        // gives 2, and fraction "0004" gives -4.
        const std::size_t lead = whole.find_first_not_of('0');
        if (lead != std::string::npos) {
            magnitude = static_cast<long>(whole.size() - lead) - 1;
        } else {
            const std::size_t firstFraction = fraction.find_first_not_of('0');
            if (firstFraction == std::string::npos) {
                value = 0.0;
                return true;
            }
            magnitude = -static_cast<long>(firstFraction) - 1;
        }
        long power = 0;  // the exponent, saturated well beyond the range of double
        for (char c : exponent) {
            if (IsDigit(c)) {
                // Saturating at 10^9 keeps the sum from overflowing however many exponent digits
                // follow.
                power = std::min(power * 10 + (c - '0'), 1000000000L);
            }
        }
        if (!exponent.empty() && exponent[0] == '-') {
            power = -power;
        }
        // For example, "1e400" gives 0 + 400 > 0 and fails, while "1e-400" gives -400 and reads as
        // zero.
        if (magnitude + power > 0) {
            return false;
        }
        value = 0.0;
        return true;
    }
    if (result.ec != std::errc() || result.ptr != normal.data() + normal.size()) {
        return false;
    }
    // value is only written when the function returns true.
    value = parsed;
    return true;
}

std::string DegreesMinutesText(double degrees, int degreeDigits, int minuteDecimals,
                               char separator) {
    // trunc drops the fraction toward zero, and that fraction times 60 becomes the minutes.
    double whole = std::trunc(degrees);
    std::string minutes = FormatFixed((degrees - whole) * 60, minuteDecimals, 2, separator);
    // Rounding can reach 60 minutes. For example, a fraction of 0.9999999 with 4 decimals gives
    // 59.999994, which prints as "60.0000". The carry then moves it into the degrees.
    if (minutes.rfind("60", 0) == 0) {
        whole += 1;
        minutes = FormatFixed(0.0, minuteDecimals, 2, separator);
    }
    // The degrees are printed with 0 decimals, so the separator does not appear in that part.
    std::string text = FormatFixed(whole, 0, degreeDigits, separator);
    text += "\u00B0";
    text += minutes;
    return text;
}

}  // namespace velsetup
