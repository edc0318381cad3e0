// The simulated Varnok-7 seen from the PC's end of the line: exact replies to raw frames, its
// lock, its stream, its rate and its faults; and the pseudo-terminal port varnok-sim serves on.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/link/crc.h"
#include "core/link/key_transform.h"
#include "sim/memory_port.h"
#include "sim/simulated_unit.h"
#include "sim/unit_faults.h"
#include "sim/virtual_time.h"

namespace velsetup::sim {
namespace {

// Appends the CRC to a frame body. kRefusal and every expected reply built with Framed depend on
// AppendCrc matching the unit's own check.
Bytes Framed(Bytes body) {
    AppendCrc(body);
    return body;
}

// kAck is written out as four bytes. kRefusal is the body 0xFF 0x00 with its CRC.
const Bytes kAck = {0xFF, 0x01, 0x13, 0xDE};
const Bytes kRefusal = Framed({0xFF, 0x00});

// The unit on the virtual clock, and the PC's end of its line.
class UnitBench {
  public:
    // The PC end must be open before the unit is built on the other end. The unit is then
    // registered with the clock, so each sleep polls it up to its next event, and the handle is
    // kept for the destructor.
    explicit UnitBench(UnitConfig config = {}) {
        EXPECT_TRUE(line.pc().open());
        unit = std::make_unique<SimulatedUnit>(line.unit(), time, std::move(config));
        device_ = time.addDevice([this](std::int64_t) { unit->poll(); },
                                 [this] { return unit->nextEventUs(); });
    }
    // Unregisters the unit so the clock keeps no callback reaching it once it is gone.
    ~UnitBench() { time.removeDevice(device_); }

    // Silences the unit and lets what is on the line drain away.
    void quieten() {
        send({0x07, 0x06, 0x02, 0xFF});
        // 300 ms lets the reply and the tail of any sentence under way arrive, so the purge leaves
        // the line empty.
        time.sleepMs(300);
        line.pc().purgeInput();
    }
    // Sends the frame (the CRC is added here) as the tool does.
    void send(Bytes body) { line.pc().write(Framed(std::move(body))); }
    // Sends a frame and returns everything that came back within ms.
    Bytes exchange(Bytes body, int ms = 200) {
        // Purging first means only bytes arriving after this send are returned: the reply plus any
        // stream output within the window.
        line.pc().purgeInput();
        send(std::move(body));
        time.sleepMs(ms);
        return line.pc().readAll();
    }
    void unlock() {
        // The seed reply is six bytes: 0xFF, 0x01, the seed's high then low byte, and two CRC
        // bytes. The key goes back high byte first.
        const Bytes seed = exchange({0x12, 0x04});
        ASSERT_EQ(seed.size(), 6u);
        const std::uint16_t key = SeedToKey(static_cast<std::uint16_t>(seed[2] << 8 | seed[3]));
        ASSERT_EQ(exchange({0x13, 0x06, static_cast<std::uint8_t>(key >> 8),
                            static_cast<std::uint8_t>(key)}),
                  kAck);
    }

    VirtualTime time;
    MemoryLine line{time};
    std::unique_ptr<SimulatedUnit> unit;

