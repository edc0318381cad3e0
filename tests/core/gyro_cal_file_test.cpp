// Tests of the .cal reader and of the calibration memory helpers.
#include "core/calibration/gyro_cal_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>

#include "core/ui/recording_ui.h"
#include "param_name.h"

namespace velsetup {
namespace {

namespace fs = std::filesystem;

// Serial that every read() checks the file against; the default CalText serial line carries the
// same digits, and the WrongUnit case below changes only its last digit.
constexpr const char* kSerial = "123456";

// Offset entry i of the test tables is i*3 - 300: entry 0 is -300, entry 100 is 0 and entry 255 is
// 465, all within int16 range.
int OffsetValue(std::size_t i) {
    return static_cast<int>(i) * 3 - 300;
}
// Gain entry i is 1 + i/1024, from 1.0 at entry 0 to 1 + 255/1024 at entry 255; each of these is
// exact in a float, so the tests can compare parsed gains with ==.
float GainValue(std::size_t i) {
    return 1.0f + static_cast<float>(i) / 1024.0f;
}

// Table lines of perLine entries each; every line but the last ends with ",".
std::string TableLines(const std::vector<std::string>& entries, std::size_t perLine = 16,
                       bool commaAtLineEnd = true, bool commaAtTableEnd = false) {
    // One rule per entry: the last entry takes ",\r\n" or "\r\n" by commaAtTableEnd, an entry that
    // fills a line of perLine takes ",\r\n" or "\r\n" by commaAtLineEnd, and every other entry
    // takes a bare ",". With 256 entries and 16 per line that makes 16 lines, and entry 255 is
    // both last and a line end, where the last-entry rule wins.
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        text += entries[i];
        const bool last = i + 1 == entries.size();
        const bool lineEnd = (i + 1) % perLine == 0;
        if (last) {
            text += commaAtTableEnd ? ",\r\n" : "\r\n";
        } else if (lineEnd) {
            text += commaAtLineEnd ? ",\r\n" : "\r\n";
        } else {
            text += ",";
        }
    }
    return text;
}

std::vector<std::string> OffsetEntries(std::size_t count = 256) {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < count; ++i) {
        entries.push_back(std::to_string(OffsetValue(i)));
    }
    return entries;
}

std::vector<std::string> GainEntries(std::size_t count = 256) {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < count; ++i) {
        char text[32];
        // Nine significant digits are enough for any float to read back to the same value.
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(GainValue(i)));
        entries.push_back(text);
    }
    return entries;
}

// The pieces of a calibration file, which the failure cases replace one at a time; offsetEnd and
// gainEnd are the blank lines after each table, and setting one to "" puts the next line directly
// under the table's last entries.
struct CalText {
    std::string serial = "Serial Number: 123456\r\n";
    std::string header =
        "MINTEMP = -10\r\nCALPOINTS = 256\r\nSTEPSIZE = 2\r\nTEMPERATURE CAL POINT = 25\r\n";
    std::string offsets = TableLines(OffsetEntries());
    std::string gains = TableLines(GainEntries());
    std::string offsetEnd = "\r\n";
    std::string gainEnd = "\r\n";
    std::string end = "[END]\r\n";

    // Joins the pieces in file order with the two fixed table headings between them, so only the
    // fields above can be varied.
    std::string str() const {
        return serial + header + "[OFFSET TABLE]\r\n" + offsets + offsetEnd + "[GAIN TABLE]\r\n" +
               gains + gainEnd + end;
    }
};

class GyroCalFileTest : public ::testing::Test {
  protected:
    // Each test gets its own folder under the system temporary folder, named with a random number
    // so that tests running at once do not share a file.
    void SetUp() override {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("velsetup-cal-test-" + std::to_string(random()));
        fs::create_directories(dir_);
    }
    // The error_code overload of remove_all does not throw, so a folder that cannot be removed
    // does not fail the test here.
    void TearDown() override {
        std::error_code error;
        fs::remove_all(dir_, error);
    }

