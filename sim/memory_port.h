// An in-memory serial line on the virtual clock: two ends, each a SerialPort. A byte written on
// one end reaches the other after its wire time (10 bits at the sender's rate). When the two
// ends run at different rates the receiver gets garbled bytes, as on a real line.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "core/link/serial_port.h"
#include "sim/virtual_time.h"

namespace velsetup::sim {

class MemoryLine;

class MemoryPortEnd : public SerialPort {
  public:
    void setDeviceName(const std::string& name) override { name_ = name; }
    std::string deviceName() const override { return name_; }
    bool open() override;
    void close() override;
    bool isOpen() const override { return open_; }
    std::string errorText() const override { return error_; }
    void setBaudRate(std::int32_t rate) override { baud_ = rate; }
    std::int32_t baudRate() const override { return baud_; }
    std::size_t bytesWaitingIn() override { return in_.size(); }
    std::size_t bytesWaitingOut() override { return out_.size(); }
    bool readByte(std::uint8_t& byte) override;
    Bytes readAll() override;
    std::size_t read(std::uint8_t* buffer, std::size_t max) override;
    void write(ByteView data) override;
    void purgeInput() override { in_.clear(); }
    void purgeOutput() override { out_.clear(); }
    Bytes peek(std::size_t max) override;
    bool isLost() const override { return lost_; }

    // Test controls: make open() fail with this reason (empty: open works).
    void failOpenWith(std::string reason) { failOpen_ = std::move(reason); }
    // The line goes away under the program (a USB adapter pulled out): the end closes, reports
    // it as lost with the reason, and opens again only when told to.
    void vanish(std::string reason);
    // What was written on this end, in order: everything, up to the last kWrittenKept bytes
    // at least (a line that runs for days keeps only its recent bytes).
    static constexpr std::size_t kWrittenKept = 1 << 20;
    const Bytes& written() const { return written_; }
    // Bytes ever written on this end.
    std::uint64_t writtenCount() const { return writtenCount_; }
    void clearWritten() { written_.clear(); }

  private:
    friend class MemoryLine;
    MemoryPortEnd(MemoryLine& line, bool immediate) : line_(line), immediate_(immediate) {}
    void deliver(std::uint8_t byte);
    void notifyIfNew();

    MemoryLine& line_;
    bool immediate_;  // hardware side: data-received runs at once, not in the event loop
    std::string name_;
    std::string error_;
    std::string failOpen_;
    bool open_ = false;
    std::int32_t baud_ = 115200;
    std::deque<std::uint8_t> in_;
    std::deque<std::pair<std::int64_t, std::uint8_t>> out_;  // (time the last bit leaves, byte)
    std::int64_t lineFreeUs_ = 0;
    bool newData_ = false;
    bool lost_ = false;
    Bytes written_;
    std::uint64_t writtenCount_ = 0;
};

class MemoryLine {
  public:
    explicit MemoryLine(VirtualTime& time);
    ~MemoryLine();
    MemoryLine(const MemoryLine&) = delete;
    MemoryLine& operator=(const MemoryLine&) = delete;

    // The computer's end: data-received handlers run inside the event pump.
    MemoryPortEnd& pc() { return *pc_; }
    // The unit's end: data-received handlers run as soon as bytes arrive.
    MemoryPortEnd& unit() { return *unit_; }
    VirtualTime& time() { return time_; }

  private:
    friend class MemoryPortEnd;
    void move(std::int64_t nowUs);
    // When the next byte written on either end reaches the other (VirtualTime::kNoEvent: none
    // on the way).
    std::int64_t nextArrivalUs() const;
    void transfer(MemoryPortEnd& from, MemoryPortEnd& to, std::int64_t nowUs);

    VirtualTime& time_;
    std::unique_ptr<MemoryPortEnd> pc_;
    std::unique_ptr<MemoryPortEnd> unit_;
    int deviceId_;
    int uiId_;
};

}  // namespace velsetup::sim
