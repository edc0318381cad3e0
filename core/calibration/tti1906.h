// The bench multimeter's serial driver: the meter's port (9600 baud, 8N1, no flow control, DTR
// and RTS inactive), a 256-byte receive ring filled by the port's data-received event, and the
// commands the calibration uses. The meter speaks lines of text ending in a line feed.
//
// Every wait runs on the injected clock and runs pending events (which is when received bytes
// reach the ring), so the window stays responsive and tests run on the virtual clock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/calibration/bench_meter.h"
#include "core/link/bytes.h"
#include "core/link/clock.h"
#include "core/link/serial_port.h"

namespace velsetup {

// The meter's reading in the first 11 characters of a reply, such as "+2.30510000": always with
// "." as the decimal point, whatever the user's locale. Blanks around it and a leading "+" are
// allowed; anything else that is not one finite number gives nothing.
std::optional<double> MeterReadingValue(std::string_view text);

class TTTi1906Form : public BenchMeter {
  public:
    static constexpr std::int32_t kBaudRate = 9600;
    static constexpr int kReadTimeoutMs = 1000;
    static constexpr int kReadRequests = 3;
    // "READ?" is answered by a line of exactly this many bytes, the line feed included, with a
    // space at kSpaceIndex after the 11 characters of the reading.
    static constexpr std::size_t kReplyLength = 18;
    static constexpr std::size_t kSpaceIndex = 11;

    // Takes over the port's data-received event and sets the port's line settings; opening and
    // closing it is the owner's business (the calibration window opens it when shown).
    TTTi1906Form(SerialPort& port, Clock& clock, EventPump& pump);
    ~TTTi1906Form() override;
    TTTi1906Form(const TTTi1906Form&) = delete;
    TTTi1906Form& operator=(const TTTi1906Form&) = delete;

    SerialPort& TTiCommPort() { return port_; }

    void ResetReceiveRing();
    // Throws away what the meter sent before (the input queue and the ring), writes the bytes and
    // runs pending events until the port has sent them.
    void SendString(ByteView bytes);
    void SendString(std::string_view text);
    // Collects received bytes into the reply line until a line feed arrives (true) or timeoutMs
    // pass without one (false).
    [[nodiscard]] bool WaitForReply(int timeoutMs);
    // The bytes the last wait collected.
    std::string ReplyLine() const;

    // Sends "READ?" and takes the reply's reading; false (value unchanged) when nothing came
    // within 1000 ms, or when none of kReadRequests replies was a reading (a reply that is not
    // a reading is asked for again).
    [[nodiscard]] bool ReadMeasurement(double& value) override;
    // Sends "VDC".
    void SelectVDC() override;
    // Sends "RANGE " and the range number in decimal ("RANGE 2").
    void SelectRange(std::uint8_t range) override;

  private:
    void TTiCommPortRxChar();
    bool TimedOut();

    SerialPort& port_;
    Clock& clock_;
    EventPump& pump_;

    std::array<std::uint8_t, 256> ring_{};
    std::uint8_t writeIndex_ = 0;
    std::uint8_t readIndex_ = 0;
    std::int32_t unreadCount_ = 0;

    std::array<std::uint8_t, 256> replyLine_{};
    std::uint8_t replyLength_ = 0;
    // Bytes the last wait collected, not wrapped at 256: a runaway line is never taken for a
    // reply of the right length.
    std::size_t replyCount_ = 0;

    // The time-out timer: it runs from the start of a wait until its interval has passed, also
    // after the wait ended early, and then sets the timed-out flag.
    bool timerEnabled_ = false;
    std::int64_t timerDueMs_ = 0;
    bool timedOut_ = false;
};

}  // namespace velsetup
