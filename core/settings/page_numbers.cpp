// Number reading and fixed-precision texts of the settings pages.
#include "core/settings/page_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/tools/number_text.h"

namespace velsetup {
namespace {

// Only space and tab count; leading blanks are skipped, and any later blank makes the text
// unreadable.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Gives -1 for anything that is not a hexadecimal digit, which the caller treats as a rejected
// text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The magnitude's 17 significant decimal digits and the power of ten of the first one.
void SignificantDigits(double magnitude, std::string& digits, int& exponent) {
    // With 16 digits after the point, to_chars writes "d.dddddddddddddddde±XX", for 17 digits in
    // all; 123456 gives digits "12345600000000000" and exponent 5. The '+' is skipped because
    // from_chars does not accept it for integers. The magnitude must be finite.
    char buffer[48];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 16);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    digits.assign(1, text[0]);
    digits.append(text.substr(2, e - 2));
    exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);
}

// Exponent form with four significant digits: "1.235E5", "-2E-7".
std::string ExponentText(double value, char separator) {
    // Rounds half up on the fifth digit. For 123456 "1234" becomes "1235", giving "1.235E5". For
    // 99996 every kept digit is 9, so the carry turns "9999" into "1000" and raises the exponent
    // from 4 to 5, giving "1E5".
    std::string digits;
    int exponent = 0;
    SignificantDigits(std::fabs(value), digits, exponent);
    std::string kept = digits.substr(0, 4);
    if (digits[4] >= '5') {
        int i = 3;
        while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') {
            kept[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i < 0) {
            kept.insert(kept.begin(), '1');
            kept.pop_back();
            ++exponent;
        } else {
            ++kept[static_cast<std::size_t>(i)];
        }
    }
    // Trailing zeros are dropped, but at least one digit stays.
    while (kept.size() > 1 && kept.back() == '0') {
        kept.pop_back();
    }
    std::string text = value < 0 ? "-" : "";
    text += kept[0];
    if (kept.size() > 1) {
        text += separator;
        text.append(kept, 1, std::string::npos);
    }
    text += 'E';
    text += std::to_string(exponent);
    return text;
}

}  // namespace

// An optional sign comes before either "$" and hexadecimal digits or decimal digits. A negative
// hexadecimal value is negated in 32 bits, so "-$1" and "$FFFFFFFF" both give -1.
bool ReadPageInteger(std::string_view text, std::int32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i < text.size() && text[i] == '$') {
        ++i;
        if (i == text.size()) {
            return false;
        }
        std::uint32_t bits = 0;
        int significant = 0;
        for (; i < text.size(); ++i) {
            const int digit = HexDigit(text[i]);
            if (digit < 0) {
                return false;
            }
            // Counting starts at the first non-zero digit, so leading zeros do not use up the
            // eight-digit limit: "$000000001" is accepted.
            if (significant > 0 || digit != 0) {
                if (++significant > 8) {
                    return false;
                }
            }
            bits = (bits << 4) | static_cast<std::uint32_t>(digit);
        }
        if (negative) {
            bits = 0u - bits;
        }
        value = static_cast<std::int32_t>(bits);
        return true;
    }
    // An empty text or a lone sign is rejected.
    if (i == text.size()) {
        return false;
    }
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        magnitude = magnitude * 10 + (text[i] - '0');
        // The limit is checked per digit, so a long string cannot overflow; 2^31 is allowed so
        // that "-2147483648" can be read.
        if (magnitude > std::int64_t{1} << 31) {
            return false;
        }
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    // Without a minus sign, 2147483648 passes the loop and is rejected here.
    if (signedValue > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    value = static_cast<std::int32_t>(signedValue);
    return true;
}

bool ReadPageNumber(std::string_view text, char separator, double& value) {
    return ReadDecimal(text, separator, value);
}

// A value beyond the largest float is rejected rather than becoming infinity.
bool ReadPageSingle(std::string_view text, char separator, float& value) {
    double number = 0.0;
    if (!ReadDecimal(text, separator, number) ||
        std::fabs(number) > std::numeric_limits<float>::max()) {
        return false;
    }
    value = static_cast<float>(number);
    return true;
}

// Four significant digits with exactly two decimal places. For 123.456 there are three whole
// digits, so one decimal is formatted and one '0' is appended. 12345 has five whole digits and
// takes the exponent form "1.235E4".
std::string FourDigitText(double value, char separator) {
    constexpr int kPrecision = 4;
    constexpr int kDecimals = 2;
    // Zero and non-finite values go straight to FormatFixed and skip the digit analysis.
    if (!std::isfinite(value) || value == 0.0) {
        return FormatFixed(value, kDecimals, 1, separator);
    }
    std::string digits;
    int exponent = 0;
    SignificantDigits(std::fabs(value), digits, exponent);
    const int wholeDigits = exponent + 1;
    if (wholeDigits > kPrecision) {
        return ExponentText(value, separator);
    }
    const int decimals = std::min(kDecimals, kPrecision - wholeDigits);
    std::string text = FormatFixed(value, decimals, 1, separator);
    const std::size_t sign = text[0] == '-' ? 1 : 0;
    const std::size_t point = text.find(separator);
    const std::size_t whole = (point == std::string::npos ? text.size() : point) - sign;
    // 9999.7 has four whole digits and no decimals, but it rounds up to "10000", so it becomes
    // "1E4".
    if (whole > static_cast<std::size_t>(kPrecision)) {
        return ExponentText(value, separator);  // rounding carried into a fifth digit
    }
    // With no decimals the text has no separator, so one is added before the padding zeros.
    if (decimals == 0) {
        text += separator;
    }
    text.append(static_cast<std::size_t>(kDecimals - decimals), '0');
    return text;
}

}  // namespace velsetup
