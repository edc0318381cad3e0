// The analogue output calibration window against the simulated unit and the simulated bench
// meter: the grid, the plot, Upload with the verification viewer and the results file, Cancel,
// a point whose correction does not fit a byte, and closing the window while the sweep runs.
#include "gui/production/calibrate_form.h"

#include <gtest/gtest.h>

#include <QLineSeries>
#include <QRadioButton>
#include <QScatterSeries>

#include "core/calibration/production_texts.h"
#include "production_window_fixture.h"

namespace velsetup::test {
namespace {

class CalibrateFormTest : public ProductionWindowTest {
  protected:
    // Connects the production window to the simulated unit first, then builds the pause and the
    // form. The form gets the unit's setup, the meter and the simulated meter port, with the
    // production window as its Qt parent.
    void openForm(sim::UnitConfig unit = {}) {
        openConnected(std::move(unit));
        pause = std::make_unique<ProductionPause>(*window);
        form = std::make_unique<TCalibrateForm>(setup(), meter, &meterLine.port(), window.get());
        form->show();
    }
    // The form is reset before the pause and before the base teardown. Qt deletes a child together
    // with its parent window, so resetting the unique_ptr later would delete the form a second
    // time.
    void TearDown() override {
        form.reset();
        pause.reset();
        ProductionWindowTest::TearDown();
    }
    // PointCell maps a point index to a grid cell: column is point / 10 + 1 and row is point % 10
    // + 1. For example, point 47 (4.7 V) lands in column 5, row 8, as the layout test checks.
    QString cell(int point) const {
        const GridCell at = PointCell(point);
        return form->Grid()->cellText(at.column, at.row);
    }
    QColor colour(int point) const {
        const GridCell at = PointCell(point);
        return form->Grid()->cellColour(at.column, at.row);
    }
    // The grid's base colour marks an in-range cell. Tests compare it against kFailedCellColour to
    // tell good points from out-of-range ones.
    QColor plainColour() const { return form->Grid()->palette().color(QPalette::Base); }
    // Counts the points holding a valid reading. The UI handlers use it as the sweep's progress,
    // since each point becomes valid once its measurement ends.
    int measuredPoints() const {
        int count = 0;
        for (int i = 0; i < kCalibrationPoints; ++i) {
            count += form->Calibration().valid(i) ? 1 : 0;
        }
        return count;
    }
    // The view radio buttons are named by the enum's integer value. Clicking one switches both the
    // grid and the plot between readings and corrections.
    void chooseView(CalibrationView view) {
        form->findChild<QRadioButton*>(
                QStringLiteral("ViewRadioGroup_Item%1").arg(static_cast<int>(view)))
            ->click();
    }
    // The click runs the whole sweep on simulated time before it returns, which is why the tests
    // check results straight after start().
    void start() { button(*form, "StartCalibrationBtn")->click(); }
    void upload() { button(*form, "UploadCalibrationBtn")->click(); }

