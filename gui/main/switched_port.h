// The unit's port as the link sees it: one SerialPort that passes every call on to the line
// chosen now, the machine's serial port or the built-in simulated unit. The engine and the
// live-stream decoder keep this one port while the user switches lines.
#pragma once

#include "core/link/serial_port.h"

namespace velsetup {

class SwitchedPort : public SerialPort {
  public:
    explicit SwitchedPort(SerialPort& line);
    ~SwitchedPort() override;
    SwitchedPort(const SwitchedPort&) = delete;
    SwitchedPort& operator=(const SwitchedPort&) = delete;

    // Makes line the one in use. The line in use before is closed first (its close is reported
    // through this port's open/close handler) and no longer reports anything here.
    void attach(SerialPort& line);
    SerialPort& line() const { return *line_; }

    void setDeviceName(const std::string& name) override { line_->setDeviceName(name); }
    std::string deviceName() const override { return line_->deviceName(); }
    [[nodiscard]] bool open() override { return line_->open(); }
    void close() override { line_->close(); }
    bool isOpen() const override { return line_->isOpen(); }
    std::string errorText() const override { return line_->errorText(); }
    void setBaudRate(std::int32_t rate) override { line_->setBaudRate(rate); }
    std::int32_t baudRate() const override { return line_->baudRate(); }
    std::size_t bytesWaitingIn() override { return line_->bytesWaitingIn(); }
    std::size_t bytesWaitingOut() override { return line_->bytesWaitingOut(); }
    bool readByte(std::uint8_t& byte) override { return line_->readByte(byte); }
    Bytes readAll() override { return line_->readAll(); }
    std::size_t read(std::uint8_t* buffer, std::size_t max) override {
        return line_->read(buffer, max);
    }
    Bytes peek(std::size_t max) override { return line_->peek(max); }
    bool isLost() const override { return line_->isLost(); }
    void write(ByteView data) override { line_->write(data); }
    void purgeInput() override { line_->purgeInput(); }
    void purgeOutput() override { line_->purgeOutput(); }
    void setControlLines(bool dtr, bool rts) override {
        SerialPort::setControlLines(dtr, rts);
        line_->setControlLines(dtr, rts);
    }

  private:
    void connectLine();

    SerialPort* line_;
};

}  // namespace velsetup
