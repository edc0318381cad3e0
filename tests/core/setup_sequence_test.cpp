// The setup sequences against the simulated unit: baud-rate search, identification, the
// settings image read and write, the closing steps, the analogue calibration block and the log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/link/crc.h"
#include "link_fixture.h"
#include "sequence_fixture.h"

namespace velsetup::test {
namespace {

using sim::CommandId;
using sim::FaultKind;
using sim::UnitFault;

// Reads the whole file as bytes and splits it on CR LF only, so a bare LF stays inside a line. For
// "a\r\nb\r\n" it returns {"a", "b"}, and an empty or missing file gives no lines.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::vector<std::string> lines;
    std::string text = all.str();
    std::size_t start = 0;
    // Each pass cuts one line and moves start past the two-byte terminator, so start ends at the
    // first byte not followed by a CR LF.
    for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
        lines.push_back(text.substr(start, at - start));
    }
    // Trailing text without CR LF is not returned as a line, and this expectation reports it. The
    // lines found before it are still returned.
    EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
    return lines;
}

using ReadSequenceTest = SequenceTest;

// The message after << is built only when the expectation fails, so front() is read only when at
// least one message was recorded.
TEST_F(ReadSequenceTest, ConnectsIdentifiesAndReadsTheWholeImage) {
    run(SequenceKind::ReadSettings);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
    EXPECT_FALSE(host.sequenceFailed);
    EXPECT_EQ(data.Connected, 1);
    EXPECT_TRUE(host.disconnectEnabled);
    EXPECT_EQ(host.shown.back(), true);
    EXPECT_EQ(data.UnitType, "Varnok-7");
    EXPECT_EQ(data.SerialPrefix, 'S');
    EXPECT_EQ(data.SerialNumber, "123456");
    EXPECT_EQ(data.FirmwareVersion, "Varnok-7 V01.02.0003");
    EXPECT_EQ(data.FirmwareMajor, 1);
    EXPECT_EQ(data.FirmwareMinor, 2);
    EXPECT_EQ(data.FirmwareBuild, 3);
    EXPECT_EQ(data.FirmwareRevision, 7);
    EXPECT_EQ(data.GpsVersion, "20");
    EXPECT_EQ(data.HardwareRevision, 1);
    EXPECT_EQ(data.DgpsCapabilities, 0x87);
    EXPECT_EQ(data.GpsEngineType, 0);
    EXPECT_EQ(data.NmeaMaxRate, 20u);
    // The image the tool holds must match the unit's settings memory byte for byte over the whole
    // image.
    EXPECT_TRUE(std::equal(data.Settings.bytes().begin(), data.Settings.bytes().end(),
                           unit->settingsMemory().begin()));
    // Settings reads: the firmware text, 8 blocks of 50 at 0..350, the engine type.
    std::vector<Bytes> expected = {Framed({0x04, 0x08, 0, 0, 0, 25})};
    // The first read is the firmware text: address 0, 25 bytes. The loop adds the eight 50-byte
    // blocks with the address high byte then low byte before the count, so a = 300 gives 0x01,
    // 0x2C. The engine type read at 0x0FEC closes the list.
    for (std::uint32_t a = 0; a < 400; a += 50) {
        expected.push_back(Framed(
            {0x04, 0x08, 0, static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a), 50}));
    }
    expected.push_back(Framed({0x04, 0x08, 0x00, 0x0F, 0xEC, 4}));
    EXPECT_EQ(framesOf(0x04), expected);
    // Progress is shown before each block as its share of eight, 12.5% apart, so the last line is
    // 87.50% and no 100% line appears.
    std::vector<std::string> progress;
    for (const auto& t : ui.activityHistory) {
        if (t.rfind("Reading EEPROM ", 0) == 0) {
            progress.push_back(t);
        }
    }
    EXPECT_EQ(progress,
              (std::vector<std::string>{"Reading EEPROM 0.00%", "Reading EEPROM 12.50%",
                                        "Reading EEPROM 25.00%", "Reading EEPROM 37.50%",
                                        "Reading EEPROM 50.00%", "Reading EEPROM 62.50%",
                                        "Reading EEPROM 75.00%", "Reading EEPROM 87.50%"}));
    // The unit is back to normal output and the live handler has the port again.
    EXPECT_FALSE(unit->isQuiet());
    // After the read the GPS position output is switched back on along with normal output.
    EXPECT_TRUE(unit->gpsPositionOutput());
    // The live handler is attached exactly once, at the end of the sequence.
    EXPECT_EQ(host.liveAttached, 1);
    EXPECT_FALSE(comms.Busy);
    // A finished sequence leaves the progress bar with no maximum.
    EXPECT_EQ(ui.progressMax, 0);
}

