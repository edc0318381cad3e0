// A simulated bench frequency counter on its own end of a serial line at 9600 baud, speaking
// the SCPI style of the counter driver: "MEAS:FREQ?" (also ":MEAS:FREQ?", the long form
// "MEASURE:FREQUENCY?" and "READ?", in any case) ending in a line feed is answered, one gate
// time later, with the frequency at its input in Hz as "+7.50000000E+02" and CR LF. With no
// signal (0 Hz) it answers SCPI's "not a number" +9.91000000E+37 after a second. Faults make it
// silent or answer with garbage.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/clock.h"
#include "core/link/serial_port.h"

namespace velsetup::sim {

enum class CounterFaultKind {
    None,
    Silent,   // measurements get no answer
    Garbage,  // measurements are answered with a line that is no number
};

// "silent" or "garbage"; false with a reason in error when the text is neither.
bool ParseCounterFault(std::string_view text, CounterFaultKind& fault, std::string& error);

// The counter's answer for a frequency: "+7.50000000E+02\r\n".
std::string CounterReply(double hz);
// The line a garbage fault answers with.
inline constexpr std::string_view kCounterGarbage = "#?!x\r\n";

class SimulatedCounter {
  public:
    static constexpr std::int32_t kBaudRate = 9600;
    static constexpr int kGateMs = 100;
    static constexpr int kNoSignalMs = 1000;

    using FrequencySource = std::function<double()>;

    // line is the counter's own end of the line; the counter opens it when it is closed and
    // sets it to 9600 baud. It ignores what arrives while the line runs at another rate.
    SimulatedCounter(SerialPort& line, Clock& clock, FrequencySource source);

    // Reads commands and sends the answers that are due. Call it often.
    void poll();
    // The earliest time, in microseconds of the clock, at which poll() has something to do;
    // INT64_MAX when nothing is due until a command arrives.
    std::int64_t nextEventUs();

    void setFault(CounterFaultKind fault) { fault_ = fault; }
    // Every command line received at 9600 baud, line feed included, in order.
    const std::vector<std::string>& commands() const { return commands_; }
    int measurementsAnswered() const { return answered_; }

  private:
    void execute(const std::string& command, std::int64_t nowMs);

    SerialPort& line_;
    Clock& clock_;
    FrequencySource source_;
    CounterFaultKind fault_ = CounterFaultKind::None;
    std::string pending_;
    int answered_ = 0;
    // Measurements under way: the time their gate closes and the frequency they measured.
    std::multimap<std::int64_t, double> measuring_;
    std::vector<std::string> commands_;
};

}  // namespace velsetup::sim
