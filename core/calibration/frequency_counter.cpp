// The bench frequency counter's serial driver.

#include "core/calibration/frequency_counter.h"
#include "core/tools/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace velsetup {

namespace {

// At most this many characters of a reply are quoted in an error.
constexpr std::size_t kQuotedLength = 40;

// Drops only spaces and tabs from both ends, so " +1.5E+09\t" becomes "+1.5E+09"; the out-of-range
// message uses it to quote the bare number.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The reply as it can be shown in one line: control and other bytes as \xNN.
std::string Shown(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string shown;
    // Quotes at most kQuotedLength (40) bytes. Each byte outside printable ASCII becomes four
    // characters; a carriage return, for example, shows as "\x0D". "..." marks a reply that was
    // cut short.
    for (std::size_t i = 0; i < text.size() && i < kQuotedLength; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += static_cast<char>(byte);
        } else {
            shown += "\\x";
            shown += kDigits[byte >> 4];
            shown += kDigits[byte & 0x0F];
        }
    }
    if (text.size() > kQuotedLength) {
        shown += "...";
    }
    return shown;
}

}  // namespace

std::optional<double> CounterReadingValue(std::string_view text) {
    // "." is the decimal point whatever the locale; blanks around the number are allowed.
    double value = 0.0;
    if (!ReadDecimal(text, '.', value)) {
        return std::nullopt;
    }
    return value;
}

SerialFrequencyCounter::SerialFrequencyCounter(SerialPort& port, Clock& clock, EventPump& pump)
    : port_(port), clock_(clock), pump_(pump) {
    port_.setBaudRate(kBaudRate);
    port_.setControlLines(false, false);
}

// Every error carries the port's device name, as in "frequency counter <device>: the port is not
// open".
std::string SerialFrequencyCounter::fail(std::string_view why) const {
    return "frequency counter " + port_.deviceName() + ": " + std::string(why);
}

std::optional<double> SerialFrequencyCounter::ReadFrequency(std::string& error) {
    // Cleared first, so ReplyLine() after a failure holds only what this request collected.
    reply_.clear();
    if (!port_.isOpen()) {
        error = fail("the port is not open");
        return std::nullopt;
    }
    // A reading the counter sent before this request is not the measurement of the output as it
    // is now.
    port_.purgeInput();
    pump_.pumpOnce();
    // Purging again after one round of events also drops input that arrived while those events
    // ran.
    port_.purgeInput();
    port_.write(ByteView(reinterpret_cast<const std::uint8_t*>(kMeasureCommand.data()),
                         kMeasureCommand.size()));
    // The deadline is fixed once, after the command is written, so later reads do not extend it.
    const std::int64_t due = clock_.nowMs() + kReplyTimeoutMs;
    bool line = false;
    while (!line) {
        pump_.pumpOnce();
        if (port_.isLost()) {
            error = fail("the line was lost: " + port_.errorText());
            return std::nullopt;
        }
        std::uint8_t buffer[64];
        std::size_t n = 0;
        // Reading stops at the first line feed; any bytes after it in the same buffer are dropped.
        while (!line && (n = port_.read(buffer, sizeof buffer)) > 0) {
            for (std::size_t i = 0; i < n && !line; ++i) {
                reply_ += static_cast<char>(buffer[i]);
                line = buffer[i] == '\n';
            }
        }
        // This is checked before the timeout, so a counter that streams without a line feed fails
        // once 80 bytes arrive rather than after 5 s.
        if (!line && reply_.size() > kLongestReply) {
            error = fail("the reply \"" + Shown(reply_) + "\" is not a frequency");
            return std::nullopt;
        }
        if (!line && clock_.nowMs() >= due) {
            // Integer division: 5000 ms gives "5 s".
            const std::string seconds = std::to_string(kReplyTimeoutMs / 1000) + " s";
            error = reply_.empty()
                        ? fail("no reply to MEAS:FREQ? within " + seconds)
                        : fail("the reply \"" + Shown(reply_) + "\" did not end within " + seconds);
            return std::nullopt;
        }
    }
    std::string_view text(reply_);
    // The loop ends only on a line feed, so reply_ always ends with one here.
    text.remove_suffix(1);
    if (text.ends_with('\r')) {
        text.remove_suffix(1);
    }
    const std::optional<double> value = CounterReadingValue(text);
    if (!value) {
        error = fail("the reply \"" + Shown(text) + "\" is not a frequency");
        return std::nullopt;
    }
    if (*value < kLowestHz || *value > kHighestHz) {
        error = fail("the reading " + Shown(Trimmed(text)) +
                     " Hz is outside its range of 0.1 Hz to 100 MHz");
        return std::nullopt;
    }
    // On success, error is emptied, so callers can rely on it being blank.
    error.clear();
    return value;
}

}  // namespace velsetup
