/*
 * Runs the request-and-reply exchanges with the unit over UnitPort. Frames get a trailing checksum
 * and are sent; replies are awaited by pumping events against a Clock deadline. Shared state ties
 * the methods together. aborted_, set by Close_BtnClick or a lost port, ends every loop.
 * comms_.TimedOut is set by timerExpired and read by the senders after their reads. lineSpoilt_
 * records a bad checksum or garbled bytes, so later silence is treated as a lost request. The
 * late-reply span makes DiscardLateReplies wait out answers to resent requests. Block reads and
 * writes (with unlocking on refusal), quiet mode, GPS pass-through, the serial number, the seed
 * and the key are built on these.
 */
#include "core/link/zemo_comms.h"

#include <algorithm>

#include "core/link/commands.h"
#include "core/link/constants.h"
#include "core/link/crc.h"
#include "core/link/key_transform.h"
#include "core/text/texts.h"

namespace velsetup {

namespace {

// The GPS engine's binary acknowledgment, as it reads after upper-casing letters.
constexpr std::uint8_t kBinaryAckUpper[] = {0xB5, 0x42, 0x05, 0x01, 0x02,
                                            0x00, 0x06, 0x01, 0x0F, 0x38};

// Only bytes 'a' to 'z' change; every other byte, binary ones included, passes through unchanged
// whatever the locale.
std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// Lays out the head bytes, then the parameters, then what AppendCrc adds. SendCommand, for
// example, sends ConfigGroup, frameLength, subCommand, the parameters and the checksum.
Bytes BuildFrame(std::initializer_list<std::uint8_t> head, ByteView parameters) {
    Bytes frame(head);
    frame.insert(frame.end(), parameters.begin(), parameters.end());
    AppendCrc(frame);
    return frame;
}

// Expects upper-cased text, as SetGpsPositionOutput passes it. The engine's text acknowledgment
// counts for both directions. "STOP" or "$>" confirm switching off; "GO", the listed sentence
// headers or "$>" confirm switching on. Failing these, only the binary acknowledgment counts.
bool MatchGpsReply(const std::string& text, bool off) {
    if (Contains(text, kZemoCommands.GpsAck)) {
        return true;
    }
    if (off) {
        if (Contains(text, "STOP") || Contains(text, "$>")) {
            return true;
        }
    } else {
        for (std::string_view part : {"GO", "$GPGGA", "$PSAT", "$>", "$BIN"}) {
            if (Contains(text, part)) {
                return true;
            }
        }
    }
    // Built with an explicit length, so every byte of the table is kept, including zero bytes at
    // which a C string would end.
    const std::string binaryAck(std::begin(kBinaryAckUpper), std::end(kBinaryAckUpper));
    return Contains(text, binaryAck);
}

TZEMO_Comms::TZEMO_Comms(UnitPort& port, Clock& clock, EventPump& pump, UserInterface& ui,
                         TComms& comms)
    : port_(port), clock_(clock), pump_(pump), ui_(ui), comms_(comms) {
    // Gives the reply window its starting value before any exchange runs.
    SetReplyWindow(1500);
}

// Clears TimedOut so that a timeout left by an earlier wait does not end this one at once;
// timerExpired sets it again once the deadline passes.
void TZEMO_Comms::startTimer(int ms) {
    comms_.TimedOut = false;
    deadline_ = clock_.nowMs() + ms;
    timerRunning_ = true;
}

// Only the first "%s" is replaced; a text without one is shown as it stands.
std::string PortLostText(const std::string& portName) {
    std::string text = Text("IDS_PORT_LOST");
    const auto at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, portName);
    }
    return text;
}

// Called on each turn of the waiting loops. The message is shown only on the first detection;
// later calls return true without showing it again.
bool TZEMO_Comms::PortLost() {
    if (!portLost_ && port().isLost()) {
        portLost_ = true;
        // Nothing more can reach the unit: every exchange stops as after Abort, and this is the
        // one message the user sees about it.
        aborted_ = true;
        timerRunning_ = false;
        show(MessageKind::Error, PortLostText(port().deviceName()));
    }
    return portLost_;
}

