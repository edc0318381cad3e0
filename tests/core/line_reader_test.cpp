// Reading outside files: lines in linear time with a length limit, small whole files, and read
// errors reported instead of thrown.
#include "core/files/line_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "sequence_fixture.h"

namespace velsetup::test {
namespace {

namespace fs = std::filesystem;

// Collects lines until next returns false, which happens at the end of the file and on an error
// alike, so the tests check error() afterwards.
std::vector<std::string> AllLines(LineReader& reader) {
    std::vector<std::string> lines;
    std::string line;
    while (reader.next(line)) {
        lines.push_back(line);
    }
    return lines;
}

TEST(LineReaderTest, ReadsLfAndCrLfLinesAndALastLineWithoutEnd) {
    TempFolder folder;
    const fs::path file = folder.path / "lines.txt";
    // The CR before LF is dropped, the blank third line comes back empty, and "four" comes back
    // though no line end follows it; lineNumber counts all four lines.
    std::ofstream(file, std::ios::binary) << "one\r\ntwo\n\nfour";
    LineReader reader(file);
    EXPECT_EQ(AllLines(reader), (std::vector<std::string>{"one", "two", "", "four"}));
    EXPECT_EQ(reader.error(), "");
    EXPECT_EQ(reader.lineNumber(), 4u);
}

TEST(LineReaderTest, LinesAcrossManyChunksComeBackWhole) {
    TempFolder folder;
    const fs::path file = folder.path / "long.txt";
    // No limit is passed here, and both 40000-byte lines come back whole, one ended by LF and one
    // by CR LF.
    const std::string line(40000, 'x');
    std::ofstream(file, std::ios::binary) << line << "\n" << line << "\r\n";
    LineReader reader(file);
    EXPECT_EQ(AllLines(reader), (std::vector<std::string>{line, line}));
    EXPECT_EQ(reader.error(), "");
}

TEST(LineReaderTest, AFolderIsAReadErrorNotACrash) {
    TempFolder folder;
    LineReader reader(folder.path);
    std::string line;
    // For a folder, next returns false, error() holds the system's text and lineTooLong stays
    // false, which tells a read error from an overlong line.
    EXPECT_FALSE(reader.next(line));
    EXPECT_EQ(reader.error(), "Is a directory");
    EXPECT_FALSE(reader.lineTooLong());
}

TEST(LineReaderTest, AnEndlessLineStopsAtTheLimit) {
    // /dev/zero is far larger than any valid file and has no line end at all.
    LineReader reader("/dev/zero", 1000);
    std::string line;
    EXPECT_FALSE(reader.next(line));
    EXPECT_TRUE(reader.lineTooLong());
    EXPECT_EQ(reader.error(), "line 1 is longer than 1000 bytes");
}

TEST(LineReaderTest, ALineJustAtTheLimitIsRead) {
    TempFolder folder;
    const fs::path file = folder.path / "edge.txt";
    // 1000 bytes followed by CR LF pass, so the CR does not count toward the limit; the 1001-byte
    // second line stops the reader.
    std::ofstream(file, std::ios::binary) << std::string(1000, 'a') << "\r\n"
                                          << std::string(1001, 'b') << "\n";
    LineReader reader(file, 1000);
    std::string line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line.size(), 1000u);
    EXPECT_FALSE(reader.next(line));
    EXPECT_EQ(reader.error(), "line 2 is longer than 1000 bytes");
}

TEST(SmallFileTest, ReadsAtMostOneByteMoreThanAsked) {
    Bytes bytes;
    // Asked for at most 4096 bytes, it reads 4097 from /dev/zero, one more than asked, so a caller
    // can see the file is too big; no error is reported for that.
    EXPECT_EQ(ReadSmallFile("/dev/zero", 4096, bytes), "");
    EXPECT_EQ(bytes.size(), 4097u);
    TempFolder folder;
    // A failed read leaves bytes empty rather than holding the 4097 bytes from before.
    EXPECT_EQ(ReadSmallFile(folder.path, 4096, bytes), "Is a directory");
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(ReadSmallFile(folder.path / "missing", 4096, bytes), "No such file or directory");
}

TEST(QuotedForMessageTest, CutsAtFortyCharactersAndShowsControlBytesAsHex) {
    EXPECT_EQ(QuotedForMessage("115200xyz"), "115200xyz");
    EXPECT_EQ(QuotedForMessage(std::string(40, 'a')), std::string(40, 'a'));
    EXPECT_EQ(QuotedForMessage(std::string(41, 'a')), std::string(40, 'a') + "...");
    // Worked: 0xFF and the backspace byte become the four-character escapes \xFF and \x08, while
    // 'z' stays as it is.
    EXPECT_EQ(QuotedForMessage(std::string("\xFF\x08z", 3)), "\\xFF\\x08z");
}

}  // namespace
}  // namespace velsetup::test
