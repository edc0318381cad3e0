// Calibrating the unit's analogue output against the bench meter: the 51-point sweep, the
// upload of the corrections with its 7-point verification, and the texts and colours of the
// calibration grid and the calibrated-results viewer. The calibration window and the
// command-line tool drive the same object.
//
// How a face uses it:
//   AnalogueCalibration cal(comms, meter, results, events);
//   cal.Start();   // "Start": the sweep; true when the 51 corrections are ready
//   cal.Cancel();  // "Cancel", while Start runs: the sweep stops before its next point
//   cal.Upload();  // "Upload": writes 0xAA + the corrections at 169, verifies, saves the file
// Start and Upload block their caller; every wait runs pending events through the link's
// EventPump, so a window stays responsive and its Cancel click arrives. Each failure shows its
// message through the user-interface port (Error kind) and enables the buttons again.
// The events tell the face what changed, as it happens:
//   enableButtons(b)      Start, Upload and the view selector together (Cancel stays enabled)
//   sweepCleared()        the grid is cleared (every point "No data")
//   pointMeasured(i)      point i (0..50) has its reading and correction: redraw its cell
//                         (PointCellText, PointCellColour) and the plot
//   viewerShown(b)        show or hide the calibrated-results viewer
//   viewerCleared()       the viewer's headings are written again, its readings cleared
//   verificationMeasured(k)  verification voltage k (0..6) has its reading (ViewerReadingText,
//                         verificationFailed(k) for the red cell)
//   viewerOkEnabled(b)    the viewer's OK button
// State for drawing: busy(), buttonsEnabled(), correctionsReady(), measured(i), correction(i),
// valid(i), outOfRange(i), flagged(i), verificationReading(k), verificationFailed(k).
//
// A correction must fit its signed byte (-128..127): a sweep with a point beyond it fails, naming
// every such point and its reading, and nothing can be uploaded. A correction beyond -10..10 is
// flagged (a red cell) and uploaded all the same. A sweep or upload stopped by "Cancel" or by
// the link's Abort command (the user stopped the exchange) ends as cancelled(): not a failure
// of the unit, no failure message, nothing written or saved afterwards. Start and Upload clear
// an Abort left over from earlier work; a caller that may have been stopped in between checks
// that itself before calling them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/calibration/bench_meter.h"
#include "core/calibration/production_unit.h"
#include "core/calibration/results_file.h"
#include "core/link/zemo_comms.h"

namespace velsetup {

inline constexpr int kVerificationPoints = 7;
inline constexpr std::array<double, kVerificationPoints> kVerificationVolts = {0.0, 1.0, 1.5, 2.0,
                                                                               3.0, 4.0, 5.0};
// A verification reading passes within this many volts of its voltage (bounds included).
inline constexpr double kVerificationTolerance = 0.0047;
// A correction shows in a red cell beyond this many counts either way (both edges alike: -10 and
// 10 are not red, -11 and 11 are).
inline constexpr int kCorrectionWarningLimit = 10;
// A correction is stored as one signed byte.
inline constexpr int kCorrectionMin = -128;
inline constexpr int kCorrectionMax = 127;

// x truncated toward zero, plus one when its fraction is 0.5 or more: 2.5 gives 3, -2.7 gives
// -2 (a negative fraction never rounds up).
double ProperRound(double x);
// The correction for ideal volts read as measured: (ideal - measured) / step, ProperRound,
// truncated. Not clamped.
long CorrectionFor(double ideal, double measured);

// Numbers as the windows and the results file show them, with "." whatever the locale:
// "00.0000" (-0.004 gives "-00.0040") and "0.0".
std::string VoltsText(double volts);
std::string TenthsText(double volts);

// ---- the calibration grid: 7 columns x 11 rows ----
enum class CalibrationView { Voltages = 0, Corrections = 1 };
enum class CellColour { Normal, Red, WindowBackground };
struct GridCell {
    int column;
    int row;
    bool operator==(const GridCell&) const = default;
};
inline constexpr int kGridColumns = 7;
inline constexpr int kGridRows = 11;
// Point i stands in column i / 10 + 1, row i % 10 + 1: 4.7 V in column 5, row 8.
GridCell PointCell(int point);
// The heading of a cell of row 0 or column 0 ("V", "0".."5", ".0"..".9"); empty for others.
std::string GridHeadingText(GridCell cell);
// The colour of a cell no point uses (window background for column 6, rows 2-10), or Normal.
CellColour GridBackground(GridCell cell);
// A point's cell: "No data" until measured, then the reading ("00.0000") or the correction.
std::string PointCellText(CalibrationView view, bool valid, double measured, int correction);
// Red when the correction is below -10 or above 10 (a correction that does not fit its byte is
// far beyond either).
CellColour PointCellColour(bool valid, int correction);
// The correction fits its signed byte.
[[nodiscard]] bool CorrectionFits(long correction);
// The meter readings (to a tenth of a millivolt) at ideal whose correction fits its byte, both
// bounds included: the limits of a sweep point in a test record.
struct ReadingLimits {
    double low;
    double high;
};
ReadingLimits CorrectionReadingLimits(double ideal);

// ---- the calibrated-results viewer: 2 columns x 7 rows ----
// Column 0: "0.0v", "1.0v", "1.5v", "2.0v", "3.0v", "4.0v", "5.0v".
std::string ViewerHeadingText(int row);
// A verification reading as the viewer shows it ("00.0000").
inline std::string ViewerReadingText(double reading) {
    return VoltsText(reading);
}
[[nodiscard]] bool VerificationPasses(double volts, double reading);

struct AnalogueCalibrationEvents {
    std::function<void(bool enabled)> enableButtons;
    std::function<void()> sweepCleared;
    std::function<void(int point)> pointMeasured;
    std::function<void(bool shown)> viewerShown;
    std::function<void()> viewerCleared;
    std::function<void(int index)> verificationMeasured;
    std::function<void(bool enabled)> viewerOkEnabled;
};

class AnalogueCalibration {
  public:
    AnalogueCalibration(TZEMO_Comms& comms, BenchMeter& meter, ResultsFiles& results,
                        AnalogueCalibrationEvents events = {});

