// A production bench's units one after the other on one line: each with its own serial number,
// analogue output error and faults. The next unit is put on a few seconds after the tool has told
// the unit on the line to go back to normal mode (as an operator swaps them), or at once when
// asked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/simulated_unit.h"
#include "sim/unit_config.h"
#include "sim/unit_faults.h"

namespace velsetup::sim {

struct SequencedUnit {
    UnitConfig config;
    std::vector<std::pair<CommandId, UnitFault>> faults;
};

// N good units with serial numbers S100001, S100002, ... and slightly different output errors,
// each built on base.
std::vector<SequencedUnit> NumberedUnits(int count, const UnitConfig& base);

// A units file: one unit a line, "SERIAL [offset=VOLTS] [gain=RATIO] [analogue-fault=POINT]
// [can=fail] [eeprom=fail] [fault=COMMAND:KIND[:COUNT]]..."; blank lines and lines starting with
// '#' are left out. SERIAL is the 8-character serial text (the type code first). False with the
// line and the reason in error.
[[nodiscard]] bool ParseUnitsText(std::string_view text, const UnitConfig& base,
                                  std::vector<SequencedUnit>& units, std::string& error);

class UnitSequence {
  public:
    explicit UnitSequence(std::vector<SequencedUnit> units, int swapDelayMs = 3000);

    // Puts the first unit on the line.
    void start(SimulatedUnit& unit);
    // Call after each poll of the unit: swaps when the time has come.
    void poll(SimulatedUnit& unit, std::int64_t nowMs);
    // Puts the next unit on at once (false when the last one is on).
    bool swapNow(SimulatedUnit& unit);
    // The unit on the line (0 for the first).
    std::size_t current() const { return current_; }
    std::size_t size() const { return units_.size(); }

  private:
    void putOn(SimulatedUnit& unit);

    std::vector<SequencedUnit> units_;
    int swapDelayMs_;
    std::size_t current_ = 0;
    int normalRequestsSeen_ = 0;
    std::int64_t swapAtMs_ = -1;
};

}  // namespace velsetup::sim
