// The program's version texts: the About window's version line, --version, the processor speed
// and the memory lines.
#include "core/app/version_info.h"

#include <gtest/gtest.h>

namespace velsetup {
namespace {

TEST(VersionInfo, TheBuildCarriesOneVersion) {
    EXPECT_EQ(ProgramVersion(), "1.0.3.12");
    EXPECT_EQ(VersionLine(), "Velsetup 1.0.3.12");
    EXPECT_EQ(SoftwareVersionText("Software version", ProgramVersion()),
              "Software version 1.0.3 (Build 12)");
}

struct VersionCase {
    const char* name;
    const char* fileVersion;
    const char* line;
};

class SoftwareVersionLine : public ::testing::TestWithParam<VersionCase> {};

TEST_P(SoftwareVersionLine, ShowsThreeNumbersAndTheBuild) {
    EXPECT_EQ(SoftwareVersionText("Software version", GetParam().fileVersion), GetParam().line);
}

// A version that is empty or has only three numbers yields the label alone, with no numbers and no
// build.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoftwareVersionLine,
    ::testing::Values(VersionCase{"Release", "2.14.0.301", "Software version 2.14.0 (Build 301)"},
                      VersionCase{"NoVersion", "", "Software version"},
                      VersionCase{"ThreeNumbersOnly", "1.0.3", "Software version"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VersionInfo, ProcessorSpeedIsWholeMegahertz) {
    // 2,394,567,890 Hz is 2394.57 MHz, which rounds to the nearest whole megahertz (2395) and is
    // printed with ".0".
    EXPECT_EQ(ProcessorSpeedText(2'394'567'890), "2395.0 MHz");
    // 2394.4 MHz rounds down, so the rounding goes to the nearest value rather than always up.
    EXPECT_EQ(ProcessorSpeedText(2'394'400'000), "2394.0 MHz");
    EXPECT_EQ(ProcessorSpeedText(0), "0.0 MHz");
}

TEST(VersionInfo, MemoryInKilobytes) {
    // The first field is the total and the second the available memory, both in bytes.
    const MemoryStatus memory{8ull * 1024 * 1024 * 1024, 3'000'000'000ull};
    EXPECT_EQ(TotalMemoryText(memory), "8388608 total physical memory in kilobytes");
    // 3,000,000,000 / 1024 is 2929687.5, and the fraction is dropped rather than rounded.
    EXPECT_EQ(FreeMemoryText(memory), "2929687 available physical memory in kilobytes");
}

}  // namespace
}  // namespace velsetup
