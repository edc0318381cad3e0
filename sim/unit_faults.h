// Named failure modes of the simulated unit: for the next N requests of one command the unit
// stays silent, answers with a bad checksum, refuses, answers short, answers late or answers
// with wrong contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velsetup::sim {

// One command of the unit: a plain command byte, or a group byte (0x07 configuration, 0x20
// test) with its sub-command.
struct CommandId {
    std::uint8_t command = 0;
    std::uint8_t sub = 0;  // only for the two groups; 0 for plain commands

    static constexpr CommandId Plain(std::uint8_t command) { return {command, 0}; }
    static constexpr CommandId Config(std::uint8_t sub) { return {0x07, sub}; }
    static constexpr CommandId Test(std::uint8_t sub) { return {0x20, sub}; }
    // The command a received frame carries (its first byte, and its third for the groups).
    static CommandId OfFrame(const std::uint8_t* frame, std::size_t size);

    friend constexpr bool operator==(CommandId, CommandId) = default;
    friend constexpr auto operator<=>(CommandId, CommandId) = default;
};

enum class FaultKind {
    // The request is lost: the unit neither acts nor answers.
    Silence,
    // The unit acts and answers, but the reply's checksum is wrong.
    WrongChecksum,
    // The unit refuses without acting: 0xFF 0x00 and the checksum.
    Refusal,
    // The unit acts and answers without the reply's last byte.
    ShortReply,
    // The unit handles the request delayMs later (acting and answering then).
    Delay,
    // The unit acts and answers, but every byte before the checksum is changed (XOR 0x55) and
    // the checksum is made to fit, so only the contents are wrong.
    CorruptBytes,
    // The unit acknowledges (0xFF 0x01 and the checksum) without acting: a write that is
    // acknowledged but never stored.
    AcknowledgeOnly,
};

struct UnitFault {
    FaultKind kind = FaultKind::Silence;
    int count = 1;    // how many of the next requests of the command it affects
    int delayMs = 0;  // for Delay
};

// The faults waiting per command, applied in the order they were added.
class FaultPlan {
  public:
    void add(CommandId command, UnitFault fault);
    // The fault for the next request of the command, consuming one of its count.
    std::optional<UnitFault> take(CommandId command);
    // Requests of the command still to be affected.
    int pending(CommandId command) const;
    void clear() { faults_.clear(); }

  private:
    std::map<CommandId, std::deque<UnitFault>> faults_;
};

// Command names for fault texts on the command line and messages: "seed", "key", "write", "read",
// "calwrite", "calread", "calreload", "gps", "coldstart", "quiet", "serial", "fwrev", "gpsver",
// "reload", "caninit", "hwrev", "forcegps", "dgps", "ratelimits", "aout", "dout", "cantest",
// "diag", "diagmask", "eepromtest", "mode", "startfinish", "gyrocal".
struct NamedCommand {
    std::string_view name;
    CommandId command;
};
std::optional<CommandId> CommandByName(std::string_view name);
// All named commands, for help texts.
std::string CommandNames();

// Parses "COMMAND:KIND[:COUNT]". COMMAND is a name above, a plain command byte ("0x12") or a
// group byte and sub-command ("0x07.0x42", "0x20.0x04"); KIND is silence, checksum, refuse,
// short, corrupt, nostore or delay=MS; COUNT defaults to 1. Returns false with a reason on a bad
// text.
[[nodiscard]] bool ParseFaultText(std::string_view text, CommandId& command, UnitFault& fault,
                                  std::string& error);

}  // namespace velsetup::sim