  private:
    int device_ = 0;
};

Bytes Concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// from + count must lie within bytes; nothing here checks it.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// ---------------------------------------------------------------------------------------------
// Lock, seed and key, memories

TEST(SimulatedUnitLock, LockedWriteIsRefusedAndChangesNothing) {
    UnitBench bench;
    bench.quieten();
    const Bytes before = bench.unit->settingsMemory();
    // In this write frame, bytes 2-4 are the address 0x000190 = 400 and byte 1 is the count, so
    // 0xAB 0xCD would go to 400 and 401.
    EXPECT_EQ(bench.exchange({0x03, 0x02, 0x00, 0x01, 0x90, 0xAB, 0xCD}), kRefusal);
    EXPECT_EQ(bench.unit->settingsMemory(), before);
    EXPECT_TRUE(bench.unit->isLocked());
}

TEST(SimulatedUnitLock, SeedAndKeyUnlockThenWriteIsAcceptedAndReported) {
    UnitBench bench;
    bench.quieten();
    std::vector<std::pair<std::uint32_t, std::size_t>> writes;
    // The hook is told the memory, address and length of each write the unit stores.
    bench.unit->setMemoryWriteHook([&](UnitMemory memory, std::uint32_t address, std::size_t n) {
        EXPECT_EQ(memory, UnitMemory::Settings);
        writes.emplace_back(address, n);
    });

    // A new unit's first seed here is 0x3A7C, so the reply can be compared byte for byte.
    EXPECT_EQ(bench.exchange({0x12, 0x04}), Framed({0xFF, 0x01, 0x3A, 0x7C}));
    const std::uint16_t key = SeedToKey(0x3A7C);
    EXPECT_EQ(bench.exchange({0x13, 0x06, static_cast<std::uint8_t>(key >> 8),
                              static_cast<std::uint8_t>(key)}),
              kAck);
    EXPECT_FALSE(bench.unit->isLocked());

    EXPECT_EQ(bench.exchange({0x03, 0x02, 0x00, 0x01, 0x90, 0xAB, 0xCD}), kAck);
    EXPECT_EQ(bench.unit->settingsMemory()[400], 0xAB);
    EXPECT_EQ(bench.unit->settingsMemory()[401], 0xCD);
    EXPECT_EQ(writes, (std::vector<std::pair<std::uint32_t, std::size_t>>{{400, 2}}));
    // The request arrived exactly as sent.
    EXPECT_EQ(bench.unit->receivedFrames().back(),
              Framed({0x03, 0x02, 0x00, 0x01, 0x90, 0xAB, 0xCD}));
}

TEST(SimulatedUnitLock, WrongKeyIsRefusedAndTheSeedsComeInTurn) {
    UnitBench bench;
    bench.quieten();
    EXPECT_EQ(bench.exchange({0x12, 0x04}), Framed({0xFF, 0x01, 0x3A, 0x7C}));
    // Flipping the lowest bit makes a key that is one off the right one.
    const std::uint16_t wrong = SeedToKey(0x3A7C) ^ 0x0001;
    EXPECT_EQ(bench.exchange({0x13, 0x06, static_cast<std::uint8_t>(wrong >> 8),
                              static_cast<std::uint8_t>(wrong)}),
              kRefusal);
    EXPECT_TRUE(bench.unit->isLocked());
    // A fresh seed replaces the old one: the key of the old seed no longer opens the unit.
    EXPECT_EQ(bench.exchange({0x12, 0x04}), Framed({0xFF, 0x01, 0x91, 0xE4}));
    const std::uint16_t old = SeedToKey(0x3A7C);
    EXPECT_EQ(bench.exchange({0x13, 0x06, static_cast<std::uint8_t>(old >> 8),
                              static_cast<std::uint8_t>(old)}),
              kRefusal);
}

TEST(SimulatedUnitLock, ColdStartLocksAgainWithoutAReply) {
    UnitBench bench;
    bench.quieten();
    bench.unlock();
    bench.line.pc().purgeInput();
    // The unit sends no reply to this request. 20 ms later it is locked again and streaming, so
    // the first byte in is a sentence's '$'. After quieting, a one-byte write at 400 is refused.
    bench.send({0x07, 0x05, 0x01});
    bench.time.sleepMs(20);
    EXPECT_TRUE(bench.unit->isLocked());
    EXPECT_FALSE(bench.unit->isQuiet());                // it comes back streaming
    EXPECT_EQ(bench.line.pc().readAll().front(), '$');  // no reply, only the stream
    bench.quieten();
    EXPECT_EQ(bench.exchange({0x03, 0x01, 0x00, 0x01, 0x90, 0x11}), kRefusal);
}

TEST(SimulatedUnitMemory, ReadOf50BytesAnswers55Bytes) {
    UnitBench bench;
    bench.quieten();
    bench.unlock();
    // Bytes 2-4 give the address 0x000032 = 50 and the last byte the count, 50. The reply is 0xFF,
    // 0x01, the count, the 50 data bytes and two CRC bytes: 3 + 50 + 2 = 55.
    const Bytes reply = bench.exchange({0x04, 0x08, 0x00, 0x00, 0x32, 50});
    ASSERT_EQ(reply.size(), 55u);
    EXPECT_EQ(reply, Framed(Concat({0xFF, 0x01, 50}, Slice(bench.unit->settingsMemory(), 50, 50))));
}

TEST(SimulatedUnitMemory, ReadOf256BytesTravelsWithCountZero) {
    UnitBench bench;
    bench.quieten();
    bench.unlock();
    // A pattern over the first 300 calibration bytes, so the 256 bytes read from address 2 can be
    // told apart.
    for (std::size_t i = 0; i < 300; ++i) {
        bench.unit->calibrationMemory()[i] = static_cast<std::uint8_t>(i * 3);
    }
    // A count byte of 0 stands for 256, so the reply is 3 + 256 + 2 = 261 bytes.
    const Bytes reply = bench.exchange({0x31, 0x08, 0x00, 0x00, 0x02, 0x00});
    ASSERT_EQ(reply.size(), 261u);
    EXPECT_EQ(reply,
              Framed(Concat({0xFF, 0x01, 0x00}, Slice(bench.unit->calibrationMemory(), 2, 256))));
}

TEST(SimulatedUnitMemory, WriteOf256BytesIntoCalibrationMemory) {
    UnitBench bench;
    bench.quieten();
    bench.unlock();
    // Count 0x00 means 256 and the address is 0x000212 = 530. The data run from 255 down to 0 and
    // start at frame byte 5.
    Bytes frame = {0x30, 0x00, 0x00, 0x02, 0x12};
    for (int i = 0; i < 256; ++i) {
        frame.push_back(static_cast<std::uint8_t>(255 - i));
    }
    EXPECT_EQ(bench.exchange(frame), kAck);
    EXPECT_EQ(Slice(bench.unit->calibrationMemory(), 530, 256), Slice(frame, 5, 256));
}

TEST(SimulatedUnitMemory, LockedReadsAndReadsPastTheEndAreRefused) {
    UnitBench bench;
    bench.quieten();
    // A locked read is refused. After unlocking, a read starting at 4080 for 32 bytes would run
    // past the end of the 4096-byte memory.
    EXPECT_EQ(bench.exchange({0x04, 0x08, 0x00, 0x00, 0x00, 25}), kRefusal);
    bench.unlock();
    EXPECT_EQ(bench.exchange({0x04, 0x08, 0x00, 0x0F, 0xF0, 0x20}), kRefusal);  // 4080 + 32
}

TEST(SimulatedUnitMemory, FactoryMemoryHoldsFirmwareTextEngineTypeAndOwnRate) {
    UnitConfig config;
    config.firmwareVersion = "Varnok-7 V00.09.0001";
    config.gpsEngineType = 3;
    config.baudRate = 38400;
    const Bytes memory = DefaultSettingsMemory(config);
    ASSERT_EQ(memory.size(), 4096u);
    // Bytes 1-24: the text, NUL padded.
    EXPECT_EQ(TextOf(Slice(memory, 1, 20)), "Varnok-7 V00.09.0001");
    // The 20-character text fills bytes 1-20, so only NUL padding is left at 21-24.
    EXPECT_EQ(Slice(memory, 21, 4), (Bytes{0, 0, 0, 0}));
    // Multibyte fields are little-endian: engine type 3 is stored as 03 00 00 00 at 4076, and
    // 38400 = 0x9600 as 00 96 00 00 at 172.
    EXPECT_EQ(Slice(memory, 4076, 4), (Bytes{3, 0, 0, 0}));
    EXPECT_EQ(Slice(memory, 172, 4), (Bytes{0x00, 0x96, 0x00, 0x00}));
    EXPECT_EQ(memory[104], 0x3A);
    EXPECT_EQ(memory[105], 0xC5);
    // No analogue calibration yet.
    EXPECT_NE(memory[169], 0xAA);
}

// ---------------------------------------------------------------------------------------------
// Identity, capabilities and the test group

struct ExactReply {
    const char* what;
    Bytes request;  // without CRC
    Bytes reply;
};

TEST(SimulatedUnitCommands, AnswersWithTheExactBytes) {
    const std::vector<ExactReply> cases = {
        {"serial number",
         {0x07, 0x05, 0x06},
         Framed({0xFF, 0x08, 'S', '1', '2', '3', '4', '5', '6', ' '})},
        {"firmware revision", {0x07, 0x05, 0x0B}, Framed({0xFF, 0x01, 0x07})},
        {"GPS version", {0x07, 0x05, 0x11}, Framed({0xFF, 0x01, ' ', ' ', '2', '0'})},
        {"hardware revision", {0x07, 0x05, 0x17}, Framed({0xFF, 0x01, 0x01})},
        {"DGPS modes", {0x07, 0x05, 0x42}, Framed({0xFF, 0x01, 0x06, 0x87})},
        {"rate limits", {0x07, 0x05, 0x43}, Framed({0xFF, 0x01, 0x0D, 0, 0, 0, 100, 0, 0, 0, 20})},
        {"reload settings", {0x07, 0x05, 0x15}, kAck},
        {"re-initialise CAN", {0x07, 0x05, 0x16}, kAck},
        {"reload calibration", {0x32, 0x04}, kAck},
        {"CAN test", {0x20, 0x05, 0x03}, Framed({0xFF, 0x01, 0x01, 0x01})},
        {"EEPROM test", {0x20, 0x05, 0x06}, Framed({0xFF, 0x01, 0x01})},
        {"analogue output 2.5 V", {0x20, 0x09, 0x01, 0x00, 0x00, 0x20, 0x40}, kAck},
        {"analogue output 6 V", {0x20, 0x09, 0x01, 0x00, 0x00, 0xC0, 0x40}, kRefusal},
        {"digital output 750 Hz", {0x20, 0x09, 0x02, 0x00, 0x80, 0x3B, 0x44}, kAck},
        {"mode test", {0x20, 0x06, 0x07, 0x03}, kAck},
        {"mode 9", {0x20, 0x06, 0x07, 0x09}, kRefusal},
        {"unknown sub-command", {0x07, 0x05, 0x7E}, kRefusal},
        {"serial number with a parameter", {0x07, 0x06, 0x06, 0x00}, kRefusal},
    };
    // Each case gets a fresh, quiet unit so that state left by one case, such as a test output or
    // mode, cannot reach the next. The refusals cover an output value out of range, mode 9, an
    // unknown sub-command and a sub-command with an extra parameter.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UnitBench bench;
        bench.quieten();
        EXPECT_EQ(bench.exchange(c.request), c.reply);
    }
}

TEST(SimulatedUnitCommands, TestOutputsAndModeAreKept) {
    UnitBench bench;
    bench.quieten();
    // Output values are little-endian floats: 00 00 20 40 is 2.5 and 00 80 3B 44 is 750.
    bench.exchange({0x20, 0x09, 0x01, 0x00, 0x00, 0x20, 0x40});  // 2.5 V
    bench.exchange({0x20, 0x09, 0x02, 0x00, 0x80, 0x3B, 0x44});  // 750 Hz
    bench.exchange({0x20, 0x06, 0x07, 0x05});
    EXPECT_FLOAT_EQ(bench.unit->analogueOutputSetting(), 2.5f);
    EXPECT_FLOAT_EQ(bench.unit->digitalOutputHz(), 750.0f);
    EXPECT_EQ(bench.unit->mode(), 5);
    EXPECT_TRUE(bench.unit->isQuiet());  // a mode change does not restart the stream
    // Uncorrected the output is off by the unit's error (gain, offset and the bow, 3 mV at mid
    // scale); a calibration block corrects it.
    EXPECT_NEAR(bench.unit->analogueOutputVolts(), 2.5 * 1.004 - 0.012 + 0.003, 1e-9);
    // 0xAA at 169 makes the calibration block count. The correction byte sits 1 + 25 past it, and
    // 0xFE is taken as -2 steps of 0.00244140625 V.
    bench.unit->settingsMemory()[169] = 0xAA;
    bench.unit->settingsMemory()[169 + 1 + 25] = 0xFE;  // -2 steps at 2.5 V
    EXPECT_NEAR(bench.unit->analogueOutputVolts(), 2.5 * 1.004 - 0.012 + 0.003 - 2 * 0.00244140625,
                1e-9);
}

TEST(SimulatedUnitCommands, GpsVersionIsDashedUntilKnownOrForced) {
    UnitConfig config;
    // With one dashed answer, the first GPS version reply is dashes and the next is the real
    // version.
    config.gpsVersionDashedAnswers = 1;
    UnitBench once(config);
    once.quieten();
    EXPECT_EQ(once.exchange({0x07, 0x05, 0x11}), Framed({0xFF, 0x01, '-', '-', '-', '-'}));
    EXPECT_EQ(once.exchange({0x07, 0x05, 0x11}), Framed({0xFF, 0x01, ' ', ' ', '2', '0'}));

    // With 100 dashed answers the version stays dashed until sub-command 0x1B. That request gets
    // no reply, and the following version request is answered with the real value.
    config.gpsVersionDashedAnswers = 100;
    UnitBench forced(config);
    forced.quieten();
    EXPECT_EQ(forced.exchange({0x07, 0x05, 0x11}), Framed({0xFF, 0x01, '-', '-', '-', '-'}));
    EXPECT_TRUE(forced.exchange({0x07, 0x05, 0x1B}).empty());  // no reply awaited
    EXPECT_EQ(forced.exchange({0x07, 0x05, 0x11}), Framed({0xFF, 0x01, ' ', ' ', '2', '0'}));
}

TEST(SimulatedUnitCommands, GpsPassThroughIsAcknowledgedInEitherStyle) {
    // The pass-through frame is 0x06, the text length (20), then the text. In the default style
    // the unit answers with the engine's text acknowledgement, records the command and turns
    // position output off. In UnitAck style it answers with kAck and turns output on.
    const Bytes off = Concat({0x06, 20}, BytesOf("$PASHS,NME,POS,A,OFF"));
    UnitBench engine;
    engine.quieten();
    EXPECT_EQ(TextOf(engine.exchange(off)), "$PASHR,ACK*3D\r\n");
    EXPECT_FALSE(engine.unit->gpsPositionOutput());
    EXPECT_EQ(engine.unit->gpsCommands(), std::vector<std::string>{"$PASHS,NME,POS,A,OFF"});

    UnitConfig config;
    config.gpsAckStyle = GpsAckStyle::UnitAck;
    UnitBench unitAck(config);
    unitAck.quieten();
    EXPECT_EQ(unitAck.exchange(Concat({0x06, 19}, BytesOf("$PASHS,NME,POS,A,ON"))), kAck);
    EXPECT_TRUE(unitAck.unit->gpsPositionOutput());
}

struct DiagnosticsCase {
    std::uint32_t mask;
    std::size_t recordLength;
};

TEST(SimulatedUnitCommands, DiagnosticsRecordFollowsTheMask) {
    // The record length follows the mask. The reply adds 0xFF, 0x01 and two CRC bytes, hence
    // recordLength + 4.
    const DiagnosticsCase cases[] = {{0x7F00, 13}, {0x401F, 16}, {0x1C000000, 12}, {0x0001, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        UnitBench bench;
        bench.quieten();
        EXPECT_EQ(bench.exchange({0x20, 0x09, 0x05, static_cast<std::uint8_t>(c.mask >> 24),
                                  static_cast<std::uint8_t>(c.mask >> 16),
                                  static_cast<std::uint8_t>(c.mask >> 8),
                                  static_cast<std::uint8_t>(c.mask)}),
                  kAck);
        const Bytes reply = bench.exchange({0x20, 0x05, 0x04});
        ASSERT_EQ(reply.size(), c.recordLength + 4);
        EXPECT_EQ(reply[0], 0xFF);
        EXPECT_EQ(reply[1], 0x01);
        EXPECT_TRUE(ChecksumOK(reply));
    }
    // The satellites field alone: the unit's 9 satellites.
    UnitBench bench;
    bench.quieten();
    bench.exchange({0x20, 0x09, 0x05, 0x00, 0x00, 0x00, 0x01});
    EXPECT_EQ(bench.exchange({0x20, 0x05, 0x04}), Framed({0xFF, 0x01, 0x09}));
}

TEST(SimulatedUnitCommands, DiagnosticsMaskStartsAt401F) {
    UnitBench bench;
    bench.quieten();
    // A new unit's mask is 0x401F, whose record is 16 bytes: 16 + 4 = 20.
    EXPECT_EQ(bench.exchange({0x20, 0x05, 0x04}).size(), 20u);
}

TEST(SimulatedUnitCommands, LocalGyroCalibrationCountsDown) {
    UnitConfig config;
    config.gyroCountsPerSecond = 10000;
    UnitBench bench(config);
    bench.quieten();
    // 0x7530 = 30000 counts. The exchange takes 200 ms, so sleeping 800 ms puts the query at 1 s,
    // when 30000 - 10000 = 20000 = 0x4E20 remain. The next 3 s run the count down to 0.
    EXPECT_EQ(bench.exchange({0x20, 0x08, 0x09, 0x01, 0x75, 0x30}), kAck);
    bench.time.sleepMs(1000 - 200);  // 1 s after the start
    EXPECT_EQ(bench.exchange({0x20, 0x06, 0x09, 0x02}, 100),
              Framed({0xFF, 0x01, 0x01, 0x4E, 0x20, 0, 0, 0, 0}));  // 20000 left
    bench.time.sleepMs(3000);
    EXPECT_EQ(bench.exchange({0x20, 0x06, 0x09, 0x02}),
              Framed({0xFF, 0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(bench.exchange({0x20, 0x08, 0x09, 0x01, 0x75, 0x30}), kAck);
    // After the calibration is restarted, clearing it drops the remaining count to 0.
    EXPECT_EQ(bench.exchange({0x20, 0x06, 0x09, 0x03}), kAck);  // clear
    EXPECT_EQ(bench.unit->gyroCalibrationRemaining(), 0);
}

TEST(SimulatedUnitCommands, StartFinishLineNeedsSpeed) {
    UnitBench moving;
    moving.quieten();
    int writes = 0;
    // The hook expects exactly one 32-byte write at 264, and the counter proves it happened once.
    moving.unit->setMemoryWriteHook([&](UnitMemory, std::uint32_t address, std::size_t count) {
        EXPECT_EQ(address, 264u);
        EXPECT_EQ(count, 32u);
        ++writes;
    });
    const Bytes before = Slice(moving.unit->settingsMemory(), 264, 32);
    EXPECT_EQ(moving.exchange({0x20, 0x06, 0x08, 0x01}), kAck);
    EXPECT_NE(Slice(moving.unit->settingsMemory(), 264, 32), before);
    EXPECT_EQ(writes, 1);

    UnitConfig config;
    config.motion.speedKmh = 4.0;
    UnitBench standing(config);
    standing.quieten();
    // With the simulated speed set to 4 km/h, the request is refused.
    EXPECT_EQ(standing.exchange({0x20, 0x06, 0x08, 0x00}), kRefusal);
}

// ---------------------------------------------------------------------------------------------
// Stream, quiet and noise

// The NMEA sentences in a stretch of the stream, each checked against its own checksum.
std::vector<std::string> CheckedSentences(const std::string& text) {
    // Only sentences starting "$GP" are taken, so the binary $ZM210 records are skipped. A
    // sentence with no CRLF after it ends the search. The checksum is the XOR of the characters
    // between '$' and '*', compared with the hex after '*'. Each sentence is returned without its
    // '*' and checksum.
    std::vector<std::string> sentences;
    std::size_t at = 0;
    while ((at = text.find("$GP", at)) != std::string::npos) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            break;
        }
        const std::string sentence = text.substr(at, end - at);
        const std::size_t star = sentence.find('*');
        EXPECT_NE(star, std::string::npos) << sentence;
        unsigned sum = 0;
        for (std::size_t i = 1; i < star; ++i) {
            sum ^= static_cast<unsigned char>(sentence[i]);
        }
        EXPECT_EQ(std::stoul(sentence.substr(star + 1), nullptr, 16), sum) << sentence;
        sentences.push_back(sentence.substr(0, star));
        at = end;
    }
    return sentences;
}

TEST(SimulatedUnitStream, PowersUpStreamingSentencesAndRecords) {
    UnitBench bench;
    // With no quiet request, the unit streams from power-up. 1 s at one burst every 200 ms gives
    // enough for the 16 sentences required below.
    bench.time.sleepMs(1000);
    const Bytes bytes = bench.line.pc().readAll();
    const std::string text = TextOf(bytes);

    const auto sentences = CheckedSentences(text);
    ASSERT_GE(sentences.size(), 16u);  // four per burst, a burst every 200 ms
    EXPECT_EQ(sentences[0],
              "$GPGGA,123519.00,5204.35000,N,00100.85200,W,1,09,0.9,152.4,M,46.9,M,,");
    EXPECT_EQ(sentences[1], "$GPVTG,90.0,T,,M,29.16,N,54.00,K,A");
    EXPECT_EQ(sentences[2], "$GPZDA,123519.00,14,06,2024,00,00");
    EXPECT_EQ(sentences[3], "$GPRMC,123519.00,A,5204.35000,N,00100.85200,W,29.16,90.0,140624,,,A");

    int records = 0;
    for (std::size_t at = text.find("$ZM210"); at != std::string::npos;
         at = text.find("$ZM210", at + 1)) {
        ASSERT_LE(at + 39, bytes.size());
        const Bytes record = Slice(bytes, at, 39);
        EXPECT_TRUE(ChecksumOK(record));
        EXPECT_EQ(record[7], 9);  // satellites
        ++records;
    }
    EXPECT_GE(records, 4);
    // The first record: 12:35:19.00 and 29.16 knots.
    const Bytes first = Slice(bytes, text.find("$ZM210"), 39);
    // 12:35:19.00 is 45319 s, or 4531900 hundredths, stored as 0x4526BC in three bytes, high byte
    // first. 29.16 knots × 100 = 2916 = 0x0B64.
    EXPECT_EQ(Slice(first, 8, 3), (Bytes{0x45, 0x26, 0xBC}));  // 4531900 hundredths
    EXPECT_EQ(Slice(first, 27, 2), (Bytes{0x0B, 0x64}));       // 2916
}

class SimulatedUnitQuietAtRate : public ::testing::TestWithParam<std::int32_t> {};

// The tool's quiet check: 250 ms after the request it flushes, and 300 ms later nothing may be
// waiting. Its noise check: 300 ms after a flush, something must be waiting.
TEST_P(SimulatedUnitQuietAtRate, QuietStopsTheStreamAndNoiseRestartsIt) {
    UnitConfig config;
    config.baudRate = GetParam();
    UnitBench bench(config);
    // Both ends are set to the same rate so the unit is heard. The test runs at 4800 and at
    // 115200.
    bench.line.pc().setBaudRate(GetParam());
    bench.time.sleepMs(700);  // well into the stream

    bench.send({0x07, 0x06, 0x02, 0xFF});
    bench.time.sleepMs(250);
    bench.line.pc().purgeInput();
    bench.time.sleepMs(300);
    EXPECT_EQ(bench.line.pc().bytesWaitingIn(), 0u);
    // A further 2 s of silence shows the stream stays off rather than pausing between bursts.
    bench.time.sleepMs(2000);
    EXPECT_EQ(bench.line.pc().bytesWaitingIn(), 0u);
    EXPECT_TRUE(bench.unit->isQuiet());

    // The same request with 0x00 in the last byte starts the stream again.
    bench.send({0x07, 0x06, 0x02, 0x00});
    bench.time.sleepMs(250);
    bench.line.pc().purgeInput();
    bench.time.sleepMs(300);
    EXPECT_GT(bench.line.pc().bytesWaitingIn(), 0u);
    EXPECT_FALSE(bench.unit->isQuiet());
}

INSTANTIATE_TEST_SUITE_P(Rates, SimulatedUnitQuietAtRate, ::testing::Values(4800, 115200),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                             return "Baud" + std::to_string(info.param);
                         });

// A request that arrives while a sentence is on the line is answered right after that
// sentence, and the rest of the burst waits.
TEST(SimulatedUnitStream, ReplyIsNotInterleavedWithTheStream) {
    UnitBench bench;
    // Bursts start every 200 ms, so at 203 ms one is 3 ms in. The purge drops what had already
    // arrived of its first sentence.
    bench.time.sleepMs(203);  // the second burst's first sentence is on the line
    bench.line.pc().purgeInput();
    bench.send({0x12, 0x04});
    bench.time.sleepMs(60);
    const Bytes got = bench.line.pc().readAll();
    ASSERT_GT(got.size(), 6u);
    // The seed reply is the last six bytes, following the rest of the interrupted sentence.
    EXPECT_EQ(Slice(got, got.size() - 6, 6), Framed({0xFF, 0x01, 0x3A, 0x7C}));
    EXPECT_EQ(TextOf(got).find('$'), std::string::npos);  // only the sentence's tail before it
    bench.time.sleepMs(200);
    // By 200 ms later, the held-back part of the burst has resumed.
    EXPECT_NE(TextOf(bench.line.pc().readAll()).find("$GP"), std::string::npos);  // resumed
}

// A noisy unit's stream does not pause for requests: a reply follows whatever sentence is on
// the line, and the sentences go on between replies.
TEST(SimulatedUnitStream, NoisyUnitSendsSentencesBeforeAndBetweenReplies) {
    UnitConfig config;
    // With streamAroundReplies set, bursts keep going while requests are answered.
    config.streamAroundReplies = true;
    UnitBench bench(config);
    bench.time.sleepMs(203);  // a burst is on the line
    bench.line.pc().purgeInput();
    bench.send({0x12, 0x04});
    bench.time.sleepMs(60);
    bench.send({0x07, 0x05, 0x0B});
    bench.time.sleepMs(60);
    const Bytes got = bench.line.pc().readAll();
    const std::string text = TextOf(got);
    const Bytes seed = Framed({0xFF, 0x01, 0x3A, 0x7C});
    const Bytes revision = Framed({0xFF, 0x01, 0x07});
    const auto seedAt = std::search(got.begin(), got.end(), seed.begin(), seed.end());
    const auto revisionAt = std::search(got.begin(), got.end(), revision.begin(), revision.end());
    ASSERT_NE(seedAt, got.end());
    ASSERT_NE(revisionAt, got.end());
    EXPECT_NE(TextOf(Bytes(seedAt, revisionAt)).find("$GP"), std::string::npos)
        << "a sentence between the two replies";
    // A quiet request lets the burst under way finish, then the line falls silent.
    bench.send({0x07, 0x06, 0x02, 0xFF});
    bench.time.sleepMs(250);
    bench.line.pc().purgeInput();
    bench.time.sleepMs(300);
    EXPECT_EQ(bench.line.pc().bytesWaitingIn(), 0u);
    EXPECT_TRUE(bench.unit->isQuiet());
}

// ---------------------------------------------------------------------------------------------
// Line rate and framing

TEST(SimulatedUnitLine, AnswersOnlyAtItsOwnRate) {
    UnitBench bench;
    bench.quieten();
    bench.line.pc().setBaudRate(9600);
    // At 9600 the unit hears nothing within 1.5 s. receivedFrames still holds only the quiet
    // request sent by quieten.
    EXPECT_TRUE(bench.exchange({0x12, 0x04}, 1500).empty());
    EXPECT_EQ(bench.unit->receivedFrames().size(), 1u);  // only the quiet request
    bench.line.pc().setBaudRate(115200);
    EXPECT_EQ(bench.exchange({0x12, 0x04}), Framed({0xFF, 0x01, 0x3A, 0x7C}));
}

TEST(SimulatedUnitLine, NoisyUnitAtAnotherRateIsGarbledAndIgnoresQuiet) {
    UnitBench bench;
    bench.line.pc().setBaudRate(9600);
    bench.send({0x07, 0x06, 0x02, 0xFF});
    bench.time.sleepMs(600);
    EXPECT_FALSE(bench.unit->isQuiet());
    const std::string text = TextOf(bench.line.pc().readAll());
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("$GP"), std::string::npos);
}

TEST(SimulatedUnitLine, ReloadMovesTheLineToTheSerialOutputRate) {
    UnitBench bench;
    bench.quieten();
    bench.unlock();
    // Writes 80 25 00 00, which is 9600 little-endian, at 172. The unit keeps reporting 115200
    // after the write.
    EXPECT_EQ(bench.exchange({0x03, 0x04, 0x00, 0x00, 0xAC, 0x80, 0x25, 0x00, 0x00}), kAck);
    EXPECT_EQ(bench.unit->baudRate(), 115200);            // only the reload applies it
    EXPECT_EQ(bench.exchange({0x07, 0x05, 0x15}), kAck);  // acknowledged at the old rate
    // A request right after the reload still finds the unit at the old rate.
    EXPECT_EQ(bench.exchange({0x07, 0x05, 0x16}), kAck);
    bench.time.sleepMs(300);
    // 300 ms after the reload the new rate is in force. The PC, still at 115200, gets nothing
    // until it changes to 9600 too.
    EXPECT_EQ(bench.unit->baudRate(), 9600);
    EXPECT_TRUE(bench.exchange({0x07, 0x05, 0x0B}, 1500).empty());
    bench.line.pc().setBaudRate(9600);
    EXPECT_EQ(bench.exchange({0x07, 0x05, 0x0B}), Framed({0xFF, 0x01, 0x07}));
}

TEST(SimulatedUnitLine, SkipsGarbageAndDropsAFrameLeftUnfinished) {
    UnitBench bench;
    bench.quieten();
    bench.unit->clearReceivedFrames();
    // Bytes that start no frame, then a frame.
    bench.line.pc().write(Bytes{0x55, 0xAA, 0x00, 0x07, 0x01});
    EXPECT_EQ(bench.exchange({0x07, 0x05, 0x0B}), Framed({0xFF, 0x01, 0x07}));
    // Half a frame, a pause, then a whole frame.
    bench.line.pc().write(Bytes{0x07, 0x05});
    // The 100 ms pause makes the unit drop the half frame. receivedFrames then holds only the two
    // whole frames.
    bench.time.sleepMs(100);
    EXPECT_EQ(bench.exchange({0x07, 0x05, 0x17}), Framed({0xFF, 0x01, 0x01}));
    EXPECT_EQ(bench.unit->receivedFrames(),
              (std::vector<Bytes>{Framed({0x07, 0x05, 0x0B}), Framed({0x07, 0x05, 0x17})}));
}

TEST(SimulatedUnitLine, BadChecksumGetsNoAnswer) {
    UnitBench bench;
    bench.quieten();
    bench.unit->clearReceivedFrames();
    Bytes frame = Framed({0x12, 0x04});
    // Byte 2 is the first CRC byte of this two-byte body. With a bit flipped, the unit stays
    // silent and logs the frame as rejected, not received.
    frame[2] ^= 0x80;
    bench.line.pc().write(frame);
    bench.time.sleepMs(1500);
    EXPECT_EQ(bench.line.pc().bytesWaitingIn(), 0u);
    EXPECT_TRUE(bench.unit->receivedFrames().empty());
    EXPECT_EQ(bench.unit->rejectedFrames(), std::vector<Bytes>{frame});
}

// ---------------------------------------------------------------------------------------------
// Faults

TEST(SimulatedUnitFaults, EachKindShapesTheNextReply) {
    struct Case {
        const char* what;
        UnitFault fault;
    };
    // Delay takes count 1 and 800 ms. The other kinds use their defaults.
    const Case cases[] = {
        {"silence", {FaultKind::Silence}},
        {"checksum", {FaultKind::WrongChecksum}},
        {"refusal", {FaultKind::Refusal}},
        {"short", {FaultKind::ShortReply}},
        {"corrupt", {FaultKind::CorruptBytes}},
        {"delay", {FaultKind::Delay, 1, 800}},
        {"acknowledge only", {FaultKind::AcknowledgeOnly}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UnitBench bench;
        bench.quieten();
        // The fault is keyed on plain command 0x12, the seed request. Each bench is fresh, so the
        // normal reply is the first seed.
        bench.unit->injectFault(CommandId::Plain(0x12), c.fault);
        const Bytes reply = bench.exchange({0x12, 0x04}, 500);
        const Bytes normal = Framed({0xFF, 0x01, 0x3A, 0x7C});
        switch (c.fault.kind) {
            case FaultKind::Silence:
                EXPECT_TRUE(reply.empty());
                break;
            case FaultKind::WrongChecksum:
                // A wrong checksum keeps the length and the four body bytes; only the CRC differs.
                // A short reply is the normal one less its last byte.
                ASSERT_EQ(reply.size(), 6u);
                EXPECT_FALSE(ChecksumOK(reply));
                EXPECT_EQ(Slice(reply, 0, 4), Slice(normal, 0, 4));
                break;
            case FaultKind::Refusal:
                EXPECT_EQ(reply, kRefusal);
                break;
            case FaultKind::ShortReply:
                EXPECT_EQ(reply, Slice(normal, 0, 5));
                break;
            case FaultKind::CorruptBytes:
                EXPECT_EQ(reply, Framed({0xAA, 0x54, 0x6F, 0x29}));
                break;
            case FaultKind::Delay:
                // 800 ms is longer than the 500 ms window. By 900 ms the ordinary reply has
                // arrived.
                EXPECT_TRUE(reply.empty());
                bench.time.sleepMs(400);
                EXPECT_EQ(bench.line.pc().readAll(), normal);
                break;
            case FaultKind::AcknowledgeOnly:
                EXPECT_EQ(reply, kAck);
                break;
        }
        // Used up: the next request gets an ordinary reply.
        EXPECT_EQ(bench.unit->faultsPending(CommandId::Plain(0x12)), 0);
        const Bytes next = bench.exchange({0x12, 0x04});
        EXPECT_EQ(Slice(next, 0, 2), (Bytes{0xFF, 0x01}));
        EXPECT_TRUE(ChecksumOK(next));
    }
}

TEST(SimulatedUnitFaults, CountsAndQueuesPerCommand) {
    UnitBench bench;
    bench.quieten();
    // Faults queue per command in injection order: two silences then one refusal, three pending.
    // Sub-command 0x42 is untouched, and once the queue is spent, the 13-byte rate-limits reply
    // returns.
    bench.unit->injectFault(CommandId::Config(0x43), {FaultKind::Silence, 2});
    bench.unit->injectFault(CommandId::Config(0x43), {FaultKind::Refusal, 1});
    EXPECT_EQ(bench.unit->faultsPending(CommandId::Config(0x43)), 3);
    EXPECT_EQ(bench.unit->faultsPending(CommandId::Config(0x42)), 0);

    EXPECT_EQ(bench.exchange({0x07, 0x05, 0x42}), Framed({0xFF, 0x01, 0x06, 0x87}));
    EXPECT_TRUE(bench.exchange({0x07, 0x05, 0x43}).empty());
    EXPECT_TRUE(bench.exchange({0x07, 0x05, 0x43}).empty());
    EXPECT_EQ(bench.exchange({0x07, 0x05, 0x43}), kRefusal);
    EXPECT_EQ(bench.exchange({0x07, 0x05, 0x43}).size(), 13u);
}

TEST(SimulatedUnitFaults, SilencedQuietLeavesTheStreamRunning) {
    UnitBench bench;
    // With the quiet request silenced, the unit neither answers nor stops streaming. The next
    // quiet request, no longer faulted, takes effect.
    bench.unit->injectFault(CommandId::Config(0x02), {FaultKind::Silence, 1});
    bench.send({0x07, 0x06, 0x02, 0xFF});
    bench.time.sleepMs(600);
    EXPECT_FALSE(bench.unit->isQuiet());
    bench.quieten();
    EXPECT_TRUE(bench.unit->isQuiet());
}

// A refused write and a write acknowledged without being stored both leave the memory as it was.
TEST(SimulatedUnitFaults, RefusedWriteChangesNothing) {
    struct Case {
        const char* what;
        FaultKind kind;
        Bytes reply;
    };
    const Case cases[] = {{"refused", FaultKind::Refusal, kRefusal},
                          {"acknowledged, not stored", FaultKind::AcknowledgeOnly, kAck}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UnitBench bench;
        bench.quieten();
        bench.unlock();
        // 0xFF at 400 is the erased value. The faulted write leaves it there, and the second
        // write, with the fault used up, stores 0x5A.
        bench.unit->injectFault(CommandId::Plain(0x03), {c.kind, 1});
        EXPECT_EQ(bench.exchange({0x03, 0x01, 0x00, 0x01, 0x90, 0x5A}), c.reply);
        EXPECT_EQ(bench.unit->settingsMemory()[400], 0xFF);  // still erased
        EXPECT_EQ(bench.exchange({0x03, 0x01, 0x00, 0x01, 0x90, 0x5A}), kAck);
        EXPECT_EQ(bench.unit->settingsMemory()[400], 0x5A);
    }
}

TEST(SimulatedUnitFaults, ParsesFaultTexts) {
    struct Good {
        const char* text;
        CommandId command;
        FaultKind kind;
        int count;
        int delayMs;
    };
    // The text is command:kind with an optional count that defaults to 1. The command is a name, a
    // plain hex code, or 0x07.NN for a configuration sub-command. delay carries its milliseconds
    // after '='.
    const Good good[] = {
        {"seed:silence:3", CommandId::Plain(0x12), FaultKind::Silence, 3, 0},
        {"0x07.0x42:refuse", CommandId::Config(0x42), FaultKind::Refusal, 1, 0},
        {"diag:delay=250:2", CommandId::Test(0x04), FaultKind::Delay, 2, 250},
        {"0x31:short", CommandId::Plain(0x31), FaultKind::ShortReply, 1, 0},
        {"write:checksum", CommandId::Plain(0x03), FaultKind::WrongChecksum, 1, 0},
        {"gyrocal:corrupt:1", CommandId::Test(0x09), FaultKind::CorruptBytes, 1, 0},
        {"write:nostore:8", CommandId::Plain(0x03), FaultKind::AcknowledgeOnly, 8, 0},
    };
    for (const auto& g : good) {
        SCOPED_TRACE(g.text);
        CommandId command;
        UnitFault fault;
        std::string error;
        ASSERT_TRUE(ParseFaultText(g.text, command, fault, error)) << error;
        EXPECT_EQ(command, g.command);
        EXPECT_EQ(fault.kind, g.kind);
        EXPECT_EQ(fault.count, g.count);
        EXPECT_EQ(fault.delayMs, g.delayMs);
    }
    // Each must be refused with an error message: a missing kind, an unknown name or kind, a count
    // of 0, 0x07 without a sub-command, the dotted form on 0x05, a non-number delay, and too many
    // parts.
    for (const char* bad : {"seed", "nope:silence", "seed:loud", "seed:silence:0", "0x07:silence",
                            "0x05.0x01:silence", "seed:delay=x", "a:b:c:d"}) {
        SCOPED_TRACE(bad);
        CommandId command;
        UnitFault fault;
        std::string error;
        EXPECT_FALSE(ParseFaultText(bad, command, fault, error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace velsetup::sim