    // Binary mode keeps the "\r\n" line ends as written. The ofstream is a temporary, so the file
    // is flushed and closed before ReadGyroCalFile opens it. Every call reuses unit.cal and the
    // same cal_ and ui_, so a second read in one test sees what the first left behind.
    GyroCalFileOutcome read(const std::string& content) {
        const fs::path file = dir_ / "unit.cal";
        std::ofstream(file, std::ios::binary) << content;
        return ReadGyroCalFile(file, kSerial, cal_, ui_);
    }

    fs::path dir_;
    TGyroCal cal_;
    RecordingUi ui_;
};

TEST_F(GyroCalFileTest, AGoodFileFillsTheFileCopy) {
    ASSERT_EQ(read(CalText{}.str()), GyroCalFileOutcome::Ready);
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_EQ(cal_.MinTemp, 10);  // the sign is dropped by the header value rule
    EXPECT_EQ(cal_.CalPoints, 256);
    EXPECT_EQ(cal_.StepSize, 2);
    EXPECT_EQ(cal_.TemperatureCalPoint, 25);
    ASSERT_EQ(cal_.OffsetTable.size(), 256u);
    ASSERT_EQ(cal_.GainTable.size(), 256u);
    for (std::size_t i = 0; i < 256; ++i) {
        // The first entry of every line loses its sign.
        const int expected = (i % 16 == 0) ? std::abs(OffsetValue(i)) : OffsetValue(i);
        // Worked: entry 0 is -300 in the file and 300 in the table, and entry 16 is -252 and
        // becomes 252, while entry 1 keeps -297.
        ASSERT_EQ(cal_.OffsetTable[i], expected) << i;
        ASSERT_EQ(cal_.GainTable[i], GainValue(i)) << i;
    }
}

TEST_F(GyroCalFileTest, LineEndsBlanksAndOneLineTablesAllRead) {
    CalText text;
    std::string offsets;
    for (std::size_t i = 0; i < 256; ++i) {
        // Entries 0, 3, 6 and so on are followed only by a blank and the rest by " , ", all on one
        // line. The read shows that a blank separates entries within a line as a comma does, and
        // that one line may hold the whole table.
        offsets += std::to_string(i) + (i % 3 == 0 ? " " : " , ");
    }
    // Cuts off the separator after entry 255 so the table does not end with a comma, which the
    // failure rows reject with TableCount.
    offsets.resize(offsets.find_last_not_of(" ,") + 1);
    text.offsets = offsets + "\n";
    // Header lines without "=" and with bare "\n" ends; 70000 does not fit in 16 bits yet comes
    // back whole, unlike an offset entry.
    text.header = "MINTEMP 5\nCALPOINTS 256\nSTEPSIZE 1\nTEMPERATURE CAL POINT 70000\n";
    ASSERT_EQ(read(text.str()), GyroCalFileOutcome::Ready);
    EXPECT_EQ(cal_.TemperatureCalPoint, 70000);
    for (std::size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(cal_.OffsetTable[i], static_cast<int>(i));
    }
}

TEST_F(GyroCalFileTest, OffsetsKeepTheirLow16Bits) {
    CalText text;
    auto entries = OffsetEntries();
    // Worked: 70000 - 65536 = 4464 and -32769 + 65536 = 32767; entries 1 and 2 are not first on
    // their line, so the sign rule does not touch them.
    entries[1] = "70000";
    entries[2] = "-32769";
    text.offsets = TableLines(entries);
    ASSERT_EQ(read(text.str()), GyroCalFileOutcome::Ready);
    EXPECT_EQ(cal_.OffsetTable[1], 4464);
    EXPECT_EQ(cal_.OffsetTable[2], 32767);
}

TEST_F(GyroCalFileTest, HeaderValuesSurviveFromTheLastLoad) {
    ASSERT_EQ(read(CalText{}.str()), GyroCalFileOutcome::Ready);
    CalText text;
    // The second file has CALPOINTS only; MINTEMP and STEPSIZE keep what the first read put into
    // the same cal_, so the reader leaves header fields it does not find as they were.
    text.header = "CALPOINTS 256\r\n";
    ASSERT_EQ(read(text.str()), GyroCalFileOutcome::Ready);
    EXPECT_EQ(cal_.MinTemp, 10);
    EXPECT_EQ(cal_.StepSize, 2);
}

