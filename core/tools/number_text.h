// Decimal numbers as the user sees and types them: fixed-point formatting with a chosen decimal
// separator, and reading a decimal text with a chosen separator. Independent of the C locale.
#pragma once

#include <string>
#include <string_view>

namespace velsetup {

// Formats value with exactly `decimals` digits after the separator and at least `minIntDigits`
// digits before it (leading zeros), as a "00.000" picture would: "%0*.*f" with the separator of
// the caller. Halves round away from zero on the value's shortest 17-digit decimal form, so
// 0.125 with 2 decimals reads "0.13". A result that rounds to zero carries no minus sign.
// Values that are not finite read "NAN", "INF" or "-INF".
std::string FormatFixed(double value, int decimals, int minIntDigits = 1, char separator = '.');

// Reads a decimal number: optional blanks, an optional sign, digits with an optional
// `separator` and fraction digits (at least one digit in all), an optional exponent "E"/"e"
// with optional sign and digits, optional blanks. The separator is looked for before the
// exponent, so with "E" as separator "1E5" reads as 1.5. False for any other text, and for a
// magnitude beyond the range of double; a magnitude too small for double reads as 0.
[[nodiscard]] bool ReadDecimal(std::string_view text, char separator, double& value);

// A non-negative angle in degrees as whole degrees (at least `degreeDigits` digits), the degree
// sign (UTF-8) and minutes with `minuteDecimals` decimals and two whole digits: "48\u00B007.03800".
// Minutes that round up to 60 carry into the degrees, so 59.99999999999999 degrees reads as
// 60 degrees 00 minutes rather than 59 degrees 60 minutes.
std::string DegreesMinutesText(double degrees, int degreeDigits, int minuteDecimals,
                               char separator);

}  // namespace velsetup
