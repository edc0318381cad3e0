// Tests of split file reading (.spl and .dsf) and of the Lap Beacon position texts.
#include "core/settings/split_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/text/texts.h"

namespace velsetup {
namespace {

// Degrees-to-radians factor, pi / 180; every expected angle below is built from it so it matches
// the reader's arithmetic.
constexpr double kRad = 0.017453292519943295769;
// The English invalid-file text; the failure cases compare it as a prefix, and the language test
// checks that the German text differs from it.
constexpr const char* kInvalid =
    "An error occurred whilst loading split information, the file is invalid";

// Radians of a point given in degrees, computed as the reader does (minutes / 60, then radians).
double Rad(double minutes) {
    // Dividing by 60 before scaling keeps the same rounding as the reader, so exact EXPECT_EQ
    // comparisons hold; e.g. Rad(3090) is 51.5 degrees and Rad(60) is one degree.
    return (minutes / 60) * kRad;
}

// One file to load: its text and extension, the four radian values expected for each of the two
// lines, and the decimal separator the reader should report.
struct LoadCase {
    const char* name;
    const char* extension;
    const char* text;
    SplitLine start;
    SplitLine finish;
    char separator;
};

class SplitFileLoadTest : public ::testing::TestWithParam<LoadCase> {};

// Every load uses '.' as the program separator, and the values are compared exactly rather than
// within a tolerance, so each expected value must come from Rad with the same division order.
TEST_P(SplitFileLoadTest, StoresBothLinesInRadians) {
    const LoadCase& c = GetParam();
    const SplitFileResult r = ReadSplitFile(c.text, c.extension, '.');
    ASSERT_EQ(r.status, SplitFileStatus::Loaded) << r.message;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.startLine[i], c.start[i]) << "start " << i;
        EXPECT_EQ(r.finishLine[i], c.finish[i]) << "finish " << i;
    }
    EXPECT_EQ(r.decimalSeparator, c.separator);
    // A successful load leaves no message, so callers can treat a non-empty message as a failure
    // report.
    EXPECT_TRUE(r.message.empty());
}

// Index 0 and 2 act as longitudes (limit 10800 minutes) and 1 and 3 as latitudes (limit 5400);
// .spl negates 0 and 2, while .dsf divides by 100000 first. Limits are inclusive: 540000000 gives
// 5400 and is kept, but 1080000001 is dropped to zero. A separator is taken from the start line's
// tokens: "60,5" selects ',', and "1E5" selects 'E' and reads 1.5. Quotes are stripped, tabs and
// runs of spaces split tokens, and a final line with no newline still counts.
INSTANTIATE_TEST_SUITE_P(
    Files, SplitFileLoadTest,
    ::testing::Values(
        // 6000000 hundred-thousandths of a minute east is one degree east.
        LoadCase{"Dsf",
                 ".dsf",
                 "circuit\r\n[start finish]\r\n6000000 309000000 -6000000 309000000\r\n"
                 "[finish]\r\n100000 0 0 -100000\r\n",
                 {Rad(60), Rad(3090), Rad(-60), Rad(3090)},
                 {Rad(1), Rad(0), Rad(0), Rad(-1)},
                 '.'},
        // .spl longitudes are positive to the west.
        LoadCase{"Spl",
                 ".spl",
                 "[start finish]\n-1 3090 60 -3090\n[finish]\n1 2 3 4\n",
                 {Rad(1), Rad(3090), Rad(-60), Rad(-3090)},
                 {Rad(-1), Rad(2), Rad(-3), Rad(4)},
                 '.'},
        LoadCase{"DecimalComma",
                 ".spl",
                 "[start finish]\n60,5 3000,25 1 2\n[finish]\n1,5 2 3 4\n",
                 {Rad(-60.5), Rad(3000.25), Rad(-1), Rad(2)},
                 {Rad(-1.5), Rad(2), Rad(-3), Rad(4)},
                 ','},
        LoadCase{"CapitalHeadersAndExtension",
                 ".DSF",
                 "[Start Finish]\n100000 0 0 0\n[FINISH]\n0 0 0 0 extra tokens\n",
                 {Rad(1), Rad(0), -0.0, Rad(0)},
                 {-0.0, Rad(0), -0.0, Rad(0)},
                 '.'},
        // 6000 minutes of latitude and 12000 of longitude are out of range: stored as 0.
        LoadCase{"OutOfRange",
                 ".dsf",
                 "[start finish]\n1200000000 600000000 100000 540000000\n[finish]\n"
                 "-1080000000 -540000000 -1080000001 -540000001\n",
                 {-0.0, Rad(0), Rad(1), Rad(5400)},
                 {Rad(-10800), Rad(-5400), -0.0, Rad(0)},
                 '.'},
        // Exponent notation makes "E" the separator of the load: 1E5 reads 1.5.
        LoadCase{"ExponentLetterIsTheSeparator",
                 ".spl",
                 "[start finish]\n1E5 2 3 4\n[finish]\n2E25 1 1 1\n",
                 {Rad(-1.5), Rad(2), Rad(-3), Rad(4)},
                 {Rad(-2.25), Rad(1), Rad(-1), Rad(1)},
                 'E'},
        LoadCase{"QuotedTokensAndTabs",
                 ".spl",
                 "[start finish]\n\"60\"\t\t\"1\" 2   3\n[finish]\n\"1.5\" 2 3 4",
                 {Rad(-60), Rad(1), Rad(-2), Rad(3)},
                 {Rad(-1.5), Rad(2), Rad(-3), Rad(4)},
                 '.'}),
    [](const auto& info) { return std::string(info.param.name); });

