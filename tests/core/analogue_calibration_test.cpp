// The analogue output calibration against the simulated unit and a meter reading its output:
// the sweep, the upload with its verification, the results file, and every failure.
#include <gtest/gtest.h>

#include "core/calibration/production_texts.h"
#include "production_fixture.h"

namespace velsetup::test {
namespace {

using sim::CommandId;
using sim::FaultKind;
using sim::UnitFault;

// Truncation toward zero comes first, so -2.7 and -2.5 both give -2. Only a positive fraction of
// .5 or more adds one: 2.5 gives 3, and 2.49 stays 2.
TEST(ProperRoundTest, TruncatesThenRoundsUpOnlyPositiveHalves) {
    EXPECT_EQ(ProperRound(2.5), 3.0);
    EXPECT_EQ(ProperRound(2.49), 2.0);
    EXPECT_EQ(ProperRound(-2.7), -2.0);
    EXPECT_EQ(ProperRound(-2.5), -2.0);
    EXPECT_EQ(ProperRound(4.096), 4.0);
}

// A reading 10 mV low is 4.096 steps of about 2.44 mV, and ProperRound(4.096) gives +4; the same
// amount high gives -4. At 2.3 V, 5.1 mV high is about -2.09 steps, which truncates to -2.
TEST(CorrectionTest, OneVoltReadLowOrHigh) {
    EXPECT_EQ(CorrectionFor(1.0, 0.99), 4);
    EXPECT_EQ(CorrectionFor(1.0, 1.01), -4);
    EXPECT_EQ(CorrectionFor(2.3, 2.3051), -2);
}

TEST(CalibrationGridTest, HeadingsPlacesAndColours) {
    EXPECT_EQ(GridHeadingText({0, 0}), "V");
    EXPECT_EQ(GridHeadingText({0, 1}), ".0");
    EXPECT_EQ(GridHeadingText({0, 10}), ".9");
    EXPECT_EQ(GridHeadingText({1, 0}), "0");
    EXPECT_EQ(GridHeadingText({6, 0}), "5");
    EXPECT_EQ(PointCell(47), (GridCell{5, 8}));
    EXPECT_EQ(PointCell(50), (GridCell{6, 1}));
    EXPECT_EQ(GridBackground({6, 1}), CellColour::Normal);
    EXPECT_EQ(GridBackground({6, 2}), CellColour::WindowBackground);
    EXPECT_EQ(GridBackground({6, 10}), CellColour::WindowBackground);
    EXPECT_EQ(PointCellText(CalibrationView::Voltages, false, 1.0, 0), "No data");
    EXPECT_EQ(PointCellText(CalibrationView::Voltages, true, 2.3051, -2), "02.3051");
    EXPECT_EQ(PointCellText(CalibrationView::Voltages, true, -0.004, 2), "-00.0040");
    EXPECT_EQ(PointCellText(CalibrationView::Corrections, true, 2.3051, -2), "-2");
    EXPECT_EQ(PointCellColour(false, 50), CellColour::Normal);
    EXPECT_EQ(ViewerHeadingText(0), "0.0v");
    EXPECT_EQ(ViewerHeadingText(2), "1.5v");
}

// Both edges of the red-cell limit alike: -10 and 10 are plain, -11 and 11 red.
TEST(CalibrationGridTest, RedBeyondTenEitherWay) {
    struct Case {
        int correction;
        CellColour colour;
    };
    // Both ends of the byte range are included as well, where the sweep itself is rejected.
    for (const Case c :
         {Case{-129, CellColour::Red}, Case{-11, CellColour::Red}, Case{-10, CellColour::Normal},
          Case{0, CellColour::Normal}, Case{10, CellColour::Normal}, Case{11, CellColour::Red},
          Case{128, CellColour::Red}}) {
        EXPECT_EQ(PointCellColour(true, c.correction), c.colour) << c.correction;
    }
}

// Every verification voltage, both sides, at the edge (passes) and a tenth of a millivolt past
// it (fails).
TEST(VerificationLimitTest, BothSidesOfEveryVoltageAtAndPastTheEdge) {
    // The tolerance is ±4.7 mV, inclusive at both ends.
    for (const double v : kVerificationVolts) {
        EXPECT_TRUE(VerificationPasses(v, v - 0.0047)) << v;
        EXPECT_TRUE(VerificationPasses(v, v + 0.0047)) << v;
        EXPECT_FALSE(VerificationPasses(v, v - 0.0048)) << v;
        EXPECT_FALSE(VerificationPasses(v, v + 0.0048)) << v;
        EXPECT_TRUE(VerificationPasses(v, v)) << v;
    }
    // As the meter reads them (four decimals).
    EXPECT_TRUE(VerificationPasses(2.0, 1.9953));
    EXPECT_FALSE(VerificationPasses(2.0, 1.9952));
    EXPECT_TRUE(VerificationPasses(0.0, -0.0047));
    EXPECT_FALSE(VerificationPasses(0.0, -0.0048));
}

// At 2.5 V, 2.1888 is 311.2 mV low, about 127.47 steps, so it gives 127. One tenth of a millivolt
// lower passes 127.5 and rounds up to 128.
TEST(CorrectionLimitTest, ReadingLimitsAreTheLastReadingsWhoseCorrectionFits) {
    const ReadingLimits limits = CorrectionReadingLimits(2.5);
    EXPECT_DOUBLE_EQ(limits.low, 2.1888);
    EXPECT_DOUBLE_EQ(limits.high, 2.8149);
    EXPECT_EQ(CorrectionFor(2.5, 2.1888), 127);
    EXPECT_EQ(CorrectionFor(2.5, 2.1887), 128);
    EXPECT_EQ(CorrectionFor(2.5, 2.8149), -128);
    EXPECT_EQ(CorrectionFor(2.5, 2.8150), -129);
    EXPECT_TRUE(CorrectionFits(127));
    EXPECT_TRUE(CorrectionFits(-128));
    EXPECT_FALSE(CorrectionFits(128));
    EXPECT_FALSE(CorrectionFits(-129));
}

// The fixture drives one AnalogueCalibration on ProductionTest's engine, meter and results. Its
// event callbacks record what the procedure reported into the vectors below.
class AnalogueOutputCalibrationTest : public ProductionTest {
  protected:
    explicit AnalogueOutputCalibrationTest(sim::UnitConfig config = {})
        : ProductionTest(std::move(config)) {}

