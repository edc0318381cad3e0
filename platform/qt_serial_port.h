// The serial line to the unit (or the bench meter) over QSerialPort: 8 data bits, no parity,
// 1 stop bit, no flow control, the control lines as set (DTR on and RTS off unless told
// otherwise), a 131072-byte receive buffer and any
// baud rate (custom rates such as 471420 included). Non-blocking on the user-interface thread:
// received bytes arrive while events run and raise the data-received handler.
#pragma once

#include <QSerialPort>
#include <cstdint>
#include <string>

#include "core/link/serial_port.h"

namespace velsetup {

class QtSerialPort : public SerialPort {
  public:
    static constexpr qint64 kReadBufferSize = 131072;

    QtSerialPort();
    ~QtSerialPort() override;
    QtSerialPort(const QtSerialPort&) = delete;
    QtSerialPort& operator=(const QtSerialPort&) = delete;

    // "/dev/ttyUSB0", "/dev/pts/3", "COM3". Takes effect at the next open().
    void setDeviceName(const std::string& name) override;
    std::string deviceName() const override { return device_; }

    // True when the port is open afterwards (also when it already was). On failure errorText()
    // says why in plain words.
    [[nodiscard]] bool open() override;
    void close() override;
    bool isOpen() const override { return port_.isOpen(); }
    std::string errorText() const override { return error_; }

    // Applied at once when open, else at the next open().
    void setBaudRate(std::int32_t rate) override;
    std::int32_t baudRate() const override { return baud_; }

    std::size_t bytesWaitingIn() override;
    std::size_t bytesWaitingOut() override;
    bool readByte(std::uint8_t& byte) override;
    Bytes readAll() override;
    std::size_t read(std::uint8_t* buffer, std::size_t max) override;
    Bytes peek(std::size_t max) override;
    bool isLost() const override { return lost_; }
    void write(ByteView data) override;
    void purgeInput() override;
    void purgeOutput() override;
    void setControlLines(bool dtr, bool rts) override;

  private:
    void applyControlLines();
    void onError(QSerialPort::SerialPortError error);

    QSerialPort port_;
    std::string device_;
    std::int32_t baud_ = 115200;
    std::string error_;
    bool closing_ = false;  // a close after a failure of the line is on its way
    bool lost_ = false;     // the line failed under the program; cleared by open()
};

}  // namespace velsetup