// One file that must fail, with the status the reader should give it.
struct FailCase {
    const char* name;
    const char* extension;
    const char* text;
    SplitFileStatus status;
    const char* message;  // exact text, or the start of it for data errors
};

class SplitFileFailTest : public ::testing::TestWithParam<FailCase> {};

// On every failure both lines must stay at their default value, so a caller never receives half a
// file.
TEST_P(SplitFileFailTest, ReportsAndStoresNothing) {
    const FailCase& c = GetParam();
    const SplitFileResult r = ReadSplitFile(c.text, c.extension, '.');
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(r.ok());
    // rfind at position 0 is a prefix test; the empty expected message of the NoExtension case
    // therefore accepts any text.
    EXPECT_EQ(r.message.rfind(c.message, 0), 0U) << r.message;
    EXPECT_EQ(r.startLine, SplitLine{});
    EXPECT_EQ(r.finishLine, SplitLine{});
}

INSTANTIATE_TEST_SUITE_P(
    Files, SplitFileFailTest,
    ::testing::Values(
        FailCase{"Empty", ".spl", "", SplitFileStatus::InvalidFile, kInvalid},
        FailCase{"LeadingBlankHeader", ".spl", " [start finish]\n1 2 3 4\n[finish]\n1 2 3 4\n",
                 SplitFileStatus::InvalidFile, kInvalid},
        FailCase{"HeaderIsLastLine", ".spl", "[start finish]\r\n", SplitFileStatus::InvalidFile,
                 kInvalid},
        FailCase{"MissingFinish", ".dsf", "[start finish]\n1 2 3 4\n[finishes]\n1 2 3 4\n",
                 SplitFileStatus::InvalidFile, kInvalid},
        FailCase{"FinishIsLastLine", ".dsf", "[start finish]\n1 2 3 4\n[finish]",
                 SplitFileStatus::InvalidFile, kInvalid},
        FailCase{"FinishBeforeStart", ".spl", "[finish]\n1 2 3 4\n[start finish]\n1 2 3 4\n",
                 SplitFileStatus::InvalidFile, kInvalid},
        FailCase{"TrailingBlankHeader", ".spl", "[start finish] \n1 2 3 4\n[finish]\n1 2 3 4\n",
                 SplitFileStatus::InvalidFile, kInvalid},
        FailCase{"ThreeNumbers", ".spl", "[start finish]\n1 2 3\n[finish]\n1 2 3 4\n",
                 SplitFileStatus::BadData,
                 "Line 2: the start/finish line needs four numbers, found 3"},
        FailCase{"EmptyDataLine", ".spl", "[start finish]\n\n[finish]\n1 2 3 4\n",
                 SplitFileStatus::BadData,
                 "Line 2: the start/finish line needs four numbers, found 0"},
        FailCase{"NotANumber", ".spl", "[start finish]\n1 2 x3 4\n[finish]\n1 2 3 4\n",
                 SplitFileStatus::BadData, "Line 2: 'x3' is not a valid floating point value"},
        // The separator found in the start line stays in force for the finish line.
        FailCase{"FinishWithOtherSeparator", ".spl",
                 "[start finish]\n60,5 1 2 3\n[finish]\n1.5 2 3 4\n", SplitFileStatus::BadData,
                 "Line 4: '1.5' is not a valid floating point value"},
        FailCase{"ExponentThenPoint", ".spl", "[start finish]\n1E5 2.5 3 4\n[finish]\n1 2 3 4\n",
                 SplitFileStatus::BadData, "Line 2: '2.5' is not a valid floating point value"},
        FailCase{"FinishDataShort", ".dsf", "[start finish]\n1 2 3 4\nx\n[finish]\n1\n",
                 SplitFileStatus::BadData, "Line 5: the finish line needs four numbers, found 1"},
        FailCase{"Overflow", ".spl", "[start finish]\n1 2 3 4e400\n[finish]\n1 2 3 4\n",
                 SplitFileStatus::BadData, "Line 2: '4e400' is not a valid floating point"},
        FailCase{"NoExtension", "", "[start finish]\n1 2 3 4\n[finish]\n1 2 3 4\n",
                 SplitFileStatus::NoExtension, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The program's ',' is passed in, and the start line's integer tokens select no separator, so ','
// still holds for the finish line and "1,5" reads as 1.5, which .spl negates to Rad(-1.5).
TEST(SplitFileTest, IntegerStartLineKeepsTheProgramSeparator) {
    const SplitFileResult r =
        ReadSplitFile("[start finish]\n60 1 2 3\n[finish]\n1,5 2 3 4\n", ".spl", ',');
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.finishLine[0], Rad(-1.5));
    EXPECT_EQ(r.decimalSeparator, ',');
}

// The language is a global setting, so it is reset to English straight after the call and before
// any expectation can stop the test, keeping later tests in English.
TEST(SplitFileTest, InvalidFileMessageFollowsTheLanguage) {
    SetLanguage(Language::German);
    const SplitFileResult r = ReadSplitFile("nothing", ".spl");
    SetLanguage(Language::English);
    EXPECT_EQ(r.message, Text("IDS_INVALIDFILE", Language::German));
    EXPECT_NE(r.message, kInvalid);
}

// The fixed seed makes each run see the same 3000 texts. Whatever the text, a load either succeeds
// with finite start values no larger than 180 degrees, or fails with a message.
TEST(SplitFileTest, ArbitraryTextNeverBreaksTheReader) {
    std::mt19937 random(11);
    const std::string pieces[] = {
        "[start finish]", "[finish]", "\n", "\r\n", " ",   "\t", "\"", "1", "E", ",", ".", "-",
        "9999999999999",  "1e308",    "e",  "\x00", "\xC3"};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Each text has between 0 and 39 pieces.
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) {
            if (random() % 4 == 0) {
                // One piece in four is a single random byte, made by truncating the generator's
                // output.
                text += static_cast<char>(random());
            } else {
                text += pieces[random() % std::size(pieces)];
            }
        }
        // Odd rounds use .dsf and even rounds use .spl, so both scalings are covered.
        const SplitFileResult r = ReadSplitFile(text, round % 2 ? ".dsf" : ".spl");
        if (r.ok()) {
            for (double v : r.startLine) {
                EXPECT_TRUE(std::isfinite(v)) << text;
                EXPECT_LE(std::fabs(v), Rad(10800)) << text;
            }
        } else {
            EXPECT_FALSE(r.message.empty()) << text;
        }
    }
}

