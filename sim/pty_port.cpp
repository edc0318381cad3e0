// Pseudo-terminal serial port for the simulated unit.
#ifndef _WIN32

#include "sim/pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/pty_rate.h"

namespace velsetup::sim {

PtyPort::~PtyPort() {
    close();
}

bool PtyPort::fail(const std::string& what) {
    error_ = what + ": " + std::strerror(errno);
    close();
    return false;
}

// An already open port returns true at once and keeps its terminal, queues and rate; a fresh open
// clears the previous error text.
bool PtyPort::open() {
    if (isOpen()) {
        return true;
    }
    error_.clear();
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of this process.
    masterFd_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (masterFd_ < 0) {
        return fail("cannot create a pseudo-terminal");
    }
    // The slave device cannot be opened until grantpt and unlockpt have succeeded on the master.
    if (grantpt(masterFd_) != 0 || unlockpt(masterFd_) != 0) {
        return fail("cannot unlock the pseudo-terminal");
    }
    // Non-blocking, so that service() gets EAGAIN instead of waiting when the terminal has nothing
    // to give or no room to take more.
    const int flags = fcntl(masterFd_, F_GETFL);
    if (flags < 0 || fcntl(masterFd_, F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail("cannot make the pseudo-terminal non-blocking");
    }
    const char* name = ptsname(masterFd_);
    if (name == nullptr) {
        return fail("cannot name the pseudo-terminal");
    }
    slavePath_ = name;
    // Held open for the port's life: without it the terminal hangs up whenever the tool
    // closes it, and its settings are lost.
    slaveFd_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slaveFd_ < 0) {
        return fail("cannot open " + slavePath_);
    }
    struct termios raw {};
    if (tcgetattr(slaveFd_, &raw) != 0) {
        return fail("cannot read the terminal settings");
    }
    // Raw mode turns off echo, line editing and character translation, so every byte passes
    // unchanged; CLOCAL ignores modem lines and CREAD enables the receiver.
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(slaveFd_, TCSANOW, &raw) != 0) {
        return fail("cannot set the terminal to raw mode");
    }
    (void)SetTerminalRate(slaveFd_, initialRate_);  // a rate the system lacks keeps its default
    notifyOpenClose(true);
    return true;
}

void PtyPort::close() {
    // Taken before the descriptors are closed, because isOpen() reads masterFd_.
    const bool wasOpen = isOpen();
    if (slaveFd_ >= 0) {
        ::close(slaveFd_);
        slaveFd_ = -1;
    }
    if (masterFd_ >= 0) {
        ::close(masterFd_);
        masterFd_ = -1;
    }
    slavePath_.clear();
    in_.clear();
    out_.clear();
    if (wasOpen) {
        notifyOpenClose(false);
    }
}

std::int32_t PtyPort::baudRate() const {
    // The rate is read from the slave handle, where the tool's settings live.
    return slaveFd_ >= 0 ? ReadTerminalRate(slaveFd_) : 0;
}

// Drains everything the tool has sent, then pushes out as much of out_ as the terminal takes. It
// reports only when new bytes arrived, and then with the whole queue length.
void PtyPort::service() {
    if (!isOpen()) {
        return;
    }
    std::uint8_t buffer[4096];
    std::size_t arrived = 0;
    while (true) {
        const ssize_t n = ::read(masterFd_, buffer, sizeof buffer);
        if (n <= 0) {
            break;  // EAGAIN: nothing more now
        }
        in_.insert(in_.end(), buffer, buffer + n);
        arrived += static_cast<std::size_t>(n);
    }
    while (!out_.empty()) {
        // The deque is not contiguous, so each chunk of at most 4096 bytes is copied into the
        // buffer for ::write.
        const std::size_t chunk = std::min(out_.size(), sizeof buffer);
        std::copy_n(out_.begin(), chunk, buffer);
        const ssize_t n = ::write(masterFd_, buffer, chunk);
        if (n <= 0) {
            break;  // the terminal is full; the rest goes out later
        }
        // Only the bytes actually written are removed; after a partial write the rest stays at the
        // front and keeps its order.
        out_.erase(out_.begin(), out_.begin() + n);
    }
    if (arrived > 0) {
        notifyDataReceived(in_.size());
    }
}

// The poll result is ignored because the second service() decides. A timeout or an error both come
// down to whether in_ holds bytes.
bool PtyPort::waitForInput(int timeoutMs) {
    service();
    if (!in_.empty() || !isOpen()) {
        return !in_.empty();
    }
    struct pollfd watch {};
    watch.fd = masterFd_;
    watch.events = POLLIN;
    (void)::poll(&watch, 1, timeoutMs);
    service();
    return !in_.empty();
}

std::size_t PtyPort::bytesWaitingIn() {
    service();
    return in_.size();
}

std::size_t PtyPort::bytesWaitingOut() {
    service();
    return out_.size();
}

bool PtyPort::readByte(std::uint8_t& byte) {
    service();
    if (in_.empty()) {
        return false;
    }
    byte = in_.front();
    in_.pop_front();
    return true;
}

Bytes PtyPort::readAll() {
    service();
    Bytes all(in_.begin(), in_.end());
    in_.clear();
    return all;
}

void PtyPort::write(ByteView data) {
    if (!isOpen()) {
        return;
    }
    out_.insert(out_.end(), data.begin(), data.end());
    service();
}

// Services first, so bytes still inside the terminal are thrown away too, not only those already
// queued.
void PtyPort::purgeInput() {
    service();
    in_.clear();
}

}  // namespace velsetup::sim

#endif
