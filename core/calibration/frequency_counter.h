// The bench frequency counter that measures the unit's digital output in the digital output
// test, instead of the operator reading it off the counter's display and typing it in.
//
// The counter speaks the SCPI style that bench counters with a serial port share: 9600 baud,
// 8 data bits, no parity, 1 stop bit, no flow control. The command "MEAS:FREQ?" and a line feed
// asks for one frequency measurement; the counter answers with one line holding the frequency
// in Hz as a number in SCPI's NR3 form, such as "+7.50000120E+02", ending in a line feed (a
// carriage return before it is allowed). The number always has "." as its decimal point.
// SCPI's "not a number" 9.91E+37 (no signal, overflow) lies outside the counter's range and is
// refused like any other reading out of range.
//
// Every wait runs on the injected clock and runs pending events, so the window stays responsive
// and tests run on the virtual clock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/link/clock.h"
#include "core/link/serial_port.h"

namespace velsetup {

// A frequency counter as the digital output test sees it.
class FrequencyCounter {
  public:
    virtual ~FrequencyCounter() = default;
    // Measures the frequency at the counter's input, in Hz. Nothing when no good reading came:
    // error then says why, naming the counter's device.
    [[nodiscard]] virtual std::optional<double> ReadFrequency(std::string& error) = 0;
};

// The frequency in a counter's reply line ("+1.00012E+03", the line end already taken off):
// blanks around it and a leading "+" allowed, "." as the decimal point whatever the user's
// locale; anything else that is not one finite number gives nothing.
std::optional<double> CounterReadingValue(std::string_view text);

class SerialFrequencyCounter : public FrequencyCounter {
  public:
    static constexpr std::int32_t kBaudRate = 9600;
    // A counter takes a gate time or two to measure, longer at low frequencies (1 Hz).
    static constexpr int kReplyTimeoutMs = 5000;
    // The counter's range; a reading outside it is an error, never a measurement.
    static constexpr double kLowestHz = 0.1;
    static constexpr double kHighestHz = 100e6;
    static constexpr std::string_view kMeasureCommand = "MEAS:FREQ?\n";
    // A reply line longer than this is no reading.
    static constexpr std::size_t kLongestReply = 80;

    // Sets the port's line settings; opening and closing it is the owner's business. The
    // counter is named by the port's device name in every error.
    SerialFrequencyCounter(SerialPort& port, Clock& clock, EventPump& pump);

    SerialPort& port() { return port_; }

    // Throws away what the counter sent before, sends "MEAS:FREQ?" and waits up to
    // kReplyTimeoutMs for the reply line.
    [[nodiscard]] std::optional<double> ReadFrequency(std::string& error) override;
    // The bytes the last reading collected.
    const std::string& ReplyLine() const { return reply_; }

  private:
    std::string fail(std::string_view why) const;

    SerialPort& port_;
    Clock& clock_;
    EventPump& pump_;
    std::string reply_;
};

}  // namespace velsetup
