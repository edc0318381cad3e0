// The simulated bench frequency counter.
#include "sim/simulated_counter.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/link/bytes.h"

namespace velsetup::sim {

// Only the exact lowercase words match. On failure fault is left unchanged, and the quoted text is
// cut to 40 characters.
bool ParseCounterFault(std::string_view text, CounterFaultKind& fault, std::string& error) {
    if (text == "silent") {
        fault = CounterFaultKind::Silent;
    } else if (text == "garbage") {
        fault = CounterFaultKind::Garbage;
    } else {
        error =
            "unknown counter fault \"" + std::string(text.substr(0, 40)) + "\" (silent or garbage)";
        return false;
    }
    return true;
}

// The sign goes first, then 8 decimals in scientific form with the 'e' made upper case. For
// example, 750 becomes "+7.50000000E+02\r\n". If to_chars fails, only the sign remains.
std::string CounterReply(double hz) {
    char text[40];
    text[0] = std::signbit(hz) ? '-' : '+';
    const auto [end, ec] = std::to_chars(text + 1, text + sizeof text, std::fabs(hz),
                                         std::chars_format::scientific, 8);
    std::string reply(text, ec == std::errc() ? end : text + 1);
    for (char& c : reply) {
        c = c == 'e' ? 'E' : c;
    }
    return reply + "\r\n";
}

SimulatedCounter::SimulatedCounter(SerialPort& line, Clock& clock, FrequencySource source)
    : line_(line), clock_(clock), source_(std::move(source)) {
    // The rate is set before opening, so an open port starts at 9600.
    line_.setBaudRate(kBaudRate);
    if (!line_.isOpen()) {
        (void)line_.open();
    }
}

void SimulatedCounter::poll() {
    if (!line_.isOpen()) {
        (void)line_.open();
    }
    const std::int64_t now = clock_.nowMs();
    // readAll consumes the bytes even when they are ignored for a wrong rate, so they are lost
    // rather than kept for later. A line with no line feed yet stays in pending_ across polls.
    const Bytes in = line_.readAll();
    const std::int32_t rate = line_.baudRate();
    if (!in.empty() && (rate == kBaudRate || rate == 0)) {
        for (const std::uint8_t byte : in) {
            pending_.push_back(static_cast<char>(byte));
            if (byte == '\n') {
                commands_.push_back(pending_);
                execute(pending_, now);
                pending_.clear();
            }
        }
    }
    // The multimap is ordered by gate-close time, so due measurements are answered oldest first. A
    // fault turns them into silence or garbage, and only normal answers count in answered_.
    while (!measuring_.empty() && measuring_.begin()->first <= now) {
        const double hz = measuring_.begin()->second;
        measuring_.erase(measuring_.begin());
        switch (fault_) {
            case CounterFaultKind::Silent:
                break;
            case CounterFaultKind::Garbage:
                line_.write(BytesOf(std::string(kCounterGarbage)));
                break;
            case CounterFaultKind::None:
                // A reading of zero, a negative value or NaN is answered with the no-signal value
                // 9.91e37.
                line_.write(BytesOf(CounterReply(hz > 0 ? hz : 9.91e37)));
                ++answered_;
                break;
        }
    }
}

std::int64_t SimulatedCounter::nextEventUs() {
    // Returns 0, meaning poll now, when the line is closed or input is waiting. Otherwise it
    // converts the earliest gate-close time from ms to µs.
    if (!line_.isOpen() || line_.bytesWaitingIn() > 0) {
        return 0;
    }
    return measuring_.empty() ? std::numeric_limits<std::int64_t>::max()
                              : measuring_.begin()->first * 1000;
}

void SimulatedCounter::execute(const std::string& command, std::int64_t nowMs) {
    std::string text;
    // Line ends, carriage returns and spaces are dropped and the rest is upper-cased, so
    // "meas:freq ?" becomes "MEAS:FREQ?". Other commands are ignored silently.
    for (const char c : command) {
        if (c != '\n' && c != '\r' && c != ' ') {
            text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    if (text.starts_with(':')) {
        text.erase(0, 1);
    }
    if (text != "MEAS:FREQ?" && text != "MEASURE:FREQUENCY?" && text != "READ?") {
        return;
    }
    // The frequency at the input when the measurement starts; a slow signal needs a period
    // or so more than the gate time, no signal a second before the counter gives up.
    const double hz = source_ ? source_() : 0.0;
    // Examples: 750 Hz takes 100 ms, 2 Hz takes 100 + 500 = 600 ms, and 0 Hz or NaN takes 1000 ms.
    int ms = kGateMs;
    if (!(hz > 0)) {
        ms = kNoSignalMs;
    } else if (hz < 10) {
        ms += static_cast<int>(std::ceil(1000.0 / hz));
    }
    measuring_.emplace(nowMs + ms, hz);
}

}  // namespace velsetup::sim