// Each test gets its own folder in the system temp directory, named with a random number, and
// TearDown removes it with everything inside.
class SplitFileOnDiskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("velsetup-split-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Binary mode writes "\n" and "\r\n" exactly as given, with no platform line-ending
    // translation.
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        const auto path = dir_ / name;
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before it is read.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(SplitFileOnDiskTest, ExtensionComesFromTheFileName) {
    const std::string text = "[start finish]\n100000 0 0 0\n[finish]\n0 0 0 0\n";
    EXPECT_EQ(ReadSplitFileAt(Write("track.dsf", text)).startLine[0], Rad(1));
    EXPECT_EQ(ReadSplitFileAt(Write("track.spl", text)).startLine[0], 0.0);  // out of range
    EXPECT_EQ(ReadSplitFileAt(Write("track.spl", text)).status, SplitFileStatus::Loaded);
    EXPECT_EQ(ReadSplitFileAt(Write("track", text)).status, SplitFileStatus::NoExtension);
}

// A missing path and a directory are both CannotOpen, and the message names the file.
TEST_F(SplitFileOnDiskTest, UnreadableFileIsReported) {
    const SplitFileResult missing = ReadSplitFileAt(dir_ / "missing.spl");
    EXPECT_EQ(missing.status, SplitFileStatus::CannotOpen);
    EXPECT_NE(missing.message.find("missing.spl"), std::string::npos);
    std::filesystem::create_directories(dir_ / "folder.spl");
    EXPECT_EQ(ReadSplitFileAt(dir_ / "folder.spl").status, SplitFileStatus::CannotOpen);
}

// This relies on Linux /proc: the symlink opens, but reading at offset 0 fails, and the system's
// error text is added to the message.
TEST_F(SplitFileOnDiskTest, AFileThatFailsToReadIsReportedNotACrash) {
    // Reading the process's own memory from address 0 fails with an input/output error.
    std::filesystem::create_symlink("/proc/self/mem", dir_ / "unreadable.spl");
    const SplitFileResult result = ReadSplitFileAt(dir_ / "unreadable.spl");
    EXPECT_EQ(result.status, SplitFileStatus::CannotOpen);
    EXPECT_EQ(result.message,
              "Cannot read " + (dir_ / "unreadable.spl").string() + ": Input/output error");
}

// A line is refused once it passes 65536 bytes, so an endless source ends with CannotOpen instead
// of growing memory without bound.
TEST_F(SplitFileOnDiskTest, AnEndlessLineIsRefusedAtTheLineLimit) {
    // /dev/zero is far larger than any split file and never ends a line.
    std::filesystem::create_symlink("/dev/zero", dir_ / "zero.dsf");
    const SplitFileResult result = ReadSplitFileAt(dir_ / "zero.dsf");
    EXPECT_EQ(result.status, SplitFileStatus::CannotOpen);
    EXPECT_EQ(result.message, "Cannot read " + (dir_ / "zero.dsf").string() +
                                  ": line 1 is longer than 65536 bytes");
}

// The limit applies to each line rather than to the number of lines: two million blank lines are
// skipped and the headers after them still load.
TEST_F(SplitFileOnDiskTest, ManyEmptyLinesBeforeTheHeadersStillLoad) {
    const std::string text =
        std::string(2000000, '\n') + "[start finish]\n100000 0 0 0\n[finish]\n0 0 0 0\n";
    const SplitFileResult result = ReadSplitFileAt(Write("track.dsf", text));
    EXPECT_EQ(result.status, SplitFileStatus::Loaded);
    EXPECT_EQ(result.startLine[0], Rad(1));
}

// Degrees, then minutes as two digits with six decimals, then the hemisphere. Zero and -0.0 count
// as north and as west, and negative values give S or W. For example, -(123 + 4.5/60) degrees
// shows as 123°04.500000 S. 60 * kRad converts back to 59.99999999999999 degrees but is still
// shown as 60°00.000000. NaN gives empty text, and a separator argument replaces the decimal
// point.
TEST(PositionTextTest, ShowsDegreesMinutesAndHemisphere) {
    struct Case {
        double radians;
        const char* latitude;
        const char* longitude;
    };
    const Case cases[] = {
        {0.0, "0\u00B000.000000 N", "0\u00B000.000000 W"},
        {-0.0, "0\u00B000.000000 N", "0\u00B000.000000 W"},
        {-0.5 * kRad, "0\u00B030.000000 S", "0\u00B030.000000 W"},
        {51.5 * kRad, "51\u00B030.000000 N", "51\u00B030.000000 E"},
        {1.0 * kRad, "1\u00B000.000000 N", "1\u00B000.000000 E"},
        {-(123 + 4.5 / 60) * kRad, "123\u00B004.500000 S", "123\u00B004.500000 W"},
        {60.0 * kRad, "60\u00B000.000000 N", "60\u00B000.000000 E"},  // 59.99999999999999
        {std::nan(""), "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LatitudeText(c.radians), c.latitude) << c.radians;
        EXPECT_EQ(LongitudeText(c.radians), c.longitude) << c.radians;
    }
    EXPECT_EQ(LatitudeText(51.5 * kRad, ','), "51\u00B030,000000 N");
}

}  // namespace
}  // namespace velsetup