// Each case puts the unit at one rate and gives the attempt at which the search must find it. The
// first attempt shows no rate after the colon.
TEST_F(ReadSequenceTest, FindsTheUnitAtTheRightAttempt) {
    struct Case {
        std::int32_t unitRate;
        std::size_t attempt;  // 1-based
        std::string activity;
    };
    const Case cases[] = {
        {115200, 1, "Detect Baud Rate : "},
        {9600, 4, "Detect Baud Rate : 9600"},
        {256000, 11, "Detect Baud Rate : 256000"},
    };
    // Each case rebuilds the unit and clears the activity history, so the attempts counted are
    // this search's alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unitRate);
        sim::UnitConfig config;
        config.baudRate = c.unitRate;
        build(config);
        ui.activityHistory.clear();
        auto sequence = setup();
        // Only the baud-rate search runs here, not a whole sequence.
        EXPECT_TRUE(sequence.DetectBaudRate());
        std::vector<std::string> attempts;
        for (const auto& t : ui.activityHistory) {
            if (t.rfind("Detect Baud Rate :", 0) == 0) {
                attempts.push_back(t);
            }
        }
        ASSERT_EQ(attempts.size(), c.attempt);
        EXPECT_EQ(attempts.back(), c.activity);
        // A successful search leaves the PC port at the unit's rate.
        EXPECT_EQ(line.pc().baudRate(), c.unitRate);
        // The port and the unit's quiet state are put back so the next case starts from the same
        // point.
        line.pc().setBaudRate(115200);
        unit->setQuiet(false);
    }
}

// 1000 silences cover every probe of the search. The twelve attempts are the eleven rates plus a
// second try at the last one, 256000.
TEST_F(ReadSequenceTest, SilentUnitFailsAfterTwelveAttempts) {
    unit->injectFault(CommandId::Plain(0x12), UnitFault{FaultKind::Silence, 1000, 0});
    run(SequenceKind::ReadSettings);
    std::vector<std::string> attempts;
    for (const auto& t : ui.activityHistory) {
        if (t.rfind("Detect Baud Rate :", 0) == 0) {
            attempts.push_back(t);
        }
    }
    ASSERT_EQ(attempts.size(), 12u);
    EXPECT_EQ(attempts[10], "Detect Baud Rate : 256000");
    EXPECT_EQ(attempts[11], "Detect Baud Rate : 256000");
    EXPECT_TRUE(host.sequenceFailed);
    EXPECT_EQ(data.Connected, 0);
    EXPECT_FALSE(host.disconnectEnabled);
    // The probes report nothing to the user even when every one of them fails.
    EXPECT_TRUE(ui.messages.empty());  // the probes are silent
    // The live stream gets the port back even after a failed search.
    EXPECT_EQ(host.liveAttached, 1);
}

// The stop flag is raised 1 s into simulated time. The search finishes the attempt it is in and
// starts no other, so only one attempt line is logged.
TEST_F(ReadSequenceTest, CloseStopsTheSearchAtTheEndOfTheAttempt) {
    unit->injectFault(CommandId::Plain(0x12), UnitFault{FaultKind::Silence, 1000, 0});
    time.scheduleAtUs(1'000'000, [this] { host.stop = true; });
    run(SequenceKind::ReadSettings);
    int attempts = 0;
    for (const auto& t : ui.activityHistory) {
        attempts += t.rfind("Detect Baud Rate :", 0) == 0;
    }
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(host.sequenceFailed);
}

// The first byte of the serial number selects the unit type, and 0x09 and 0x0A are refused with
// different messages.
TEST_F(ReadSequenceTest, RefusedUnitTypes) {
    struct Case {
        std::string serial;
        std::string message;
    };
    // Each serial is split into two literals because "\x09123456" would read all the hex digits
    // into a single escape.
    const Case cases[] = {
        {"\x09"
         "123456 ",
         "Incorrect Unit - Varnok Video Logger"},
        {"\x0A"
         "123456 ",
         "Incorrect Unit - Unknown unit found!"},
    };
    for (const auto& c : cases) {
        sim::UnitConfig config;
        config.serialNumber = c.serial;
        build(config);
        ui.messages.clear();
        // Unit data is reset so that the empty UnitType checked below comes from this case and not
        // the one before.
        data = TUnitData{};
        run(SequenceKind::ReadSettings);
        EXPECT_EQ(ui.messages, (std::vector<RecordedMessage>{{MessageKind::Error, c.message}}));
        EXPECT_TRUE(host.sequenceFailed);
        EXPECT_EQ(data.UnitType, "");
        // A refused unit gets no frame with command 0x13.
        EXPECT_TRUE(framesOf(0x13).empty()) << "no key after a refused unit";
        EXPECT_TRUE(unit->isQuiet()) << "a failed sequence leaves the unit quiet";
    }
}

