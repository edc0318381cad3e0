// Fault queues of the simulated unit and the text form used on varnok-sim's command line.
#include "sim/unit_faults.h"

#include <array>
#include <charconv>
#include <vector>

namespace velsetup::sim {

namespace {

// Group bytes: a request in either group carries its sub-command in the frame's third byte, so a
// command text cannot name a group by its byte alone.
constexpr std::uint8_t kConfigGroup = 0x07;
constexpr std::uint8_t kTestGroup = 0x20;

// Shared by CommandByName and CommandNames, so the help text lists the names in this order.
constexpr std::array kNamedCommands = {
    NamedCommand{"write", CommandId::Plain(0x03)},
    NamedCommand{"read", CommandId::Plain(0x04)},
    NamedCommand{"gps", CommandId::Plain(0x06)},
    NamedCommand{"seed", CommandId::Plain(0x12)},
    NamedCommand{"key", CommandId::Plain(0x13)},
    NamedCommand{"calwrite", CommandId::Plain(0x30)},
    NamedCommand{"calread", CommandId::Plain(0x31)},
    NamedCommand{"calreload", CommandId::Plain(0x32)},
    NamedCommand{"coldstart", CommandId::Config(0x01)},
    NamedCommand{"quiet", CommandId::Config(0x02)},
    NamedCommand{"serial", CommandId::Config(0x06)},
    NamedCommand{"fwrev", CommandId::Config(0x0B)},
    NamedCommand{"gpsver", CommandId::Config(0x11)},
    NamedCommand{"reload", CommandId::Config(0x15)},
    NamedCommand{"caninit", CommandId::Config(0x16)},
    NamedCommand{"hwrev", CommandId::Config(0x17)},
    NamedCommand{"forcegps", CommandId::Config(0x1B)},
    NamedCommand{"dgps", CommandId::Config(0x42)},
    NamedCommand{"ratelimits", CommandId::Config(0x43)},
    NamedCommand{"aout", CommandId::Test(0x01)},
    NamedCommand{"dout", CommandId::Test(0x02)},
    NamedCommand{"cantest", CommandId::Test(0x03)},
    NamedCommand{"diag", CommandId::Test(0x04)},
    NamedCommand{"diagmask", CommandId::Test(0x05)},
    NamedCommand{"eepromtest", CommandId::Test(0x06)},
    NamedCommand{"mode", CommandId::Test(0x07)},
    NamedCommand{"startfinish", CommandId::Test(0x08)},
    NamedCommand{"gyrocal", CommandId::Test(0x09)},
};

// Always returns at least one part: empty text gives one empty part, and adjacent separators give
// empty parts between them, e.g. "a::b" gives "a", "", "b". A substr count of npos takes the rest
// of the text.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 1;
    }
}

// Accepts decimal or a "0x" hex prefix, since from_chars does not take the prefix itself. The
// whole text must be consumed, so "12a", a lone "0x" (read as 0 then stopped at 'x') and
// out-of-range values all fail.
bool ParseInt(std::string_view text, int& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) {
        return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// Limits the value to one byte, e.g. "0x100" (256) fails.
bool ParseByte(std::string_view text, std::uint8_t& value) {
    int v = 0;
    if (!ParseInt(text, v) || v < 0 || v > 0xFF) {
        return false;
    }
    value = static_cast<std::uint8_t>(v);
    return true;
}

// Names are tried first. Otherwise "0x12" is a plain command and "0x07.0x42" a group with its
// sub-command. The plain form refuses the two group bytes, the dotted form accepts only them, and
// three or more dotted parts fail.
bool ParseCommand(std::string_view text, CommandId& command) {
    if (const auto named = CommandByName(text)) {
        command = *named;
        return true;
    }
    const auto parts = Split(text, '.');
    if (parts.size() == 1) {
        std::uint8_t byte = 0;
        if (!ParseByte(parts[0], byte) || byte == kConfigGroup || byte == kTestGroup) {
            return false;
        }
        command = CommandId::Plain(byte);
        return true;
    }
    std::uint8_t group = 0;
    std::uint8_t sub = 0;
    if (parts.size() != 2 || !ParseByte(parts[0], group) || !ParseByte(parts[1], sub) ||
        (group != kConfigGroup && group != kTestGroup)) {
        return false;
    }
    command = {group, sub};
    return true;
}

// Leaves the fault's count untouched, so the caller's default or later value stands.
bool ParseKind(std::string_view text, UnitFault& fault) {
    struct KindName {
        std::string_view name;
        FaultKind kind;
    };
    static constexpr std::array kKinds = {
        KindName{"silence", FaultKind::Silence},
        KindName{"checksum", FaultKind::WrongChecksum},
        KindName{"refuse", FaultKind::Refusal},
        KindName{"short", FaultKind::ShortReply},
        KindName{"corrupt", FaultKind::CorruptBytes},
        KindName{"nostore", FaultKind::AcknowledgeOnly},
    };
    for (const auto& k : kKinds) {
        if (text == k.name) {
            fault.kind = k.kind;
            return true;
        }
    }
    constexpr std::string_view kDelay = "delay=";
    // substr(0, n) on a shorter text just returns the whole text, so the comparison fails without
    // throwing.
    if (text.substr(0, kDelay.size()) == kDelay) {
        int ms = 0;
        if (!ParseInt(text.substr(kDelay.size()), ms) || ms < 0) {
            return false;
        }
        fault.kind = FaultKind::Delay;
        fault.delayMs = ms;
        return true;
    }
    return false;
}

}  // namespace

