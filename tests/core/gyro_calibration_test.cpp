// Loading a gyro calibration file into the simulated unit: download, reload, read back, compare
// and the calibrated flag.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "core/calibration/gyro_calibration.h"
#include "sequence_fixture.h"

namespace velsetup::test {
namespace {

using sim::CommandId;
using sim::FaultKind;
using sim::UnitFault;

// Writes a valid file for serial. The offsets are (i*37 % 2000) - 1000, 16 per line, and the gains
// are 1 + i/1000, 8 per line. A blank line follows each table, since a heading directly under a
// table's lines is not found.
std::filesystem::path WriteCalFile(const std::filesystem::path& folder, const std::string& serial) {
    std::ostringstream text;
    text << "Serial Number: " << serial << "\r\n"
         << "MINTEMP -40\r\nCALPOINTS 256\r\nSTEPSIZE 1\r\nTEMPERATURE CAL POINT 25\r\n"
         << "[OFFSET TABLE]\r\n";
    for (int i = 0; i < 256; ++i) {
        text << (i * 37 % 2000) - 1000 << (i % 16 == 15 ? ",\r\n" : ",");
    }
    text.seekp(-3, std::ios::cur);  // the last entry ends the table without a comma
    text << "\r\n\r\n[GAIN TABLE]\r\n";
    for (int i = 0; i < 256; ++i) {
        // The default stream precision prints entry 255 as 1.255, the value the download test
        // reads back from memory.
        text << 1.0 + i / 1000.0 << (i == 255 ? "\r\n" : (i % 8 == 7 ? ",\r\n" : ","));
    }
    text << "\r\n[END]\r\n";
    const auto path = folder / "unit.cal";
    std::ofstream(path, std::ios::binary) << text.str();
    return path;
}

class GyroCalibrationTest : public SequenceTest {
  protected:
    // Queues the path as the next answer to the file prompt, then runs the LoadGyroCalibration
    // sequence with the file load as its work step. The GyroCalibration object lives only for this
    // call, so loaded() is read before it goes.
    bool load(const std::filesystem::path& file) {
        GyroCalibration calibration(engine, data);
        ui.fileAnswers.push_back(file.string());
        SequenceSettings settings;
        settings.gyroCalibrationWork = [&] { return calibration.LoadGyroCalibrationFile(); };
        TLoggerSetup(engine, data, host, settings)
            .RunSetupSequence(SequenceKind::LoadGyroCalibration);
        return calibration.loaded();
    }
    std::size_t count(std::uint8_t command) const { return framesOf(command).size(); }

    TempFolder folder;
};

TEST_F(GyroCalibrationTest, DownloadVerifyAndFlag) {
    const auto file = WriteCalFile(folder.path, "123456");
    EXPECT_TRUE(load(file));
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Calibration data loaded successfully"}));
    // 0xAA at memory[1] is the calibrated flag; the tests whose download fails expect 0x00 there.
    const auto& memory = unit->calibrationMemory();
    EXPECT_EQ(memory[1], 0xAA);
    // The header: CALPOINTS 256, STEPSIZE 1, TEMPERATURE CAL POINT 25, MINTEMP 40 (sign dropped).
    EXPECT_EQ(Bytes(memory.begin() + 2, memory.begin() + 18),
              (Bytes{0, 1, 0, 0, 1, 0, 0, 0, 25, 0, 0, 0, 40, 0, 0, 0}));
    // Offset entry 1 is 37 - 1000 = -963; gain entry 255 is 1.255.
    EXPECT_EQ(static_cast<std::int16_t>(memory[20] | (memory[21] << 8)), -963);
    float gain = 0;
    // Gain 255 sits at 530 + 4*255 = 1550 and is read as a float in the host's byte order.
    std::memcpy(&gain, memory.data() + 530 + 4 * 255, 4);
    EXPECT_FLOAT_EQ(gain, 1.255f);
    EXPECT_EQ(count(0x30), 8u);  // seven blocks and the flag
    EXPECT_EQ(count(0x31), 7u);
    EXPECT_EQ(count(0x32), 2u);
    EXPECT_FALSE(host.sequenceFailed);
}

TEST_F(GyroCalibrationTest, RefusedReloadFailsWithoutTheFlag) {
    // The unit refuses the first frame with command 0x32, the reload request.
    unit->injectFault(CommandId::Plain(0x32), UnitFault{FaultKind::Refusal, 1, 0});
    EXPECT_FALSE(load(WriteCalFile(folder.path, "123456")));
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{
                              "An error occurred whilst requesting unit to reload calibration "
                              "data\r\nFailed to load Calibration Data"}));
    EXPECT_EQ(unit->calibrationMemory()[1], 0x00);
    EXPECT_TRUE(host.sequenceFailed);
}

TEST_F(GyroCalibrationTest, TablesThatDoNotVerifyAreNotFlagged) {
    // The unit's memory loses a bit of an offset entry after the download.
    time.addDevice([this](std::int64_t) {
        // Runs on every clock tick; after one 0x32 frame and before any 0x31 frame, it flips the
        // low bit of byte 100, the low byte of offset entry (100 - 18) / 2 = 41.
        if (count(0x32) == 1 && count(0x31) == 0) {
            unit->calibrationMemory()[100] ^= 0x01;
        }
    });
    EXPECT_FALSE(load(WriteCalFile(folder.path, "123456")));
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{
                              "Uploaded calibration data is different to the data downloaded to "
                              "the unit\r\nFailed to load Calibration Data"}));
    EXPECT_EQ(unit->calibrationMemory()[1], 0x00);
}

TEST_F(GyroCalibrationTest, FileOfAnotherUnitSendsNothing) {
    EXPECT_FALSE(load(WriteCalFile(folder.path, "654321")));
    EXPECT_EQ(ui.messages,
              (std::vector<RecordedMessage>{
                  {MessageKind::Information, "Calibration file is not for this unit"}}));
    // No block goes out for another unit's file, yet the sequence does not fail and the unit is
    // not left quiet.
    EXPECT_EQ(count(0x30), 0u);
    EXPECT_FALSE(host.sequenceFailed) << "the sequence goes on and returns the unit to normal";
    EXPECT_FALSE(unit->isQuiet());
}

}  // namespace
}  // namespace velsetup::test
