// Tests of fixed-point formatting and decimal reading with a chosen separator.
#include "core/tools/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velsetup {
namespace {

TEST(FormatFixedTest, PicturesWithLeadingZerosAndRounding) {
    struct Case {
        double value;
        int decimals;
        int intDigits;
        const char* text;
    };
    const Case cases[] = {
        {8, 0, 2, "08"},
        {123, 0, 2, "123"},
        {0.125, 2, 1, "0.13"},
        {-0.125, 2, 1, "-0.13"},
        {2.675, 2, 1, "2.67"},
        {18.52, 2, 1, "18.52"},
        {0.004, 2, 1, "0.00"},
        {-0.004, 2, 1, "0.00"},
        {9.9999996, 6, 2, "10.000000"},
        {38.8733853924696, 5, 2, "38.87339"},
        {1e20, 1, 1, "100000000000000000000.0"},
        {505.2631578947368, 3, 1, "505.263"},
        {0.0, 5, 2, "00.00000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFixed(c.value, c.decimals, c.intDigits), c.text) << c.value;
    }
    // The optional fourth argument replaces the point, and NaN and infinities come out as
    // upper-case words instead of digits.
    EXPECT_EQ(FormatFixed(18.52, 2, 1, ','), "18,52");
    EXPECT_EQ(FormatFixed(std::numeric_limits<double>::quiet_NaN(), 2), "NAN");
    EXPECT_EQ(FormatFixed(-std::numeric_limits<double>::infinity(), 2), "-INF");
}

TEST(ReadDecimalTest, AcceptsNumbersWithTheGivenSeparatorOnly) {
    struct Case {
        const char* text;
        char separator;
        bool ok;
        double value;
    };
    // The given separator is the only decimal mark accepted, so 60.5 fails with a comma. With E as
    // the separator, 1E5 reads as 1.5 and the second E in 1E5E2 starts the exponent, giving 150;
    // overflow, nan and inf fail while underflow reads as zero.
    const Case cases[] = {
        {"60.5", '.', true, 60.5}, {"60,5", ',', true, 60.5}, {"60.5", ',', false, 0},
        {" -1 ", '.', true, -1},   {"+2", '.', true, 2},      {".5", '.', true, 0.5},
        {"5.", '.', true, 5},      {".", '.', false, 0},      {"", '.', false, 0},
        {"1e5", '.', true, 1e5},   {"1E-2", '.', true, 0.01}, {"1E5", 'E', true, 1.5},
        {"1E5E2", 'E', true, 150}, {"1e", '.', false, 0},     {"1x", '.', false, 0},
        {"1e400", '.', false, 0},  {"1e-400", '.', true, 0},  {"0.0000e999", '.', true, 0},
        {"--1", '.', false, 0},    {"nan", '.', false, 0},    {"inf", '.', false, 0},
    };
    for (const auto& c : cases) {
        double value = -12345;
        EXPECT_EQ(ReadDecimal(c.text, c.separator, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
}

TEST(DegreesMinutesTextTest, MinutesRoundingToSixtyCarry) {
    EXPECT_EQ(DegreesMinutesText(28.64788975654116, 2, 5, '.'), "28\u00B038.87339");
    EXPECT_EQ(DegreesMinutesText(59.99999999999999, 1, 6, '.'), "60\u00B000.000000");
    EXPECT_EQ(DegreesMinutesText(0.5, 3, 5, ','), "000\u00B030,00000");
}

}  // namespace
}  // namespace velsetup
