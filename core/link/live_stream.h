// Decoding of the unit's live data stream (NMEA sentences and "$ZM210" binary position records)
// into the five live-data cells the main window shows: satellites, UTC time, latitude, longitude
// and speed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/link/bytes.h"
#include "core/link/clock.h"
#include "core/link/serial_port.h"

namespace velsetup {

// The live-data cells, in the order of the diagnostics grid's rows 0 to 4.
enum class LiveCell : std::size_t { Satellites = 0, UtcTime, Latitude, Longitude, Speed };
inline constexpr std::size_t kLiveCellCount = 5;
using LiveCells = std::array<std::string, kLiveCellCount>;

// Reads a hexadecimal text (either case). An empty text reads as 0. False at the first character
// that is not a hexadecimal digit. Digits beyond 32 bits wrap around.
[[nodiscard]] bool HexToInt(std::string_view text, std::uint32_t& value);

// Converts an NMEA-style value DDDMM.mmmmm (degrees and minutes run together) to total minutes
// of arc; the sign is kept. 0 for 0 and NaN; -1 when the value cannot be read back (infinity).
double NmeaToMinutes(double value);

// The decoder. It runs on the user-interface thread; it owns the receive buffer, the five cells
// with their fresh flags and the NMEA time-out. The time-out is a deadline on the injected clock:
// call poll() from a timer (or after advancing a virtual clock) to run NMEATimeoutTimer when it
// is due.
class LiveStreamDecoder {
  public:
    static constexpr std::int64_t kNmeaTimeoutMs = 5000;
    // ComRxChar leaves this many bytes in the port's queue until more arrive.
    static constexpr std::size_t kBytesLeftQueued = 8;
    static constexpr std::size_t kRecordLength = 39;
    // A sentence that has not ended after this many bytes is line noise: the buffer is emptied.
    static constexpr std::size_t kMaxSentenceLength = 4096;

    // Placeholders written by NMEATimeoutTimer into cells no sentence refreshed.
    static constexpr std::array<std::string_view, kLiveCellCount> kPlaceholders = {
        "00", "00:00:00.00", "00\u00B000.00000 N", "000\u00B000.00000 E", "0.00"};

    // Runs after every sentence or record handed to ParseNmeaSentence or ParseBinaryRecord,
    // whether or not it changed a cell, once the parse has finished.
    using ParsedHandler = std::function<void()>;
    // Runs whenever the text of a cell changes.
    using CellHandler = std::function<void(LiveCell cell)>;

    // The time-out starts enabled, due kNmeaTimeoutMs after construction. The decimal separator
    // is used by the numbers the decoder formats itself (binary records); NMEA texts are shown as
    // received.
    explicit LiveStreamDecoder(Clock& clock, char decimalSeparator = '.');

    // Data-received handler of the unit port: reads and decodes bytes one at a time while the
    // port's input queue holds more than kBytesLeftQueued bytes.
    void ComRxChar(SerialPort& port);
    // Decodes every byte waiting in the port's queue, the last ones included (before the program
    // sends the unit a request, whose reply must not start with streamed bytes).
    void TakeAll(SerialPort& port);
    // Decodes bytes that are already at hand (a captured stream, a test), every byte at once.
    void Feed(std::uint8_t byte);
    void Feed(ByteView bytes);

    // Decode the record or sentence in the receive buffer and empty the buffer. Normally called by
    // Feed on a complete record or sentence.
    void ParseBinaryRecord();
    void ParseNmeaSentence();
    // The time-out tick: placeholders into every cell no sentence refreshed since the last tick,
    // then all fresh flags cleared.
    void NMEATimeoutTimer();
    // Runs NMEATimeoutTimer when the time-out is enabled and due, and sets the next deadline a
    // period later. When polled late it catches up on the ticks it missed (at most two change
    // anything), so the cells depend only on the time, not on how often poll() runs. Returns the
    // number of ticks run.
    int poll();
    void ClearRxBuffer() { rxBuffer_.clear(); }

    const std::string& RxBuffer() const { return rxBuffer_; }
    const LiveCells& cells() const { return cells_; }
    const std::string& cell(LiveCell which) const { return cells_[Index(which)]; }
    bool fresh(LiveCell which) const { return fresh_[Index(which)]; }
    // The speed behind the Speed cell in knots, whichever way it came (an NMEA sentence gives
    // knots, a binary record hundredths of a knot); none while the cell shows no speed.
    std::optional<double> speedKnots() const { return speedKnots_; }
    bool timeoutEnabled() const { return timeoutEnabled_; }
    // When the next tick is due (meaningful while enabled).
    std::int64_t timeoutDeadlineMs() const { return deadlineMs_; }
    // Number of sentences and records handed to the parsers so far.
    std::uint64_t parsedCount() const { return parsedCount_; }

    char decimalSeparator() const { return decimalSeparator_; }
    void setDecimalSeparator(char separator) { decimalSeparator_ = separator; }
    void setParsedHandler(ParsedHandler handler) { parsedHandler_ = std::move(handler); }
    void setCellHandler(CellHandler handler) { cellHandler_ = std::move(handler); }

  private:
    static constexpr std::size_t Index(LiveCell which) { return static_cast<std::size_t>(which); }
    void WriteCell(LiveCell which, std::string text, bool markFresh);
    void DisableTimeout() { timeoutEnabled_ = false; }
    void EnableTimeout();
    void Parsed();

    Clock& clock_;
    char decimalSeparator_;
    std::string rxBuffer_;
    LiveCells cells_;
    std::optional<double> speedKnots_;
    std::array<bool, kLiveCellCount> fresh_{};
    bool timeoutEnabled_ = true;
    std::int64_t deadlineMs_ = 0;
    std::uint64_t parsedCount_ = 0;
    ParsedHandler parsedHandler_;
    CellHandler cellHandler_;
};

// The five cell texts of a binary record's values, as ParseBinaryRecord writes them.
std::string SatellitesText(std::uint8_t count);
std::string UtcTimeText(std::uint32_t hundredths, char separator);
std::string LatitudeCellText(double radians, char separator);
std::string LongitudeCellText(double radians, char separator);
std::string SpeedText(std::uint16_t hundredthsOfKnot, char separator);

}  // namespace velsetup