// TimedOut stays true after the deadline until the next startTimer, so callers can test
// comms_.TimedOut after their read loop has returned.
bool TZEMO_Comms::timerExpired() {
    if (timerRunning_ && clock_.nowMs() >= deadline_) {
        timerRunning_ = false;
        comms_.TimedOut = true;
    }
    return comms_.TimedOut;
}

void TZEMO_Comms::show(MessageKind kind, const std::string& text) {
    ui_.showMessage(kind, text);
}

std::string TZEMO_Comms::commandMessage(const char* id, std::uint8_t command,
                                        ByteView reply) const {
    std::string text = Text(id) + " cmd = " + std::to_string(command) + Constants().LineBreak;
    // Appends the bytes actually received, so the message shows what arrived.
    HexDump(reply, static_cast<std::uint8_t>(reply.size()), text);
    return text;
}

// Waits by pumping events rather than sleeping, so the interface and data events stay live, and it
// stops early when the port is lost. A full delay leaves comms_.TimedOut true until the next
// startTimer.
void TZEMO_Comms::Delay(int ms) {
    startTimer(ms);
    while (!timerExpired() && !PortLost()) {
        pump_.pumpOnce();
    }
}

// Returns exactly count bytes or nothing. The result is empty on a timeout, a lost port, a byte
// that cannot be read, or any exception from the port. Bytes beyond count stay queued.
Bytes TZEMO_Comms::ReadReply(int count) {
    startTimer(replyWindow_);
    try {
        while (port().bytesWaitingIn() < static_cast<std::size_t>(count)) {
            pump_.pumpOnce();
            if (timerExpired() || PortLost()) {
                return {};
            }
        }
        // Stopping the timer keeps TimedOut false on success; the senders use that flag to tell
        // silence from other failures.
        timerRunning_ = false;
        Bytes reply;
        reply.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            std::uint8_t byte = 0;
            if (!port().readByte(byte)) {
                return {};
            }
            reply.push_back(byte);
        }
        return reply;
    } catch (...) {
        timerRunning_ = false;
        return {};
    }
}

void TZEMO_Comms::FlushInput() {
    // A unit that never pauses its output would keep the queue filled for ever; one reply window
    // bounds the flush so a stream at the wrong rate cannot hang the program.
    const std::int64_t giveUp = clock_.nowMs() + replyWindow_;
    try {
        for (;;) {
            // While output is still leaving, input is purged on every turn. Once the output is
            // empty, purging goes on until a pump turn leaves nothing waiting, the window ends, or
            // the port is lost.
            if (port().bytesWaitingOut() == 0) {
                do {
                    port().purgeInput();
                    pump_.pumpOnce();
                } while (port().bytesWaitingIn() > 0 && clock_.nowMs() < giveUp && !PortLost());
                return;
            }
            port().purgeInput();
            pump_.pumpOnce();
            if (clock_.nowMs() >= giveUp || PortLost()) {
                return;
            }
        }
    } catch (...) {
    }
}