    // pointMeasured also calls onPoint, so a test can act partway through the sweep, for example
    // to Cancel after a given point.
    AnalogueCalibrationEvents recordingEvents() {
        AnalogueCalibrationEvents e;
        e.enableButtons = [this](bool b) { buttons.push_back(b); };
        e.pointMeasured = [this](int i) {
            points.push_back(i);
            if (onPoint) {
                onPoint(i);
            }
        };
        e.viewerShown = [this](bool b) { viewer.push_back(b); };
        e.verificationMeasured = [this](int k) { verified.push_back(k); };
        return e;
    }
    // Test-command frames start with 0x20 and carry their sub-command in byte 2: 0x07 sets the
    // test mode and 0x01 sets the output.
    std::vector<Bytes> testFrames(std::uint8_t sub) const {
        std::vector<Bytes> out;
        for (const auto& f : unit->receivedFrames()) {
            if (f.size() > 2 && f[0] == 0x20 && f[2] == sub) {
                out.push_back(f);
            }
        }
        return out;
    }
    // 52 bytes at offset 169: a leading byte (0x00 once cleared, 0xAA once uploaded) and then one
    // correction byte for each of the 51 points.
    Bytes calibrationBlock() const {
        const auto& m = unit->settingsMemory();
        return Bytes(m.begin() + 169, m.begin() + 169 + 52);
    }

