/*
 * Calibrates the unit's analogue output: free helpers turn meter readings into byte corrections
 * and format grid and viewer cells, while AnalogueCalibration runs the sweep and the upload
 * through the unit link, the bench meter and the results files. Start fills measured_, wanted_ and
 * corrections_ and sets correctionsReady_ only when every correction fits; Upload refuses to write
 * until then. Progress reaches the face through the optional events_ callbacks via notify. Every
 * early exit goes through fail, which restores the buttons and busy_ and tells a user stop from a
 * fault.
 */
#include "core/calibration/analogue_calibration.h"

#include <algorithm>
#include <cmath>

#include "core/calibration/production_texts.h"
#include "core/link/constants.h"
#include "core/tools/number_text.h"

namespace velsetup {

double ProperRound(double x) {
    double result = std::trunc(x);
    // For a negative x the difference is zero or below, so it never rounds up; 0.49 gives 0, 0.5
    // gives 1.
    if (x - result >= 0.5) {
        result += 1.0;
    }
    return result;
}

long CorrectionFor(double ideal, double measured) {
    // A positive count means the output read below ideal.
    const double counts = ProperRound((ideal - measured) / kCorrectionStepVolts);
    // A reading far outside the output's range must not overflow the conversion.
    return static_cast<long>(std::clamp(counts, -1.0e9, 1.0e9));
}

std::string VoltsText(double volts) {
    return FormatFixed(volts, 4, 2);
}

std::string TenthsText(double volts) {
    return FormatFixed(volts, 1, 1);
}

// Point 50 (5.0 V) is the only point in column 6, row 1, which is why GridBackground greys rows
// 2-10 of that column.
GridCell PointCell(int point) {
    return {point / 10 + 1, point % 10 + 1};
}

std::string GridHeadingText(GridCell cell) {
    if (cell.column == 0 && cell.row == 0) {
        return "V";
    }
    if (cell.column == 0) {
        // Row r of column 0 labels the tenth r - 1 (row 8 gives ".7"), and column c of row 0
        // labels the whole volt c - 1.
        return "." + std::to_string(cell.row - 1);
    }
    if (cell.row == 0) {
        return std::to_string(cell.column - 1);
    }
    return {};
}

CellColour GridBackground(GridCell cell) {
    return cell.column == 6 && cell.row >= 2 ? CellColour::WindowBackground : CellColour::Normal;
}

std::string PointCellText(CalibrationView view, bool valid, double measured, int correction) {
    if (!valid) {
        return kNoDataText;
    }
    return view == CalibrationView::Voltages ? VoltsText(measured) : std::to_string(correction);
}

CellColour PointCellColour(bool valid, int correction) {
    if (!valid) {
        return CellColour::Normal;
    }
    // For example, 10 and -10 stay Normal, while 11 and -11 turn Red.
    const bool outside =
        correction < -kCorrectionWarningLimit || correction > kCorrectionWarningLimit;
    return outside ? CellColour::Red : CellColour::Normal;
}

bool CorrectionFits(long correction) {
    return correction >= kCorrectionMin && correction <= kCorrectionMax;
}

ReadingLimits CorrectionReadingLimits(double ideal) {
    // The correction is at most 127 while (ideal - m) / step < 127.5, and at least -128 while
    // (ideal - m) / step > -129 (it is truncated toward zero). Neither edge lies on the meter's
    // 0.1 mV grid, so the bounds are the grid values just inside them.
    const double lowest = (ideal - (kCorrectionMax + 0.5) * kCorrectionStepVolts) * 1e4;
    const double highest = (ideal - (kCorrectionMin - 1) * kCorrectionStepVolts) * 1e4;
    // The values are in tenths of a millivolt. The 1e-6 nudge moves a bound that lands exactly on
    // a grid value one step inward, since at the exact edge the correction would be 128 or -129.
    return {std::ceil(lowest + 1e-6) / 1e4, std::floor(highest - 1e-6) / 1e4};
}

std::string ViewerHeadingText(int row) {
    // at throws for a row outside 0..6.
    return TenthsText(kVerificationVolts.at(static_cast<std::size_t>(row))) + "v";
}

bool VerificationPasses(double volts, double reading) {
    // The meter reads to a tenth of a millivolt: compare in those steps, so that a reading
    // exactly at either edge passes whatever the binary rounding of the subtraction.
    const double off = std::round((reading - volts) * 1e4);
    // The tolerance becomes 47 steps, so at 1.0 V a reading of 1.0047 (off = 47) passes and 1.0048
    // fails.
    const double limit = std::round(kVerificationTolerance * 1e4);
    return off >= -limit && off <= limit;
}

AnalogueCalibration::AnalogueCalibration(TZEMO_Comms& comms, BenchMeter& meter,
                                         ResultsFiles& results, AnalogueCalibrationEvents events)
    : comms_(comms), meter_(meter), results_(results), events_(std::move(events)) {}

void AnalogueCalibration::enableButtons(bool enabled) {
    buttonsEnabled_ = enabled;
    notify(events_.enableButtons, enabled);
}

void AnalogueCalibration::clearResults() {
    valid_.fill(false);
    wanted_.fill(0);
    correctionsReady_ = false;
}

bool AnalogueCalibration::fail(const std::string& text) {
    // An exchange the user stopped (the link's Abort command) is a cancellation, not a fault of
    // the unit: its failure message would blame the unit.
    if (comms_.Aborted()) {
        cancelled_ = true;
    } else {
        comms_.ui().showMessage(MessageKind::Error, text);
    }
    // Both kinds of exit leave the buttons enabled and busy_ false, so the face can start again;
    // callers return this false directly.
    enableButtons(true);
    busy_ = false;
    return false;
}

std::string AnalogueCalibration::outOfRangeText() const {
    std::string points;
    for (int i = 0; i < kCalibrationPoints; ++i) {
        if (outOfRange(i)) {
            // i / 10.0 is the point's voltage; every point beyond the byte is listed, not only the
            // first.
            points += (points.empty() ? "" : ", ") + TenthsText(i / 10.0) + "v (read " +
                      VoltsText(measured(i)) + "v, correction " + std::to_string(correction(i)) +
                      ")";
        }
    }
    if (points.empty()) {
        return {};
    }
    return "The output is too far off to calibrate at " + points +
           "; a correction must lie within " + std::to_string(kCorrectionMin) + ".." +
           std::to_string(kCorrectionMax);
}

bool AnalogueCalibration::Start() {
    // An Abort that stopped earlier work (a setup sequence) does not stop this procedure.
    comms_.ResetAbort();
    busy_ = true;
    cancelled_ = false;
    // Hides the viewer a previous Upload may have left open.
    notify(events_.viewerShown, false);
    clearResults();
    notify(events_.sweepCleared);
    // A Cancel clicked before Start is discarded here.
    cancelRequested_ = false;
    enableButtons(false);

    double reading = 0;
    meter_.SelectVDC();
    meter_.SelectRange(2);
    comms_.Delay(500);
    // Checks that the meter answers before the unit is touched; the reading itself is overwritten
    // by the 5 V check.
    if (!meter_.ReadMeasurement(reading)) {
        return fail(kNoMeterCommsText);
    }
    SilenceUnit(comms_);
    if (!ClearAnalogueCalibration(comms_)) {
        return fail(kClearCalibrationFailedText);
    }
    comms_.Delay(500);
    if (!SetTestMode(comms_, kTestMode)) {
        return fail(kTestModeFailedText);
    }
    comms_.Delay(500);
    if (!SetAndMeasure(comms_, meter_, 5.0, reading)) {
        return fail(kInitialCheckFailedText);
    }
    initialReading_ = reading;
    // A 5 V output read outside 4.9..5.1 stops the run before the sweep, with the reading in the
    // message.
    if (reading < 4.9 || reading > 5.1) {
        return fail(kInitialCheckRangeText + VoltsText(reading) + "v");
    }

    for (int i = 0; i < kCalibrationPoints; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Checked before each point, the first included; a stop leaves correctionsReady_ false and
        // shows no message.
        if (cancelRequested_ || comms_.Aborted()) {
            cancelRequested_ = false;
            cancelled_ = true;
            enableButtons(true);
            busy_ = false;
            return false;
        }
        const double ideal = i / 10.0;
        comms_.Delay(750);
        if (!SetAndMeasure(comms_, meter_, ideal, reading)) {
            return fail(kPointFailedText + TenthsText(ideal) + "v");
        }
        measured_[k] = reading;
        const long wanted = CorrectionFor(ideal, reading);
        // The full correction is kept for display and for outOfRangeText, even when it does not
        // fit the byte.
        wanted_[k] = static_cast<int>(wanted);
        // A correction beyond the byte is never stored: the sweep is rejected below.
        corrections_[k] =
            static_cast<std::int8_t>(CorrectionFits(wanted) ? wanted : static_cast<long>(0));
        valid_[k] = true;
        notify(events_.pointMeasured, i);
    }
    // The whole sweep is measured before rejecting it, so the message can name every failing
    // point.
    if (const std::string text = outOfRangeText(); !text.empty()) {
        return fail(text);
    }
    correctionsReady_ = true;
    enableButtons(true);
    busy_ = false;
    return true;
}

bool AnalogueCalibration::Upload() {
    comms_.ResetAbort();
    verificationPassed_ = false;
    cancelled_ = false;
    // Cleared before the readiness check, so a refused Upload also clears the results of the last
    // one.
    savedFile_.clear();
    if (!correctionsReady_) {
        return fail(kNoCorrectionsText);
    }
    busy_ = true;
    // The corrections are written before the buttons are disabled and the viewer is shown.
    if (!WriteAnalogueCalibration(comms_, corrections_)) {
        return fail(kUploadFailedText);
    }
    enableButtons(false);
    verifiedValid_.fill(false);
    notify(events_.viewerCleared);
    notify(events_.viewerOkEnabled, false);
    notify(events_.viewerShown, true);

    bool failed = false;
    for (std::size_t k = 0; k < kVerificationVolts.size(); ++k) {
        const double volts = kVerificationVolts[k];
        comms_.Delay(500);
        double reading = 0;
        if (!SetAndMeasure(comms_, meter_, volts, reading)) {
            notify(events_.viewerShown, false);
            return fail("Failed " + TenthsText(volts) + "v verification");
        }
        verified_[k] = reading;
        verifiedValid_[k] = true;
        // A failing reading does not stop the loop, so all seven cells get drawn.
        failed = failed || !VerificationPasses(volts, reading);
        notify(events_.verificationMeasured, static_cast<int>(k));
    }

    if (comms_.Aborted()) {
        // Stopped after the last reading: the results are not saved as if nothing happened.
        notify(events_.viewerOkEnabled, true);
        // Aborted is true here, so fail marks the run cancelled and shows no message.
        return fail({});
    }
    if (!failed) {
        verificationPassed_ = true;
        VoltageResults results;
        results.measured = measured_;
        results.corrections = corrections_;
        results.verification = verified_;
        const auto file = results_.ProductionFileName();
        // An empty production file name skips the save and counts as not saved.
        const bool saved = !file.empty() && results_.SaveVoltageResults(file, results);
        if (!saved) {
            const std::string& reason = results_.lastError();
            comms_.ui().showMessage(
                MessageKind::Error,
                reason.empty() ? std::string(kSaveCalibrationFailedText)
                               : kSaveCalibrationFailedText + Constants().LineBreak + reason);
        }
        savedFile_ = results_.writtenFile();
    }
    notify(events_.viewerOkEnabled, true);
    enableButtons(true);
    busy_ = false;
    // True only when the verification passed and a file was written.
    return verificationPassed_ && !savedFile_.empty();
}

}  // namespace velsetup
