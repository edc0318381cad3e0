// Tests of the command-line tool commands: exact output forms, messages and exit codes.
#include "cli/tool_commands.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "core/link/crc.h"

namespace velsetup::cli {
namespace {

// What a command returned and what it wrote to each stream.
struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// The commands take the values the command line's parser gave them (the argument forms are
// tested with the parser, in the cli tests).
Outcome Call(int (*command)(const std::string&, std::ostream&, std::ostream&),
             const std::string& file) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = command(file, out, err);
    return {code, out.str(), err.str()};
}

Outcome Call(int (*command)(const std::string&, const std::string&, std::ostream&, std::ostream&),
             const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    // args.at throws if fewer than two values are given, which ends the test with an error.
    const int code = command(args.at(0), args.at(1), out, err);
    return {code, out.str(), err.str()};
}

// can-timing's options as NAME VALUE or NAME=VALUE pairs.
Outcome Call(int (*command)(const CanTimingArgs&, std::ostream&, std::ostream&),
             const std::vector<std::string>& args) {
    CanTimingArgs values;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A name other than --rate or --clock sets the tolerance.
        std::string name = args[i];
        std::string value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else {
            // In the NAME VALUE form the value is the next argument; at throws if the name is the
            // last one.
            value = args.at(++i);
        }
        (name == "--rate"    ? values.rate
         : name == "--clock" ? values.clock
                             : values.tolerance) = value;
    }
    std::ostringstream out;
    std::ostringstream err;
    const int code = command(values, out, err);
    return {code, out.str(), err.str()};
}