    AnalogueCalibration calibration{engine, meter, results, recordingEvents()};
    std::function<void(int)> onPoint;
    std::vector<bool> buttons;
    std::vector<int> points;
    std::vector<bool> viewer;
    std::vector<int> verified;
};

TEST_F(AnalogueOutputCalibrationTest, SweepUploadVerifyAndSave) {
    const std::int64_t start = time.nowMs();
    ASSERT_TRUE(calibration.Start()) << Shown(ui);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(calibration.correctionsReady());
    EXPECT_EQ(points.size(), 51u);
    // The buttons are disabled for the sweep and enabled again when it ends.
    EXPECT_EQ(buttons, (std::vector<bool>{false, true}));
    // Test mode 3, then the 5 V check and the 51 points 0.0 .. 5.0 V as IEEE singles.
    EXPECT_EQ(testFrames(0x07).front(), Framed({0x20, 0x06, 0x07, 0x03}));
    const auto outputs = testFrames(0x01);
    // The first output frame is the 5 V check, so point i is outputs[i + 1] and 2.5 V (point 25)
    // is outputs[26].
    ASSERT_EQ(outputs.size(), 52u);
    EXPECT_EQ(outputs[0], Framed({0x20, 0x09, 0x01, 0x00, 0x00, 0xA0, 0x40}));
    EXPECT_EQ(outputs[26], Framed({0x20, 0x09, 0x01, 0x00, 0x00, 0x20, 0x40}));  // 2.5 V
    // The block was cleared before the sweep.
    EXPECT_EQ(calibrationBlock()[0], 0x00);
    // The sweep takes the fixed waits: 3 x 500 ms, then 51 x (750 + 500) ms, plus exchanges.
    EXPECT_GE(time.nowMs() - start, 1500 + 500 + 51 * 1250);
    // The output reads 12 mV low at 0 V: +5 (4.9 steps of 2.44 mV, rounded up).
    EXPECT_EQ(calibration.correction(0), 5);
    EXPECT_EQ(calibration.pointText(CalibrationView::Voltages, 0), "-00.0120");

    // Cleared so framesOf(0x03) counts only the upload.
    unit->clearReceivedFrames();
    ASSERT_TRUE(calibration.Upload()) << Shown(ui);
    EXPECT_TRUE(ui.messages.empty());
    // Each int8 correction is stored as its two's-complement byte, so -2 becomes 0xFE.
    Bytes expected = {0xAA};
    for (std::int8_t c : calibration.corrections()) {
        expected.push_back(static_cast<std::uint8_t>(c));
    }
    EXPECT_EQ(calibrationBlock(), expected);
    const auto writes = framesOf(0x03);
    ASSERT_EQ(writes.size(), 1u);
    // Address bytes 0x00 0x00 0xA9 put the single write at offset 169, the start of
    // calibrationBlock.
    EXPECT_EQ(Bytes(writes[0].begin() + 2, writes[0].begin() + 5), (Bytes{0x00, 0x00, 0xA9}));
    EXPECT_EQ(verified, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    for (int k = 0; k < 7; ++k) {
        EXPECT_FALSE(calibration.verificationFailed(k)) << k;
    }
    EXPECT_TRUE(calibration.verificationPassed());
    // The viewer is hidden during upload and verification, then shown.
    EXPECT_EQ(viewer, (std::vector<bool>{false, true}));
    EXPECT_EQ(calibration.savedFile(), resultsFile());
    const std::string text = FileText(resultsFile());
    EXPECT_EQ(text.find("[INFO]\r\nUnit Type:     "), 0u);
    const auto values = text.find(
        "[CALIBRATION VALUES]\r\nIdeal,Actual,Hex correction\r\n"
        "0.0,-00.0120,5\r\n0.1,00.0886,");
    const auto voltages = text.find(
        "[CALIBRATED VOLTAGES]\r\nDate Tested:   09:05:07 13/12/2026"
        "\r\nIdeal,Actual\r\n0.0,");
    EXPECT_NE(values, std::string::npos);
    EXPECT_NE(voltages, std::string::npos);
    // The calibration values section must come before the calibrated voltages section.
    EXPECT_LT(values, voltages);
    EXPECT_TRUE(calibration.buttonsEnabled());
}

TEST_F(AnalogueOutputCalibrationTest, CancelStopsBeforeTheNextPointAndUploadRefuses) {
    onPoint = [this](int i) {
        if (i == 10) {
            calibration.Cancel();
        }
    };
    EXPECT_FALSE(calibration.Start());
    // Cancelling in the callback for point 10 lets that point finish, so points 0 to 10 are
    // measured and point 11 stays without data.
    EXPECT_EQ(points.size(), 11u);
    EXPECT_TRUE(calibration.valid(10));
    EXPECT_FALSE(calibration.valid(11));
    EXPECT_EQ(calibration.pointText(CalibrationView::Voltages, 11), "No data");
    EXPECT_TRUE(calibration.buttonsEnabled());
    EXPECT_TRUE(ui.messages.empty());
    unit->clearReceivedFrames();
    // A cancelled sweep leaves nothing ready. Upload only shows its message, sends no write frame
    // and saves no file.
    EXPECT_FALSE(calibration.Upload());
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"No corrections ready to upload"}));
    EXPECT_TRUE(framesOf(0x03).empty());
    EXPECT_FALSE(std::filesystem::exists(resultsFile()));
}