// An empty frame gives {0, 0}. A group byte with fewer than three bytes has no sub-command yet and
// is treated as Plain of the group byte.
CommandId CommandId::OfFrame(const std::uint8_t* frame, std::size_t size) {
    if (size == 0) {
        return {};
    }
    if ((frame[0] == kConfigGroup || frame[0] == kTestGroup) && size > 2) {
        return {frame[0], frame[2]};
    }
    return Plain(frame[0]);
}

// Faults with a count of zero or less are dropped, so the queues hold only faults that can still
// fire.
void FaultPlan::add(CommandId command, UnitFault fault) {
    if (fault.count > 0) {
        faults_[command].push_back(fault);
    }
}

// The returned copy keeps the count as it was before this request. For example, a fault added with
// count 2 is returned twice: first with count 2 (leaving 1), then with count 1, after which it is
// popped.
std::optional<UnitFault> FaultPlan::take(CommandId command) {
    const auto it = faults_.find(command);
    if (it == faults_.end() || it->second.empty()) {
        return std::nullopt;
    }
    UnitFault fault = it->second.front();
    if (--it->second.front().count <= 0) {
        it->second.pop_front();
    }
    // Removing an emptied entry keeps the map to commands with faults still waiting.
    if (it->second.empty()) {
        faults_.erase(it);
    }
    return fault;
}

// Sums the counts of every queued fault, e.g. faults of counts 2 and 3 give 5; an unknown command
// gives 0.
int FaultPlan::pending(CommandId command) const {
    const auto it = faults_.find(command);
    int total = 0;
    if (it != faults_.end()) {
        for (const auto& fault : it->second) {
            total += fault.count;
        }
    }
    return total;
}

std::optional<CommandId> CommandByName(std::string_view name) {
    for (const auto& named : kNamedCommands) {
        if (named.name == name) {
            return named.command;
        }
    }
    return std::nullopt;
}

// Names are joined with ", " in table order.
std::string CommandNames() {
    std::string names;
    for (const auto& named : kNamedCommands) {
        if (!names.empty()) {
            names += ", ";
        }
        names += named.name;
    }
    return names;
}

// The output parameters change only on success. For example, "seed:delay=500:2" gives Plain(0x12)
// with a 500 ms Delay for the next two requests. Without a third part the count stays at
// UnitFault's default of 1.
bool ParseFaultText(std::string_view text, CommandId& command, UnitFault& fault,
                    std::string& error) {
    const auto parts = Split(text, ':');
    // A bare "seed" (one part) and "a:b:c:d" (four parts) are both refused here.
    if (parts.size() < 2 || parts.size() > 3) {
        error = "expected COMMAND:KIND[:COUNT] in \"" + std::string(text) + "\"";
        return false;
    }
    CommandId parsedCommand;
    if (!ParseCommand(parts[0], parsedCommand)) {
        error = "unknown command \"" + std::string(parts[0]) + "\"";
        return false;
    }
    UnitFault parsedFault;
    if (!ParseKind(parts[1], parsedFault)) {
        error = "unknown fault kind \"" + std::string(parts[1]) + "\"";
        return false;
    }
    // The count must be a whole number of at least 1; "0" or "-1" is refused rather than silently
    // dropped later by add.
    if (parts.size() == 3 && (!ParseInt(parts[2], parsedFault.count) || parsedFault.count < 1)) {
        error = "bad count \"" + std::string(parts[2]) + "\"";
        return false;
    }
    command = parsedCommand;
    fault = parsedFault;
    return true;
}

}  // namespace velsetup::sim
