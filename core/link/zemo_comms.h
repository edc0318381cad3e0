// TZEMO_Comms: the request/reply engine of the unit link and the unit's command operations.
//
// Every operation blocks its caller; while it waits it runs the application's pending events
// through the EventPump, with the injected Clock as its timer. Failure dialogs go through the
// user-interface port, texts are looked up by identifier in the active language.
#pragma once

#include <cstdint>
#include <string>

#include "core/link/bytes.h"
#include "core/link/clock.h"
#include "core/link/comms_state.h"
#include "core/link/log_sink.h"
#include "core/link/unit_port.h"
#include "core/ui/user_interface.h"

namespace velsetup {

// Outcome codes of ReadWriteAck.
enum WriteAckCode : int {
    kAckNone = 0,
    kAckAccepted = 1,
    kAckLocked = 2,
    kAckIncorrect = 3,
    kAckChecksum = 4,
};

// Status codes of ReadBlockReply.
enum BlockStatus : int {
    kBlockOk = 1,
    kBlockIncorrect = 3,
    kBlockChecksum = 4,
    kBlockNoReply = 5,
};

class TZEMO_Comms {
  public:
    TZEMO_Comms(UnitPort& port, Clock& clock, EventPump& pump, UserInterface& ui, TComms& comms);

    // ---- frame transport ----
    void SetReplyWindow(int milliseconds) { replyWindow_ = milliseconds; }
    int ReplyWindow() const { return replyWindow_; }
    void ResetAbort() {
        aborted_ = false;
        portLost_ = false;
        lineSpoilt_ = false;
    }
    // Forgets the replies the line spoilt so far: the baud search calls it when it found the
    // unit's rate, as what came at another rate says nothing about the line.
    void ForgetSpoiltReplies() { lineSpoilt_ = false; }
    // True once the line spoilt a reply (bad checksum, bytes missing) since ResetAbort.
    bool LineSpoilt() const { return lineSpoilt_; }
    bool Aborted() const { return aborted_; }
    // Waits ms milliseconds while running pending events.
    void Delay(int ms);
    // One reply window: exactly count bytes, or empty on a time-out.
    Bytes ReadReply(int count);
    void FlushInput();
    // Configuration-group exchange; empty on failure, the single byte 0x01 for an
    // acknowledgment, else the payload.
    Bytes SendCommand(std::uint8_t subCommand, std::uint8_t frameLength, std::uint8_t replyLength,
                      std::uint8_t windowBudget, ByteView parameters = {});
    // General exchange; returns the status byte and the payload, or empty.
    Bytes SendCommandEx(std::uint8_t command, std::uint8_t frameLength, std::uint8_t replyLength,
                        std::uint8_t windowBudget, bool showErrors, ByteView parameters = {},
                        std::uint8_t groupByte = 0);
    // After a memory write or read frame: the acknowledgment code, or the block. A refusal or a
    // reply the unit got wrong leads to another read. A reply the line spoilt (bad checksum,
    // bytes missing, or none at all: the request itself was lost) cannot be read again, as the
    // unit answers a request once: when the request is given, it is sent again for the next
    // attempt instead; reading memory and writing the same block again are harmless to the unit.
    // Without it, every attempt only reads again.
    int ReadWriteAck(int replyLength, ByteView request = {});
    Bytes ReadBlockReply(int count, int& status, ByteView request = {});
    // The Abort command: stops the running exchange and every later one until ResetAbort.
    void Close_BtnClick();
    // Data-received handler while a setup sequence runs: blinks the activity lamp, reads nothing.
    void ActivityRxChar(std::size_t count);

    // ---- commands ----
    [[nodiscard]] bool WriteBlock(std::uint32_t address, ByteView data, bool calibrationMemory,
                                  int count);
    // Exactly count data bytes, or empty on failure.
    Bytes ReadBlock(std::uint32_t address, int count, bool calibrationMemory);
    bool SetQuiet(bool quiet, bool showErrors);
    bool SetGpsPositionOutput(bool off);
    // The serial number text, trailing characters other than digits and "-" removed.
    std::string GetSerialNumber();
    std::uint16_t GetSeed(bool showErrors);
    bool Unlock(std::uint16_t seed);
    void ColdStart();

    // True once the unit's port went away under the running work (hung up, an I/O error, the
    // device removed). Noticing it ends every wait at once, stops the exchanges as Abort does
    // and shows one error naming the port; ResetAbort clears it with the abort.
    bool PortLost();

    // The running sequence's log; null when none is open.
    void setLog(LogSink* log) { log_ = log; }
    LogSink* log() const { return log_; }

    UnitPort& unitPort() { return port_; }
    SerialPort& port() { return port_.port(); }
    Clock& clock() { return clock_; }
    EventPump& pump() { return pump_; }
    UserInterface& ui() { return ui_; }
    TComms& comms() { return comms_; }

  private:
    // Up to three reply windows without sending again; stops at the first that brings bytes, or
    // at one that ends with a damaged reply (damaged is then set). With silenceIsLoss a window
    // that brings nothing at all counts as damaged too: the request was lost on the way.
    Bytes ReadAgain(int count, bool& damaged, bool silenceIsLoss);
    // After a reply window that timed out: true when the reply was spoilt on the line and will
    // never come whole, so only sending the request again can bring it: some bytes came that are
    // not a frame of their own (a refusal with its checksum is one), or none came on a line that
    // has spoilt a reply in this sequence (the request was most likely spoilt on its way).
    bool ReplySpoilt();
    // Before a request goes again after a window of silence: remembers how long after the
    // exchange's first request it goes (lateSpanMs).
    void noteSilentResend(std::int64_t startMs, std::int64_t& lateSpanMs);
    // At the end of an exchange that sent a request again after silence: waits until answers a
    // slow unit may still give to the earlier requests have come, and throws them away.
    void DiscardLateReplies(std::int64_t lateSpanMs);
    static constexpr int kLateReplyMarginMs = 500;
    void startTimer(int ms);
    bool timerExpired();
    void show(MessageKind kind, const std::string& text);
    std::string commandMessage(const char* id, std::uint8_t command, ByteView reply) const;

    UnitPort& port_;
    Clock& clock_;
    EventPump& pump_;
    UserInterface& ui_;
    TComms& comms_;
    LogSink* log_ = nullptr;
    int replyWindow_ = 1500;
    bool aborted_ = false;
    bool portLost_ = false;
    bool lineSpoilt_ = false;
    bool timerRunning_ = false;
    std::int64_t deadline_ = 0;
};

// The error shown when the unit's port went away: it names the port.
std::string PortLostText(const std::string& portName);

// True when the GPS engine acknowledged switching its position output (text upper-cased).
bool MatchGpsReply(const std::string& text, bool off);

// Builds a frame: head bytes, parameters, CRC high and low.
Bytes BuildFrame(std::initializer_list<std::uint8_t> head, ByteView parameters = {});

}  // namespace velsetup