// One row of the failure table: change edits a default CalText, and the read must give outcome
// and, unless message is empty, exactly one message of kind.
struct FailureCase {
    const char* what;
    std::function<void(CalText&)> change;
    GyroCalFileOutcome outcome;
    MessageKind kind;
    std::string message;  // empty: nothing shown
};

class GyroCalFileFailures : public GyroCalFileTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GyroCalFileFailures, ShowsItsMessageAndStops) {
    const FailureCase& c = GetParam();
    CalText text;
    c.change(text);
    EXPECT_EQ(read(text.str()), c.outcome) << c.what;
    // kind is not checked when message is empty, so the rows that expect no message carry
    // Information only to fill the field.
    if (c.message.empty()) {
        EXPECT_TRUE(ui_.messages.empty()) << c.what;
    } else {
        ASSERT_EQ(ui_.messages.size(), 1u) << c.what;
        EXPECT_EQ(ui_.messages[0], (RecordedMessage{c.kind, c.message})) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GyroCalFileFailures,
    ::testing::Values(
        FailureCase{"serial number of another unit",
                    [](CalText& t) { t.serial = "Serial Number: 123457\r\n"; },
                    GyroCalFileOutcome::WrongUnit, MessageKind::Information,
                    "Calibration file is not for this unit"},
        FailureCase{"offset table one entry short",
                    [](CalText& t) { t.offsets = TableLines(OffsetEntries(255)); },
                    GyroCalFileOutcome::TableCount, MessageKind::Information,
                    "Offset Table does not contain correct amount of data"},
        FailureCase{"gain table ending with a comma",
                    [](CalText& t) { t.gains = TableLines(GainEntries(), 16, true, true); },
                    GyroCalFileOutcome::TableCount, MessageKind::Information,
                    "Gain Table does not contain correct amount of data"},
        FailureCase{"lines without a trailing comma run together",
                    [](CalText& t) { t.offsets = TableLines(OffsetEntries(), 16, false); },
                    GyroCalFileOutcome::TableCount, MessageKind::Information,
                    "Offset Table does not contain correct amount of data"},
        FailureCase{"[END] directly under the gain lines is consumed",
                    [](CalText& t) { t.gainEnd = ""; }, GyroCalFileOutcome::NoEnd,
                    MessageKind::Information, ""},
        FailureCase{"no [END] line", [](CalText& t) { t.end = ""; }, GyroCalFileOutcome::NoEnd,
                    MessageKind::Information, ""},
        FailureCase{"[GAIN TABLE] directly under the offset lines is consumed",
                    [](CalText& t) { t.offsetEnd = ""; }, GyroCalFileOutcome::Invalid,
                    MessageKind::Error, "Gain Table is missing from the calibration file"},
        FailureCase{"CALPOINTS other than 256", [](CalText& t) { t.header = "CALPOINTS 128\r\n"; },
                    GyroCalFileOutcome::Invalid, MessageKind::Error,
                    "Calibration file has 128 calibration points, the unit needs 256"},
        FailureCase{"table before CALPOINTS",
                    [](CalText& t) {
                        // The header keeps only MINTEMP, and CALPOINTS moves after both tables,
                        // just before [END], so the offset table is reached before any CALPOINTS
                        // line.
                        t.header = "MINTEMP 10\r\n";
                        t.end = "CALPOINTS 256\r\n[END]\r\n";
                    },
                    GyroCalFileOutcome::Invalid, MessageKind::Error,
                    "Offset Table comes before CALPOINTS in the calibration file"},
        FailureCase{"header value with text after the number",
                    [](CalText& t) { t.header = "CALPOINTS 256\r\nSTEPSIZE 2 deg\r\n"; },
                    GyroCalFileOutcome::Invalid, MessageKind::Error,
                    "STEPSIZE value is not a valid number: STEPSIZE 2 deg"},
        FailureCase{"serial number without digits",
                    [](CalText& t) { t.serial = "Serial Number: none\r\n"; },
                    GyroCalFileOutcome::Invalid, MessageKind::Error,
                    "Serial Number value is not a valid number: Serial Number: none"},
        FailureCase{"gain entry that is not a number",
                    [](CalText& t) {
                        auto entries = GainEntries();
                        entries[5] = "1.0x";
                        t.gains = TableLines(entries);
                    },
                    GyroCalFileOutcome::Invalid, MessageKind::Error,
                    "Gain Table entry is not a valid number: 1.0x"},
        FailureCase{"offset entry that is not an integer",
                    [](CalText& t) {
                        auto entries = OffsetEntries();
                        entries[3] = "1.5";
                        t.offsets = TableLines(entries);
                    },
                    GyroCalFileOutcome::Invalid, MessageKind::Error,
                    "Offset Table entry is not a valid number: 1.5"},
        FailureCase{"lines of digits without commas run into one entry longer than any number",
                    [](CalText& t) {
                        // 200000 lines of "1" with no comma run into one entry of 200000 digits;
                        // the expected message quotes only its first 40 characters and "...", the
                        // cut QuotedForMessage makes.
                        t.offsets.clear();
                        for (int i = 0; i < 200000; ++i) {
                            t.offsets += "1\r\n";
                        }
                    },
                    GyroCalFileOutcome::Invalid, MessageKind::Error,
                    "Offset Table entry is not a valid number: " + std::string(40, '1') + "..."},
        FailureCase{"lines of commas stop as soon as the table has too many entries",
                    [](CalText& t) {
                        // Every line holds only a comma, so the gain table has no number at all;
                        // the expected result is the count failure, not a number error.
                        t.gains.clear();
                        for (int i = 0; i < 200000; ++i) {
                            t.gains += ",\r\n";
                        }
                    },
                    GyroCalFileOutcome::TableCount, MessageKind::Information,
                    "Gain Table does not contain correct amount of data"}),
    ::velsetup::test::NameFromWhat());

TEST_F(GyroCalFileTest, AnEndlessLineIsRefusedAtTheLineLimit) {
    // /dev/zero is far larger than any calibration file and never ends a line.
    const fs::path file = dir_ / "zero.cal";
    fs::create_symlink("/dev/zero", file);
    EXPECT_EQ(ReadGyroCalFile(file, kSerial, cal_, ui_), GyroCalFileOutcome::Invalid);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0],
              (RecordedMessage{MessageKind::Error,
                               "Calibration file line 1 is longer than 65536 bytes"}));
}

