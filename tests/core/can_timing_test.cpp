// Tests of the CAN bit-timing search and of decoding a timing-byte pair.
#include "core/tools/can_timing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velsetup {
namespace {

// Joins the five display cells of each candidate with single spaces, so a whole result list, order
// included, compares as one vector of strings. The cells hold two timing bytes, a small number,
// the rate in kbit/s and the sample point.
std::vector<std::string> Rows(const std::vector<CanTimingCandidate>& candidates) {
    std::vector<std::string> rows;
    for (const auto& c : candidates) {
        rows.push_back(c.cells[0] + " " + c.cells[1] + " " + c.cells[2] + " " + c.cells[3] + " " +
                       c.cells[4]);
    }
    return rows;
}

struct SearchCase {
    const char* name;
    double kbit;
    double tolerance;
    std::vector<std::string> rows;
};

class CanTimingSearchTest : public ::testing::TestWithParam<SearchCase> {};

// The full ordered list is compared, so a change in ordering fails as surely as a missing or extra
// pair.
TEST_P(CanTimingSearchTest, ListsTheQualifyingPairsInOrder) {
    const SearchCase& c = GetParam();
    EXPECT_EQ(Rows(FindCanTimings(kCanClockMHz, c.kbit, c.tolerance)), c.rows);
}

// With 0 tolerance only exact rates qualify, and 333 has no exact pair. A zero or negative rate
// gives an empty list, not an error.
INSTANTIATE_TEST_SUITE_P(
    Rates, CanTimingSearchTest,
    ::testing::Values(
        SearchCase{"Rate500",
                   500,
                   0,
                   {"$67 $05 1 500.000 56.25%", "$58 $45 2 500.000 62.50%",
                    "$49 $85 3 500.000 68.75%", "$3A $C5 4 500.000 75.00%"}},
        SearchCase{
            "Rate500Tolerance1_1",
            500,
            1.1,
            {"$79 $84 3 505.263 57.89%", "$6A $C4 4 505.263 63.16%", "$67 $05 1 500.000 56.25%",
             "$58 $45 2 500.000 62.50%", "$49 $85 3 500.000 68.75%", "$3A $C5 4 500.000 75.00%"}},
        // Inside the 5 % band but not the target's bit time in whole quanta: 480 kbit/s
        // (BRP 5, 20 quanta) and 489.796 kbit/s (BRP 7, 14 quanta) are left out.
        SearchCase{
            "Rate500Tolerance5",
            500,
            5,
            {"$79 $84 3 505.263 57.89%", "$6A $C4 4 505.263 63.16%", "$67 $05 1 500.000 56.25%",
             "$58 $45 2 500.000 62.50%", "$49 $85 3 500.000 68.75%", "$3A $C5 4 500.000 75.00%"}},
        SearchCase{"Rate1000",
                   1000,
                   0,
                   {"$67 $02 1 1000.000 56.25%", "$58 $42 2 1000.000 62.50%",
                    "$49 $82 3 1000.000 68.75%", "$3A $C2 4 1000.000 75.00%"}},
        SearchCase{"Rate125",
                   125,
                   0,
                   {"$67 $17 1 125.000 56.25%", "$58 $57 2 125.000 62.50%",
                    "$49 $97 3 125.000 68.75%", "$3A $D7 4 125.000 75.00%"}},
        SearchCase{"Rate333", 333, 0, {}},
        SearchCase{"Rate20", 20, 0, {}},    // needs a prescaler above 32
        SearchCase{"RateZero", 0, 10, {}},  // no bit time at all
        SearchCase{"NegativeRate", -500, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CanTimingTest, CandidateFieldsMatchTheirBytes) {
    const auto found = FindCanTimings(kCanClockMHz, 500, 1.1);
    ASSERT_EQ(found.size(), 6U);
    // With the 48 MHz clock that CanClockText reports, the first pair has brp 5 and 1 + 10 + 8 =
    // 19 quanta per bit. That gives 48000 / (5 × 19) = 505.263 kbit/s and a sample point of 11 /
    // 19 = 57.89 %.
    const CanTimingCandidate& first = found[0];
    EXPECT_EQ(first.brp, 5);
    EXPECT_EQ(first.sjw, 3);
    EXPECT_EQ(first.tseg1, 10);
    EXPECT_EQ(first.tseg2, 8);
    EXPECT_EQ(first.btr0, 0x79);
    EXPECT_EQ(first.btr1, 0x84);
    // Checked on every row: the bytes decode back to the shown rate, sjw never exceeds tseg2, and
    // tseg1 is always 7 more than sjw.
    for (const auto& c : found) {
        // Every row decodes back to the rate it shows.
        EXPECT_EQ(BitRateText(c.btr0, c.btr1), c.cells[3]);
        EXPECT_LE(c.sjw, c.tseg2);
        EXPECT_EQ(c.tseg1, 7 + c.sjw);
    }
}

// BitRateText also takes an optional clock in MHz and a decimal separator. Halving the clock to 24
// halves 125 to 62.5, and the all-zero and all-one pairs give the highest and lowest rates in this
// table.
TEST(CanTimingTest, DecodesPairsToTheirRate) {
    struct Case {
        std::uint8_t btr0;
        std::uint8_t btr1;
        const char* text;
    };
    const Case cases[] = {{0x3A, 0xD7, "125.000"}, {0x3A, 0xCB, "250.000"},
                          {0x3A, 0xC5, "500.000"}, {0x3A, 0xC2, "1000.000"},
                          {0x79, 0x84, "505.263"}, {0x00, 0x00, "16000.000"},
                          {0xFF, 0xFF, "22.727"}};
    for (const auto& c : cases) {
        EXPECT_EQ(BitRateText(c.btr0, c.btr1), c.text) << int(c.btr0) << " " << int(c.btr1);
    }
    EXPECT_EQ(BitRateText(0x3A, 0xD7, kCanClockMHz, ','), "125,000");
    EXPECT_EQ(BitRateText(0x3A, 0xD7, 24.0), "62.500");
}

// Text inputs are parsed as clock, then rate, then tolerance, and only the first failure is named.
// With "x", "abc", "y" the error is Clock, and an empty field counts as bad.
TEST(CanTimingTest, TypedInputsAreReadInOrderAndTheFirstBadOneIsNamed) {
    struct Case {
        const char* clock;
        const char* rate;
        const char* tolerance;
        std::optional<CanTimingInput> bad;
    };
    const Case cases[] = {{"48.00", "500", "0.0", std::nullopt},
                          {"48.00", "abc", "0.0", CanTimingInput::Frequency},
                          {"x", "abc", "y", CanTimingInput::Clock},
                          {"48", "500", "", CanTimingInput::Tolerance},
                          {"48", "", "1", CanTimingInput::Frequency}};
    for (const auto& c : cases) {
        const auto result = FindCanTimings(c.clock, c.rate, c.tolerance, '.');
        if (c.bad) {
            ASSERT_TRUE(std::holds_alternative<CanTimingInputError>(result)) << c.rate;
            EXPECT_EQ(std::get<CanTimingInputError>(result).field, *c.bad);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::vector<CanTimingCandidate>>(result));
            EXPECT_EQ(std::get<std::vector<CanTimingCandidate>>(result).size(), 4U);
        }
    }
    // The separator argument governs both parsing "48,00" and "1,1" and the result cells, which
    // then show commas.
    const auto comma = FindCanTimings("48,00", "500", "1,1", ',');
    ASSERT_TRUE(std::holds_alternative<std::vector<CanTimingCandidate>>(comma));
    const auto& rows = std::get<std::vector<CanTimingCandidate>>(comma);
    ASSERT_EQ(rows.size(), 6U);
    EXPECT_EQ(rows[0].cells[3], "505,263");
    EXPECT_EQ(rows[0].cells[4], "57,89%");
}

// TimingByteOf reads "$" plus hex in either case and plain digits as decimal, so "58" is 58 while
// "3A" fails. A bare "$" or a value above 0xFF gives nullopt.
TEST(CanTimingTest, ClockTextAndGridCells) {
    EXPECT_EQ(CanClockText(), "48.00");
    EXPECT_EQ(CanClockText(','), "48,00");
    EXPECT_EQ(TimingByteOf("$3A"), std::optional<std::uint8_t>(0x3A));
    EXPECT_EQ(TimingByteOf("$c5"), std::optional<std::uint8_t>(0xC5));
    EXPECT_EQ(TimingByteOf("58"), std::optional<std::uint8_t>(58));
    EXPECT_EQ(TimingByteOf("$"), std::nullopt);
    EXPECT_EQ(TimingByteOf("$1FF"), std::nullopt);
    EXPECT_EQ(TimingByteOf("3A"), std::nullopt);
}

}  // namespace
}  // namespace velsetup
