// The serial line to the unit (or the bench meter), as the link sees it.
//
// One result convention: open() returns true or false and errorText() keeps the system's
// reason in plain words. Received bytes wait in the input queue until read; the data-received
// handler runs on the user-interface thread (inside EventPump::pumpOnce) with the number of
// bytes waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/link/bytes.h"

namespace velsetup {

class SerialPort {
  public:
    using DataReceivedHandler = std::function<void(std::size_t count)>;
    // Called with true after the port opened and false after it closed.
    using OpenCloseHandler = std::function<void(bool open)>;

    virtual ~SerialPort() = default;

    // The device to open: "/dev/ttyUSB0", "COM3", or a name the adapter understands.
    virtual void setDeviceName(const std::string& name) = 0;
    virtual std::string deviceName() const = 0;

    [[nodiscard]] virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Why the last open() or I/O failed, in plain words; empty when it did not.
    virtual std::string errorText() const = 0;

    virtual void setBaudRate(std::int32_t rate) = 0;
    virtual std::int32_t baudRate() const = 0;

    virtual std::size_t bytesWaitingIn() = 0;
    virtual std::size_t bytesWaitingOut() = 0;
    // Reads one waiting byte; false when none waits.
    virtual bool readByte(std::uint8_t& byte) = 0;
    // Reads every waiting byte.
    virtual Bytes readAll() = 0;
    // Reads up to max waiting bytes into buffer in one call; returns how many it read (0 when
    // none waits). The live decoder takes what arrived this way rather than byte by byte.
    virtual std::size_t read(std::uint8_t* buffer, std::size_t max) {
        std::size_t n = 0;
        while (n < max && readByte(buffer[n])) {
            ++n;
        }
        return n;
    }
    // The waiting bytes, left waiting (at most max of them, oldest first). A port that cannot
    // look ahead returns nothing.
    virtual Bytes peek(std::size_t /*max*/) { return {}; }
    // True once the line failed under the program (hung up, an I/O error, the device removed)
    // until the next open(): the port is closed or about to be, and nothing more will arrive.
    // errorText() then says what happened.
    virtual bool isLost() const { return false; }
    virtual void write(ByteView data) = 0;
    virtual void purgeInput() = 0;
    virtual void purgeOutput() = 0;

    // The modem control lines the port holds while open: DTR (data terminal ready) and RTS
    // (request to send); on, off by default. Applied at once when open, else at the next open().
    // Lines that a device does not have (pseudo-terminals) are left alone.
    virtual void setControlLines(bool dtr, bool rts) {
        dtr_ = dtr;
        rts_ = rts;
    }
    bool dataTerminalReady() const { return dtr_; }
    bool requestToSend() const { return rts_; }

    void setDataReceivedHandler(DataReceivedHandler handler) { dataReceived_ = std::move(handler); }
    void setOpenCloseHandler(OpenCloseHandler handler) { openClose_ = std::move(handler); }
    bool hasDataReceivedHandler() const { return static_cast<bool>(dataReceived_); }

  protected:
    void notifyDataReceived(std::size_t count) {
        if (dataReceived_) {
            auto handler = dataReceived_;  // the handler may replace itself
            handler(count);
        }
    }
    void notifyOpenClose(bool open) {
        if (openClose_) {
            openClose_(open);
        }
    }

  private:
    DataReceivedHandler dataReceived_;
    OpenCloseHandler openClose_;
    bool dtr_ = true;
    bool rts_ = false;
};

}  // namespace velsetup
