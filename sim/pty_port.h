// The unit's end of a pseudo-terminal: varnok-sim serves the simulated unit on it, and the tool
// opens the other end (the slave device, /dev/pts/N) as if it were a serial port.
//
// The rate belongs to the tool: baudRate() reads the rate the tool set on the terminal, and
// setBaudRate() does not change it (a unit cannot change the rate of the PC's port). The port
// keeps its own handle on the slave device, so the terminal and its settings live on while the
// tool closes and reopens it. Bytes read from the terminal wait in a user-space queue; bytes
// that the terminal cannot take yet wait in another and go out on the next call.
#pragma once

#ifndef _WIN32

#include <cstdint>
#include <deque>
#include <string>

#include "core/link/serial_port.h"

namespace velsetup::sim {

class PtyPort : public SerialPort {
  public:
    PtyPort() = default;
    ~PtyPort() override;
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    // The slave device is chosen by the system; the name set here is not used.
    void setDeviceName(const std::string&) override {}
    // The slave device path once open ("/dev/pts/3"), else empty.
    std::string deviceName() const override { return slavePath_; }

    // Creates the pseudo-terminal in raw mode, 8N1, at the rate last given to setBaudRate()
    // (115200 before any).
    [[nodiscard]] bool open() override;
    void close() override;
    bool isOpen() const override { return masterFd_ >= 0; }
    std::string errorText() const override { return error_; }

    // Remembered as the rate the terminal starts at when opened; an open terminal keeps the
    // rate the tool gave it.
    void setBaudRate(std::int32_t rate) override { initialRate_ = rate; }
    // The rate the tool set on the terminal (0 when it cannot be read).
    std::int32_t baudRate() const override;

    std::size_t bytesWaitingIn() override;
    std::size_t bytesWaitingOut() override;
    bool readByte(std::uint8_t& byte) override;
    Bytes readAll() override;
    void write(ByteView data) override;
    void purgeInput() override;
    void purgeOutput() override { out_.clear(); }

    // Moves bytes between the terminal and the queues; every other call does it too.
    void service();
    // Waits up to timeoutMs for the tool to send something; true when bytes are waiting.
    bool waitForInput(int timeoutMs);

  private:
    bool fail(const std::string& what);

    int masterFd_ = -1;
    int slaveFd_ = -1;
    std::string slavePath_;
    std::string error_;
    std::int32_t initialRate_ = 115200;
    std::deque<std::uint8_t> in_;
    std::deque<std::uint8_t> out_;
};

}  // namespace velsetup::sim

#endif