// FirmwareVersionText must drop the leading byte and the trailing control bytes around
// "V01.02.0003".
TEST(FirmwareVersion, TextAndTriple) {
    const Bytes read = BytesOf("xV01.02.0003\x01\x02");
    TUnitData unit;
    // The major is preset to 9 so the check proves that parsing overwrites it.
    unit.FirmwareMajor = 9;
    const std::string text = FirmwareVersionText(read);
    EXPECT_EQ(text, "V01.02.0003");
    ParseFirmwareVersion(text, unit);
    EXPECT_EQ((std::vector<int>{unit.FirmwareMajor, unit.FirmwareMinor, unit.FirmwareBuild}),
              (std::vector<int>{1, 2, 3}));
    TUnitData other;
    other.FirmwareMajor = 4;
    other.FirmwareMinor = 5;
    other.FirmwareBuild = 6;
    // When the major does not convert, the parse changes nothing and the old values 4, 5 and 6
    // remain.
    ParseFirmwareVersion("v2.x", other);  // "2." is not a number: nothing changes
    EXPECT_EQ(other.FirmwareMajor, 4);
    // Here the major converts to 7 while "xx" fails, so minor and build keep 5 and 6. A field that
    // fails stops the later ones from being set.
    ParseFirmwareVersion("Vv07.xx.0001", other);  // only the major converts
    EXPECT_EQ((std::vector<int>{other.FirmwareMajor, other.FirmwareMinor, other.FirmwareBuild}),
              (std::vector<int>{7, 5, 6}));
}

// The unit gives one dashed answer. The tool must then send sub-command 0x11, 0x1B and 0x11 again,
// and it takes the version from the second answer.
TEST_F(ReadSequenceTest, UnknownGpsVersionForcesARequest) {
    sim::UnitConfig config;
    config.gpsVersionDashedAnswers = 1;
    build(config);
    run(SequenceKind::ReadSettings);
    std::vector<std::uint8_t> subs;
    for (const auto& f : unit->receivedFrames()) {
        // f[2] is the sub-command byte of a 0x07 frame, as in the Framed({0x07, 0x05, 0x16}) frame
        // used below.
        if (f[0] == 0x07 && (f[2] == 0x11 || f[2] == 0x1B)) {
            subs.push_back(f[2]);
        }
    }
    EXPECT_EQ(subs, (std::vector<std::uint8_t>{0x11, 0x1B, 0x11}));
    EXPECT_EQ(data.GpsVersion, "20");
    EXPECT_NE(std::find(ui.activityHistory.begin(), ui.activityHistory.end(),
                        "Force GPS Version Request"),
              ui.activityHistory.end());
}

// Only firmware 0.9.1 that reports engine type 3 has the type stored as 5. A later build, or
// another reported type, is stored as reported.
TEST_F(ReadSequenceTest, EngineTypeAroundFirmware092) {
    struct Case {
        std::string firmware;
        std::int32_t reported;
        std::int32_t stored;
    };
    const Case cases[] = {
        {"V00.09.0001", 3, 5},
        {"V00.09.0002", 3, 3},
        {"V00.09.0001", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firmware);
        sim::UnitConfig config;
        config.firmwareVersion = c.firmware;
        config.gpsEngineType = c.reported;
        build(config);
        run(SequenceKind::ReadSettings);
        EXPECT_EQ(data.GpsEngineType, c.stored);
    }
}

// Ten silences are enough that neither capability read is answered. The tool then stores an NMEA
// rate of 1 and no DGPS capabilities, and the sequence still succeeds.
TEST_F(ReadSequenceTest, UnansweredCapabilityReadsFallBack) {
    unit->injectFault(CommandId::Config(0x43), UnitFault{FaultKind::Silence, 10, 0});
    unit->injectFault(CommandId::Config(0x42), UnitFault{FaultKind::Silence, 10, 0});
    run(SequenceKind::ReadSettings);
    EXPECT_EQ(data.NmeaMaxRate, 1u);
    EXPECT_EQ(data.DgpsCapabilities, 0);
    EXPECT_FALSE(host.sequenceFailed);
}

TEST_F(ReadSequenceTest, FailedFifthBlockKeepsTheOldRestAndHidesThePages) {
    // The image is filled with 0xEE first, so any byte the failed read did not replace is easy to
    // see.
    data.Settings.bytes().fill(0xEE);
    bool injected = false;
    // The fifth block is the sixth settings read (the firmware text comes first).
    time.addDevice([this, &injected](std::int64_t) {
        // The device hook runs on each time step. Once five 0x04 frames have gone out (the text
        // and blocks 0 to 3) and no fault is pending, it injects silence. The flag keeps this to a
        // single injection.
        if (framesOf(0x04).size() == 5 && unit->faultsPending(CommandId::Plain(0x04)) == 0 &&
            !injected) {
            injected = true;
            // Silent for all three requests of the block (a request lost once is sent again).
            unit->injectFault(CommandId::Plain(0x04), UnitFault{FaultKind::Silence, 3, 0});
        }
    });
    run(SequenceKind::ReadSettings);
    const auto& image = data.Settings.bytes();
    // Blocks 0 to 3, 4 × 50 = 200 bytes, were read before the failure and are kept in the image.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 200, unit->settingsMemory().begin()));
    EXPECT_TRUE(std::all_of(image.begin() + 200, image.end(), [](auto b) { return b == 0xEE; }));
    EXPECT_EQ(
        ui.messages,
        (std::vector<RecordedMessage>{
            {MessageKind::Information, "No response from unit"},
            {MessageKind::Error, "An error occurred whilst reading EEPROM.  Please try again"}}));
    EXPECT_TRUE(host.sequenceFailed);
    // The pages are hidden on the failed read, and they were not shown at any point of it.
    EXPECT_EQ(host.shown, (std::vector<bool>{false, false}));
    EXPECT_EQ(data.Connected, 0);
}