// Builds an NMEA sentence: the checksum is the XOR of every body byte, written as two uppercase
// hex digits after '*' and followed by CR LF. The 8-byte buffer holds '*', two digits, CR, LF and
// the terminating zero.
std::string Sentence(std::string_view body) {
    std::uint8_t x = 0;
    for (char c : body) {
        x ^= static_cast<std::uint8_t>(c);
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", x);
    return "$" + std::string(body) + tail;
}

// A binary record: its tag, a zero byte, the satellite count, a 3-byte time in hundredths, the bit
// patterns of the two doubles and a 2-byte speed, all most significant byte first, then 8 zero
// bytes and the CRC.
std::string Record(std::uint8_t satellites, std::uint32_t hundredths, double latitude,
                   double longitude, std::uint16_t speed) {
    Bytes r = BytesOf("$ZM210");
    r.push_back(0);
    r.push_back(satellites);
    auto put = [&](std::uint64_t v, int size) {
        for (int i = size - 1; i >= 0; --i) {
            r.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    put(hundredths, 3);
    put(std::bit_cast<std::uint64_t>(latitude), 8);
    put(std::bit_cast<std::uint64_t>(longitude), 8);
    put(speed, 2);
    r.resize(r.size() + 8, 0);
    AppendCrc(r);
    // Turned into a string so that it can sit among the text sentences of one stream.
    return TextOf(r);
}

class ToolCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A random number in the folder name keeps tests that run in parallel apart; TearDown
        // removes the folder with all it holds.
        dir_ = std::filesystem::temp_directory_path() /
               ("velsetup-cli-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& bytes) {
        const auto path = dir_ / name;
        // Written in binary so that the CR LF ends and the record's bytes reach the file
        // unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::filesystem::path dir_;
};

TEST_F(ToolCommandsTest, DecodeStreamPrintsTheCellsAfterEveryParse) {
    const std::string stream =
        "noise" + Sentence("GPGGA,123519.00,4807.03800,N,01131.00000,E,1,08,0.9,545.4,M,46.9,M,,") +
        "$GPGSV,3,1,11,03,03,111,00*74\r\n" +
        Sentence("GPGGA,123520.00,4807.03800,N,01131.00000,E,0,08,0.9,545.4,M,46.9,M,,") +
        Sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A") + Record(8, 4531999, 0.5, -0.2, 1000) +
        Sentence("GPZDA,201530.00,04,07,2002,00,00");  // ends right at the end of the file
    const Outcome run = Call(RunDecodeStream, {Write("stream.bin", stream)});
    EXPECT_EQ(run.code, kExitDone);
    EXPECT_EQ(run.err, "");
    // One row per checksummed item, five in all; the GSV line gives no row of its own. The second
    // GGA, with fix quality 0, leaves the cells as they were; the record's 4531999 hundredths are
    // 45319.99 s, shown as 12:35:19.99, and its latitude of 0.5 is shown as 28°38.87339 N, that
    // value taken as radians.
    EXPECT_EQ(run.out,
              "08\t12:35:19.00\t48\u00B007.03800 N\t011\u00B031.00000 E\t\n"
              "08\t12:35:19.00\t48\u00B007.03800 N\t011\u00B031.00000 E\t\n"
              "08\t12:35:19.00\t48\u00B007.03800 N\t011\u00B031.00000 E\t005.5\n"
              "08\t12:35:19.99\t28\u00B038.87339 N\t011\u00B027.54935 W\t18.52\n"
              "08\t20:15:30.00\t28\u00B038.87339 N\t011\u00B027.54935 W\t18.52\n");
}

TEST_F(ToolCommandsTest, DecodeStreamErrors) {
    const Outcome missing = Call(RunDecodeStream, {(dir_ / "none.bin").string()});
    EXPECT_EQ(missing.code, kExitFailed);
    // rfind at position 0 returns 0 only when the text starts with "error: ".
    EXPECT_EQ(missing.err.rfind("error: ", 0), 0U);
    const Outcome empty = Call(RunDecodeStream, {Write("empty.bin", "")});
    // An empty file is no error: it gives exit code done and no rows.
    EXPECT_EQ(empty.code, kExitDone);
    EXPECT_EQ(empty.out, "");
}

TEST_F(ToolCommandsTest, DecodeStreamReportsAReadErrorInsteadOfAborting) {
    const Outcome folder = Call(RunDecodeStream, {dir_.string()});
    EXPECT_EQ(folder.code, kExitFailed);
    // The text after the path is the system's error message for reading a folder.
    EXPECT_EQ(folder.err, "error: cannot read " + dir_.string() + ": Is a directory\n");
    EXPECT_EQ(folder.out, "");
}

TEST_F(ToolCommandsTest, DecodeStreamDecodesSentencesAcrossReadChunks) {
    // Sentences straddle the 4096-byte chunks the stream is read in.
    std::string stream;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        stream +=
            Sentence("GPVTG,054.7,T,034.4,M,0" + std::to_string(10 + i % 90) + ".5,N,010.2,K,A");
        // Only the speed cell is filled, because no GGA sentence ever sets the others.
        expected += "\t\t\t\t0" + std::to_string(10 + i % 90) + ".5\n";
    }
    // Makes sure the stream spans more than three chunks, so several sentences are split between
    // two reads.
    ASSERT_GT(stream.size(), 3 * 4096u);
    const Outcome run = Call(RunDecodeStream, {Write("long.bin", stream)});
    EXPECT_EQ(run.code, kExitDone);
    EXPECT_EQ(run.out, expected);
}

TEST_F(ToolCommandsTest, CanTimingPrintsOneRowPerCandidate) {
    Outcome run = Call(RunCanTiming, {"--rate", "500"});
    EXPECT_EQ(run.code, kExitDone);
    // With only the rate given there are four candidates, one per row, each at exactly 500.000.
    EXPECT_EQ(run.out,
              "$67 $05 1 500.000 56.25%\n$58 $45 2 500.000 62.50%\n"
              "$49 $85 3 500.000 68.75%\n$3A $C5 4 500.000 75.00%\n");
    run = Call(RunCanTiming, {"--tolerance", "1.1", "--rate=500", "--clock", "48"});
    EXPECT_EQ(run.code, kExitDone);
    // 505.263 is 1.05% above 500, inside the 1.1 tolerance; only the first two 25-character rows
    // are compared.
    EXPECT_EQ(run.out.substr(0, 50), "$79 $84 3 505.263 57.89%\n$6A $C4 4 505.263 63.16%\n");
}

TEST_F(ToolCommandsTest, CanTimingFailures) {
    // A rate that no candidate meets is a failure, exit code failed; the bad arguments below give
    // the usage exit code instead.
    const Outcome none = Call(RunCanTiming, {"--rate", "333"});
    EXPECT_EQ(none.code, kExitFailed);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err.rfind("error: ", 0), 0U);
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--rate", "abc"},
                                               {"--rate", "500", "--tolerance", "1,1"},
                                               {"--rate", "500", "--tolerance", "-1"},
                                               {"--rate", "500", "--tolerance", "4294967297"},
                                               {"--rate", "500", "--clock", "x"}}) {
        const Outcome bad = Call(RunCanTiming, args);
        EXPECT_EQ(bad.code, kExitUsage) << args.size();
        EXPECT_EQ(bad.out, "");
        EXPECT_EQ(bad.err.rfind("error: ", 0), 0U);
    }
}

