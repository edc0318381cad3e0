/*
 * Builds the list of units for a bench run, either from a count or from a units text, and puts
 * each one's configuration and faults onto a single SimulatedUnit in turn. UnitSequence keeps the
 * unit's count of normal-mode requests as it last saw it. A change in that count schedules a swap
 * swapDelayMs later, and poll carries out the swap once the time has come. start puts the first
 * entry on and records the first baseline.
 */
#include "sim/unit_sequence.h"

#include <charconv>
#include <sstream>

namespace velsetup::sim {

namespace {

// Needs the whole text to be a number, so an empty value (an option without "=") fails.
bool Number(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

}  // namespace

// Serial numbers run from "S100001". For i = 3 the offset error is -0.012 + 0.002 × 3 = -0.006 and
// the gain error is 0.004 - 0.001 × 0 = 0.004. A count of zero or less gives no units.
std::vector<SequencedUnit> NumberedUnits(int count, const UnitConfig& base) {
    std::vector<SequencedUnit> units;
    for (int i = 1; i <= count; ++i) {
        SequencedUnit unit;
        unit.config = base;
        unit.config.serialNumber = "S" + std::to_string(100000 + i);
        // Output stages differ a little, as real ones do.
        unit.config.analogueOffsetError = -0.012 + 0.002 * (i % 5);
        unit.config.analogueGainError = 0.004 - 0.001 * (i % 3);
        units.push_back(std::move(unit));
    }
    return units;
}

bool ParseUnitsText(std::string_view text, const UnitConfig& base,
                    std::vector<SequencedUnit>& units, std::string& error) {
    // Blank and comment lines are counted too, so error messages name the line as it stands in the
    // file.
    std::istringstream lines{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::istringstream words(line);
        std::string word;
        // Whitespace-only lines are skipped, as are lines whose first word starts with '#'. A '#'
        // later in a line is an ordinary word and is refused as not understood.
        if (!(words >> word) || word[0] == '#') {
            continue;
        }
        auto refuse = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        // Serial texts longer than 8 characters are refused; shorter ones are stored as given.
        if (word.size() > 8) {
            return refuse("the serial number text takes 1 to 8 characters: " + word);
        }
        SequencedUnit unit;
        unit.config = base;
        unit.config.serialNumber = word;
        while (words >> word) {
            const auto equals = word.find('=');
            const std::string key = word.substr(0, equals);
            const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
            double amount = 0;
            if (key == "offset" && Number(value, amount)) {
                unit.config.analogueOffsetError = amount;
            } else if (key == "gain" && Number(value, amount)) {
                unit.config.analogueGainError = amount;
            } else if (key == "analogue-fault" && Number(value, amount) && amount >= 0 &&
                       amount <= 50 && amount == static_cast<int>(amount)) {
                unit.config.analogueFaultPoint = static_cast<int>(amount);
            } else if (key == "can" && value == "fail") {
                unit.config.canRxResult = 0;
            } else if (key == "eeprom" && value == "fail") {
                unit.config.eepromTestResult = 0;
            } else if (key == "fault") {
                CommandId command;
                UnitFault fault;
                std::string why;
                if (!ParseFaultText(value, command, fault, why)) {
                    return refuse(why);
                }
                unit.faults.emplace_back(command, fault);
            } else {
                return refuse("not understood: " + word);
            }
        }
        // Units are appended to whatever the vector already held, and the no-units check below
        // looks at the whole vector.
        units.push_back(std::move(unit));
    }
    if (units.empty()) {
        error = "no units";
        return false;
    }
    return true;
}

UnitSequence::UnitSequence(std::vector<SequencedUnit> units, int swapDelayMs)
    : units_(std::move(units)), swapDelayMs_(swapDelayMs) {}

// Expects current_ to index an existing entry. The request count is taken after the replacement,
// so earlier normal-mode requests do not trigger a swap, and clearing swapAtMs_ cancels any swap
// still pending.
void UnitSequence::putOn(SimulatedUnit& unit) {
    const SequencedUnit& next = units_[current_];
    unit.replaceUnit(next.config);
    for (const auto& [command, fault] : next.faults) {
        unit.injectFault(command, fault);
    }
    normalRequestsSeen_ = unit.normalModeRequests();
    swapAtMs_ = -1;
}

void UnitSequence::start(SimulatedUnit& unit) {
    current_ = 0;
    if (!units_.empty()) {
        putOn(unit);
    }
}

void UnitSequence::poll(SimulatedUnit& unit, std::int64_t nowMs) {
    // Any new normal-mode request reschedules the swap from now. For example, a request seen at
    // 10000 ms with the default 3000 ms delay swaps at 13000 ms, and another request at 12000 ms
    // moves the swap to 15000 ms.
    if (unit.normalModeRequests() != normalRequestsSeen_) {
        // Back in normal mode: the operator takes it off and puts the next one on shortly.
        normalRequestsSeen_ = unit.normalModeRequests();
        swapAtMs_ = nowMs + swapDelayMs_;
    }
    if (swapAtMs_ >= 0 && nowMs >= swapAtMs_) {
        // Cleared before the swap so that, on the last unit, where swapNow returns false, the swap
        // is not retried on every poll.
        swapAtMs_ = -1;
        (void)swapNow(unit);
    }
}

bool UnitSequence::swapNow(SimulatedUnit& unit) {
    // Also covers an empty list: 0 + 1 >= 0 returns false without touching the unit.
    if (current_ + 1 >= units_.size()) {
        return false;
    }
    ++current_;
    putOn(unit);
    return true;
}

}  // namespace velsetup::sim
