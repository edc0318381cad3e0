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

TEST(ProperRoundTest, TruncatesThenRoundsUpOnlyPositiveHalves) {
    EXPECT_EQ(ProperRound(2.5), 3.0);
    EXPECT_EQ(ProperRound(2.49), 2.0);
    EXPECT_EQ(ProperRound(-2.7), -2.0);
    EXPECT_EQ(ProperRound(-2.5), -2.0);
    EXPECT_EQ(ProperRound(4.096), 4.0);
}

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
    EXPECT_EQ(PointCellColour(true, 10, false), CellColour::Normal);
    EXPECT_EQ(PointCellColour(true, 11, false), CellColour::Red);
    EXPECT_EQ(PointCellColour(true, -11, false), CellColour::Red);
    EXPECT_EQ(PointCellColour(true, 0, true), CellColour::Red);
    EXPECT_EQ(ViewerHeadingText(0), "0.0v");
    EXPECT_EQ(ViewerHeadingText(2), "1.5v");
    EXPECT_TRUE(VerificationPasses(2.0, 2.0046));
    EXPECT_FALSE(VerificationPasses(2.0, 2.0048));
    EXPECT_TRUE(VerificationPasses(2.0, 1.9954));
}

class AnalogueOutputCalibrationTest : public ProductionTest {
  protected:
    explicit AnalogueOutputCalibrationTest(sim::UnitConfig config = {})
        : ProductionTest(std::move(config)) {}

    AnalogueCalibrationEvents recordingEvents() {
        AnalogueCalibrationEvents e;
        e.enableButtons = [this](bool b) { buttons.push_back(b); };
        e.pointMeasured = [this](int i) { points.push_back(i); };
        e.viewerShown = [this](bool b) { viewer.push_back(b); };
        e.verificationMeasured = [this](int k) { verified.push_back(k); };
        return e;
    }
    std::vector<Bytes> testFrames(std::uint8_t sub) const {
        std::vector<Bytes> out;
        for (const auto& f : unit->receivedFrames()) {
            if (f.size() > 2 && f[0] == 0x20 && f[2] == sub) {
                out.push_back(f);
            }
        }
        return out;
    }
    Bytes calibrationBlock() const {
        const auto& m = unit->settingsMemory();
        return Bytes(m.begin() + 169, m.begin() + 169 + 52);
    }

    AnalogueCalibration calibration{engine, meter, results, recordingEvents()};
    std::vector<bool> buttons;
    std::vector<int> points;
    std::vector<bool> viewer;
    std::vector<int> verified;
};

TEST_F(AnalogueOutputCalibrationTest, SweepUploadVerifyAndSave) {
    const std::int64_t start = time.nowMs();
    ASSERT_TRUE(calibration.Start()) << ui.texts().front();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(calibration.correctionsReady());
    EXPECT_EQ(points.size(), 51u);
    EXPECT_EQ(buttons, (std::vector<bool>{false, true}));
    // Test mode 3, then the 5 V check and the 51 points 0.0 .. 5.0 V as IEEE singles.
    EXPECT_EQ(testFrames(0x07).front(), Framed({0x20, 0x06, 0x07, 0x03}));
    const auto outputs = testFrames(0x01);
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

    unit->clearReceivedFrames();
    ASSERT_TRUE(calibration.Upload()) << ui.texts().front();
    EXPECT_TRUE(ui.messages.empty());
    Bytes expected = {0xAA};
    for (std::int8_t c : calibration.corrections()) {
        expected.push_back(static_cast<std::uint8_t>(c));
    }
    EXPECT_EQ(calibrationBlock(), expected);
    const auto writes = framesOf(0x03);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Bytes(writes[0].begin() + 2, writes[0].begin() + 5), (Bytes{0x00, 0x00, 0xA9}));
    EXPECT_EQ(verified, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    for (int k = 0; k < 7; ++k) {
        EXPECT_FALSE(calibration.verificationFailed(k)) << k;
    }
    EXPECT_TRUE(calibration.verificationPassed());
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
    EXPECT_LT(values, voltages);
    EXPECT_TRUE(calibration.buttonsEnabled());
}

}  // namespace
}  // namespace velsetup::test
