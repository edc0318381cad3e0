// The serial line over QSerialPort.
#include "platform/qt_serial_port.h"

#include <cerrno>

#include <QMetaObject>
#include <QString>

#include "platform/port_enumeration.h"

#ifndef _WIN32
#include <poll.h>
#include <sys/ioctl.h>
#endif

namespace velsetup {

namespace {

// Whether the other end of the line has gone (hang-up or error on the descriptor).
bool LineHungUp([[maybe_unused]] QSerialPort& port) {
#ifdef _WIN32
    return false;
#else
    pollfd line{port.handle(), POLLIN, 0};
    return ::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#endif
}

}  // namespace

QtSerialPort::QtSerialPort() {
    QObject::connect(&port_, &QSerialPort::readyRead, [this] {
        notifyDataReceived(static_cast<std::size_t>(port_.bytesAvailable()));
    });
    QObject::connect(&port_, &QSerialPort::errorOccurred,
                     [this](QSerialPort::SerialPortError error) { onError(error); });
}

QtSerialPort::~QtSerialPort() {
    // No close event: whoever listened may already be gone.
    port_.close();
}

void QtSerialPort::setDeviceName(const std::string& name) {
    device_ = name;
}

bool QtSerialPort::open() {
    if (port_.isOpen()) {
        return true;
    }
    error_.clear();
    if (device_.empty()) {
        error_ = "No serial port has been chosen";
        return false;
    }
    port_.setPortName(QString::fromStdString(device_));
    port_.setBaudRate(baud_);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    port_.setReadBufferSize(kReadBufferSize);
    if (!port_.open(QIODevice::ReadWrite)) {
        const std::string reason = port_.errorString().toStdString();
        [[maybe_unused]] const QSerialPort::SerialPortError kind = port_.error();
        port_.clearError();
#ifdef _WIN32
        error_ = "Cannot open " + device_ + ": " + reason;
#else
        // Qt's error kinds fold several causes together; the system's own code tells them apart.
        const int systemError = CheckPort(device_);
        // The device itself opens, yet Qt's lock file for it is held: another program has it.
        const bool lockHeld = systemError == 0 && kind == QSerialPort::PermissionError;
        error_ = PortOpenFailureText(device_, lockHeld ? EBUSY : systemError, reason);
#endif
        return false;
    }
    applyControlLines();
    error_.clear();
    lost_ = false;
    notifyOpenClose(true);
    return true;
}

void QtSerialPort::close() {
    if (!port_.isOpen()) {
        return;
    }
    port_.close();
    port_.clearError();
    notifyOpenClose(false);
}

void QtSerialPort::setBaudRate(std::int32_t rate) {
    baud_ = rate;
    if (port_.isOpen() && !port_.setBaudRate(rate)) {
        error_ = "Cannot set " + std::to_string(rate) + " baud on " + device_ + ": " +
                 port_.errorString().toStdString();
        port_.clearError();
    }
}

std::size_t QtSerialPort::bytesWaitingIn() {
    return port_.isOpen() ? static_cast<std::size_t>(port_.bytesAvailable()) : 0;
}

std::size_t QtSerialPort::bytesWaitingOut() {
    if (!port_.isOpen()) {
        return 0;
    }
    auto waiting = static_cast<std::size_t>(port_.bytesToWrite());
#ifndef _WIN32
    // Bytes the driver has taken but not yet sent on the line.
    int queued = 0;
    if (::ioctl(port_.handle(), TIOCOUTQ, &queued) == 0 && queued > 0) {
        waiting += static_cast<std::size_t>(queued);
    }
#endif
    return waiting;
}

bool QtSerialPort::readByte(std::uint8_t& byte) {
    if (!port_.isOpen() || port_.bytesAvailable() == 0) {
        return false;
    }
    char c = 0;
    if (!port_.getChar(&c)) {
        return false;
    }
    byte = static_cast<std::uint8_t>(c);
    return true;
}

std::size_t QtSerialPort::read(std::uint8_t* buffer, std::size_t max) {
    if (!port_.isOpen() || max == 0) {
        return 0;
    }
    const qint64 n = port_.read(reinterpret_cast<char*>(buffer), static_cast<qint64>(max));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

Bytes QtSerialPort::peek(std::size_t max) {
    if (!port_.isOpen()) {
        return {};
    }
    const QByteArray data = port_.peek(static_cast<qint64>(max));
    return Bytes(data.begin(), data.end());
}

Bytes QtSerialPort::readAll() {
    if (!port_.isOpen()) {
        return {};
    }
    const QByteArray data = port_.readAll();
    return Bytes(data.begin(), data.end());
}

void QtSerialPort::write(ByteView data) {
    if (!port_.isOpen() || data.empty()) {
        return;
    }
    port_.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
}

void QtSerialPort::purgeInput() {
    if (!port_.isOpen()) {
        return;
    }
    port_.clear(QSerialPort::Input);
    if (port_.bytesAvailable() > 0) {
        (void)port_.readAll();
    }
}

void QtSerialPort::purgeOutput() {
    if (port_.isOpen()) {
        port_.clear(QSerialPort::Output);
    }
}

void QtSerialPort::setControlLines(bool dtr, bool rts) {
    SerialPort::setControlLines(dtr, rts);
    if (port_.isOpen()) {
        applyControlLines();
    }
}

void QtSerialPort::applyControlLines() {
    // Pseudo-terminals have no modem lines: a port that cannot set them still works.
    port_.setDataTerminalReady(dataTerminalReady());
    port_.setRequestToSend(requestToSend());
    port_.clearError();
}

void QtSerialPort::onError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError || !port_.isOpen()) {
        return;  // open failures are described by open()
    }
    const std::string reason = port_.errorString().toStdString();
    bool gone = error == QSerialPort::ResourceError;
    if (gone) {
        error_ = "The port " + device_ + " stopped working: " + reason;
    } else if ((error == QSerialPort::ReadError || error == QSerialPort::WriteError) &&
               LineHungUp(port_)) {
        // A hung-up line reads as end of data for ever; without closing, every event round
        // would report it again.
        gone = true;
        error_ = "The port " + device_ + " stopped working: the line was hung up";
    } else {
        error_ = device_ + ": " + reason;
    }
    if (gone) {
        lost_ = true;
    }
    if (gone && !closing_) {
        // The device went away (a USB adapter unplugged): close it once QSerialPort has finished
        // with the failed read, so the program shows the port as closed.
        closing_ = true;
        QMetaObject::invokeMethod(
            &port_,
            [this] {
                closing_ = false;
                close();
            },
            Qt::QueuedConnection);
    }
}

}  // namespace velsetup