// Sends a ConfigGroup request up to three times; the third attempt is last, and only it shows
// errors. All attempts share one budget of reply windows. It returns the payload of a
// good-checksum reply starting 0xFF 0x01: {0x01} when replyLength is 4 or less, otherwise bytes 3
// to replyLength - 3 when byte 2 equals replyLength. Anything else returns empty.
Bytes TZEMO_Comms::SendCommand(std::uint8_t subCommand, std::uint8_t frameLength,
                               std::uint8_t replyLength, std::uint8_t windowBudget,
                               ByteView parameters) {
    bool done = false;
    int attempt = 0;
    int budget = windowBudget;
    Bytes reply;
    const std::int64_t startMs = clock_.nowMs();
    std::int64_t lateSpanMs = 0;
    while (!done && !aborted_) {
        if (++attempt > 2) {
            done = true;
        }
        const bool last = done;
        const Bytes frame =
            BuildFrame({kZemoCommands.ConfigGroup, frameLength, subCommand}, parameters);
        port_.SendFrame(frame);
        reply.clear();
        // Gives the port one event turn before the reads begin.
        pump_.pumpOnce();
        bool damaged = false;
        // The budget is counted across attempts; once spent, later attempts still send but read
        // nothing.
        while (reply.empty() && budget > 0 && !aborted_ && !damaged) {
            reply = ReadReply(replyLength);
            --budget;
            ui_.stepProgress();
            // An empty read counts as damaged only when ReplySpoilt finds garbage waiting, or
            // finds silence after the line has already spoilt a reply. Plain silence moves on to
            // the next window while budget remains.
            damaged = reply.empty() && ReplySpoilt();
        }
        // A spoilt reply is requested again without any message, provided another attempt and
        // window remain. noteSilentResend records the elapsed time for DiscardLateReplies when
        // nothing is waiting.
        if (damaged && !last && budget > 0) {
            noteSilentResend(startMs, lateSpanMs);
            continue;  // the line spoilt the reply (or lost the request): ask again
        }
        // Reaching this point timed out means the windows passed without an acceptable reply, so
        // the exchange ends with nothing.
        if (comms_.TimedOut) {
            if (!aborted_) {
                show(MessageKind::Information, Text("IDS_NORESPONSE"));
            }
            done = true;
            reply.clear();
            continue;
        }
        // Any reply other than a full-length one, such as an empty read after a damaged last
        // window, is dropped and retried while attempts remain.
        if (reply.size() != replyLength) {
            reply.clear();
            continue;
        }
        // Marking the line spoilt makes later silence in this exchange count as a lost request.
        if (!ChecksumOK(reply)) {
            lineSpoilt_ = true;
            if (last && !aborted_) {
                show(MessageKind::Error, commandMessage("IDS_CHECKSUM_ERROR", subCommand, reply));
            }
            reply.clear();
            continue;
        }
        // Any other header falls through to the error text on the last attempt and to another send
        // before it.
        if (reply[0] == 0xFF && reply[1] == 0x01) {
            if (replyLength <= 4) {
                reply = {0x01};
                done = true;
                continue;
            }
            if (reply[2] == replyLength) {
                // For replyLength 10 the payload is bytes 3 to 7, five bytes, leaving out the
                // three-byte header and the last two bytes.
                reply = Bytes(reply.begin() + 3, reply.begin() + (replyLength - 2));
                done = true;
                continue;
            }
        }
        if (last && !aborted_) {
            show(MessageKind::Error, commandMessage("IDS_ERROR", subCommand, reply));
        }
        reply.clear();
    }
    // Runs after the loop whatever the outcome, so answers to earlier sends of this request are
    // drained before the caller's next exchange.
    DiscardLateReplies(lateSpanMs);
    return reply;
}

// Works like SendCommand for any group. groupByte 0 sends a two-byte head with no group byte.
// replyLength 0 sends once without waiting. Any full-length reply with a good checksum and 0xFF
// first is accepted. Errors show only on the last attempt, and only with showErrors.
Bytes TZEMO_Comms::SendCommandEx(std::uint8_t command, std::uint8_t frameLength,
                                 std::uint8_t replyLength, std::uint8_t windowBudget,
                                 bool showErrors, ByteView parameters, std::uint8_t groupByte) {
    bool done = false;
    int attempt = 0;
    int budget = windowBudget;
    Bytes reply;
    const std::int64_t startMs = clock_.nowMs();
    std::int64_t lateSpanMs = 0;
    while (!done && !aborted_) {
        if (++attempt > 2) {
            done = true;
        }
        const bool report = done && showErrors;
        const Bytes frame = groupByte != 0
                                ? BuildFrame({groupByte, frameLength, command}, parameters)
                                : BuildFrame({command, frameLength}, parameters);
        port_.SendFrame(frame);
        reply.clear();
        // With no reply expected the result is empty, so the mode bookkeeping below never runs for
        // such a request.
        if (replyLength == 0) {
            done = true;
            continue;
        }
        bool damaged = false;
        while (reply.empty() && budget > 0 && !aborted_ && !damaged) {
            reply = ReadReply(replyLength);
            --budget;
            ui_.stepProgress();
            damaged = reply.empty() && ReplySpoilt();
        }
        if (damaged && !done && budget > 0) {
            noteSilentResend(startMs, lateSpanMs);
            continue;  // the line spoilt the reply (or lost the request): ask again
        }
        if (comms_.TimedOut) {
            if (showErrors && !aborted_) {
                show(MessageKind::Information, Text("IDS_NORESPONSE"));
            }
            done = true;
            reply.clear();
            continue;
        }
        const char* fault = nullptr;
        if (reply.size() != replyLength) {
            fault = "IDS_RESPONSE_LENGTH_ERR";
        } else if (!ChecksumOK(reply)) {
            fault = "IDS_CHECKSUM_ERROR";
            lineSpoilt_ = true;
        } else if (reply[0] != 0xFF) {
            fault = "IDS_INCORRECT_RESPONSE";
        }
        if (fault != nullptr) {
            if (report && !aborted_) {
                show(MessageKind::Error, commandMessage(fault, command, reply));
            }
            reply.clear();
            continue;
        }
        // Drops the 0xFF header and the last two bytes. With replyLength 6, as GetSeed uses, the
        // result is bytes 1 to 3: a status, then two data bytes.
        reply = Bytes(reply.begin() + 1, reply.begin() + (replyLength - 2));
        done = true;
    }
    DiscardLateReplies(lateSpanMs);
    // Whoever switched the unit's mode (the test page, a production window, the command line),
    // the mode it accepted is the one it is in now.
    if (groupByte == kZemoCommands.TestGroup && command == kZemoCommands.SetMode &&
        !parameters.empty() && !reply.empty() && reply[0] != 0) {
        // Only a mode change the unit accepted (status byte not 0) updates the recorded mode and
        // its display.
        comms_.UnitMode = parameters[0];
        ui_.showUnitMode(parameters[0]);
    }
    return reply;
}

