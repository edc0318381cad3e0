// A pseudo-terminal pair for tests: the test holds the master side and hands the slave's device
// path to the code under test, which opens it like a serial port.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velsetup::test {

class PseudoTerminal {
  public:
    PseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            if (const char* name = ::ptsname(master_)) {
                slave_ = name;
            }
        }
    }
    ~PseudoTerminal() {
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Hangs the line up, as when a USB adapter is unplugged.
    void closeMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

    bool ok() const { return master_ >= 0 && !slave_.empty(); }
    int master() const { return master_; }
    // "/dev/pts/N"
    const std::string& slavePath() const { return slave_; }

    bool writeMaster(const std::vector<std::uint8_t>& data) {
        return ::write(master_, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    }

    // Reads what the slave side sent until count bytes arrived or nothing came for timeoutMs.
    std::vector<std::uint8_t> readMaster(std::size_t count, int timeoutMs = 2000) {
        std::vector<std::uint8_t> data;
        while (data.size() < count) {
            pollfd wait{master_, POLLIN, 0};
            if (::poll(&wait, 1, timeoutMs) <= 0) {
                break;
            }
            std::uint8_t buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            data.insert(data.end(), buffer, buffer + n);
        }
        return data;
    }

  private:
    int master_ = -1;
    std::string slave_;
};

}  // namespace velsetup::test
