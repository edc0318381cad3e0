// The bench multimeter's serial driver.

#include "core/calibration/tti1906.h"
#include "core/tools/number_text.h"

#include <charconv>
#include <cmath>

namespace velsetup {

namespace {

constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::size_t kReadingLength = 11;

}  // namespace

std::optional<double> MeterReadingValue(std::string_view text) {
    // "." is the decimal point whatever the locale; blanks around the number are allowed.
    double value = 0.0;
    if (!ReadDecimal(text, '.', value)) {
        return std::nullopt;
    }
    return value;
}

TTTi1906Form::TTTi1906Form(SerialPort& port, Clock& clock, EventPump& pump)
    : port_(port), clock_(clock), pump_(pump) {
    port_.setBaudRate(kBaudRate);
    port_.setControlLines(false, false);
    port_.setDataReceivedHandler([this](std::size_t) { TTiCommPortRxChar(); });
}

TTTi1906Form::~TTTi1906Form() {
    port_.setDataReceivedHandler({});
}

void TTTi1906Form::TTiCommPortRxChar() {
    // A full ring leaves the rest in the port's queue until the wait has taken some: bytes are
    // never written over before they are read.
    std::uint8_t byte = 0;
    while (unreadCount_ < static_cast<std::int32_t>(ring_.size()) && port_.bytesWaitingIn() > 0 &&
           port_.readByte(byte)) {
        ring_[writeIndex_] = byte;
        ++writeIndex_;
        ++unreadCount_;
    }
}

void TTTi1906Form::ResetReceiveRing() {
    unreadCount_ = 0;
    readIndex_ = 0;
    writeIndex_ = 0;
}

void TTTi1906Form::SendString(ByteView bytes) {
    // The previous command has been sent in full (see below), so only replies wait here. The
    // output queue is cleared only when it really holds something: on a pseudo-terminal clearing
    // it would also throw away a command the meter has not read yet.
    port_.purgeInput();
    if (port_.bytesWaitingOut() > 0) {
        port_.purgeOutput();
    }
    pump_.pumpOnce();
    ResetReceiveRing();
    port_.write(bytes);
    while (port_.isOpen() && port_.bytesWaitingOut() > 0) {
        pump_.pumpOnce();
    }
}

void TTTi1906Form::SendString(std::string_view text) {
    SendString(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool TTTi1906Form::TimedOut() {
    if (timerEnabled_ && clock_.nowMs() >= timerDueMs_) {
        timerEnabled_ = false;
        timedOut_ = true;
    }
    return timedOut_;
}

bool TTTi1906Form::WaitForReply(int timeoutMs) {
    timedOut_ = false;
    bool result = false;
    replyLength_ = 0;
    replyCount_ = 0;
    timerDueMs_ = clock_.nowMs() + timeoutMs;
    timerEnabled_ = true;
    for (;;) {
        pump_.pumpOnce();
        if (port_.isLost()) {
            return false;  // the meter's port went away: nothing more will come
        }
        const bool timedOut = TimedOut();
        if (unreadCount_ == 0 && port_.bytesWaitingIn() > 0) {
            TTiCommPortRxChar();  // what a full ring left in the port's queue
        }
        while (unreadCount_ > 0) {
            const std::uint8_t byte = ring_[readIndex_];
            ++readIndex_;
            --unreadCount_;
            replyLine_[replyLength_] = byte;
            ++replyLength_;
            ++replyCount_;
            if (byte == kLineFeed) {
                result = true;
            }
        }
        if (result || timedOut) {
            return result;
        }
    }
}

std::string TTTi1906Form::ReplyLine() const {
    const std::size_t length = replyCount_ < replyLine_.size() ? replyCount_ : replyLine_.size();
    return std::string(replyLine_.begin(), replyLine_.begin() + static_cast<long>(length));
}

bool TTTi1906Form::ReadMeasurement(double& value) {
    // The meter answers each "READ?" once: a reply the line spoilt (a byte lost or changed, the
    // line feed missing) is never followed by a good one, so the reading is asked for again. A
    // meter that says nothing at all fails after its one wait, as it always did.
    for (int request = 1; request <= kReadRequests; ++request) {
        SendString(std::string_view("READ?\n"));
        const bool line = WaitForReply(kReadTimeoutMs);
        if (!line && replyCount_ == 0) {
            return false;
        }
        if (!line || replyCount_ != kReplyLength || replyLine_[kSpaceIndex] != ' ') {
            continue;
        }
        const std::string_view reading(reinterpret_cast<const char*>(replyLine_.data()),
                                       kReadingLength);
        if (const auto converted = MeterReadingValue(reading)) {
            value = *converted;
            return true;
        }
    }
    return false;
}

void TTTi1906Form::SelectVDC() {
    SendString(std::string_view("VDC\n"));
}

void TTTi1906Form::SelectRange(std::uint8_t range) {
    SendString("RANGE " + std::to_string(range) + "\n");
}

}  // namespace velsetup