TEST_F(GyroCalFileTest, AFileThatFailsToReadCannotBeOpened) {
    // Reading the process's own memory from address 0 fails with an input/output error.
    const fs::path file = dir_ / "unreadable.cal";
    // A read that fails gets the same CannotOpen outcome and "Can't open" message as the missing
    // file in the next test.
    fs::create_symlink("/proc/self/mem", file);
    EXPECT_EQ(ReadGyroCalFile(file, kSerial, cal_, ui_), GyroCalFileOutcome::CannotOpen);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0],
              (RecordedMessage{MessageKind::Error, "Can't open " + file.string()}));
}

TEST_F(GyroCalFileTest, AMissingFileCannotBeOpened) {
    const fs::path file = dir_ / "missing.cal";
    EXPECT_EQ(ReadGyroCalFile(file, kSerial, cal_, ui_), GyroCalFileOutcome::CannotOpen);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0],
              (RecordedMessage{MessageKind::Error, "Can't open " + file.string()}));
}

TEST_F(GyroCalFileTest, LoadResultBeforeTheDownload) {
    // Of the outcomes tried here, only WrongUnit gives true; Ready is not among those checked.
    EXPECT_TRUE(GyroCalLoadResult(GyroCalFileOutcome::WrongUnit));
    for (auto outcome : {GyroCalFileOutcome::NoEnd, GyroCalFileOutcome::TableCount,
                         GyroCalFileOutcome::CannotOpen, GyroCalFileOutcome::Invalid}) {
        EXPECT_FALSE(GyroCalLoadResult(outcome));
    }
}