    std::unique_ptr<ProductionPause> pause;
    std::unique_ptr<TCalibrateForm> form;
};

// Seven columns are the heading plus 0 to 5 V, and eleven rows are the heading plus .0 to .9.
// Cells of column 6 past 5.0 V hold no point.
TEST_F(CalibrateFormTest, OpensWithHeadingsAndNoData) {
    openForm();
    EXPECT_EQ(form->windowTitle(), "Analogue out calibration");
    EXPECT_TRUE(meterLine.port().isOpen());
    const ResultsGrid* grid = form->Grid();
    EXPECT_EQ(grid->columnCount(), 7);
    EXPECT_EQ(grid->rowCount(), 11);
    EXPECT_EQ(grid->cellText(0, 0), "V");
    EXPECT_EQ(grid->cellText(0, 1), ".0");
    EXPECT_EQ(grid->cellText(0, 10), ".9");
    EXPECT_EQ(grid->cellText(1, 0), "0");
    EXPECT_EQ(grid->cellText(6, 0), "5");
    EXPECT_EQ(grid->rowHeight(0), 30);
    EXPECT_EQ(grid->columnWidth(0), 40);
    // 4.7 V in column 5, row 8; column 6 holds only 5.0 V, its other cells look like the window.
    EXPECT_EQ(grid->cellText(5, 8), "No data");
    EXPECT_EQ(grid->cellText(6, 1), "No data");
    EXPECT_EQ(grid->cellText(6, 2), "");
    EXPECT_EQ(grid->cellColour(6, 2), form->palette().color(QPalette::Window));
    EXPECT_EQ(form->PlotSeries()->count(), 0);
    EXPECT_TRUE(button(*form, "StartCalibrationBtn")->isEnabled());
}

TEST_F(CalibrateFormTest, StartSweepsEveryPointIntoGridAndPlotThenUploadVerifiesAndSaves) {
    openForm();
    start();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.texts().front();
    // 51 points cover 0.0 to 5.0 V in 0.1 V steps.
    EXPECT_EQ(measuredPoints(), 51);
    EXPECT_TRUE(form->Calibration().correctionsReady());
    // The simulated output reads 12 mV low at 0 V: the reading in the "Voltages" view, the
    // error in millivolts on the plot.
    EXPECT_EQ(cell(0), "-00.0120");
    ASSERT_EQ(form->PlotSeries()->count(), 51);
    EXPECT_DOUBLE_EQ(form->PlotSeries()->at(0).x(), 0.0);
    // In the Voltages view the plot shows the error in millivolts, so a reading of -0.0120 V at 0
    // V plots as -12.0.
    EXPECT_NEAR(form->PlotSeries()->at(0).y(), -12.0, 1e-9);
    EXPECT_DOUBLE_EQ(form->PlotSeries()->at(50).x(), 5.0);
    EXPECT_EQ(colour(0), plainColour());
    EXPECT_EQ(form->OutOfLimitSeries()->count(), 0);

    chooseView(CalibrationView::Corrections);
    EXPECT_EQ(cell(0), "5");
    EXPECT_EQ(form->PlotSeries()->count(), 51);
    EXPECT_DOUBLE_EQ(form->PlotSeries()->at(0).y(), 5.0);
    // Each cell must match std::to_string of the correction, so corrections print as plain
    // integers with no padding or sign for positives.
    for (int i = 0; i < kCalibrationPoints; ++i) {
        EXPECT_EQ(cell(i).toStdString(), std::to_string(form->Calibration().correction(i))) << i;
    }

    upload();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.texts().front();
    // The expected block is a leading 0xAA byte followed by the 51 corrections. Each int8 is cast
    // to uint8, so for example -1 appears as 0xFF.
    Bytes expected = {0xAA};
    for (std::int8_t c : form->Calibration().corrections()) {
        expected.push_back(static_cast<std::uint8_t>(c));
    }
    EXPECT_EQ(calibrationBlock(), expected);
    // The viewer shows the seven readings, none red, and "OK" hides it.
    TCalibratedResultsForm& viewer = form->Viewer();
    ASSERT_TRUE(viewer.isVisible());
    EXPECT_EQ(viewer.windowTitle(), "Calibrated results");
    const ResultsGrid* readings = viewer.ResultsStringGrid();
    const char* const kRows[] = {"0.0v", "1.0v", "1.5v", "2.0v", "3.0v", "4.0v", "5.0v"};
    for (int row = 0; row < 7; ++row) {
        EXPECT_EQ(readings->cellText(0, row), kRows[row]);
        EXPECT_EQ(readings->cellText(1, row).toStdString(),
                  VoltsText(form->Calibration().verificationReading(row)));
        // Every verification reading is within limits here, so no row takes kFailedCellColour.
        EXPECT_EQ(readings->cellColour(1, row), readings->palette().color(QPalette::Base)) << row;
    }
    ASSERT_TRUE(viewer.OkButton()->isEnabled());
    EXPECT_TRUE(button(*form, "UploadCalibrationBtn")->isEnabled());

    const std::string text = FileText(resultsFile());
    // The results file uses CRLF line endings and must start with the [INFO] section. The
    // calibration values must come before the calibrated voltages.
    EXPECT_EQ(text.find("[INFO]\r\n"), 0u);
    const auto values = text.find(
        "[CALIBRATION VALUES]\r\nIdeal,Actual,Hex correction\r\n"
        "0.0,-00.0120,5\r\n");
    const auto voltages = text.find("[CALIBRATED VOLTAGES]\r\nDate Tested:   09:05:07 13/12/2026");
    EXPECT_NE(values, std::string::npos);
    EXPECT_NE(voltages, std::string::npos);
    EXPECT_LT(values, voltages);

    viewer.OkButton()->click();
    EXPECT_FALSE(viewer.isVisible());
}

TEST_F(CalibrateFormTest, APointBeyondAByteIsRedOnGridAndPlotAndRejectsTheSweep) {
    sim::UnitConfig unit;
    // Point 23 is 2.3 V. The simulated unit makes the output there so far off that its correction
    // falls below -128.
    unit.analogueFaultPoint = 23;
    openForm(unit);
    start();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Error);
    EXPECT_EQ(
        dialogs.messages[0].text.rfind("The output is too far off to calibrate at 2.3v (read ", 0),
        0u)
        << dialogs.messages[0].text;
    // One correction outside the int8 range is enough to stop the corrections from being ready, so
    // the sweep is rejected as a whole.
    EXPECT_TRUE(form->Calibration().outOfRange(23));
    EXPECT_FALSE(form->Calibration().correctionsReady());
    const int correction = form->Calibration().correction(23);
    EXPECT_LT(correction, -128);
    EXPECT_EQ(colour(23), kFailedCellColour);
    EXPECT_EQ(colour(22), plainColour());
    chooseView(CalibrationView::Corrections);
    EXPECT_EQ(cell(23), QString::number(correction));
    EXPECT_EQ(colour(23), kFailedCellColour);
    // The out-of-limit series holds exactly the one bad point, plotted at (2.3 V, its correction).
    ASSERT_EQ(form->OutOfLimitSeries()->count(), 1);
    EXPECT_DOUBLE_EQ(form->OutOfLimitSeries()->at(0).x(), 2.3);
    EXPECT_DOUBLE_EQ(form->OutOfLimitSeries()->at(0).y(), correction);
}

TEST_F(CalibrateFormTest, CancelDuringSweepStopsBeforeNextPointAndUploadRefuses) {
    openForm();
    // The handler runs during the sweep's waits. It fires once five points are valid, that is
    // while point 5 (0.5 V) is being measured.
    time.addUiHandler([this] {
        if (measuredPoints() == 5) {
            button(*form, "CancelCalibrationBtn")->click();
        }
    });
    start();
    // Cancel came while 0.5 V was being measured: that point ends, the sweep stops before 0.6 V.
    EXPECT_TRUE(dialogs.messages.empty());
    // Points 0 to 5 are measured: the point in progress finishes before the cancel takes effect.
    EXPECT_EQ(measuredPoints(), 6);
    EXPECT_EQ(cell(5), QString::fromStdString(VoltsText(form->Calibration().measured(5))));
    EXPECT_EQ(cell(6), "No data");
    EXPECT_EQ(form->PlotSeries()->count(), 6);
    EXPECT_TRUE(button(*form, "StartCalibrationBtn")->isEnabled());
    EXPECT_TRUE(button(*form, "UploadCalibrationBtn")->isEnabled());

    // Upload checks that corrections are ready and refuses a partial sweep with an error instead
    // of writing the block.
    upload();
    EXPECT_EQ(
        dialogs.messages,
        (std::vector<RecordedMessage>{{MessageKind::Error, "No corrections ready to upload"}}));
    // The block stays as the sweep cleared it and no results file is written.
    EXPECT_EQ(calibrationBlock()[0], 0x00);
    EXPECT_FALSE(std::filesystem::exists(resultsFile()));
}

TEST_F(CalibrateFormTest, FailedVerificationReadingIsRedAndNothingIsSaved) {
    openForm();
    // The meter reads 2.0 V right during the sweep and 10 mV high at the verification.
    sim::MeterFault fault;
    // The first reading at 2.0 V (the sweep's) is left alone through skip = 1. The next one, the
    // verification reading, is 10 mV high.
    fault.kind = sim::MeterFaultKind::OffsetAtVolts;
    fault.atVolts = 2.0;
    fault.skip = 1;
    fault.by = 0.01;
    meterLine.meter().setFault(fault);
    start();
    upload();
    EXPECT_TRUE(dialogs.messages.empty());
    const ResultsGrid* readings = form->Viewer().ResultsStringGrid();
    // Row 3 is the 2.0 V verification row and turns red, while row 2 (1.5 V) stays plain.
    EXPECT_EQ(readings->cellColour(1, 3), kFailedCellColour);
    EXPECT_EQ(readings->cellColour(1, 2), readings->palette().color(QPalette::Base));
    EXPECT_TRUE(form->Viewer().OkButton()->isEnabled());
    // The viewer still opens with OK enabled, but a failed verification writes no results file.
    EXPECT_FALSE(std::filesystem::exists(resultsFile()));
}

TEST_F(CalibrateFormTest, SilentMeterIsReportedAndButtonsComeBack) {
    openForm();
    sim::MeterFault fault;
    fault.kind = sim::MeterFaultKind::Silent;
    meterLine.meter().setFault(fault);
    start();
    // The meter's silence gives exactly one error. Start is enabled again and no point is
    // recorded.
    EXPECT_EQ(dialogs.messages,
              (std::vector<RecordedMessage>{
                  {MessageKind::Error,
                   "No comms with TTi1906. Please check comm port and connections"}}));
    EXPECT_TRUE(button(*form, "StartCalibrationBtn")->isEnabled());
    EXPECT_EQ(measuredPoints(), 0);
}

TEST_F(CalibrateFormTest, ClosingDuringSweepStopsItThenClosesAndFreesTheMeterPort) {
    openForm();
    time.addUiHandler([this] {
        // The isVisible check makes the close happen once, although the handler keeps running
        // while the sweep winds down.
        if (measuredPoints() == 3 && form->isVisible()) {
            form->close();
        }
    });
    start();
    // Closed while 0.3 V was being measured: the sweep stops after it and the window closes.
    EXPECT_EQ(measuredPoints(), 4);
    EXPECT_FALSE(form->isVisible());
    // Closing the form closes the meter port, and the calibration is no longer busy afterwards.
    EXPECT_FALSE(meterLine.port().isOpen());
    EXPECT_FALSE(form->Calibration().busy());
}

}  // namespace
}  // namespace velsetup::test