TEST_F(ReadSequenceTest, FailedReReadLeavesTheUnitDisconnected) {
    run(SequenceKind::ReadSettings);
    ASSERT_EQ(data.Connected, 1);
    ASSERT_TRUE(host.disconnectEnabled);
    // After a good first read, nine silences on config 0x06 make the second connection fail, and
    // the unit must end up disconnected rather than keep its earlier connected state.
    unit->injectFault(CommandId::Config(0x06), UnitFault{FaultKind::Silence, 9, 0});
    run(SequenceKind::ReadSettings);
    EXPECT_TRUE(host.sequenceFailed);
    EXPECT_EQ(data.Connected, 0);
    EXPECT_FALSE(host.disconnectEnabled);
    EXPECT_EQ(host.shown.back(), false);
}

// The GPS engine may take up to about two and a half seconds to acknowledge: the tool polls 51
// times 50 ms for the first byte, then waits 750 ms more, before it sends the command again.
struct GpsDelayCase {
    // Case name, printed by PrintTo and used as the test name.
    const char* name;
    // How late the simulated GPS engine answers the command.
    int replyDelayMs;
    bool acknowledged;
    // How many times the command must reach the unit.
    std::size_t commandsSent;
};

void PrintTo(const GpsDelayCase& c, std::ostream* os) {
    *os << c.name;
}

class GpsEngineReplyDelay : public SequenceTest,
                            public ::testing::WithParamInterface<GpsDelayCase> {};

// SetQuiet runs first, then the output command. The delays check the timing: 30 ms falls in the
// polling, 2400 ms is under 51 × 50 = 2550 ms, 2900 ms is under 2550 + 750 = 3300 ms, and 3600 ms
// arrives only after the command is sent a second time.
TEST_P(GpsEngineReplyDelay, IsWaitedForBeforeSendingAgain) {
    sim::UnitConfig config;
    config.gpsReplyDelayMs = GetParam().replyDelayMs;
    build(config);
    ASSERT_TRUE(engine.SetQuiet(true, true));
    EXPECT_EQ(engine.SetGpsPositionOutput(true), GetParam().acknowledged);
    EXPECT_EQ(unit->gpsCommands(),
              std::vector<std::string>(GetParam().commandsSent, "$PASHS,NME,POS,A,OFF"));
}

INSTANTIATE_TEST_SUITE_P(
    GpsOutput, GpsEngineReplyDelay,
    ::testing::Values(GpsDelayCase{"AtOnce", 30, true, 1},
                      GpsDelayCase{"LateInThePolling", 2400, true, 1},
                      GpsDelayCase{"AfterThePollingWithinTheLastWait", 2900, true, 1},
                      GpsDelayCase{"OnlyAfterTheSecondSend", 3600, true, 2}),
    [](const ::testing::TestParamInfo<GpsDelayCase>& info) { return info.param.name; });

TEST_F(ReadSequenceTest, LogOfAReadRun) {
    TempFolder folder;
    run(SequenceKind::ReadSettings, folder.path);
    const auto lines = ReadLines(folder.path / "ReadSettings.log");
    // The quiet and noise frames differ only in their last data byte, 0xFF against 0x00.
    const std::string quiet = "PC - " + HexDump(Framed({0x07, 0x06, 0x02, 0xFF}));
    const std::string noise = "PC - " + HexDump(Framed({0x07, 0x06, 0x02, 0x00}));
    // Two date and time header lines come first, then each step's lines with a blank line closing
    // every step. Each logged frame is followed by the unit's "ZEMO - OK" reply.
    const std::vector<std::string> expected = {
        "13/12/26",
        "09:05:07",
        "",
        "Detect Baud Rate : ",
        quiet,
        "ZEMO - OK",
        "",
        "Detect Baud Rate : ",
        "",
        "Sending Quiet Command",
        quiet,
        "ZEMO - OK",
        "",
        "Stopping GPS Engine",
        "",
        "Requesting Serial Number",
        "",
        "Get Seed",
        "",
        "Unlock",
        "",
        "Reading EEPROM",
        "Reading EEPROM 0.00%",
        "Reading EEPROM 12.50%",
        "Reading EEPROM 25.00%",
        "Reading EEPROM 37.50%",
        "Reading EEPROM 50.00%",
        "Reading EEPROM 62.50%",
        "Reading EEPROM 75.00%",
        "Reading EEPROM 87.50%",
        "",
        "Starting GPS Engine",
        "",
        "Sending Noise Command",
        noise,
        "ZEMO - OK",
        "",
    };
    EXPECT_EQ(lines, expected);
    // A second run leaves only its own lines.
    run(SequenceKind::ReadSettings, folder.path);
    // The second run replaces the file's contents instead of appending to them.
    EXPECT_EQ(ReadLines(folder.path / "ReadSettings.log"), expected);
}