// The TGyroCal a good file reads to, set field by field so the memory tests need no file; unlike a
// table read from a file, every offset here keeps its sign.
TGyroCal FileCopy() {
    TGyroCal cal;
    cal.CalPoints = 256;
    cal.StepSize = 2;
    cal.TemperatureCalPoint = 25;
    cal.MinTemp = 10;
    for (std::size_t i = 0; i < 256; ++i) {
        cal.OffsetTable.push_back(static_cast<std::int16_t>(OffsetValue(i)));
        cal.GainTable.push_back(GainValue(i));
    }
    return cal;
}

TEST(GyroCalMemory, ImageLaysOutHeaderAndTablesLittleEndian) {
    const Bytes memory = GyroCalMemoryImage(FileCopy());
    // Worked size: 2 leading bytes, 16 header bytes as four 4-byte fields, 256 offsets of 2 bytes
    // (512) and 256 gains of 4 bytes (1024) give 1554. The offsets start at 18, the gains at 18 +
    // 512 = 530, and the last gain at 530 + 4*255 = 1550.
    ASSERT_EQ(memory.size(), 1554u);
    // The header fields come in the order CALPOINTS, STEPSIZE, TEMPERATURE CAL POINT, MINTEMP,
    // four bytes each with the low byte first, so 256 is 00 01 00 00.
    EXPECT_EQ(Bytes(memory.begin() + 2, memory.begin() + 18),
              (Bytes{0x00, 0x01, 0, 0, 2, 0, 0, 0, 25, 0, 0, 0, 10, 0, 0, 0}));
    // -300 is 0xFED4 in 16-bit two's complement, stored low byte first.
    EXPECT_EQ(Bytes(memory.begin() + 18, memory.begin() + 20), (Bytes{0xD4, 0xFE}));  // -300
    EXPECT_EQ(Bytes(memory.begin() + 530, memory.begin() + 534),
              (Bytes{0x00, 0x00, 0x80, 0x3F}));  // 1.0f
    EXPECT_EQ(Bytes(memory.begin() + 1550, memory.begin() + 1554),
              (Bytes{0x00, 0xE0, 0x9F, 0x3F}));  // 1 + 255/1024

    Bytes blocks;
    // The blocks of kGyroCalBlocks, each of its listed length, laid end to end must equal the
    // image from byte 2 on, so the two leading bytes lie outside every block and the blocks leave
    // no gap or overlap.
    for (std::size_t b = 0; b < kGyroCalBlocks.size(); ++b) {
        const Bytes block = GyroCalBlockBytes(FileCopy(), b);
        ASSERT_EQ(block.size(), kGyroCalBlocks[b].length);
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    EXPECT_EQ(blocks, Bytes(memory.begin() + 2, memory.end()));
}

TEST(GyroCalMemory, ReadBackOfTheSentBlocksComparesEqual) {
    const TGyroCal sent = FileCopy();
    TGyroCal readBack;
    for (std::size_t b = 0; b < kGyroCalBlocks.size(); ++b) {
        // Storing every sent block into a default TGyroCal rebuilds both tables, so the read-back
        // side needs nothing set beforehand.
        ASSERT_TRUE(StoreGyroCalBlock(readBack, b, GyroCalBlockBytes(sent, b)));
    }
    EXPECT_EQ(readBack.OffsetTable, sent.OffsetTable);
    EXPECT_EQ(readBack.GainTable, sent.GainTable);
    EXPECT_TRUE(CompareGyroCal(readBack, sent));
    EXPECT_FALSE(StoreGyroCalBlock(readBack, 1, Bytes(255, 0)));

    struct Change {
        const char* what;
        std::function<void(TGyroCal&)> apply;
        bool equal;
    };
    // Each row makes the file copy differ from the read back in one way; of these, only a gain
    // within the tolerance tested below still compares equal.
    const Change changes[] = {
        {"offset entry", [](TGyroCal& c) { c.OffsetTable[200] += 1; }, false},
        {"STEPSIZE", [](TGyroCal& c) { c.StepSize = 3; }, false},
        {"MINTEMP", [](TGyroCal& c) { c.MinTemp = 11; }, false},
        {"TEMPERATURE CAL POINT", [](TGyroCal& c) { c.TemperatureCalPoint = 26; }, false},
        {"gain within tolerance", [](TGyroCal& c) { c.GainTable[0] = 1.00005f; }, true},
        {"gain outside tolerance", [](TGyroCal& c) { c.GainTable[0] = 1.0002f; }, false},
        {"short file table", [](TGyroCal& c) { c.OffsetTable.pop_back(); }, false},
    };
    for (const auto& change : changes) {
        // A fresh copy for each row, so each row differs from readBack in its own field only.
        TGyroCal file = sent;
        change.apply(file);
        EXPECT_EQ(CompareGyroCal(readBack, file), change.equal) << change.what;
    }
}

TEST(GyroCalMemory, UnexpectedReadBackCountDoesNotOverrunTheTables) {
    TGyroCal sent = FileCopy();
    // CALPOINTS 300 goes out in the header while the tables still hold 256 entries; the read back
    // keeps 300 but still has only 256 offset entries.
    sent.CalPoints = 300;
    TGyroCal readBack;
    for (std::size_t b = 0; b < kGyroCalBlocks.size(); ++b) {
        ASSERT_TRUE(StoreGyroCalBlock(readBack, b, GyroCalBlockBytes(sent, b)));
    }
    EXPECT_EQ(readBack.CalPoints, 300);
    EXPECT_EQ(readBack.OffsetTable.size(), 256u);
    EXPECT_FALSE(CompareGyroCal(readBack, FileCopy()));
}

TEST(GyroCalMemory, GainTolerance) {
    // The pairs bracket the limit. Near zero a difference of 0.0001 passes and 0.00011 fails,
    // while at 1000 a difference of 0.09 passes and 0.2 fails, so the allowed difference grows
    // with the size of the value.
    EXPECT_TRUE(GainEntriesEqual(1.0f, 1.00005f));
    EXPECT_TRUE(GainEntriesEqual(0.0f, 0.0001f));
    EXPECT_FALSE(GainEntriesEqual(0.0f, 0.00011f));
    EXPECT_TRUE(GainEntriesEqual(1000.0f, 1000.09f));
    EXPECT_FALSE(GainEntriesEqual(1000.0f, 1000.2f));
}

TEST(GyroCalReload, RequestFrameAndReplyCodes) {
    EXPECT_EQ(ReloadGyroCalRequest(), (Bytes{0x32, 0x04, 0x23, 0x73}));
    struct Case {
        Bytes reply;
        bool timedOut;
        int code;
    };
    // A timeout with no reply gives 0, and the other replies give codes 1 to 5. The last of them,
    // the same four bytes the link tests use as a write acknowledgment, gives 5, whose message is
    // empty below.
    const Case cases[] = {
        {{}, true, 0},
        {{0xFF, 0x01, 0x13}, false, 1},
        {{0xFF, 0x01, 0x13, 0xDF}, false, 2},
        {{0xFF, 0x00, 0x03, 0xFF}, false, 3},
        {{0xFF, 0x02, 0x23, 0xBD}, false, 4},
        {{0xFF, 0x01, 0x13, 0xDE}, false, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReloadGyroCalCode(c.reply, c.timedOut), c.code) << HexDump(c.reply);
    }
    // The text for code 3 is what the user sees when the unit refuses the reload in the
    // calibration sequence test.
    EXPECT_EQ(CalibrationFailureText(ReloadGyroCalMessage(3)),
              "An error occurred whilst requesting unit to reload calibration data\r\n"
              "Failed to load Calibration Data");
    EXPECT_EQ(ReloadGyroCalMessage(2), "Checksum errort to reload calibration data");
    // Codes 4 and 7 share one message; 7 is not among the codes the replies above produce.
    EXPECT_EQ(ReloadGyroCalMessage(4), ReloadGyroCalMessage(7));
    EXPECT_TRUE(ReloadGyroCalMessage(5).empty());
}

}  // namespace
}  // namespace velsetup
