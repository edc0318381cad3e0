/*
 * Turns what a finished analogue calibration or digital output test left behind into a
 * StepResult's measurements, outcome and error line, and finds a unit's gyro table by serial
 * number. Both Take functions append to result.measurements and set result.outcome. In several
 * failure cases they keep an error the procedure already wrote into result and only supply their
 * own when it is empty. GyroTableFile stands alone and reports through its error argument.
 */
#include "core/station/station_steps.h"

#include <algorithm>

namespace velsetup::station {

namespace fs = std::filesystem;

namespace {

// Builds a measurement with no correction and not refused; callers set those afterwards.
Measurement Measured(std::string name, double ideal, std::optional<double> value, double low,
                     double high, bool passed) {
    Measurement m;
    m.name = std::move(name);
    m.ideal = ideal;
    m.value = value;
    m.low = low;
    m.high = high;
    m.passed = passed;
    return m;
}

}  // namespace

fs::path GyroTableFile(const StationPlan& plan, const std::string& serialNumber,
                       std::string& error) {
    const fs::path file = plan.gyroFolder / (serialNumber + ".cal");
    std::error_code ec;
    // A serial number names a file in the folder, never a path elsewhere.
    const bool safe = !serialNumber.empty() && serialNumber != "." && serialNumber != ".." &&
                      serialNumber.find_first_of("/\\") == std::string::npos;
    // The error_code overload makes an unreadable folder read as not found instead of throwing.
    if (!safe || !fs::is_regular_file(file, ec)) {
        error =
            "no gyro table for serial number " + serialNumber + ": " + file.string() + " not found";
        return {};
    }
    return file;
}

void TakeAnalogueCalibration(const AnalogueCalibration& calibration, bool passed,
                             StepResult& result) {
    // A reading of exactly 0 is taken as no 5 V check. The limits are inclusive, so 5.05 passes
    // and 5.12 fails.
    if (calibration.initialReading() != 0) {
        const double r = calibration.initialReading();
        result.measurements.push_back(
            Measured("initial 5v check", 5.0, r, 4.9, 5.1, r >= 4.9 && r <= 5.1));
    }
    for (int i = 0; i < kCalibrationPoints; ++i) {
        if (calibration.valid(i)) {
            // Point i stands for i tenths of a volt, so i = 25 gives ideal 2.5. Whether it passed
            // comes from outOfRange, not from the limits recorded beside it.
            const double ideal = i / 10.0;
            const ReadingLimits limits = CorrectionReadingLimits(ideal);
            Measurement m =
                Measured("point " + TenthsText(ideal) + "v", ideal, calibration.measured(i),
                         limits.low, limits.high, !calibration.outOfRange(i));
            m.correction = calibration.correction(i);
            result.measurements.push_back(std::move(m));
        }
    }
    for (int k = 0; k < kVerificationPoints; ++k) {
        if (calibration.verificationMeasured(k)) {
            const double v = kVerificationVolts[static_cast<std::size_t>(k)];
            result.measurements.push_back(
                Measured("verification " + TenthsText(v) + "v", v,
                         calibration.verificationReading(k), v - kVerificationTolerance,
                         v + kVerificationTolerance, !calibration.verificationFailed(k)));
        }
    }
    result.resultsFile = calibration.savedFile();
    // The caller's passed flag decides alone; the readings above do not override it.
    if (passed) {
        result.outcome = StepOutcome::Passed;
        return;
    }
    result.outcome = calibration.cancelled() ? StepOutcome::Cancelled : StepOutcome::Failed;
    if (!result.error.empty()) {
        return;  // the procedure's own message says why
    }
    if (calibration.cancelled()) {
        result.error = "the calibration was cancelled";
    } else if (calibration.correctionsReady() && !calibration.verificationPassed()) {
        std::string error = "verification failed:";
        for (int k = 0; k < kVerificationPoints; ++k) {
            if (calibration.verificationFailed(k)) {
                error += " " + ViewerHeadingText(k) + " read " +
                         VoltsText(calibration.verificationReading(k));
            }
        }
        result.error = error + "; nothing saved";
    } else if (calibration.correctionsReady()) {
        result.error = "the calibration results were not saved";
    } else {
        result.error = "the calibration did not complete";
    }
}

void TakeDigitalOutputTest(const DigitalOutputTest& test, DigitalTestOutcome outcome, bool saved,
                           StepResult& result) {
    std::string failures;
    // A counter that could not read a frequency ends the test there: the frequencies after it
    // were never tried, and only those before it that are not set were refused by the unit.
    int counterFailedAt = kTestFrequencyCount;
    if (outcome == DigitalTestOutcome::CounterFailed) {
        for (int k = 0; k < kTestFrequencyCount; ++k) {
            if (test.frequencySet(k) && !test.hasEntry(k)) {
                counterFailedAt = k;
                break;
            }
        }
    }
    for (int k = 0; k < kTestFrequencyCount; ++k) {
        const double ideal = kTestFrequencies[static_cast<std::size_t>(k)];
        const std::string name = FrequencyText(ideal) + " Hz";
        const double low = ideal - kFrequencyTolerance;
        const double high = ideal + kFrequencyTolerance;
        if (!test.frequencySet(k)) {
            // An unset frequency counts as refused by the unit only when test mode was entered,
            // the test was not cancelled, and it comes before the counter failure.
            if (outcome != DigitalTestOutcome::TestModeFailed &&
                outcome != DigitalTestOutcome::Cancelled && k < counterFailedAt) {
                failures += (failures.empty() ? "" : "; ") + name + " not set";
                result.measurements.push_back(
                    Measured(name, ideal, std::nullopt, low, high, false));
                result.measurements.back().refused = true;
            }
            continue;
        }
        if (!test.hasEntry(k)) {
            if (k == counterFailedAt) {
                result.measurements.push_back(
                    Measured(name, ideal, std::nullopt, low, high, false));
            }
            continue;
        }
        const double entered = test.entered()[static_cast<std::size_t>(k)];
        // The entered reading passes unless the test marked it red.
        result.measurements.push_back(Measured(name, ideal, entered, low, high, !test.red(k)));
        if (test.red(k)) {
            failures += (failures.empty() ? "" : "; ") + name + " read " + FrequencyText(entered);
        }
    }
    // Cancellation comes first, then the counter failure, then the test mode failure, then the
    // readings, and only then whether the results were saved.
    if (outcome == DigitalTestOutcome::Cancelled) {
        result.outcome = StepOutcome::Cancelled;
        // Unlike the next cases, this replaces any error the procedure left.
        result.error = "the test was cancelled";
    } else if (outcome == DigitalTestOutcome::CounterFailed) {
        result.outcome = StepOutcome::Failed;
        if (result.error.empty()) {
            result.error = test.counterError();
        }
    } else if (outcome == DigitalTestOutcome::TestModeFailed) {
        result.outcome = StepOutcome::Failed;
        if (result.error.empty()) {
            result.error = "Failed to enter test mode";
        }
    } else if (!test.allPassed()) {
        result.outcome = StepOutcome::Failed;
        result.error = "digital output test failed: " + failures;
    } else if (!saved) {
        result.outcome = StepOutcome::Failed;
        if (result.error.empty()) {
            result.error = "the frequency results were not saved";
        }
    } else {
        result.outcome = StepOutcome::Passed;
    }
}

}  // namespace velsetup::station
