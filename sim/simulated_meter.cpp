// The simulated bench multimeter.
#include "sim/simulated_meter.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace velsetup::sim {

namespace {

// The whole text must be a finite number, so "1.5V", "inf" and an empty text are rejected.
// std::from_chars also rejects a leading '+'.
bool ParseNumber(std::string_view text, double& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Accepts a whole, non-negative int; overflow fails through ec.
bool ParseCount(std::string_view text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

const char* MeterFaultSyntax() {
    return "KIND[:at=VOLTS][:skip=N][:by=VOLTS], KIND one of silent (no reply), short (17-byte "
           "reply), twelfth (twelfth byte not a space), offset (reading off by by=VOLTS, 0.1 "
           "unless given; needs at=)";
}

// Parts after the kind may come in any order, and a repeated one overrides the earlier. An empty
// part, as in "silent::at=1", is an error, while a trailing colon is not. The result goes to fault
// only when everything parses.
bool ParseMeterFault(std::string_view text, MeterFault& fault, std::string& error) {
    MeterFault parsed;
    const std::size_t colon = text.find(':');
    const std::string_view kind = text.substr(0, colon);
    if (kind == "silent") {
        parsed.kind = MeterFaultKind::Silent;
    } else if (kind == "short") {
        parsed.kind = MeterFaultKind::ShortReply;
    } else if (kind == "twelfth") {
        parsed.kind = MeterFaultKind::WrongTwelfth;
    } else if (kind == "offset") {
        parsed.kind = MeterFaultKind::OffsetAtVolts;
    } else {
        error = "unknown meter fault \"" + std::string(kind) + "\"";
        return false;
    }
    std::string_view rest = colon == std::string_view::npos ? "" : text.substr(colon + 1);
    while (!rest.empty()) {
        const std::size_t next = rest.find(':');
        const std::string_view part = rest.substr(0, next);
        rest = next == std::string_view::npos ? "" : rest.substr(next + 1);
        double volts = 0;
        if (part.starts_with("at=") && ParseNumber(part.substr(3), volts)) {
            parsed.atVolts = volts;
        } else if (part.starts_with("by=") && ParseNumber(part.substr(3), volts)) {
            parsed.by = volts;
        } else if (part.starts_with("skip=") && ParseCount(part.substr(5), parsed.skip)) {
        } else {
            error = "bad meter fault part \"" + std::string(part) + "\"";
            return false;
        }
    }
    // This tests whether at= was given, not its value, so at=0 is accepted.
    if (parsed.kind == MeterFaultKind::OffsetAtVolts && !parsed.atVolts) {
        error = "the offset fault needs at=VOLTS";
        return false;
    }
    fault = parsed;
    return true;
}

std::string MeterReply(double volts) {
    // 11 characters: sign, digits, "." and as many decimals as fit.
    const int decimals = std::fabs(volts) >= 9.999999995 ? 7 : 8;
    char text[32];
    auto [end, ec] = std::to_chars(text + 1, text + sizeof text, std::fabs(volts),
                                   std::chars_format::fixed, decimals);
    text[0] = std::signbit(volts) ? '-' : '+';
    std::string reading(text, ec == std::errc() ? end : text + 1);
    // This pads a short text with spaces and cuts a longer one. For example, 123.456 gives
    // "+123.4560000", which becomes "+123.456000".
    reading.resize(11, ' ');
    // 11 characters plus " VDC  \n" make the 18-byte reply.
    return reading + " VDC  \n";
}

SimulatedMeter::SimulatedMeter(SerialPort& line, Clock& clock, VoltageSource source)
    : line_(line), clock_(clock), source_(std::move(source)) {
    line_.setBaudRate(kBaudRate);
    if (!line_.isOpen()) {
        (void)line_.open();
    }
}

void SimulatedMeter::poll() {
    if (!line_.isOpen()) {
        (void)line_.open();
    }
    const std::int64_t now = clock_.nowMs();
    const Bytes in = line_.readAll();
    // At another rate the bytes mean nothing to the meter (0: a rate the system cannot tell).
    const std::int32_t rate = line_.baudRate();
    if (!in.empty() && (rate == kBaudRate || rate == 0)) {
        for (std::uint8_t byte : in) {
            pending_.push_back(static_cast<char>(byte));
            if (byte == '\n') {
                commands_.push_back(pending_);
                execute(pending_, now);
                pending_.clear();
            }
        }
    }
    // The voltage is sampled when the reply falls due, not when "READ?" arrived. The stored int is
    // unused.
    while (!reads_.empty() && reads_.begin()->first <= now) {
        reads_.erase(reads_.begin());
        if (const auto reply = replyNow()) {
            line_.write(BytesOf(*reply));
        }
    }
}

std::int64_t SimulatedMeter::nextEventUs() {
    if (!line_.isOpen() || line_.bytesWaitingIn() > 0) {
        return 0;
    }
    return reads_.empty() ? std::numeric_limits<std::int64_t>::max() : reads_.begin()->first * 1000;
}

void SimulatedMeter::execute(const std::string& command, std::int64_t nowMs) {
    std::string_view text(command);
    // execute() is only called on a line ending in '\n', so that last character is always the line
    // feed; an optional CR before it is dropped as well.
    text.remove_suffix(1);
    if (text.ends_with('\r')) {
        text.remove_suffix(1);
    }
    // The match is exact and case-sensitive, and any other text changes nothing.
    if (text == "VDC") {
        dcVolts_ = true;
    } else if (text.starts_with("RANGE ")) {
        int range = 0;
        // A range that does not parse becomes 0, so "READ?" stays unanswered until a valid "RANGE
        // 2".
        range_ = ParseCount(text.substr(6), range) ? range : 0;
    } else if (text == "READ?") {
        // A "READ?" made before DC volts and range 2 are set is dropped and gets no reply later.
        if (dcVolts_ && range_ == 2) {
            reads_.emplace(nowMs + replyDelayMs_, 0);
        }
    } else if (text == "VAC" || text == "ADC" || text == "AAC" || text == "OHMS") {
        dcVolts_ = false;  // another function: readings of DC volts need "VDC" again
    }
}

std::optional<std::string> SimulatedMeter::replyNow() {
    double volts = source_ ? source_() : 0.0;
    bool affected = fault_.kind != MeterFaultKind::None &&
                    (!fault_.atVolts || std::fabs(volts - *fault_.atVolts) < kMatchVolts);
    // The first `skip` affected readings are answered normally and counted in skipped_; only later
    // ones get the fault.
    if (affected && skipped_ < fault_.skip) {
        ++skipped_;
        affected = false;
    }
    std::string reply;
    if (affected && fault_.kind == MeterFaultKind::OffsetAtVolts) {
        volts += fault_.by;
    }
    reply = MeterReply(volts);
    if (affected) {
        switch (fault_.kind) {
            case MeterFaultKind::Silent:
                return std::nullopt;
            case MeterFaultKind::ShortReply:
                // This removes one of the two blanks after "VDC", leaving 17 bytes.
                reply.erase(reply.size() - 2, 1);
                break;
            case MeterFaultKind::WrongTwelfth:
                // Index 11 is the space right after the 11-character reading.
                reply[11] = ',';
                break;
            default:
                break;
        }
    }
    // Counts every reply sent, faulty ones included; silent readings have already returned.
    ++answered_;
    return reply;
}

}  // namespace velsetup::sim
