// Tests of the live data stream decoder: NMEA sentences, binary records, the NMEA time-out, the
// port handler's queue rule, and the diagnostics record.
#include "core/link/live_stream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <numbers>
#include <random>

#include "core/link/crc.h"
#include "core/link/diagnostics.h"
#include "sim/memory_port.h"
#include "sim/virtual_time.h"

namespace velsetup {
namespace {

// A GGA sentence body without the "$" and checksum: fix quality 1 with 08 satellites. The tests
// expect it to fill the satellites, time, latitude and longitude cells.
constexpr const char* kGgaBody =
    "GPGGA,123519.00,4807.03800,N,01131.00000,E,1,08,0.9,545.4,M,46.9,M,,";

// The NMEA checksum is the XOR of every byte between "$" and "*"; an empty body gives 0.
std::uint8_t Xor(std::string_view body) {
    std::uint8_t x = 0;
    for (char c : body) {
        x ^= static_cast<std::uint8_t>(c);
    }
    return x;
}

// "$" + body + "*" + checksum + CR LF; checksumDelta spoils the checksum.
std::string Sentence(std::string_view body, int checksumDelta = 0) {
    // "*XX\r\n" plus the terminator is 6 bytes, so 8 is enough. Masking with 0xFF keeps a spoiled
    // sum to two hex digits, e.g. 0xFF + 1 prints as 00.
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", (Xor(body) + checksumDelta) & 0xFF);
    return "$" + std::string(body) + tail;
}

// The view points into the string's own bytes, so the string must outlive it.
ByteView View(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Writes the low size bytes of value, most significant first; higher bytes are dropped, e.g.
// 0x123456 with size 2 gives 0x34 0x56.
void PutBigEndian(Bytes& out, std::uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Builds a binary record: the 6-byte "$ZM210" tag, a zero byte, satellites, 3-byte time in
// hundredths, the raw bits of two doubles in radians, 2-byte speed and 8 filler bytes. That is 37
// bytes; AppendCrc brings it to the 39 checked below.
Bytes Record(std::uint8_t satellites, std::uint32_t hundredths, double latitude, double longitude,
             std::uint16_t speed) {
    Bytes r = BytesOf("$ZM210");
    r.push_back(0);
    r.push_back(satellites);
    PutBigEndian(r, hundredths, 3);
    PutBigEndian(r, std::bit_cast<std::uint64_t>(latitude), 8);
    PutBigEndian(r, std::bit_cast<std::uint64_t>(longitude), 8);
    PutBigEndian(r, speed, 2);
    // No cell shows the filler bytes, but they are still covered by the CRC.
    r.resize(r.size() + 8, 0xA5);
    AppendCrc(r);
    return r;
}

// The decoder reads the virtual clock, so the timeout tests move time forward with sleepMs instead
// of waiting.
class LiveStreamTest : public ::testing::Test {
  protected:
    void Feed(const std::string& s) { decoder.Feed(View(s)); }
    // The five cells, in order: satellites, UTC time, latitude, longitude and speed.
    LiveCells Cells(std::string s0, std::string s1, std::string s2, std::string s3,
                    std::string s4) {
        return {s0, s1, s2, s3, s4};
    }

    sim::VirtualTime time;
    // Members are built in declaration order, so time exists before the decoder is given it.
    LiveStreamDecoder decoder{time};
};

// Pinning the checksum first makes a failure show up as a bad helper rather than a decoder fault.
// Speed is not written by GGA, so it stays empty and not fresh.
TEST_F(LiveStreamTest, GgaWithFixFillsFirstFourCells) {
    ASSERT_EQ(Xor(kGgaBody), 0x69);
    Feed(Sentence(kGgaBody));
    EXPECT_EQ(decoder.cells(),
              Cells("08", "12:35:19.00", "48\u00B007.03800 N", "011\u00B031.00000 E", ""));
    EXPECT_TRUE(decoder.fresh(LiveCell::Latitude));
    EXPECT_FALSE(decoder.fresh(LiveCell::Speed));
    EXPECT_TRUE(decoder.RxBuffer().empty());
    EXPECT_EQ(decoder.parsedCount(), 1U);
}

// Quality 0 still counts as a parsed sentence and keeps the timeout armed, but writes no cell.
TEST_F(LiveStreamTest, GgaWithoutFixChangesNothing) {
    Feed(Sentence("GPGGA,123519.00,4807.03800,N,01131.00000,E,0,08,0.9,545.4,M,46.9,M,,"));
    EXPECT_EQ(decoder.cells(), LiveCells{});
    EXPECT_FALSE(decoder.fresh(LiveCell::Satellites));
    EXPECT_EQ(decoder.parsedCount(), 1U);
    EXPECT_TRUE(decoder.timeoutEnabled());
}

// GGA fix quality: 1 (GPS) and 2 (differential GPS) show the fix; any other quality changes no
// cell.
struct GgaQualityCase {
    const char* name;
    const char* quality;
    bool shown;
};

// Gives gtest a readable name for a parameter in failure output instead of a byte dump.
void PrintTo(const GgaQualityCase& c, std::ostream* os) {
    *os << c.name;
}

class GgaFixQuality : public LiveStreamTest,
                      public ::testing::WithParamInterface<GgaQualityCase> {};

// The body is rebuilt for each quality, so Sentence recomputes a matching checksum.
TEST_P(GgaFixQuality, ShowsGpsAndDifferentialFixesOnly) {
    const std::string body = std::string("GPGGA,123519.00,4807.03800,N,01131.00000,E,") +
                             GetParam().quality + ",08,0.9,545.4,M,46.9,M,,";
    Feed(Sentence(body));
    EXPECT_EQ(decoder.cells(), GetParam().shown ? Cells("08", "12:35:19.00", "48\u00B007.03800 N",
                                                        "011\u00B031.00000 E", "")
                                                : LiveCells{});
    EXPECT_EQ(decoder.parsedCount(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Gga, GgaFixQuality,
                         ::testing::Values(GgaQualityCase{"Gps", "1", true},
                                           GgaQualityCase{"DifferentialGps", "2", true},
                                           GgaQualityCase{"NoFix", "0", false},
                                           GgaQualityCase{"DeadReckoning", "6", false}),
                         [](const ::testing::TestParamInfo<GgaQualityCase>& info) {
                             return info.param.name;
                         });

// A spoiled checksum empties only the cells its own sentence type writes. The bad GGA clears four
// cells and leaves VTG's speed; the bad VTG then clears speed.
TEST_F(LiveStreamTest, WrongChecksumEmptiesTheCellsTheSentenceFeeds) {
    Feed(Sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A"));
    Feed(Sentence(kGgaBody));
    ASSERT_EQ(decoder.cell(LiveCell::Speed), "005.5");
    Feed(Sentence(kGgaBody, 1));
    EXPECT_EQ(decoder.cells(), Cells("", "", "", "", "005.5"));
    Feed(Sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A", 1));
    EXPECT_EQ(decoder.cell(LiveCell::Speed), "");
}

// A checksum that is not hex ("G9") still counts as parsed. Unlike a wrong hex checksum, it leaves
// the earlier cells as they were.
TEST_F(LiveStreamTest, ChecksumThatIsNotHexDropsTheSentence) {
    Feed(Sentence(kGgaBody));
    Feed("$GPGGA,000000.00,0000.00000,S,00000.00000,W,1,01,0.9,545.4,M,46.9,M,,*G9\r\n");
    EXPECT_EQ(decoder.cell(LiveCell::Satellites), "08");
    EXPECT_EQ(decoder.parsedCount(), 2U);
}

TEST_F(LiveStreamTest, VtgZdaAndRmcWriteTheirCells) {
    struct Case {
        const char* body;
        LiveCells cells;
    };
    const Case cases[] = {
        {"GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A", {"", "", "", "", "005.5"}},
        {"GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,D", {"", "", "", "", "005.5"}},
        {"GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,N", {}},  // no valid mode
        {"GPVTG,054.7,T,034.4,M,005.5,N,,K,A", {}},       // no km/h field
        {"GPVTG,054.7,T,034.4,M,005.5,N,010.2,K", {}},    // older version: no mode field
        {"GPZDA,201530.00,04,07,2002,00,00", {"", "20:15:30.00", "", "", ""}},
        {"GPRMC,225446,A,4916.45,N,12311.12,W,000.5,054.7,191194,020.3,E",
         {"", "", "49\u00B016.45 N", "123\u00B011.12 W", "000.5"}},
        {"GNRMC,225446,A,,,,,,054.7,191194,020.3,E", {}},
        {"GPGGA", {}},  // no fields at all
        {"GPRMC,1", {}},
        {"GPGGA,1,2,3,4,5,1", {}},  // the checksum joins the fix field
        {"GPGGA,1,2,3,4,5,1,,", {"", "1::", "2\u00B0 3", "4\u00B0 5", ""}},
    };
    // A new decoder for each case keeps cells from one body out of the next. Each body counts as
    // one parse, even when it writes nothing.
    for (const auto& c : cases) {
        LiveStreamDecoder fresh(time);
        fresh.Feed(View(Sentence(c.body)));
        EXPECT_EQ(fresh.cells(), c.cells) << c.body;
        EXPECT_EQ(fresh.parsedCount(), 1U) << c.body;
    }
}

// Once the sixth character shows a sentence type the decoder does not read, the buffer is dropped.
// Later bytes are skipped until a "$", and the GSV is never counted.
TEST_F(LiveStreamTest, OtherSentencesAreDroppedAtTheirSixthCharacter) {
    Feed("$GPGS");
    EXPECT_EQ(decoder.RxBuffer(), "$GPGS");
    Feed("V");
    EXPECT_EQ(decoder.RxBuffer(), "");
    // The rest of the GSV sentence is noise until the next "$".
    Feed(",3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74\r\n");
    EXPECT_EQ(decoder.RxBuffer(), "");
    Feed(Sentence(kGgaBody));
    EXPECT_EQ(decoder.cell(LiveCell::Satellites), "08");
    EXPECT_EQ(decoder.parsedCount(), 1U);
}

TEST_F(LiveStreamTest, BytesBeforeTheDollarAreDiscarded) {
    // The length argument is needed because the text holds a NUL byte, which would otherwise end
    // the string after one byte.
    Feed(std::string("\x00\xFF\r\nxx,*12", 9));
    EXPECT_EQ(decoder.RxBuffer(), "");
    Feed("junk" + Sentence("GPZDA,201530.00,04,07,2002,00,00"));
    EXPECT_EQ(decoder.cell(LiveCell::UtcTime), "20:15:30.00");
}

// Without a "*" the sentence counts as parsed but writes no cell.
TEST_F(LiveStreamTest, SentenceWithoutStarIsDropped) {
    Feed("$GPZDA,201530.00,04,07,2002,00,00\r\n");
    EXPECT_EQ(decoder.cells(), LiveCells{});
    EXPECT_EQ(decoder.parsedCount(), 1U);
}

TEST_F(LiveStreamTest, BinaryRecordFillsAllCells) {
    // 4531999 hundredths is 45319.99 s, shown as 12:35:19.99. 0.5 rad is about 28.6479 degrees,
    // shown as 28 degrees 38.87339 minutes. A speed of 1000 hundredths of a knot times 1.852 gives
    // 18.52.
    const Bytes record = Record(8, 4531999, 0.5, -0.2, 1000);
    ASSERT_EQ(record.size(), 39U);
    decoder.Feed(record);
    EXPECT_EQ(decoder.cells(),
              Cells("08", "12:35:19.99", "28\u00B038.87339 N", "011\u00B027.54935 W", "18.52"));
    EXPECT_TRUE(decoder.RxBuffer().empty());
    // Cells filled from a binary record are not marked fresh.
    EXPECT_FALSE(decoder.fresh(LiveCell::Latitude));

    // Given ',' as the separator, the decoder uses a comma in every decimal it writes.
    LiveStreamDecoder comma(time, ',');
    comma.Feed(record);
    EXPECT_EQ(comma.cells(),
              Cells("08", "12:35:19,99", "28\u00B038,87339 N", "011\u00B027,54935 W", "18,52"));
}

// A bad CRC clears all five cells, including those the GGA filled, yet the record still counts as
// parsed.
TEST_F(LiveStreamTest, BinaryRecordWithBadCrcEmptiesAllCells) {
    Feed(Sentence(kGgaBody));
    Bytes record = Record(8, 4531900, 0.5, 0.2, 1000);
    // Byte 20 lies in the longitude field: tag 0 to 5, zero 6, satellites 7, time 8 to 10,
    // latitude 11 to 18.
    record[20] ^= 0x01;
    decoder.Feed(record);
    EXPECT_EQ(decoder.cells(), LiveCells{});
    EXPECT_EQ(decoder.parsedCount(), 2U);
}

// A NaN latitude leaves its cell empty, while the time and speed of the same record are still
// shown.
TEST_F(LiveStreamTest, BinaryRecordWithNonFiniteAngleShowsEmptyCell) {
    decoder.Feed(Record(12, 0, std::numeric_limits<double>::quiet_NaN(), 1e300, 0));
    EXPECT_EQ(decoder.cell(LiveCell::Latitude), "");
    EXPECT_EQ(decoder.cell(LiveCell::UtcTime), "00:00:00.00");
    EXPECT_EQ(decoder.cell(LiveCell::Speed), "0.00");
}

TEST_F(LiveStreamTest, MinutesThatRoundUpCarryIntoTheDegrees) {
    // 11 degrees in radians comes back as 10.999999999999998 degrees.
    decoder.Feed(Record(3, 0, 11 * std::numbers::pi / 180, -60 * std::numbers::pi / 180, 0));
    // About 59.9999999999999 minutes rounds to 60.00000 at five places and is carried, so the cell
    // shows 11 degrees 00.00000, not 10 degrees 60.00000.
    EXPECT_EQ(decoder.cell(LiveCell::Latitude), "11\u00B000.00000 N");
    EXPECT_EQ(decoder.cell(LiveCell::Longitude), "060\u00B000.00000 W");
}

// The parsed handler runs once per sentence. The cell handler runs once for each cell whose text
// changes, in cell order.
TEST_F(LiveStreamTest, HandlersReportParsesAndChangedCells) {
    int parsed = 0;
    std::vector<LiveCell> changed;
    decoder.setParsedHandler([&] { ++parsed; });
    decoder.setCellHandler([&](LiveCell c) { changed.push_back(c); });
    Feed(Sentence(kGgaBody));
    EXPECT_EQ(parsed, 1);
    EXPECT_EQ(changed, (std::vector<LiveCell>{LiveCell::Satellites, LiveCell::UtcTime,
                                              LiveCell::Latitude, LiveCell::Longitude}));
    changed.clear();
    Feed(Sentence(kGgaBody));  // same texts again: parsed, nothing changed
    EXPECT_EQ(parsed, 2);
    EXPECT_TRUE(changed.empty());
}

// The sentence at 0 ms sets the deadline to 5000, so polling at 4999 gives no tick and polling at
// 5000 gives one.
TEST_F(LiveStreamTest, TimeoutPutsPlaceholdersIntoStaleCellsOverTwoPeriods) {
    Feed(Sentence(kGgaBody));
    time.sleepMs(4999);
    EXPECT_EQ(decoder.poll(), 0);
    time.sleepMs(1);
    EXPECT_EQ(decoder.poll(), 1);
    // The first tick keeps what the last period refreshed.
    EXPECT_EQ(decoder.cells(),
              Cells("08", "12:35:19.00", "48\u00B007.03800 N", "011\u00B031.00000 E", "0.00"));
    // The second tick finds no cell refreshed in the period just ended, so every cell gets its
    // placeholder.
    time.sleepMs(5000);
    EXPECT_EQ(decoder.poll(), 1);
    EXPECT_EQ(decoder.cells(),
              Cells("00", "00:00:00.00", "00\u00B000.00000 N", "000\u00B000.00000 E", "0.00"));
}

// Even a dropped sentence restarts the timeout: VTG at 3000 ms moves the deadline to 3000 + 5000 =
// 8000.
TEST_F(LiveStreamTest, EverySentenceRestartsTheTimeout) {
    time.sleepMs(3000);
    Feed(Sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,N"));  // dropped, still restarts
    time.sleepMs(4999);
    EXPECT_EQ(decoder.poll(), 0);
    EXPECT_EQ(decoder.timeoutDeadlineMs(), 8000);
    time.sleepMs(1);
    EXPECT_EQ(decoder.poll(), 1);
    EXPECT_EQ(decoder.cell(LiveCell::Speed), "0.00");
}

// With the deadline at 5000, a poll at 12000 finds ticks due at 5000 and 10000, returns 2 and
// moves the deadline on to 15000.
TEST_F(LiveStreamTest, LatePollCatchesUpOnMissedTicks) {
    Feed(Sentence(kGgaBody));
    time.sleepMs(12000);
    EXPECT_EQ(decoder.poll(), 2);
    EXPECT_EQ(decoder.cell(LiveCell::Satellites), "00");
    EXPECT_EQ(decoder.timeoutDeadlineMs(), 15000);
}

// A binary record disarms the timeout, so 20 s pass with no tick. The next sentence, at 20000 ms,
// rearms it for 25000.
TEST_F(LiveStreamTest, BinaryRecordStopsTheTimeoutUntilTheNextSentence) {
    decoder.Feed(Record(8, 4531900, 0.5, 0.2, 1000));
    EXPECT_FALSE(decoder.timeoutEnabled());
    time.sleepMs(20000);
    EXPECT_EQ(decoder.poll(), 0);
    EXPECT_EQ(decoder.cell(LiveCell::Satellites), "08");
    Feed(Sentence(kGgaBody));
    EXPECT_TRUE(decoder.timeoutEnabled());
    EXPECT_EQ(decoder.timeoutDeadlineMs(), 25000);
}

// ComRxChar reads only the bytes above eight in the port's queue.
TEST_F(LiveStreamTest, PortHandlerLeavesEightBytesQueued) {
    sim::MemoryLine line(time);
    ASSERT_TRUE(line.pc().open());
    ASSERT_TRUE(line.unit().open());
    line.unit().write(View(Sentence(kGgaBody)));
    time.sleepMs(20);
    ASSERT_EQ(line.pc().bytesWaitingIn(), Sentence(kGgaBody).size());

    // The GGA's last 8 bytes, "M,,*69\r\n", stay queued, so the sentence is not finished yet.
    decoder.ComRxChar(line.pc());
    EXPECT_EQ(line.pc().bytesWaitingIn(), 8U);
    EXPECT_EQ(decoder.parsedCount(), 0U);
    decoder.ComRxChar(line.pc());  // 8 waiting: nothing is read
    EXPECT_EQ(line.pc().bytesWaitingIn(), 8U);

    line.unit().write(BytesOf("$"));
    time.sleepMs(1);
    // The queue is now "M,,*69\r\n$". Only the "M" is read.
    decoder.ComRxChar(line.pc());  // 9 waiting: one byte read
    EXPECT_EQ(line.pc().bytesWaitingIn(), 8U);
    EXPECT_EQ(decoder.parsedCount(), 0U);

    line.unit().write(BytesOf("GPZDA,2"));
    time.sleepMs(2);
    // 15 are waiting and 7 are read: ",,*69\r\n" completes the GGA. The new "$GPZDA,2" stays in
    // the port, so the decoder's buffer is empty.
    decoder.ComRxChar(line.pc());
    EXPECT_EQ(decoder.parsedCount(), 1U);
    EXPECT_EQ(decoder.cell(LiveCell::Satellites), "08");
    EXPECT_EQ(decoder.RxBuffer(), "");
    EXPECT_EQ(line.pc().bytesWaitingIn(), 8U);
}

// After the clear, the rest has no "$", so it is skipped and nothing is parsed.
TEST_F(LiveStreamTest, ClearRxBufferDropsAPartialSentence) {
    Feed("$GPGGA,1235");
    decoder.ClearRxBuffer();
    Feed("19.00*00\r\n");
    EXPECT_EQ(decoder.parsedCount(), 0U);
}

// "$GPGGA," plus kMaxSentenceLength digits goes past the limit, and the decoder drops the buffer
// rather than let it grow.
TEST_F(LiveStreamTest, EndlessSentenceIsDroppedAtTheLengthLimit) {
    Feed("$GPGGA," + std::string(LiveStreamDecoder::kMaxSentenceLength, '1'));
    EXPECT_TRUE(decoder.RxBuffer().empty());
}

TEST_F(LiveStreamTest, RandomBytesNeverBreakTheDecoder) {
    // The fixed seed makes any failure repeat. Mixing in sentence prefixes drives partial
    // sentences into the parser and up to the length limit.
    std::mt19937 random(7);
    const std::string pieces[] = {"$GPGGA,", "$GPVTG,", "$GPRMC,", "$GPZDA,", "$ZM210",
                                  ",",       "*",       "\r\n",    "1",       "A"};
    for (int i = 0; i < 200000; ++i) {
        if (random() % 3 == 0) {
            Feed(pieces[random() % std::size(pieces)]);
        } else {
            decoder.Feed(static_cast<std::uint8_t>(random()));
        }
        // After every feed the buffer stays strictly below the limit.
        EXPECT_LT(decoder.RxBuffer().size(), LiveStreamDecoder::kMaxSentenceLength);
    }
    // A partial sentence left over would swallow the next one, as on the line.
    decoder.ClearRxBuffer();
    Feed(Sentence(kGgaBody));
    EXPECT_EQ(decoder.cell(LiveCell::Satellites), "08");
}

// Empty text succeeds with 0, eight hex digits fill a uint32, and a sign or CR LF is refused. The
// value is checked only on success.
TEST(HexToIntTest, ReadsHexDigitsOfEitherCase) {
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"", true, 0},    {"69", true, 0x69}, {"aF", true, 0xAF}, {"0", true, 0},
        {"6g", false, 0}, {"\r\n", false, 0}, {"-1", false, 0},   {"FFFFFFFF", true, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        std::uint32_t value = 12345;
        EXPECT_EQ(HexToInt(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// An NMEA ddmm.mmm number becomes total minutes: 4807.038 gives 48 * 60 + 7.038 = 2887.038. The
// sign is kept.
TEST(NmeaToMinutesTest, ConvertsDegreesAndMinutesToMinutes) {
    EXPECT_DOUBLE_EQ(NmeaToMinutes(4807.038), 48 * 60 + 7.038);
    EXPECT_DOUBLE_EQ(NmeaToMinutes(-4807.038), -(48 * 60 + 7.038));
    EXPECT_DOUBLE_EQ(NmeaToMinutes(11131.5), 111 * 60 + 31.5);
    EXPECT_DOUBLE_EQ(NmeaToMinutes(0.5), 0.5);
    EXPECT_EQ(NmeaToMinutes(0.0), 0.0);
    // NaN gives 0 and infinity gives -1.
    EXPECT_EQ(NmeaToMinutes(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(NmeaToMinutes(std::numeric_limits<double>::infinity()), -1.0);
}

// Mask 0x401F selects bits 0 to 4 and bit 14, 16 bytes in all. Time 0x4526BC is 4531900
// hundredths. Latitude 0x1CA6F538 is 480703800, so 4807.03800. The longitude bytes without the top
// bit are 113100000. A clear flag gives a negative value here and a set flag a positive one. Speed
// 0x03E8 is 1000, and gyro 0xFF6A is -150 hundredths.
TEST(DiagnosticsTest, RecordOfTheOtherTabsMask) {
    // 0x401F: satellites, time, latitude, longitude, speed, then the bit-14 value.
    const Bytes record = {0xC8,                    // satellites 8 in the low 6 bits
                          0x45, 0x26, 0xBC,        // 45319.00 s
                          0x1C, 0xA6, 0xF5, 0x38,  // 4807.03800, flag clear
                          0x86, 0xBD, 0xC4, 0xE0,  // 1131.00000, flag set
                          0x03, 0xE8,              // speed 1000
                          0xFF, 0x6A};             // -1.50
    ASSERT_EQ(DiagnosticsRecordLength(0x401F), record.size());
    DiagnosticValues v;
    v.DigitalIn = 99;  // absent fields are stored as 0
    ASSERT_TRUE(DecodeDiagnostics(record, 0x401F, 4, v));
    EXPECT_EQ(v.Satellites, 8);
    EXPECT_DOUBLE_EQ(v.UtcSeconds, 45319.0);
    EXPECT_DOUBLE_EQ(v.LatitudeMinutes, -(48 * 60 + 7.038));
    EXPECT_DOUBLE_EQ(v.LongitudeMinutes, 11 * 60 + 31.0);
    EXPECT_EQ(v.Speed, 1000);
    EXPECT_DOUBLE_EQ(v.Gyro, -1.5);
    // The running sum starts at 0, takes the sample -1.5, and the average over the count 4 is
    // -0.375.
    EXPECT_DOUBLE_EQ(v.GyroSmoothed, -0.375);
    EXPECT_EQ(v.DigitalIn, 0);
    EXPECT_EQ(v.Heading, 0.0);

    // The running sum carries over: S = -1.125 - 1.5 = -2.625, average -0.65625.
    ASSERT_TRUE(DecodeDiagnostics(record, 0x401F, 4, v));
    EXPECT_DOUBLE_EQ(v.GyroSmoothed, -0.65625);
}

// Mask 0x7F00 selects bits 8 to 14: one byte for bit 8 and two for each of the rest, 13 in all.
TEST(DiagnosticsTest, RecordOfTheTestTabMask) {
    const Bytes record = {0x05,         // bit 8
                          0x12, 0x34,   // bit 9
                          0xFF, 0xFF,   // bit 10
                          0x00, 0x01,   // bit 11
                          0x08, 0x02,   // bit 12: temperature reading
                          0x0F, 0xFF,   // bit 13: reading
                          0x00, 0x64};  // bit 14: 1.00
    ASSERT_EQ(DiagnosticsRecordLength(0x7F00), record.size());
    DiagnosticValues v;
    ASSERT_TRUE(DecodeDiagnostics(record, 0x7F00, 1, v));
    EXPECT_EQ(v.DigitalIn, 5);
    EXPECT_EQ(v.XAccel, 0x1234);
    EXPECT_EQ(v.YAccel, 0xFFFF);
    EXPECT_EQ(v.ZAccel, 1);
    // Raw readings are not the bytes as sent: 0x0802 yields 0x002 and 0x0FFF yields 0x7FF.
    EXPECT_EQ(v.TemperatureRaw, 0x002);
    EXPECT_NEAR(v.Temperature, 24.982440839583717, 1e-9);
    EXPECT_EQ(v.GyroRaw, 0x7FF);
    EXPECT_DOUBLE_EQ(v.GyroRawSmoothed, 2047.0);  // N = 1: the sample itself
    EXPECT_DOUBLE_EQ(v.Gyro, 1.0);
    EXPECT_EQ(v.Satellites, 0);
}

// Heading 0x8CA0 is 36000 hundredths. The 3-byte height 0xFFFF9C is -100 as a signed 24-bit value.
// 0x8000 is -32768, so -327.68. The bit-28 bytes are stored both as an integer and as the IEEE
// float 1.5.
TEST(DiagnosticsTest, SignedAndFloatFields) {
    // Bits 5, 6, 7, 31 and 28 in record order.
    const Bytes record = {0x8C, 0xA0,               // heading 360.00
                          0xFF, 0xFF, 0x9C,         // height -1.00
                          0x7F, 0xF6,               // vertical speed: low byte -10 -> -0.10
                          0x80, 0x00,               // bit 31: -327.68
                          0x3F, 0xC0, 0x00, 0x00};  // bit 28: 1.5f
    DiagnosticValues v;
    ASSERT_TRUE(DecodeDiagnostics(
        record, (1U << 5) | (1U << 6) | (1U << 7) | (1U << 31) | (1U << 28), 10, v));
    EXPECT_DOUBLE_EQ(v.Heading, 360.0);
    EXPECT_DOUBLE_EQ(v.Height, -1.0);
    EXPECT_DOUBLE_EQ(v.VerticalSpeed, -0.1);
    EXPECT_DOUBLE_EQ(v.Signed31, -327.68);
    EXPECT_EQ(v.Uint28, 0x3FC00000U);
    EXPECT_EQ(v.Float28, 1.5F);
}

// Three bytes hold the satellites but not the 3-byte time. The time is set to 0, not left at 7,
// and the call reports false.
TEST(DiagnosticsTest, ShortRecordDecodesWhatFitsAndReportsFalse) {
    const Bytes record = {0xC8, 0x45, 0x26};
    DiagnosticValues v;
    v.UtcSeconds = 7;
    EXPECT_FALSE(DecodeDiagnostics(record, 0x401F, 4, v));
    EXPECT_EQ(v.Satellites, 8);
    EXPECT_EQ(v.UtcSeconds, 0.0);
    // An empty record with a count of 0 reports false instead of dividing by it.
    EXPECT_FALSE(DecodeDiagnostics({}, 0x7F00, 0, v));  // a zero count is no division by zero
}

// Speeds of binary records: hundredths of a knot times exactly 1.852, halves rounded up. The
// three half-way values below are among the 99 that a floating-point product rounds down.
struct SpeedCase {
    const char* name;
    std::uint16_t hundredthsOfKnot;
    const char* shown;
};

class SpeedTextTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedTextTest, ShowsTheSpeedInKmhRoundedHalfUp) {
    EXPECT_EQ(SpeedText(GetParam().hundredthsOfKnot, '.'), GetParam().shown);
}

// 1000 x 1.852 = 1852 hundredths, so 18.52. 625 x 1.852 = 1157.5, which rounds to 1158, so 11.58.
// 65375 gives 121074.5, so 1210.75. 65535 gives 121370.82, so 1213.71.
INSTANTIATE_TEST_SUITE_P(
    Values, SpeedTextTest,
    ::testing::Values(SpeedCase{"Standstill", 0, "0.00"}, SpeedCase{"TenKnots", 1000, "18.52"},
                      // 125 x 1.852 = 231.5 hundredths exactly: the half rounds up.
                      SpeedCase{"ExactHalfRoundsUp", 125, "2.32"},
                      SpeedCase{"ExactHalfRoundsUpAt625", 625, "11.58"},
                      SpeedCase{"ExactHalfRoundsUpAt65375", 65375, "1210.75"},
                      SpeedCase{"BelowHalfRoundsDown", 1, "0.02"},
                      SpeedCase{"LargestValue", 65535, "1213.71"}),
    [](const ::testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velsetup