TEST_F(ReadSequenceTest, UnopenablePortWarnsAndRunsNoStep) {
    line.pc().close();
    // The port is closed first so that the sequence's own open attempt meets the injected failure.
    line.pc().failOpenWith("Permission denied");
    run(SequenceKind::ReadSettings);
    // The warning joins the port name and the system's reason with CR LF.
    EXPECT_EQ(ui.messages,
              (std::vector<RecordedMessage>{
                  {MessageKind::Warning, "/dev/ttyUSB0 not available\r\nPermission denied"}}));
    EXPECT_TRUE(host.portForgotten);
    EXPECT_TRUE(host.sequenceFailed);
    // When the port cannot open, not a single frame is sent, yet the live stream is still attached
    // again.
    EXPECT_TRUE(unit->receivedFrames().empty());
    EXPECT_EQ(host.liveAttached, 1);
}

using WriteSequenceTest = SequenceTest;

TEST_F(WriteSequenceTest, WritesEightBlocksReloadsAndFollowsTheRate) {
    run(SequenceKind::ReadSettings);
    ASSERT_FALSE(host.sequenceFailed);
    unit->clearReceivedFrames();
    // A byte the tool does not interpret must still be written exactly as the image holds it.
    data.Settings[10] = 0x42;  // an uninterpreted byte
    data.Settings.SetSerialOutBaudRate(38400);
    // With the applied CAN pair equal to the image's pair, the write must not re-initialise CAN.
    data.AppliedCanTiming0 = data.Settings.CanTiming0();
    data.AppliedCanTiming1 = data.Settings.CanTiming1();
    run(SequenceKind::WriteSettings);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
    const auto writes = framesOf(0x03);
    ASSERT_EQ(writes.size(), 8u);
    // Each write frame is 0x03, the count 50, a zero byte, the address high and low, then the
    // image slice. Block 7 is at address 350, giving 0x01, 0x5E.
    for (std::size_t i = 0; i < 8; ++i) {
        Bytes body = {0x03, 50, 0, static_cast<std::uint8_t>((i * 50) >> 8),
                      static_cast<std::uint8_t>(i * 50)};
        body.insert(body.end(), data.Settings.bytes().begin() + static_cast<long>(i * 50),
                    data.Settings.bytes().begin() + static_cast<long>(i * 50 + 50));
        EXPECT_EQ(writes[i], Framed(body));
    }
    EXPECT_TRUE(std::equal(data.Settings.bytes().begin(), data.Settings.bytes().end(),
                           unit->settingsMemory().begin()));
    // The 0x15 command (the reload) follows the block writes.
    EXPECT_TRUE(received(0x07, 0x15));
    EXPECT_FALSE(received(0x07, 0x16)) << "same CAN timing: no re-initialisation";
    // After a write that changes the output rate, the PC port follows the new rate.
    EXPECT_EQ(line.pc().baudRate(), 38400);
    EXPECT_FALSE(host.applyEnabled);
    EXPECT_EQ(data.Connected, 1);
    EXPECT_FALSE(unit->isQuiet());
}

TEST_F(WriteSequenceTest, ChangedCanTimingReinitialisesOnce) {
    run(SequenceKind::ReadSettings);
    data.Settings.SetCanTiming0(0x3A);
    data.Settings.SetCanTiming1(0xD7);
    // A rate of 0 leaves the port at 115200, as the check below shows.
    data.Settings.SetSerialOutBaudRate(0);  // "Unknown": the port keeps its rate
    unit->clearReceivedFrames();
    run(SequenceKind::WriteSettings);
    EXPECT_TRUE(received(0x07, 0x16));
    EXPECT_EQ(data.AppliedCanTiming0, 0x3A);
    EXPECT_EQ(data.AppliedCanTiming1, 0xD7);
    EXPECT_EQ(line.pc().baudRate(), 115200);
    unit->clearReceivedFrames();
    // The first write stored the new pair as applied, so writing the same pair again sends no
    // re-initialisation.
    run(SequenceKind::WriteSettings);
    EXPECT_FALSE(received(0x07, 0x16));
}

// The unit switches rate and re-initialises CAN in one write, and it ends up out of quiet mode.
TEST_F(WriteSequenceTest, NewRateAndNewCanTimingTogether) {
    run(SequenceKind::ReadSettings);
    data.Settings.SetCanTiming1(0xCB);
    data.Settings.SetSerialOutBaudRate(38400);
    run(SequenceKind::WriteSettings);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
    EXPECT_EQ(data.AppliedCanTiming1, 0xCB);
    EXPECT_EQ(line.pc().baudRate(), 38400);
    EXPECT_EQ(unit->baudRate(), 38400);
    EXPECT_FALSE(unit->isQuiet());
    // The next connection finds the unit at once at the port's new rate.
    ui.activityHistory.clear();
    run(SequenceKind::ReadSettings);
    // An empty rate after the colon marks the first attempt, so the next read finds the unit at
    // once at 38400.
    EXPECT_EQ(ui.activityHistory.at(0), "Detect Baud Rate : ");
    EXPECT_EQ(data.Connected, 1);
}