// The span is updated only when the resend follows silence; a resend with bytes still waiting
// leaves it as it was. A silent resend 3100 ms after the first send sets it to 3100.
void TZEMO_Comms::noteSilentResend(std::int64_t startMs, std::int64_t& lateSpanMs) {
    if (port().bytesWaitingIn() == 0) {
        lateSpanMs = clock_.nowMs() - startMs;
    }
}

void TZEMO_Comms::DiscardLateReplies(std::int64_t lateSpanMs) {
    // A request sent again after silence may have been heard the first time by a unit slower
    // than a window: its answers to the earlier requests then come as far behind the one taken
    // as the requests were apart. They are waited for and thrown away, so that no later exchange
    // takes one for its own (a block read would take another block's bytes).
    if (lateSpanMs <= 0 || aborted_) {
        return;
    }
    // Waits the span plus a margin while pumping events, then purges. A resend 1600 ms after the
    // first send leads to a wait of 1600 ms plus kLateReplyMarginMs.
    Delay(static_cast<int>(lateSpanMs) + kLateReplyMarginMs);
    port().purgeInput();
}

// Judges an empty read. It returns false unless the window timed out. Waiting bytes count as
// spoilt unless all of them, at least four starting with 0xFF, form one frame with a good
// checksum. On a port whose peek returns nothing, any waiting bytes count as spoilt.
bool TZEMO_Comms::ReplySpoilt() {
    if (aborted_ || !comms_.TimedOut) {
        return false;
    }
    const std::size_t waiting = port().bytesWaitingIn();
    if (waiting == 0) {
        // Silence. On a line that has spoilt a reply in this sequence the request was most
        // likely spoilt on its way too, and the unit never saw it; on a clean line it is the
        // unit's own silence.
        return lineSpoilt_;
    }
    const Bytes bytes = port().peek(waiting);
    const bool frame =
        bytes.size() == waiting && bytes.size() >= 4 && bytes[0] == 0xFF && ChecksumOK(bytes);
    if (!frame) {
        lineSpoilt_ = true;
    }
    return !frame;
}

// Tries up to three reply windows. With silenceIsLoss, a single silent window counts as damage and
// ends the loop, so the caller resends after one window rather than three.
Bytes TZEMO_Comms::ReadAgain(int count, bool& damaged, bool silenceIsLoss) {
    Bytes reply;
    damaged = false;
    for (int window = 0; window < 3 && reply.empty() && !aborted_ && !damaged; ++window) {
        reply = ReadReply(count);
        if (reply.empty()) {
            ui_.stepProgress();
            damaged = ReplySpoilt() || (silenceIsLoss && !aborted_ && comms_.TimedOut &&
                                        port().bytesWaitingIn() == 0);
        }
    }
    return reply;
}

