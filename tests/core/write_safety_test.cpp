// Writing with a safety net on one connection: the unit's image is read and handed over to be
// kept, the new image is written, read back and compared before the unit reloads it.
#include <gtest/gtest.h>

#include "core/link/commands.h"
#include "core/settings/settings_image.h"
#include "sequence_fixture.h"
#include "sim/unit_memory.h"

namespace velsetup::test {
namespace {

class WriteSafetyTest : public SequenceTest {
  protected:
    // The factory image with pulses per metre changed: the image the user wants written.
    TSettingsImage Wanted() {
        TSettingsImage image;
        std::copy_n(unit->settingsMemory().begin(), kSettingsImageBytes, image.bytes().begin());
        image.SetDigitalOutPulsesPerMetre(123.0f);
        return image;
    }

    void runWrite(WriteSafety safety) {
        SequenceSettings settings;
        settings.writeSafety = std::move(safety);
        TLoggerSetup(engine, data, host, settings).RunSetupSequence(SequenceKind::WriteSettings);
    }

    // Kinds of the frames the unit received, in order: 'r' block read, 'w' block write,
    // 'L' the settings reload.
    std::string FrameKinds() const {
        std::string kinds;
        for (const auto& f : unit->receivedFrames()) {
            if (f.size() > 5 && f[0] == 0x04 && f[5] == 50) {
                kinds += 'r';
            } else if (f.size() > 5 && f[0] == 0x03) {
                kinds += 'w';
            } else if (f.size() > 2 && f[0] == 0x07 && f[2] == 0x15) {
                kinds += 'L';
            }
        }
        return kinds;
    }