TEST_F(WriteSequenceTest, RefusedReinitialisationKeepsTheAppliedPair) {
    run(SequenceKind::ReadSettings);
    data.Settings.SetCanTiming1(0xCB);
    // The unit refuses the re-initialisation once. The applied pair stays at 0, its value after
    // the read, and the message is the only one shown.
    unit->injectFault(CommandId::Config(0x16), UnitFault{FaultKind::Refusal, 1, 0});
    run(SequenceKind::WriteSettings);
    EXPECT_EQ(ui.texts(),
              (std::vector<std::string>{"An error occurred whilst reinitialising CAN"}));
    EXPECT_EQ(data.AppliedCanTiming1, 0);
}

TEST_F(WriteSequenceTest, FailedBlockWriteFailsTheSequence) {
    run(SequenceKind::ReadSettings);
    // Silent for all three requests of the first block (a request lost once is sent again).
    unit->injectFault(CommandId::Plain(0x03), UnitFault{FaultKind::Silence, 3, 0});
    // Silence for three requests makes the first block fail: it is sent three times, identical
    // each time, and the reload is never sent.
    run(SequenceKind::WriteSettings);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.texts().back(), "An error occurred whilst writing EEPROM.  Please try again");
    EXPECT_TRUE(host.sequenceFailed);
    const auto writes = framesOf(0x03);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1], writes[0]);
    EXPECT_EQ(writes[2], writes[0]);
    EXPECT_FALSE(received(0x07, 0x15));
}

// The applied CAN pair against the image's pair: the unit is re-initialised when either byte
// differs. The named bit rates share their first byte (0x3A), so a change between two of them
// moves only the second.
struct CanChangeCase {
    const char* name;
    // The pair the unit was last re-initialised with.
    std::uint8_t applied0, applied1;
    // The pair the image holds when the write runs.
    std::uint8_t image0, image1;
    bool reinitialised;
};

