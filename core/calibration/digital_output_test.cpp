/*
 * Runs the digital output frequency test: for each test frequency the unit is told to output it, a
 * reading comes from the counter or the operator's input box, and the entries are judged against
 * the tolerance and may then be saved. Start drives the whole test in one call, and every exit
 * goes through end, which clears running_ and enables Start again. entered_ carries over between
 * runs, while hasEntry_ and set_ are reset by each Start, so the accessors describe only the
 * current run.
 */
#include "core/calibration/digital_output_test.h"

#include "core/calibration/production_texts.h"
#include "core/calibration/production_unit.h"
#include "core/link/constants.h"
#include "core/tools/number_text.h"

namespace velsetup {

std::string FrequencyHeadingText(int column) {
    return column == 0 ? "IDEAL" : "ACTUAL";
}

std::string FrequencyText(double hz) {
    return FormatFixed(hz, 1, 1);
}

bool FrequencyPasses(double ideal, double entered) {
    // Both bounds are included: an entry exactly 2 Hz off passes, and 2.1 Hz off is red.
    return entered >= ideal - kFrequencyTolerance && entered <= ideal + kFrequencyTolerance;
}

DigitalOutputTest::DigitalOutputTest(TZEMO_Comms& comms, ResultsFiles& results,
                                     DigitalOutputTestEvents events)
    : comms_(comms), results_(results), events_(std::move(events)) {}

bool DigitalOutputTest::allPassed() const {
    for (int k = 0; k < kTestFrequencyCount; ++k) {
        // A frequency the unit refused fails the whole test, even when no entry is red.
        if (!frequencySet(k) || !hasEntry(k) || red(k)) {
            return false;
        }
    }
    return true;
}

DigitalTestOutcome DigitalOutputTest::end(DigitalTestOutcome outcome) {
    running_ = false;
    if (events_.startEnabled) {
        events_.startEnabled(true);
    }
    return outcome;
}

std::optional<double> DigitalOutputTest::askFrequency() {
    UserInterface& ui = comms_.ui();
    // Asks again after each text that does not parse, naming the rejected text in the warning;
    // only a cancelled box ends the loop.
    for (;;) {
        const auto text = ui.inputBox(kInputFrequencyCaption, kInputFrequencyPrompt, "");
        if (!text) {
            return std::nullopt;
        }
        double value = 0;
        if (ReadDecimal(*text, '.', value)) {
            return value;
        }
        ui.showMessage(MessageKind::Warning, "'" + *text + "' is not a valid floating point value");
    }
}

DigitalTestOutcome DigitalOutputTest::Start() {
    // An Abort that stopped earlier work (a setup sequence) does not stop this test.
    comms_.ResetAbort();
    running_ = true;
    // Resets this run's state; entered_ is kept, so a refused row keeps the previous run's value.
    counterError_.clear();
    hasEntry_.fill(false);
    set_.fill(false);
    if (events_.cleared) {
        events_.cleared();
    }
    if (events_.startEnabled) {
        events_.startEnabled(false);
    }
    SilenceUnit(comms_);
    if (!SetTestMode(comms_, kTestMode)) {
        // A test-mode refusal caused by the user's Abort is a cancellation, with no error shown.
        if (comms_.Aborted()) {
            return end(DigitalTestOutcome::Cancelled);
        }
        comms_.ui().showMessage(MessageKind::Error, kTestModeFailedText);
        return end(DigitalTestOutcome::TestModeFailed);
    }
    comms_.Delay(500);
    for (int k = 0; k < kTestFrequencyCount; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // A refused frequency is skipped; its set_ and hasEntry_ stay false.
        if (!SetDigitalOutput(comms_, kTestFrequencies[i])) {
            if (comms_.Aborted()) {
                return end(DigitalTestOutcome::Cancelled);
            }
            // Skipped without a message; its cell stays empty.
            if (events_.frequencyRefused) {
                events_.frequencyRefused(k);
            }
            continue;
        }
        set_[i] = true;
        if (events_.frequencySet) {
            events_.frequencySet(k);
        }
        std::optional<double> value;
        // The counter, when set, replaces the input box for every reading of the run.
        if (counter_ != nullptr) {
            value = counter_->ReadFrequency(counterError_);
            if (!value) {
                if (comms_.Aborted()) {
                    // Cleared so that counterError() does not report a stopped exchange as a
                    // counter fault.
                    counterError_.clear();
                    return end(DigitalTestOutcome::Cancelled);
                }
                comms_.ui().showMessage(MessageKind::Error, counterError_);
                return end(DigitalTestOutcome::CounterFailed);
            }
        } else {
            value = askFrequency();
            if (!value) {
                return end(DigitalTestOutcome::Cancelled);
            }
        }
        entered_[i] = *value;
        hasEntry_[i] = true;
        if (events_.frequencyEntered) {
            events_.frequencyEntered(k);
        }
    }
    // Catches an Abort during the last exchange, before the operator is asked to save.
    if (comms_.Aborted()) {
        return end(DigitalTestOutcome::Cancelled);
    }
    if (!comms_.ui().askYesNo(kSaveToFileText)) {
        return end(DigitalTestOutcome::NotSaved);
    }
    const auto file = results_.ProductionFileName();
    // An empty production file name also ends as NotSaved.
    if (file.empty() || !results_.SaveFrequencyResults(file, entered_)) {
        // The writer's own refusals have shown their message; a file-system failure has not.
        if (!results_.lastError().empty()) {
            comms_.ui().showMessage(
                MessageKind::Error,
                kSaveFrequenciesFailedText + Constants().LineBreak + results_.lastError());
        }
        return end(DigitalTestOutcome::NotSaved);
    }
    return end(DigitalTestOutcome::Saved);
}

}  // namespace velsetup
