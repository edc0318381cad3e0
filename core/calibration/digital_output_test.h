// The digital output frequency test: the unit sets each of six frequencies, the operator types
// what the counter reads, readings more than 2 Hz off are marked, and the results can be saved
// as the frequency section of the unit's results file. The test window and the command-line
// tool drive the same object.
//
// How a face uses it:
//   DigitalOutputTest test(comms, results, events);
//   test.Start();  // "Start": runs the whole test; each entry is asked with the input box
//                  // "Input frequency" / "Please enter value in Hz", then "Save to file?"
// Events: startEnabled(b) for the "Start" button, cleared() for the grid, frequencySet(k) when
// the unit's output is at frequency k (its entry is asked next), frequencyRefused(k) when the
// unit refused frequency k (nothing is asked for it; its cell stays empty), frequencyEntered(k)
// when row k + 1 has its entry (cellText, red()).
// A test whose unit exchange the user stopped (the link's Abort command) ends as Cancelled, with
// no failure message and nothing saved. Start clears an Abort left over from earlier work.
// With a frequency counter (setCounter) each reading is taken from the counter instead of being
// asked; a reading the counter cannot give ends the test with its error shown (CounterFailed).
#pragma once

#include <array>
#include <functional>
#include <string>

#include "core/calibration/frequency_counter.h"
#include "core/calibration/results_file.h"
#include "core/link/zemo_comms.h"

namespace velsetup {

// An entry more than this many Hz away from its frequency is marked red.
inline constexpr double kFrequencyTolerance = 2.0;

// The grid: "IDEAL" / "ACTUAL" in row 0, the frequencies "0.0" in rows 1-6.
std::string FrequencyHeadingText(int column);
std::string FrequencyText(double hz);
[[nodiscard]] bool FrequencyPasses(double ideal, double entered);

struct DigitalOutputTestEvents {
    std::function<void(bool enabled)> startEnabled;
    std::function<void()> cleared;
    // The unit's output is at frequency k; its entry is asked next.
    std::function<void(int index)> frequencySet;
    std::function<void(int index)> frequencyRefused;
    std::function<void(int index)> frequencyEntered;
};

enum class DigitalTestOutcome {
    TestModeFailed,  // "Failed to enter test mode"
    Cancelled,       // the operator cancelled an entry, or the user stopped the exchange with
                     // the unit: nothing asked, nothing saved
    CounterFailed,   // the frequency counter gave no reading: its error shown, nothing saved
    NotSaved,        // all entered; the operator answered No, or the save wrote nothing
    Saved,           // all entered and the results file written
};

class DigitalOutputTest {
  public:
    DigitalOutputTest(TZEMO_Comms& comms, ResultsFiles& results,
                      DigitalOutputTestEvents events = {});

    DigitalTestOutcome Start();

    // The counter that reads each frequency (nothing: the operator types the readings in). It
    // must outlive the test's runs.
    void setCounter(FrequencyCounter* counter) { counter_ = counter; }
    // Why the counter gave no reading in the last run (empty when it did).
    const std::string& counterError() const { return counterError_; }

    bool running() const { return running_; }
    // The entered frequencies, kept between runs (a frequency the unit refused keeps the
    // previous run's entry, 0 at first).
    const std::array<double, kTestFrequencyCount>& entered() const { return entered_; }
    // Row k has an entry in this run.
    bool hasEntry(int k) const { return hasEntry_.at(static_cast<std::size_t>(k)); }
    bool frequencySet(int k) const { return set_.at(static_cast<std::size_t>(k)); }
    bool red(int k) const {
        return hasEntry(k) && !FrequencyPasses(kTestFrequencies.at(static_cast<std::size_t>(k)),
                                               entered_.at(static_cast<std::size_t>(k)));
    }
    // True when every frequency was set and every entry passed.
    bool allPassed() const;
    std::string cellText(int k) const {
        return hasEntry(k) ? FrequencyText(entered_.at(static_cast<std::size_t>(k))) : "";
    }

  private:
    // Asks for the entry until it is a number; nullopt when cancelled.
    std::optional<double> askFrequency();
    DigitalTestOutcome end(DigitalTestOutcome outcome);

    TZEMO_Comms& comms_;
    ResultsFiles& results_;
    DigitalOutputTestEvents events_;
    FrequencyCounter* counter_ = nullptr;
    std::string counterError_;
    std::array<double, kTestFrequencyCount> entered_{};
    std::array<bool, kTestFrequencyCount> hasEntry_{};
    std::array<bool, kTestFrequencyCount> set_{};
    bool running_ = false;
};

}  // namespace velsetup