TEST_F(AnalogueOutputCalibrationTest, AFailedVerificationTurnsItsCellRedAndSavesNothing) {
    ASSERT_TRUE(calibration.Start());
    // 2.0 V reads 4.8 mV high after the correction: outside the 4.7 mV tolerance.
    meter.readingAt = {2.0, 2.0048};
    EXPECT_FALSE(calibration.Upload());
    EXPECT_TRUE(ui.messages.empty());
    // One failing voltage does not end the verification; all seven points are still measured.
    EXPECT_EQ(verified, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_NEAR(calibration.verificationReading(3), 2.0048, 1e-9);
    EXPECT_TRUE(calibration.verificationFailed(3));
    EXPECT_FALSE(calibration.verificationFailed(2));
    EXPECT_FALSE(calibration.verificationPassed());
    EXPECT_FALSE(std::filesystem::exists(resultsFile()));
    EXPECT_TRUE(calibration.buttonsEnabled());
}

TEST_F(AnalogueOutputCalibrationTest, TheVerificationFailsALowReadingAsWellAsAHighOne) {
    ASSERT_TRUE(calibration.Start()) << Shown(ui);
    meter.readingAt = {2.0, 1.9952};  // 4.8 mV low
    EXPECT_FALSE(calibration.Upload());
    EXPECT_TRUE(calibration.verificationFailed(3));
    EXPECT_FALSE(calibration.verificationPassed());
    EXPECT_FALSE(std::filesystem::exists(resultsFile()));
    // At the low edge it passes and the results are saved.
    meter.readingAt = {2.0, 1.9953};
    // Upload can be run again after a failed verification, and this time the results are saved.
    EXPECT_TRUE(calibration.Upload()) << Shown(ui);
    EXPECT_FALSE(calibration.verificationFailed(3));
    EXPECT_TRUE(std::filesystem::exists(resultsFile()));
}

// The edges of a correction at 2.5 V, each brought about by the reading there: the red-cell
// limit (-10..10, uploaded all the same) and the byte (-128..127, the sweep is rejected).
struct CorrectionEdgeCase {
    std::string name;
    double reading;
    int correction;
    bool fits;
    bool flagged;
};

class CorrectionEdgeTest : public AnalogueOutputCalibrationTest,
                           public ::testing::WithParamInterface<CorrectionEdgeCase> {};

TEST_P(CorrectionEdgeTest, FlaggedOrRejectedAtAndPastTheEdge) {
    const CorrectionEdgeCase& c = GetParam();
    meter.readingAt = {2.5, c.reading};
    EXPECT_EQ(calibration.Start(), c.fits) << Shown(ui);
    EXPECT_EQ(calibration.correction(25), c.correction);
    EXPECT_EQ(calibration.correctionsReady(), c.fits);
    EXPECT_EQ(calibration.flagged(25), c.flagged);
    EXPECT_EQ(calibration.outOfRange(25), !c.fits);
    // A cell is red both when it is flagged and when its correction is outside a byte.
    EXPECT_EQ(calibration.pointColour(25),
              c.flagged || !c.fits ? CellColour::Red : CellColour::Normal);
    EXPECT_FALSE(calibration.cancelled());
    EXPECT_TRUE(calibration.buttonsEnabled());
    if (c.fits) {
        EXPECT_TRUE(ui.messages.empty()) << Shown(ui);
        return;
    }
    // A rejected sweep gives one error that names the voltage, the reading and the correction.
    EXPECT_EQ(ui.messages,
              (std::vector<RecordedMessage>{
                  {MessageKind::Error, "The output is too far off to calibrate at 2.5v (read " +
                                           VoltsText(c.reading) + "v, correction " +
                                           std::to_string(c.correction) +
                                           "); a correction must lie within -128..127"}}));
}

INSTANTIATE_TEST_SUITE_P(Table, CorrectionEdgeTest,
                         ::testing::Values(CorrectionEdgeCase{"Plus10", 2.4756, 10, true, false},
                                           CorrectionEdgeCase{"Plus11", 2.4731, 11, true, true},
                                           CorrectionEdgeCase{"Minus10", 2.5245, -10, true, false},
                                           CorrectionEdgeCase{"Minus11", 2.5269, -11, true, true},
                                           CorrectionEdgeCase{"Plus127", 2.1888, 127, true, true},
                                           CorrectionEdgeCase{"Plus128", 2.1887, 128, false, false},
                                           CorrectionEdgeCase{"Minus128", 2.8149, -128, true, true},
                                           CorrectionEdgeCase{"Minus129", 2.8150, -129, false,
                                                              false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(AnalogueOutputCalibrationTest, AFlaggedCorrectionIsUploadedAllTheSame) {
    meter.readingAt = {2.5, 2.4731};
    ASSERT_TRUE(calibration.Start()) << Shown(ui);
    ASSERT_TRUE(calibration.Upload()) << Shown(ui);
    // Index 1 + 25 skips the leading byte of the block to reach point 25 (2.5 V).
    EXPECT_EQ(calibrationBlock()[1 + 25], 11);
    EXPECT_NE(FileText(resultsFile()).find("\r\n2.5,02.4731,11\r\n"), std::string::npos);
}

class OutOfRangeCalibrationTest : public AnalogueOutputCalibrationTest {
  protected:
    // The simulated unit's output is off by 0.4 V at point 23 (2.3 V). The correction there comes
    // out below -128.
    static sim::UnitConfig Faulty() {
        sim::UnitConfig config;
        config.analogueFaultPoint = 23;
        config.analogueFaultVolts = 0.4;
        return config;
    }
    OutOfRangeCalibrationTest() : AnalogueOutputCalibrationTest(Faulty()) {}
};

TEST_F(OutOfRangeCalibrationTest, ASweepWithACorrectionBeyondAByteIsRejected) {
    // 0.4 V low is about 163.8 steps, which rounds to 164: one more correction past 127.
    meter.readingAt = {4.0, 3.6};  // a second point, 0.4 V low
    EXPECT_FALSE(calibration.Start());
    EXPECT_EQ(points.size(), 51u) << "the sweep measures every point before it is judged";
    EXPECT_TRUE(calibration.outOfRange(23));
    EXPECT_TRUE(calibration.outOfRange(40));
    EXPECT_FALSE(calibration.outOfRange(22));
    EXPECT_EQ(calibration.pointColour(23), CellColour::Red);
    EXPECT_EQ(calibration.pointText(CalibrationView::Corrections, 23),
              std::to_string(calibration.correction(23)));
    EXPECT_LT(calibration.correction(23), -128);
    EXPECT_FALSE(calibration.correctionsReady());
    EXPECT_FALSE(calibration.cancelled());
    // Both out-of-range points go into one message, listed in rising voltage.
    EXPECT_EQ(ui.messages,
              (std::vector<RecordedMessage>{
                  {MessageKind::Error,
                   "The output is too far off to calibrate at 2.3v (read " +
                       VoltsText(calibration.measured(23)) + "v, correction " +
                       std::to_string(calibration.correction(23)) + "), 4.0v (read 03.6000v, " +
                       "correction 164); a correction must lie within -128..127"}}));
    EXPECT_TRUE(calibration.buttonsEnabled());
    // Nothing is ready: Upload answers as after a cancelled sweep, and nothing is written.
    ui.messages.clear();
    unit->clearReceivedFrames();
    EXPECT_FALSE(calibration.Upload());
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"No corrections ready to upload"}));
    EXPECT_TRUE(framesOf(0x03).empty());
    // The block's leading byte is still 0x00 from the clearing before the sweep.
    EXPECT_EQ(calibrationBlock()[0], 0x00);
    EXPECT_FALSE(std::filesystem::exists(resultsFile()));
}

// The user stops the exchange with the unit (the link's Abort command, as Ctrl-C does on the
// command line): the procedure ends as cancelled, blames nothing, writes and saves nothing.
TEST_F(AnalogueOutputCalibrationTest, AStoppedSweepIsCancelledNotFailed) {
    // Close_BtnClick stops the exchange with the unit. Stopping inside point 3's callback leaves
    // four points measured.
    onPoint = [this](int i) {
        if (i == 3) {
            engine.Close_BtnClick();
        }
    };
    EXPECT_FALSE(calibration.Start());
    EXPECT_TRUE(calibration.cancelled());
    EXPECT_FALSE(calibration.correctionsReady());
    EXPECT_EQ(points.size(), 4u);
    for (const auto& m : ui.messages) {
        EXPECT_NE(m.kind, MessageKind::Error) << m.text;
    }
    EXPECT_TRUE(calibration.buttonsEnabled());
}

TEST_F(AnalogueOutputCalibrationTest, AStoppedVerificationIsCancelledAndSavesNothing) {
    // Stopped at the third verification voltage.
    AnalogueCalibrationEvents stopping;
    stopping.verificationMeasured = [this](int k) {
        if (k == 2) {
            engine.Close_BtnClick();
        }
    };
    AnalogueCalibration calibrating(engine, meter, results, stopping);
    ASSERT_TRUE(calibrating.Start()) << Shown(ui);
    ui.messages.clear();
    EXPECT_FALSE(calibrating.Upload());
    EXPECT_TRUE(calibrating.cancelled());
    EXPECT_FALSE(calibrating.verificationPassed());
    for (const auto& m : ui.messages) {
        EXPECT_NE(m.kind, MessageKind::Error) << m.text;
    }
    EXPECT_FALSE(std::filesystem::exists(resultsFile()));
    EXPECT_TRUE(calibrating.buttonsEnabled());
}

// An Abort that stopped earlier work (a setup sequence) is not a Stop of the procedure.
TEST_F(AnalogueOutputCalibrationTest, AnAbortOfEarlierWorkDoesNotCancelTheCalibration) {
    // An Abort before Start, and another between Start and Upload, do not carry over into either
    // call.
    engine.Close_BtnClick();
    ui.messages.clear();
    ASSERT_TRUE(calibration.Start()) << Shown(ui);
    engine.Close_BtnClick();
    ui.messages.clear();
    EXPECT_TRUE(calibration.Upload()) << Shown(ui);
    EXPECT_FALSE(calibration.cancelled());
}

// Stopped after the last verification reading: still cancelled, and nothing saved.
TEST_F(AnalogueOutputCalibrationTest, AStopAfterTheLastVerificationReadingSavesNothing) {
    AnalogueCalibrationEvents stopping;
    stopping.verificationMeasured = [this](int k) {
        // Stopped in the callback of the last verification reading, after every voltage has been
        // read but before saving.
        if (k == kVerificationPoints - 1) {
            engine.Close_BtnClick();
        }
    };
    AnalogueCalibration calibrating(engine, meter, results, stopping);
    ASSERT_TRUE(calibrating.Start()) << Shown(ui);
    EXPECT_FALSE(calibrating.Upload());
    EXPECT_TRUE(calibrating.cancelled());
    EXPECT_TRUE(calibrating.savedFile().empty());
    EXPECT_FALSE(std::filesystem::exists(resultsFile()));
}

// Every failure of the procedure, each brought about by a meter or unit fault: its exact
// messages, the buttons enabled again, and nothing reported as passed or saved.
struct Bench {
    // Handles the table's lambdas use to fault the unit, meter, PC serial port, results folder or
    // results file.
    sim::SimulatedUnit& unit;
    FakeMeter& meter;
    SerialPort& pc;
    std::filesystem::path folder;
    std::filesystem::path file;
};

struct FailureCase {
    std::string name;
    // Before Start; with upload set Start must succeed, then beforeUpload runs and Upload fails.
    std::function<void(Bench&)> arrange;
    bool upload;
    std::function<void(Bench&)> beforeUpload;
    // "{file}" stands for the results file's path, "{folder}" for the results folder.
    std::vector<std::string> messages;
};

class CalibrationFailureTest : public AnalogueOutputCalibrationTest,
                               public ::testing::WithParamInterface<FailureCase> {};

// Cases without upload fail in Start. Cases with upload need a clean Start, then break something
// and expect Upload to fail.
TEST_P(CalibrationFailureTest, ShowsItsMessageAndEnablesTheButtons) {
    const FailureCase& c = GetParam();
    Bench bench{*unit, meter, line.pc(), folder.path, resultsFile()};
    if (c.arrange) {
        c.arrange(bench);
    }
    bool passed = false;
    if (c.upload) {
        ASSERT_TRUE(calibration.Start()) << Shown(ui);
        ASSERT_TRUE(ui.messages.empty());
        if (c.beforeUpload) {
            c.beforeUpload(bench);
        }
        passed = calibration.Upload();
        // Upload must not report a passed verification as a success.
        EXPECT_FALSE(calibration.verificationPassed() && passed);
    } else {
        passed = calibration.Start();
        EXPECT_FALSE(calibration.correctionsReady());
    }
    EXPECT_FALSE(passed);
    std::vector<std::string> expected;
    // Each placeholder is replaced at its first occurrence only.
    for (std::string text : c.messages) {
        if (const auto at = text.find("{file}"); at != std::string::npos) {
            text.replace(at, 6, resultsFile().string());
        }
        if (const auto at = text.find("{folder}"); at != std::string::npos) {
            text.replace(at, 8, folder.path.string());
        }
        expected.push_back(text);
    }
    // The whole sequence of message texts must match exactly, in order.
    EXPECT_EQ(ui.texts(), expected);
    EXPECT_TRUE(calibration.buttonsEnabled());
    EXPECT_FALSE(buttons.empty());
    // The last button event must enable them again.
    EXPECT_TRUE(buttons.back());
    EXPECT_TRUE(calibration.savedFile().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CalibrationFailureTest,
    ::testing::Values(
        FailureCase{"MeterSilent",
                    [](Bench& b) { b.meter.silent = true; },
                    false,
                    {},
                    {"No comms with TTi1906. Please check comm port and connections"}},
        FailureCase{"NoUnitPort",
                    [](Bench& b) { b.pc.setDeviceName(""); },
                    false,
                    {},
                    {"Please select a COM Port", "Failed to clear current calibration"}},
        FailureCase{"ClearingFails",
                    [](Bench& b) {
                        // Silencing the write command makes the clearing of the calibration block,
                        // done before the sweep, fail.
                        b.unit.injectFault(CommandId::Plain(0x03), {FaultKind::Silence, 3, 0});
                    },
                    false,
                    {},
                    {"Failed to clear current calibration"}},
        FailureCase{"TestModeRefused",
                    [](Bench& b) {
                        // The unit refuses test-mode entry, sub-command 0x07.
                        b.unit.injectFault(CommandId::Test(0x07), {FaultKind::Refusal, 1, 0});
                    },
                    false,
                    {},
                    {"Failed to enter test mode"}},
        FailureCase{"FiveVoltsNotSet",
                    [](Bench& b) {
                        // The unit refuses the output-setting sub-command 0x01, so the 5 V output
                        // is never set.
                        b.unit.injectFault(CommandId::Test(0x01), {FaultKind::Refusal, 1, 0});
                    },
                    false,
                    {},
                    {"Failed initial 5v check"}},
        FailureCase{"FiveVoltsOutOfRange",
                    [](Bench& b) {
                        // The 5 V reading drops below the 4.9 V bound. The message shows the
                        // reading as the meter gave it.
                        b.meter.offsetAt = {5.0, -0.2};
                    },
                    false,
                    {},
                    {"5v check is out of range - 04.8080v"}},
        FailureCase{"SweepPointNotRead",
                    [](Bench& b) { b.meter.silentAt = 2.3; },
                    false,
                    {},
                    {"Failed checking 2.3v"}},
        FailureCase{"UploadNotWritten",
                    {},
                    true,
                    [](Bench& b) {
                        // Applied after a successful Start, so only the upload's block write goes
                        // unanswered.
                        b.unit.injectFault(CommandId::Plain(0x03), {FaultKind::Silence, 3, 0});
                    },
                    {"Failed to upload calibration"}},
        FailureCase{"VerificationPointNotRead",
                    {},
                    true,
                    [](Bench& b) { b.meter.silentAt = 1.5; },
                    {"Failed 1.5v verification"}},
        FailureCase{"ResultsFileHoldsBadData",
                    {},
                    true,
                    [](Bench& b) { std::ofstream(b.file, std::ios::binary) << "junk\r\n"; },
                    {"Save cancelled.\r\nFile {file}\r\n exists and contains bad data",
                     "Failed to save calibration data"}},
        FailureCase{"ResultsFolderUnusable",
                    {},
                    true,
                    [](Bench& b) {
                        // A regular file now sits where the results folder was, so saving fails
                        // with the system's reason.
                        std::filesystem::remove_all(b.folder);
                        std::ofstream(b.folder) << "a file where the folder should be";
                    },
                    {"Failed to save calibration data\r\n{folder}: Not a directory"}}),
    [](const auto& info) { return info.param.name; });

struct InitialCheckCase {
    std::string name;
    double reading;
    bool passes;
};

class InitialCheckTest : public AnalogueOutputCalibrationTest,
                         public ::testing::WithParamInterface<InitialCheckCase> {};

// Both 4.9 V and 5.1 V pass, and a tenth of a millivolt beyond either fails with the reading in
// the message.
TEST_P(InitialCheckTest, BoundsOfTheFiveVoltCheckAreIncluded) {
    meter.readingAt = {5.0, GetParam().reading};
    EXPECT_EQ(calibration.Start(), GetParam().passes);
    if (GetParam().passes) {
        EXPECT_TRUE(ui.messages.empty());
    } else {
        EXPECT_EQ(ui.texts(), (std::vector<std::string>{"5v check is out of range - " +
                                                        VoltsText(GetParam().reading) + "v"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, InitialCheckTest,
                         ::testing::Values(InitialCheckCase{"Exactly4_9", 4.9, true},
                                           InitialCheckCase{"Exactly5_1", 5.1, true},
                                           InitialCheckCase{"Below4_9", 4.8999, false},
                                           InitialCheckCase{"Above5_1", 5.1001, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velsetup::test