void PrintTo(const CanChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class CanReinitialisation : public SequenceTest,
                            public ::testing::WithParamInterface<CanChangeCase> {};

TEST_P(CanReinitialisation, FollowsAChangeOfEitherTimingByte) {
    // The applied and image pairs are set after the read, so each case controls both.
    const CanChangeCase& c = GetParam();
    run(SequenceKind::ReadSettings);
    ASSERT_FALSE(host.sequenceFailed);
    data.AppliedCanTiming0 = c.applied0;
    data.AppliedCanTiming1 = c.applied1;
    data.Settings.SetCanTiming0(c.image0);
    data.Settings.SetCanTiming1(c.image1);
    unit->clearReceivedFrames();
    run(SequenceKind::WriteSettings);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
    const Bytes reinit = Framed({0x07, 0x05, 0x16});
    const auto& frames = unit->receivedFrames();
    // Exactly one re-initialisation frame when either byte differs, and none otherwise. The
    // applied pair takes the image's values only when re-initialisation happened.
    EXPECT_EQ(std::count(frames.begin(), frames.end(), reinit), c.reinitialised ? 1 : 0);
    EXPECT_EQ(data.AppliedCanTiming0, c.reinitialised ? c.image0 : c.applied0);
    EXPECT_EQ(data.AppliedCanTiming1, c.reinitialised ? c.image1 : c.applied1);
}

INSTANTIATE_TEST_SUITE_P(
    Write, CanReinitialisation,
    ::testing::Values(CanChangeCase{"From500To250KbitSecondByteOnly", 0x3A, 0xC5, 0x3A, 0xD7, true},
                      CanChangeCase{"FirstByteOnly", 0x3A, 0xC5, 0x67, 0xC5, true},
                      CanChangeCase{"BothBytes", 0x00, 0x00, 0x3A, 0xC5, true},
                      CanChangeCase{"Unchanged", 0x3A, 0xC5, 0x3A, 0xC5, false}),
    [](const ::testing::TestParamInfo<CanChangeCase>& info) { return info.param.name; });

// A step that ends by an exception still hands the port back to the live stream, takes the log
// away from the engine and marks the sequence failed.
TEST_F(WriteSequenceTest, ThrowingStepRestoresThePortAndTheLog) {
    // The log is kept in a folder, so the test can check which lines it received up to the throw.
    TempFolder folder;
    SequenceSettings settings;
    settings.logFolder = folder.path;
    // The calibration step throws instead of returning a result.
    settings.gyroCalibrationWork = []() -> bool { throw std::runtime_error("step failed"); };
    std::size_t liveBytes = 0;
    // This host calls the base attach and then a hook that counts the bytes the live handler
    // reads. The count shows that the port really went back to the live stream.
    struct LiveHost : RecordingHost {
        std::function<void()> attach;
        void AttachLiveStream() override {
            RecordingHost::AttachLiveStream();
            attach();
        }
    } live;
    live.attach = [&] {
        line.pc().setDataReceivedHandler(
            [&](std::size_t) { liveBytes += line.pc().readAll().size(); });
    };
    {
        // The setup is destroyed inside this block, so every check after it sees the state left
        // once the sequence object is gone.
        TLoggerSetup setup(engine, data, live, settings);
        EXPECT_THROW(setup.RunSetupSequence(SequenceKind::LoadGyroCalibration), std::runtime_error);
    }
    // The engine no longer holds the log after the throw.
    EXPECT_EQ(engine.log(), nullptr);
    EXPECT_EQ(live.liveAttached, 1);
    EXPECT_TRUE(live.sequenceFailed);
    EXPECT_FALSE(comms.Busy);
    EXPECT_EQ(ui.progressMax, 0);
    // The unit's next bytes reach the live stream, not the finished sequence.
    line.unit().write(BytesOf("$GPZDA,1*00\r\n"));
    // The 13 bytes of "$GPZDA,1*00\r\n" need simulated time to reach the PC side, and they must
    // all land in the live counter.
    time.runMs(20);
    EXPECT_EQ(liveBytes, 13u);
    // The log holds the steps up to the failure and is closed: the next quiet request that
    // the engine sends writes no line anywhere.
    const auto lines = ReadLines(folder.path / "Calibrate.log");
    ASSERT_FALSE(lines.empty());
    // The log stops at the last step reached before the throw.
    EXPECT_EQ(lines.back(), "Unlock");
    // A request sent after the failure must leave the log file exactly as it was.
    EXPECT_TRUE(engine.SetQuiet(true, false));
    EXPECT_EQ(ReadLines(folder.path / "Calibrate.log"), lines);
}

// The unit refuses a write to its locked memory once and waits: the write unlocks the memory
// and sends the same frame again.
TEST_F(WriteSequenceTest, LockedUnitRefusesOnceAndTheWriteUnlocksIt) {
    // The unit starts locked, and quiet mode is set before the write.
    ASSERT_TRUE(unit->isLocked());
    ASSERT_TRUE(engine.SetQuiet(true, true));
    unit->clearReceivedFrames();
    const Bytes block(50, 0x5A);
    EXPECT_TRUE(engine.WriteBlock(100, block, false, 50));
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
    Bytes write = {0x03, 50, 0x00, 0x00, 100};
    write.insert(write.end(), block.begin(), block.end());
    // The frames must follow the refusal and unlock pattern that LockedWriteFrames builds from the
    // seed the unit last issued, with the write frame sent again.
    EXPECT_EQ(unit->receivedFrames(), LockedWriteFrames(Framed(write), unit->lastSeed()));
    // The 50 bytes land at addresses 100 to 149.
    EXPECT_EQ(Bytes(unit->settingsMemory().begin() + 100, unit->settingsMemory().begin() + 150),
              block);
    EXPECT_FALSE(unit->isLocked());
}

// A unit that switches to its new serial output rate as soon as it has acknowledged the reload:
// the CAN re-initialisation that follows at the old rate goes unanswered. The tool says so, keeps
// the applied pair, and the next write re-initialises at the new rate.
class ImmediateRateSwitchTest : public SequenceTest {
  protected:
    // The unit is built with no delay before it switches rate.
    ImmediateRateSwitchTest() : SequenceTest(Config()) {}
    static sim::UnitConfig Config() {
        sim::UnitConfig config;
        config.rateSwitchDelayMs = 0;
        return config;
    }
};

TEST_F(ImmediateRateSwitchTest, ReinitialisationIsMissedAndRetriedByTheNextWrite) {
    run(SequenceKind::ReadSettings);
    ASSERT_FALSE(host.sequenceFailed);
    data.Settings.SetCanTiming1(0xCB);
    data.Settings.SetSerialOutBaudRate(38400);
    run(SequenceKind::WriteSettings);
    // The missed re-initialisation shows a message but does not fail the sequence, and both sides
    // still end at 38400 with the image written.
    EXPECT_EQ(ui.texts(),
              (std::vector<std::string>{"An error occurred whilst reinitialising CAN"}));
    EXPECT_FALSE(host.sequenceFailed);
    EXPECT_EQ(data.AppliedCanTiming1, 0);
    EXPECT_EQ(line.pc().baudRate(), 38400);
    EXPECT_EQ(unit->baudRate(), 38400);
    EXPECT_FALSE(unit->isQuiet());
    EXPECT_TRUE(std::equal(data.Settings.bytes().begin(), data.Settings.bytes().end(),
                           unit->settingsMemory().begin()));
    ui.messages.clear();
    unit->clearReceivedFrames();
    // The second write re-initialises, now at the new rate, and stores the applied pair.
    run(SequenceKind::WriteSettings);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
    EXPECT_TRUE(received(0x07, 0x16));
    EXPECT_EQ(data.AppliedCanTiming1, 0xCB);
}

// A noisy unit: its live stream runs on around every reply. The sequences still read and write
// the whole image without a message.
class NoisyUnitSequenceTest : public SequenceTest {
  protected:
    // The unit keeps sending its live stream around every reply.
    NoisyUnitSequenceTest() : SequenceTest(Config()) {}
    static sim::UnitConfig Config() {
        sim::UnitConfig config;
        config.streamAroundReplies = true;
        return config;
    }
};

TEST_F(NoisyUnitSequenceTest, ReadThenWriteTheWholeImage) {
    run(SequenceKind::ReadSettings);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
    ASSERT_EQ(data.Connected, 1);
    EXPECT_TRUE(std::equal(data.Settings.bytes().begin(), data.Settings.bytes().end(),
                           unit->settingsMemory().begin()));
    EXPECT_FALSE(unit->isQuiet());
    // Offsets 10, 120, 260 and 399 fall in blocks 0, 2, 5 and 7, and 399 is the image's last byte.
    for (std::size_t offset : {10u, 120u, 260u, 399u}) {
        data.Settings[offset] ^= 0x5A;
    }
    run(SequenceKind::WriteSettings);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
    EXPECT_FALSE(host.sequenceFailed);
    EXPECT_TRUE(std::equal(data.Settings.bytes().begin(), data.Settings.bytes().end(),
                           unit->settingsMemory().begin()));
    EXPECT_FALSE(unit->isQuiet());
    EXPECT_TRUE(unit->gpsPositionOutput());
}

using AnalogueCalibrationTest = SequenceTest;

TEST_F(AnalogueCalibrationTest, LoadWritesTheBlockAt169) {
    // "$01" and "$FF" followed by 49 "$00" groups make 51 groups.
    std::string text = "$01$FF";
    for (int i = 0; i < 49; ++i) {
        text += "$00";
    }
    ui.inputAnswers.push_back(text);
    run(SequenceKind::LoadAnalogueCalibration);
    EXPECT_EQ(ui.inputPrompts, (std::vector<std::string>{
                                   "Analogue output calibration|Enter data in hex no spaces eg "
                                   "$01$FF..."}));
    // The written block is 52 bytes: 0xAA and then the 51 parsed values. It sits at addresses 169
    // to 220.
    Bytes expected = {0xAA, 0x01, 0xFF};
    expected.resize(52, 0x00);
    const auto& memory = unit->settingsMemory();
    EXPECT_EQ(Bytes(memory.begin() + 169, memory.begin() + 221), expected);
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Calibration written OK"}));
    // The reload is sent after the calibration write.
    EXPECT_TRUE(received(0x07, 0x15)) << "the unit reloads after the calibration write";
}

TEST_F(AnalogueCalibrationTest, FiftyGroupsAreRefused) {
    // 150 characters make 50 three-character groups, one fewer than the 51 accepted elsewhere in
    // this file.
    ui.inputAnswers.push_back(std::string(150, '1'));
    run(SequenceKind::LoadAnalogueCalibration);
    EXPECT_EQ(ui.messages,
              (std::vector<RecordedMessage>{{MessageKind::Error, "Data format is incorrect"}}));
    EXPECT_TRUE(framesOf(0x03).empty());
    EXPECT_TRUE(host.sequenceFailed);
}

TEST(AnalogueCalibrationText, Groups) {
    Bytes block;
    // 51 groups of "000" are accepted and the text after them is ignored, which gives a 52-byte
    // block.
    EXPECT_TRUE(ParseAnalogueCalibration(std::string(51 * 3, '0') + "extra", block));
    EXPECT_EQ(block.size(), 52u);
    // Groups without '$' are read as decimal. "256" keeps only its low 8 bits, so block[2] is 0.
    std::string decimal = "255256";
    decimal += std::string(49 * 3, '0');
    ASSERT_TRUE(ParseAnalogueCalibration(decimal, block));
    EXPECT_EQ(block[1], 255);
    EXPECT_EQ(block[2], 0);  // low 8 bits of 256
    // 'G' is not a hex digit, so the group "$0G" rejects the whole text.
    EXPECT_FALSE(ParseAnalogueCalibration("$0G" + std::string(150, '0'), block));
}

TEST_F(AnalogueCalibrationTest, ClearWritesTheClearedBlock) {
    run(SequenceKind::ClearAnalogueCalibration);
    // The cleared block is 52 bytes of 0x20 with a zero at each end.
    Bytes expected(52, 0x20);
    expected.front() = 0;
    expected.back() = 0;
    const auto& memory = unit->settingsMemory();
    EXPECT_EQ(Bytes(memory.begin() + 169, memory.begin() + 221), expected);
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Calibration data cleared"}));
}

using DisconnectTest = SequenceTest;

TEST_F(DisconnectTest, DisconnectSkipsTheSerialNumberAndLeavesTheUnitNoisy) {
    run(SequenceKind::ReadSettings);
    unit->clearReceivedFrames();
    run(SequenceKind::Disconnect);
    // Disconnect sends no frame with sub-command 0x06 and leaves the unit out of quiet mode.
    EXPECT_FALSE(received(0x07, 0x06));
    EXPECT_EQ(data.Connected, 0);
    EXPECT_FALSE(host.disconnectEnabled);
    EXPECT_FALSE(host.sequenceFailed);
    EXPECT_FALSE(unit->isQuiet());
}

}  // namespace
}  // namespace velsetup::test