// Waits for the acknowledgment of a block write the caller has already sent, resending request
// itself after damage or a bad checksum. It returns kAckAccepted for 0xFF 0x01. kAckLocked comes
// from a refusal (0xFF 0x00) on the last attempt, or a refusal followed by silence. kAckChecksum
// and kAckIncorrect come from the last attempt; anything else gives kAckNone.
int TZEMO_Comms::ReadWriteAck(int replyLength, ByteView request) {
    bool done = false;
    int attempt = 0;
    int result = kAckNone;
    bool refused = false;
    const std::int64_t startMs = clock_.nowMs();
    std::int64_t lateSpanMs = 0;
    while (!done && !aborted_) {
        if (++attempt > 2) {
            done = true;
        }
        const bool last = done;
        bool damaged = false;
        // A unit answers a write within one window: after a window of silence the request was
        // lost on the line (the unit never saw it), and writing it again is harmless.
        const Bytes reply = ReadAgain(replyLength, damaged, !request.empty());
        // Reset on every attempt, so only the final attempt's outcome is returned.
        result = kAckNone;
        // Writing the same block to the same address again is harmless to the unit.
        const bool askAgain = !last && !request.empty() && !aborted_;
        if (reply.empty()) {
            // A unit refuses a write to its locked memory once and then waits for the key: a
            // refusal followed by silence means locked, so the caller unlocks and writes again.
            if (refused && !aborted_ && port().bytesWaitingIn() == 0) {
                result = kAckLocked;
                done = true;
                continue;
            }
            if (damaged && askAgain) {
                refused = false;
                noteSilentResend(startMs, lateSpanMs);
                port_.SendFrame(request);
                continue;
            }
            done = true;
            continue;
        }
        refused = false;
        const std::string raw = Constants().LineBreak + TextOf(reply);
        if (!ChecksumOK(reply)) {
            lineSpoilt_ = true;
            if (last) {
                if (!aborted_) {
                    show(MessageKind::Error, Text("IDS_CHECKSUM_ERROR") + " Download " + raw);
                }
                result = kAckChecksum;
            } else if (askAgain) {
                port_.SendFrame(request);
            }
        } else if (reply[0] == 0xFF && reply[1] == 0x01) {
            result = kAckAccepted;
            done = true;
        } else if (reply[0] == 0xFF && reply[1] == 0x00) {
            refused = true;
            if (last) {
                result = kAckLocked;
            }
        } else if (last) {
            if (!aborted_) {
                show(MessageKind::Error, Text("IDS_INCORRECT_RESPONSE") + " Download " + raw);
            }
            result = kAckIncorrect;
        }
    }
    DiscardLateReplies(lateSpanMs);
    return result;
}

// Reads the reply to a block read of count bytes: 0xFF, 0x01, count, the data and two more bytes,
// count + 5 in all. For count 16, 21 bytes are read and data bytes 3 to 18 are returned with
// status kBlockOk. Final failures return empty with kBlockNoReply, kBlockChecksum or
// kBlockIncorrect.
Bytes TZEMO_Comms::ReadBlockReply(int count, int& status, ByteView request) {
    bool done = false;
    int attempt = 0;
    Bytes reply;
    const std::int64_t startMs = clock_.nowMs();
    std::int64_t lateSpanMs = 0;
    while (!done && !aborted_) {
        if (++attempt > 2) {
            done = true;
        }
        const bool last = done;
        bool damaged = false;
        reply = ReadAgain(count + 5, damaged, !request.empty());
        // Reading the unit's memory again is harmless to it.
        const bool askAgain = !last && !request.empty() && !aborted_;
        if (reply.empty()) {
            if (aborted_) {
                break;
            }
            if (damaged && askAgain) {
                noteSilentResend(startMs, lateSpanMs);
                port_.SendFrame(request);
                continue;
            }
            // Reached when no resend is possible, on any attempt, so silence ends the read at
            // once.
            show(MessageKind::Information, Text("IDS_NORESPONSE"));
            status = kBlockNoReply;
            done = true;
            continue;
        }
        const std::string raw = Constants().LineBreak + TextOf(reply);
        if (!ChecksumOK(reply)) {
            lineSpoilt_ = true;
            if (last) {
                if (!aborted_) {
                    show(MessageKind::Error, Text("IDS_CHECKSUM_ERROR") + " Upload " + raw);
                }
                status = kBlockChecksum;
            } else if (askAgain) {
                port_.SendFrame(request);
            }
            // Continuing on the last attempt ends the loop, because done is already true.
            continue;
        }
        if (reply[0] == 0xFF && reply[1] == 0x01 && reply[2] == static_cast<std::uint8_t>(count)) {
            reply = Bytes(reply.begin() + 3, reply.begin() + 3 + count);
            status = kBlockOk;
            // Late answers to earlier sends are drained before the good block is returned.
            DiscardLateReplies(lateSpanMs);
            return reply;
        }
        if (last) {
            if (!aborted_) {
                show(MessageKind::Error, Text("IDS_INCORRECT_RESPONSE") + " Upload " + raw);
            }
            status = kBlockIncorrect;
        }
    }
    DiscardLateReplies(lateSpanMs);
    // Only a validated block is ever handed back: a bad reply left over by an abort is not data.
    return {};
}

