// A simulated bench multimeter on its own end of a serial line at 9600 baud. It takes command
// lines ending in a line feed: "VDC" selects DC volts, "RANGE n" a range, and "READ?" is answered
// with one 18-byte line, the reading and its unit ("+2.30510000 VDC  \n"), but only once DC volts
// and range 2 are selected. The reading comes from a voltage source (the simulated unit's
// analogue output). Faults make it silent, shorten its reply, spoil its twelfth byte, or add an
// offset at one voltage.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/bytes.h"
#include "core/link/clock.h"
#include "core/link/serial_port.h"

namespace velsetup::sim {

enum class MeterFaultKind {
    None,
    Silent,         // "READ?" gets no answer
    ShortReply,     // 17 bytes: one blank of the unit is missing
    WrongTwelfth,   // the space after the reading is a ","
    OffsetAtVolts,  // the reading is off by `by` volts
};

struct MeterFault {
    MeterFaultKind kind = MeterFaultKind::None;
    // Only readings of a voltage within 0.05 V of this are affected; every reading when unset.
    std::optional<double> atVolts;
    // That many affected readings are answered normally first.
    int skip = 0;
    double by = 0.1;  // the offset, in volts
};

// "silent", "short", "twelfth" or "offset", each optionally followed by ":at=VOLTS", ":skip=N"
// and (offset) ":by=VOLTS"; offset needs at=. Examples: "silent", "silent:at=1.5:skip=1",
// "offset:at=2.5:by=0.3". False with a reason in error when the text is not one of these.
bool ParseMeterFault(std::string_view text, MeterFault& fault, std::string& error);
// The forms ParseMeterFault accepts, for help texts.
const char* MeterFaultSyntax();

// The meter's reply to "READ?" for a reading: 11 characters of the value with its sign and "."
// as the decimal point, a space, "VDC  " and a line feed.
std::string MeterReply(double volts);

class SimulatedMeter {
  public:
    static constexpr std::int32_t kBaudRate = 9600;
    static constexpr double kMatchVolts = 0.05;

    using VoltageSource = std::function<double()>;

    // line is the meter's own end of the line; the meter opens it when it is closed and sets it
    // to 9600 baud. It ignores what arrives while the line runs at another rate.
    SimulatedMeter(SerialPort& line, Clock& clock, VoltageSource source);

    // Reads commands and sends the replies that are due. Call it often.
    void poll();
    // The earliest time, in microseconds of the clock, at which poll() has something to do
    // given everything as it is now; INT64_MAX when nothing is due until a command arrives.
    std::int64_t nextEventUs();

    void setFault(MeterFault fault) { fault_ = fault; }
    // Milliseconds from the end of "READ?" to the reply (default 20).
    void setReplyDelayMs(int ms) { replyDelayMs_ = ms; }
    void setSource(VoltageSource source) { source_ = std::move(source); }

    // Every command line received at 9600 baud, line feed included, in order.
    const std::vector<std::string>& commands() const { return commands_; }
    bool dcVoltsSelected() const { return dcVolts_; }
    int range() const { return range_; }
    int readingsAnswered() const { return answered_; }

  private:
    void execute(const std::string& command, std::int64_t nowMs);
    std::optional<std::string> replyNow();

    SerialPort& line_;
    Clock& clock_;
    VoltageSource source_;
    MeterFault fault_;
    int replyDelayMs_ = 20;
    std::string pending_;  // the command line received so far
    bool dcVolts_ = false;
    int range_ = 0;
    int answered_ = 0;
    int skipped_ = 0;
    std::multimap<std::int64_t, int> reads_;  // "READ?" requests waiting for their reply time
    std::vector<std::string> commands_;
};

}  // namespace velsetup::sim
