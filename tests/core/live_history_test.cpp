// The last minute of live speed and satellites behind the Diagnostics page's plot.
#include "core/app/live_history.h"

#include <gtest/gtest.h>

namespace velsetup {
namespace {

// One row per case: the test name, the cell text, and the number expected from its start, or
// nullopt when the text does not begin with one.
struct NumberCase {
    const char* name;
    const char* text;
    std::optional<double> value;
};

class CellNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(CellNumberTest, ReadsTheLeadingNumber) {
    EXPECT_EQ(CellNumber(GetParam().text), GetParam().value);
}

// A comma reads like a decimal point, text after the number such as a unit is ignored, and empty
// or wordy text gives no number at all.
INSTANTIATE_TEST_SUITE_P(Cases, CellNumberTest,
                         ::testing::Values(NumberCase{"Point", "12.50", 12.5},
                                           NumberCase{"Comma", "12,50", 12.5},
                                           NumberCase{"TwoDigits", "07", 7.0},
                                           NumberCase{"WithUnit", "248.55 Max mph", 248.55},
                                           NumberCase{"Empty", "", std::nullopt},
                                           NumberCase{"Words", "No fix", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// The loop adds 91 samples one second apart, 0 to 90 s. Only those within 60 s of the newest
// remain: 30 000 to 90 000 ms inclusive is 61 samples.
TEST(LiveHistory, KeepsTheLastMinuteOfReadableSamples) {
    LiveHistory history;
    for (int second = 0; second <= 90; ++second) {
        history.Add(second * 1000, std::to_string(second) + ".00", "09");
    }
    history.Add(90'000, "", "09");  // an empty cell adds nothing
    ASSERT_EQ(history.Samples().size(), 61u);
    EXPECT_EQ(history.Samples().front().atMs, 30'000);
    EXPECT_DOUBLE_EQ(history.Samples().back().speed, 90.0);
    EXPECT_DOUBLE_EQ(history.Samples().back().satellites, 9.0);
}

}  // namespace
}  // namespace velsetup