// Setting aborted_ stops every running loop at its next check; the abort texts are then shown.
void TZEMO_Comms::Close_BtnClick() {
    aborted_ = true;
    show(MessageKind::Information,
         Text("IDS_ABORTSETUP") + Constants().LineBreak + Text("IDS_POWERCYCLE"));
}

// Lights the activity lamp for one event turn. The static flag stops a data event delivered during
// that turn from pumping again, keeping the nesting one level deep. The flag is shared by every
// instance.
void TZEMO_Comms::ActivityRxChar(std::size_t) {
    static bool inside = false;  // the pump below may deliver the next data event
    ui_.setActivityLamp(true);
    if (!inside) {
        inside = true;
        pump_.pumpOnce();
        inside = false;
    }
    ui_.setActivityLamp(false);
}

// Writes up to count bytes at address and waits for the acknowledgment. On a locked refusal it
// quiets the unit, fetches a seed, unlocks with the derived key and sends the same frame once
// more.
bool TZEMO_Comms::WriteBlock(std::uint32_t address, ByteView data, bool calibrationMemory,
                             int count) {
    if (aborted_) {
        return false;  // nothing more goes to the unit once the user stopped the exchange
    }
    // At most data.size() bytes are copied after the address.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), data.size());
    Bytes parameters = AddressBytes(address);
    parameters.insert(parameters.end(), data.begin(), data.begin() + static_cast<long>(n));
    const std::uint8_t command =
        calibrationMemory ? kZemoCommands.CalibrationWrite : kZemoCommands.SettingsWrite;
    const Bytes frame = BuildFrame({command, static_cast<std::uint8_t>(count)}, parameters);
    port_.SendFrame(frame);
    const int code = ReadWriteAck(4, frame);
    if (code == kAckAccepted) {
        return true;
    }
    if (aborted_ || code != kAckLocked) {
        return false;
    }
    // The unlock runs only after kAckLocked. The unit is made quiet first, and a seed of 0 stands
    // for a failed seed request.
    if (!SetQuiet(true, true)) {
        return false;
    }
    const std::uint16_t seed = GetSeed(true);
    if (seed == 0) {
        return false;
    }
    if (!Unlock(seed)) {
        return false;
    }
    port_.SendFrame(frame);
    return ReadWriteAck(4, frame) == kAckAccepted;
}

// Sends a block read request and hands the frame to ReadBlockReply for resends; the status is
// dropped, and an empty result means failure.
Bytes TZEMO_Comms::ReadBlock(std::uint32_t address, int count, bool calibrationMemory) {
    if (aborted_) {
        return {};
    }
    Bytes parameters = AddressBytes(address);
    parameters.push_back(static_cast<std::uint8_t>(count));
    const std::uint8_t command =
        calibrationMemory ? kZemoCommands.CalibrationRead : kZemoCommands.SettingsRead;
    const Bytes frame = BuildFrame({command, 0x08}, parameters);
    port_.SendFrame(frame);
    int status = 0;
    return ReadBlockReply(count, status, frame);
}