TEST_F(ToolCommandsTest, CanDecodePrintsTheRate) {
    EXPECT_EQ(Call(RunCanDecode, {"$3A", "$D7"}).out, "125.000\n");
    EXPECT_EQ(Call(RunCanDecode, {"3a", "c5"}).out, "500.000\n");
    // Values are accepted with "$", with "0x" or bare, in either case.
    EXPECT_EQ(Call(RunCanDecode, {"0x3A", "0xC2"}).out, "1000.000\n");
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"$3A", "$1FF"}, {"zz", "$D7"}, {"$", "$D7"}}) {
        const Outcome bad = Call(RunCanDecode, args);
        EXPECT_EQ(bad.code, kExitUsage);
        EXPECT_EQ(bad.err.rfind("error: ", 0), 0U);
    }
}

TEST_F(ToolCommandsTest, SplitFilePrintsStoredValuesAndPageTexts) {
    const std::string file = Write("track.dsf",
                                   "[start finish]\r\n6000000 309000000 -6000000 309000000\r\n"
                                   "[finish]\r\n100000 0 0 -100000\r\n");
    const Outcome run = Call(RunSplitFile, {file});
    EXPECT_EQ(run.code, kExitDone);
    EXPECT_EQ(run.err, "");
    // The values fit 6000000 stored units per degree: 309000000 / 6000000 = 51.5 degrees, printed
    // as 0.8988 radians and shown as 51°30' N, while 100000 is one minute. The first number of
    // each pair is the longitude and the second the latitude.
    EXPECT_EQ(run.out,
              "start 0.017453292519943295 0.89884456477707975 -0.017453292519943295 "
              "0.89884456477707975\n"
              "finish 0.00029088820866572158 0 0 -0.00029088820866572158\n"
              "start A\t51\u00B030.000000 N\t1\u00B000.000000 E\n"
              "finish A\t0\u00B000.000000 N\t0\u00B001.000000 E\n");
}

TEST_F(ToolCommandsTest, SplitFileFailures) {
    const Outcome invalid = Call(RunSplitFile, {Write("bad.spl", "[start finish]\n1 2 3 4\n")});
    EXPECT_EQ(invalid.code, kExitFailed);
    EXPECT_EQ(invalid.out, "");
    EXPECT_EQ(invalid.err,
              "error: An error occurred whilst loading split information, the file is "
              "invalid\n");

    const Outcome data = Call(RunSplitFile, {Write("data.spl", "[start finish]\n1 2 x 4\n")});
    EXPECT_EQ(data.code, kExitFailed);
    EXPECT_EQ(data.out, "");
    // A bad number is reported with its line and its text, after the "error: " prefix.
    EXPECT_NE(data.err.find("Line 2: 'x' is not a valid floating point value"), std::string::npos);
    EXPECT_EQ(data.err.rfind("error: ", 0), 0U);

    // A file without an extension and a missing file both fail.
    EXPECT_EQ(Call(RunSplitFile, {Write("noext", "")}).code, kExitFailed);
    EXPECT_EQ(Call(RunSplitFile, {(dir_ / "missing.spl").string()}).code, kExitFailed);
}

TEST(LiveCellsLineTest, JoinsTheFiveCellsWithTabs) {
    EXPECT_EQ(LiveCellsLine({"08", "12:35:19.00", "a", "b", "0.00"}),
              "08\t12:35:19.00\ta\tb\t0.00");
    // With no cells given, five empty cells are still joined, giving four tabs.
    EXPECT_EQ(LiveCellsLine({}), "\t\t\t\t");
}

}  // namespace
}  // namespace velsetup::cli
