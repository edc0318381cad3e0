// Reading the numbers typed into the settings pages, and the fixed-precision texts they show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velsetup {

// An integer as the pages read it: optional leading blanks, an optional sign, then decimal
// digits within the 32-bit signed range, or "$" and one to eight significant hexadecimal digits
// (a value above 0x7FFFFFFF wraps to the negative number of the same bits). Nothing may follow.
[[nodiscard]] bool ReadPageInteger(std::string_view text, std::int32_t& value);

// A decimal number with the given separator (see ReadDecimal).
[[nodiscard]] bool ReadPageNumber(std::string_view text, char separator, double& value);

// A decimal number that fits single precision; the value is rounded to single precision.
[[nodiscard]] bool ReadPageSingle(std::string_view text, char separator, float& value);

// value rounded to four significant digits and shown with two decimals ("36.00", "123.50",
// "1235.00"); a value of five or more whole digits is shown in exponent form ("1.235E5").
std::string FourDigitText(double value, char separator);

}  // namespace velsetup