// Sends the quiet command up to five times and judges it by the line itself. Going quiet succeeds
// when nothing arrives after the flush and the 300 ms wait; leaving quiet (mode 0x00) succeeds
// when something does.
bool TZEMO_Comms::SetQuiet(bool quiet, bool showErrors) {
    bool success = false;
    const std::uint8_t mode = quiet ? 0xFF : 0x00;
    const Bytes frame = BuildFrame({kZemoCommands.ConfigGroup, 0x06, kZemoCommands.Quiet, mode});
    for (int attempt = 0; attempt < 5 && !success && !aborted_; ++attempt) {
        if (log_ != nullptr) {
            log_->writeLine("PC - " + HexDump(frame));
            log_->flush();
        }
        port_.SendFrame(frame);
        Delay(250);
        pump_.pumpOnce();
        // Flushing drops the command's reply and any output already under way, so only bytes
        // arriving afterwards are counted.
        FlushInput();
        pump_.pumpOnce();
        Delay(300);
        pump_.pumpOnce();
        const std::size_t waiting = port().bytesWaitingIn();
        success = quiet ? waiting == 0 : waiting > 0;
        ui_.stepProgress();
    }
    if (success) {
        if (log_ != nullptr) {
            log_->writeLine("ZEMO - OK");
            log_->flush();
        }
    } else {
        // Only a failure to go quiet is reported to the user; every outcome is logged.
        if (quiet && showErrors && !aborted_) {
            show(MessageKind::Error,
                 Text("IDS_QUIET_FAIL") + Constants().LineBreak + Text("IDS_REMOVE_CF"));
        }
        if (log_ != nullptr) {
            log_->writeLine("ZEMO - FAIL");
            log_->flush();
        }
    }
    return success;
}

// Sends a text command to the GPS engine through the unit, at most twice. It succeeds when kAck
// arrives, or when the collected text holds one of the replies MatchGpsReply accepts.
bool TZEMO_Comms::SetGpsPositionOutput(bool off) {
    clock_.sleepMs(100);
    pump_.pumpOnce();
    const std::string command = off ? "$PASHS,NME,POS,A,OFF" : "$PASHS,NME,POS,A,ON";
    const Bytes frame =
        BuildFrame({kZemoCommands.GpsPassThrough, static_cast<std::uint8_t>(command.size())},
                   BytesOf(command));
    Bytes collected;
    bool success = false;
    for (int attempt = 1; attempt <= 2 && !success && !aborted_; ++attempt) {
        port_.SendFrame(frame);
        // Polls up to 51 times 50 ms, about 2.55 s, for a first byte, then gives the rest 100 ms
        // more.
        for (int poll = 0; poll < 51; ++poll) {
            Delay(50);
            pump_.pumpOnce();
            if (port().bytesWaitingIn() > 0) {
                Delay(100);
                pump_.pumpOnce();
                break;
            }
        }
        // Only the second attempt waits an extra 1.5 s before reading.
        if (attempt == 2) {
            Delay(1500);
        }
        pump_.pumpOnce();
        Bytes waiting = port().readAll();
        collected.insert(collected.end(), waiting.begin(), waiting.end());
        // The unit's own acknowledgment answers this try even after a first try whose reply the
        // line spoilt (collected still holds that one).
        const Bytes ack(std::begin(kAck), std::end(kAck));
        if (collected == ack || waiting == ack) {
            success = true;
        } else {
            // Gives a text reply 750 ms more, then searches everything collected over both
            // attempts.
            Delay(750);
            pump_.pumpOnce();
            waiting = port().readAll();
            collected.insert(collected.end(), waiting.begin(), waiting.end());
            success = MatchGpsReply(UpperAscii(TextOf(collected)), off);
        }
        ui_.stepProgress();
    }
    return success;
}