    Bytes UnitImage() const {
        return Bytes(unit->settingsMemory().begin(),
                     unit->settingsMemory().begin() + kSettingsImageBytes);
    }
};

TEST_F(WriteSafetyTest, ReadsKeepsWritesAndVerifiesBeforeTheReload) {
    const TSettingsImage wanted = Wanted();
    const Bytes before = UnitImage();
    Bytes handedOver;
    WriteSafety safety;
    safety.prepare = [&](const TSettingsImage& current) {
        handedOver.assign(current.bytes().begin(), current.bytes().end());
        return std::optional<PreparedWrite>(PreparedWrite{wanted, "kept"});
    };
    runWrite(safety);
    EXPECT_FALSE(host.sequenceFailed);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(handedOver, before);
    EXPECT_EQ(UnitImage(), Bytes(wanted.bytes().begin(), wanted.bytes().end()));
    EXPECT_EQ(FrameKinds(), "rrrrrrrrwwwwwwwwrrrrrrrrL");
}

TEST_F(WriteSafetyTest, AUnitThatStoresAByteWrongFailsNamingTheFieldBeforeTheReload) {
    // The unit keeps the second byte of pulses per metre (image byte 193) one lower than sent.
    unit->setMemoryWriteHook([this](sim::UnitMemory memory, std::uint32_t address, std::size_t) {
        if (memory == sim::UnitMemory::Settings && address == 150) {
            --unit->settingsMemory()[193];
        }
    });
    const TSettingsImage wanted = Wanted();
    WriteSafety safety;
    safety.prepare = [&](const TSettingsImage&) {
        return std::optional<PreparedWrite>(
            PreparedWrite{wanted, "The unit's previous settings are kept in /tmp/Backup.sscfg"});
    };
    runWrite(safety);
    EXPECT_TRUE(host.sequenceFailed);
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "The settings read back from the unit differ from those written: the first "
                  "difference at DigitalOutPulsesPerMetre, image byte 193 (written 0x%02X, read "
                  "0x%02X).",
                  wanted[193], static_cast<std::uint8_t>(wanted[193] - 1));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(
        ui.messages[0],
        (RecordedMessage{MessageKind::Error,
                         std::string(expected) +
                             "\r\nThe unit's previous settings are kept in /tmp/Backup.sscfg"}));
    EXPECT_EQ(FrameKinds(), "rrrrrrrrwwwwwwwwrrrrrrrr") << "no reload of unverified settings";
}

TEST_F(WriteSafetyTest, NothingIsWrittenWhenPrepareStops) {
    const Bytes before = UnitImage();
    WriteSafety safety;
    safety.prepare = [](const TSettingsImage&) { return std::optional<PreparedWrite>(); };
    runWrite(safety);
    EXPECT_TRUE(host.sequenceFailed);
    EXPECT_EQ(UnitImage(), before);
    EXPECT_EQ(FrameKinds(), "rrrrrrrr");
}

TEST_F(WriteSafetyTest, WithoutReadBackTheWriteGoesStraightToTheReload) {
    const TSettingsImage wanted = Wanted();
    WriteSafety safety;
    safety.readBack = false;
    safety.prepare = [&](const TSettingsImage&) {
        return std::optional<PreparedWrite>(PreparedWrite{wanted, {}});
    };
    runWrite(safety);
    EXPECT_FALSE(host.sequenceFailed);
    EXPECT_EQ(FrameKinds(), "rrrrrrrrwwwwwwwwL");
}

// The closing steps after a safe write (CAN re-initialisation, the port's rate) and the image the
// program holds afterwards follow the image written, not the one the program held before.
TEST_F(WriteSafetyTest, TheClosingStepsFollowTheWrittenImage) {
    const TSettingsImage before = Wanted();
    data.Settings = before;  // what the program held before the write
    data.AppliedCanTiming0 = before.CanTiming0();
    data.AppliedCanTiming1 = before.CanTiming1();
    line.pc().setBaudRate(before.SerialOutBaudRate());
    TSettingsImage wanted = before;
    wanted.SetCanTiming0(static_cast<std::uint8_t>(before.CanTiming0() ^ 0x5A));
    wanted.SetCanTiming1(static_cast<std::uint8_t>(before.CanTiming1() ^ 0x3C));
    const std::int32_t rate = before.SerialOutBaudRate() == 38400 ? 57600 : 38400;
    wanted.SetSerialOutBaudRate(rate);
    WriteSafety safety;
    safety.prepare = [&](const TSettingsImage&) {
        return std::optional<PreparedWrite>(PreparedWrite{wanted, {}});
    };
    runWrite(safety);
    EXPECT_FALSE(host.sequenceFailed) << Shown(ui);
    EXPECT_TRUE(received(0x07, 0x16)) << "the CAN controller is re-initialised";
    EXPECT_EQ(data.AppliedCanTiming0, wanted.CanTiming0());
    EXPECT_EQ(data.AppliedCanTiming1, wanted.CanTiming1());
    EXPECT_EQ(line.pc().baudRate(), rate);
    EXPECT_TRUE(data.Settings == wanted);
}

// A Stop that lands as the last block of the unit's current image arrives: nothing is kept as a
// backup, nothing is written, the unit does not reload.
TEST_F(WriteSafetyTest, AStopAfterTheLastReadBlockStopsTheWrite) {
    const Bytes before = UnitImage();
    // The Stop runs among the events of the very wait in which the eighth block's reply
    // arrives, so the read itself still succeeds.
    const int handler = time.addUiHandler([this] {
        if (!engine.Aborted() && FrameKinds() == "rrrrrrrr" &&
            line.pc().bytesWaitingIn() >= kSettingsBlockSize + 5) {
            engine.Close_BtnClick();
        }
    });
    int prepared = 0;
    WriteSafety safety;
    safety.prepare = [&](const TSettingsImage&) {
        ++prepared;
        return std::optional<PreparedWrite>(PreparedWrite{Wanted(), {}});
    };
    runWrite(safety);
    time.removeUiHandler(handler);
    EXPECT_TRUE(engine.Aborted()) << "the Stop landed";
    EXPECT_EQ(prepared, 0);
    EXPECT_TRUE(host.sequenceFailed);
    EXPECT_EQ(FrameKinds(), "rrrrrrrr");
    EXPECT_EQ(UnitImage(), before);
}

TEST(FirstDifferenceTest, NamesTheFieldElementOrTheByte) {
    TSettingsImage a;
    TSettingsImage b;
    EXPECT_EQ(FirstDifferenceText(a, b), "");
    b[84] = 0x01;  // CanMessageId[2] starts at 76 + 2 x 4
    EXPECT_EQ(FirstDifferenceText(a, b),
              "the first difference at CanMessageId[2], image byte 84 (written 0x00, read 0x01)");
    TSettingsImage c;
    c[10] = 0xFF;  // no field covers byte 10
    EXPECT_EQ(FirstDifferenceText(c, a),
              "the first difference at image byte 10 (written 0xFF, read 0x00)");
}

}  // namespace
}  // namespace velsetup::test
