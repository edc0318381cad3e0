// A serial line for the bench instruments' fuzz targets: its far end answers every request with
// the fuzzer's bytes, a few at each event round of a clock that the target's waits advance.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/link/clock.h"
#include "core/link/serial_port.h"

namespace velsetup::fuzz {

// A port whose far end answers every write with the fuzzer's bytes, a few at each event round.
class ReplyPort : public velsetup::SerialPort {
  public:
    explicit ReplyPort(velsetup::ByteView reply) : reply_(reply) {}
    void setDeviceName(const std::string&) override {}
    std::string deviceName() const override { return "fuzz"; }
    bool open() override { return true; }
    void close() override {}
    bool isOpen() const override { return true; }
    std::string errorText() const override { return {}; }
    void setBaudRate(std::int32_t) override {}
    std::int32_t baudRate() const override { return 9600; }
    std::size_t bytesWaitingIn() override { return in_.size(); }
    std::size_t bytesWaitingOut() override { return 0; }
    bool readByte(std::uint8_t& byte) override {
        if (in_.empty()) {
            return false;
        }
        byte = in_.front();
        in_.erase(in_.begin());
        return true;
    }
    velsetup::Bytes readAll() override { return std::move(in_); }
    void write(velsetup::ByteView) override { sent_ = 0; }
    void purgeInput() override { in_.clear(); }
    void purgeOutput() override {}
    // One event round: the next few reply bytes arrive.
    void arrive() {
        const std::size_t count = std::min<std::size_t>(7, reply_.size() - sent_);
        in_.insert(in_.end(), reply_.begin() + sent_, reply_.begin() + sent_ + count);
        sent_ += count;
        if (count > 0) {
            notifyDataReceived(in_.size());
        }
    }

  private:
    velsetup::ByteView reply_;
    std::size_t sent_ = 0;
    velsetup::Bytes in_;
};

class FuzzTime : public velsetup::Clock, public velsetup::EventPump {
  public:
    explicit FuzzTime(ReplyPort*& port) : port_(port) {}
    std::int64_t nowMs() const override { return now_; }
    void sleepMs(int ms) override { now_ += ms; }
    void pumpOnce() override {
        ++now_;
        if (port_ != nullptr) {
            port_->arrive();
        }
    }

  private:
    ReplyPort*& port_;
    std::int64_t now_ = 0;
};

}  // namespace velsetup::fuzz