    // StartCalibrationBtnClick: meter check, clear the block, test mode, the 5 V check, then the
    // sweep. True when all 51 points were measured and every correction fits its byte (the
    // corrections are ready).
    bool Start();
    // CancelCalibrationBtnClick: asks the running sweep to stop before its next point.
    void Cancel() { cancelRequested_ = true; }
    // UploadCalibrationBtnClick: writes the corrections, verifies them and saves the results
    // file. True only when the verification passed and the file was saved.
    bool Upload();

    // What the last Upload did: the verification ran to its end and every reading passed.
    bool verificationPassed() const { return verificationPassed_; }
    // The last Start or Upload was stopped by the user ("Cancel" or the link's Abort command),
    // not by a fault of the unit or the meter.
    bool cancelled() const { return cancelled_; }
    // The results file the last Upload saved (empty when none).
    const std::filesystem::path& savedFile() const { return savedFile_; }

    bool busy() const { return busy_; }
    bool buttonsEnabled() const { return buttonsEnabled_; }
    bool correctionsReady() const { return correctionsReady_; }
    bool valid(int point) const { return valid_.at(static_cast<std::size_t>(point)); }
    double measured(int point) const { return measured_.at(static_cast<std::size_t>(point)); }
    // The correction the point needs (not limited to a byte).
    int correction(int point) const { return wanted_.at(static_cast<std::size_t>(point)); }
    // A measured point whose correction does not fit -128..127: the sweep is rejected.
    bool outOfRange(int point) const { return valid(point) && !CorrectionFits(correction(point)); }
    // A measured point whose correction fits but lies beyond -10..10: a red cell, uploaded.
    bool flagged(int point) const {
        return valid(point) && !outOfRange(point) &&
               PointCellColour(true, correction(point)) == CellColour::Red;
    }
    const Corrections& corrections() const { return corrections_; }
    const std::array<double, kCalibrationPoints>& readings() const { return measured_; }
    // Readings of the last verification; measuredVerification(k) false until measured.
    double verificationReading(int k) const { return verified_.at(static_cast<std::size_t>(k)); }
    bool verificationMeasured(int k) const {
        return verifiedValid_.at(static_cast<std::size_t>(k));
    }
    bool verificationFailed(int k) const {
        return verifiedValid_.at(static_cast<std::size_t>(k)) &&
               !VerificationPasses(kVerificationVolts.at(static_cast<std::size_t>(k)),
                                   verified_.at(static_cast<std::size_t>(k)));
    }
    // The 5 V reading of the last Start (when one was taken).
    double initialReading() const { return initialReading_; }

    CellColour pointColour(int point) const {
        return PointCellColour(valid(point), correction(point));
    }
    std::string pointText(CalibrationView view, int point) const {
        return PointCellText(view, valid(point), measured(point), correction(point));
    }

  private:
    bool fail(const std::string& text);
    void enableButtons(bool enabled);
    void clearResults();
    // The message of a sweep with corrections beyond a byte; empty when every one fits.
    std::string outOfRangeText() const;
    template <typename F, typename... A>
    void notify(const F& f, A... args) {
        if (f) {
            f(args...);
        }
    }

    TZEMO_Comms& comms_;
    BenchMeter& meter_;
    ResultsFiles& results_;
    AnalogueCalibrationEvents events_;

    std::array<double, kCalibrationPoints> measured_{};
    Corrections corrections_{};
    std::array<bool, kCalibrationPoints> valid_{};
    std::array<int, kCalibrationPoints> wanted_{};
    std::array<double, kVerificationPoints> verified_{};
    std::array<bool, kVerificationPoints> verifiedValid_{};
    double initialReading_ = 0;
    bool cancelRequested_ = false;
    bool correctionsReady_ = false;
    bool busy_ = false;
    bool buttonsEnabled_ = true;
    bool verificationPassed_ = false;
    bool cancelled_ = false;
    std::filesystem::path savedFile_;
};

}  // namespace velsetup