// Asks for the serial number in up to three rounds of up to three sends each. A good-checksum
// 12-byte reply starting 0xFF then 0x08 or 0x01 gives bytes 2 to 9 as text.
std::string TZEMO_Comms::GetSerialNumber() {
    const Bytes frame = BuildFrame({kZemoCommands.ConfigGroup, 0x05, kZemoCommands.SerialNumber});
    std::string serial;
    bool done = false;
    int attempt = 0;
    while (!done && !aborted_) {
        if (++attempt > 2) {
            done = true;
        }
        Bytes reply;
        for (int send = 0; send < 3 && reply.empty() && !aborted_; ++send) {
            port_.SendFrame(frame);
            // This pause leaves TimedOut true when it ends, but ReadReply's startTimer clears it
            // straight away.
            Delay(10);
            pump_.pumpOnce();
            reply = ReadReply(12);
            ui_.stepProgress();
        }
        const std::string raw = Constants().LineBreak + TextOf(reply);
        // A timeout ends the rounds at once, with no serial.
        if (comms_.TimedOut) {
            if (!aborted_) {
                show(MessageKind::Information, Text("IDS_NORESPONSE"));
            }
            done = true;
        } else if (reply.size() == 12) {
            if (reply[0] != 0xFF || (reply[1] != 0x08 && reply[1] != 0x01)) {
                if (done && !aborted_) {
                    show(MessageKind::Error, Text("IDS_ERROR") + " Get Serial = " + raw);
                }
            } else if (!ChecksumOK(reply)) {
                lineSpoilt_ = true;
                if (done && !aborted_) {
                    show(MessageKind::Error, Text("IDS_CHECKSUM_ERROR") + " Get Serial = " + raw);
                }
            } else {
                serial = TextOf(ByteView(reply).subspan(2, 8));
                done = true;
            }
        }
        // Trailing characters other than digits and '-' are dropped, so "1234-5" followed by two
        // spaces becomes "1234-5".
        while (!serial.empty() &&
               !((serial.back() >= '0' && serial.back() <= '9') || serial.back() == '-')) {
            serial.pop_back();
        }
        // The no-serial message comes only once the rounds are over.
        if (serial.empty() && done && !aborted_) {
            show(MessageKind::Error, Text("IDS_NOSERIAL"));
        }
    }
    return serial;
}

// SendCommandEx returns the status and two bytes. A status of 0x01 gives the seed high byte first:
// bytes 01 12 34 give 0x1234. Any other reply gives 0.
std::uint16_t TZEMO_Comms::GetSeed(bool showErrors) {
    const Bytes reply = SendCommandEx(kZemoCommands.GetSeed, 0x04, 6, 3, showErrors);
    if (reply.size() >= 3 && reply[0] == 0x01) {
        return static_cast<std::uint16_t>(reply[1] * 256 + reply[2]);
    }
    return 0;
}

// Sends the key derived from the seed, high byte first, in up to three rounds of up to three
// sends. A good-checksum reply whose byte 1 is 0x01 means unlocked.
bool TZEMO_Comms::Unlock(std::uint16_t seed) {
    const std::uint16_t key = SeedToKey(seed);
    const Bytes frame = BuildFrame({kZemoCommands.Key, 0x06, static_cast<std::uint8_t>(key >> 8),
                                    static_cast<std::uint8_t>(key & 0xFF)});
    for (int attempt = 1; attempt <= 3 && !aborted_; ++attempt) {
        const bool last = attempt == 3;
        Bytes reply;
        for (int send = 0; send < 3 && reply.empty() && !aborted_; ++send) {
            port_.SendFrame(frame);
            reply = ReadReply(4);
            ui_.stepProgress();
        }
        if (comms_.TimedOut) {
            if (!aborted_) {
                show(MessageKind::Information, Text("IDS_NORESPONSE"));
            }
            return false;
        }
        // An empty reply without a timeout, such as an unreadable byte, moves on to the next
        // round.
        if (reply.empty()) {
            continue;
        }
        if (!ChecksumOK(reply)) {
            lineSpoilt_ = true;
            if (last && !aborted_) {
                show(MessageKind::Error, Text("IDS_CHECKSUM_ERROR") + " Unlock" +
                                             Constants().LineBreak + TextOf(reply));
            }
            continue;
        }
        if (reply[1] == 0x01) {
            return true;
        }
        if (last && !aborted_) {
            show(MessageKind::Error, Text("IDS_UNLOCKFAIL"));
        }
    }
    return false;
}

// Opens the port only when it was closed, and gives up silently if that fails. It sends the cold
// start frame without reading a reply, then closes the port again only if it opened it, with 500
// ms pauses after opening and after closing.
void TZEMO_Comms::ColdStart() {
    const bool openedHere = !port().isOpen();
    if (openedHere) {
        if (!port().open()) {
            return;
        }
        clock_.sleepMs(500);
        pump_.pumpOnce();
    }
    port_.SendFrame(BuildFrame({kZemoCommands.ConfigGroup, 0x05, kZemoCommands.ColdStart}));
    if (openedHere) {
        port().close();
        clock_.sleepMs(500);
        pump_.pumpOnce();
    }
}

}  // namespace velsetup
