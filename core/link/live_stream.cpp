// Live data stream decoding: receive buffer, sentence and record parsers, NMEA time-out.
#include "core/link/live_stream.h"

#include <algorithm>

#include <bit>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/link/crc.h"
#include "core/tools/number_text.h"

namespace velsetup {
namespace {

constexpr std::string_view kDegree = "\u00B0";
constexpr std::string_view kRecordTag = "$ZM210";

// A sentence's speed field ("12.345") in knots; none when it is not a number.
std::optional<double> KnotsOfText(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Characters index to index + count - 1 of text, counting from 1; clipped to the text.
std::string_view Copy(std::string_view text, std::size_t index, std::size_t count) {
    if (index < 1) {
        index = 1;
    }
    if (index > text.size()) {
        return {};
    }
    return text.substr(index - 1, count);
}
std::string_view Rest(std::string_view text, std::size_t index) {
    return Copy(text, index, std::string_view::npos);
}

bool EndsField(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Splits a sentence at commas, keeping empty fields. Blanks and control characters end a field
// too, so the CR LF never joins the last one; blanks around a comma belong to no field.
std::vector<std::string_view> SplitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto skipBlanks = [&] {
        while (i < n && EndsField(text[i])) {
            ++i;
        }
    };
    skipBlanks();
    while (i < n) {
        const std::size_t start = i;
        while (i < n && !EndsField(text[i]) && text[i] != ',') {
            ++i;
        }
        fields.push_back(text.substr(start, i - start));
        skipBlanks();
        if (i < n && text[i] == ',') {
            ++i;
            skipBlanks();
            if (i == n) {
                fields.emplace_back();  // a comma at the end opens one last, empty field
            }
        }
    }
    return fields;
}

// A field of a split sentence; a field beyond the end of the sentence reads as empty, so a short
// sentence (an older NMEA version without its last fields) is treated as if those fields were
// sent empty.
std::string_view Field(const std::vector<std::string_view>& fields, std::size_t index) {
    return index < fields.size() ? fields[index] : std::string_view{};
}

std::string Join(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (auto part : parts) {
        text += part;
    }
    return text;
}

// "hhmmss.ss" shown as "hh:mm:ss.ss".
std::string NmeaTimeText(std::string_view field) {
    return Join({Copy(field, 1, 2), ":", Copy(field, 3, 2), ":", Rest(field, 5)});
}

std::uint64_t BigEndian(ByteView bytes) {
    std::uint64_t value = 0;
    for (std::uint8_t b : bytes) {
        value = (value << 8) | b;
    }
    return value;
}

std::string AngleCellText(double radians, int degreeDigits, char positive, char negative,
                          char separator) {
    double degrees = radians * 180.0 / std::numbers::pi;
    if (!std::isfinite(degrees)) {
        return {};
    }
    char hemisphere = positive;
    if (degrees < 0) {
        hemisphere = negative;
        degrees = -degrees;
    }
    std::string text = DegreesMinutesText(degrees, degreeDigits, 5, separator);
    text += ' ';
    text += hemisphere;
    return text;
}

}  // namespace

bool HexToInt(std::string_view text, std::uint32_t& value) {
    value = 0;
    std::uint32_t weight = 1;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        char c = *it;
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else {
            return false;
        }
        value += digit * weight;
        weight *= 16;
    }
    return true;
}

double NmeaToMinutes(double value) {
    if (value == 0.0 || std::isnan(value)) {
        return 0.0;
    }
    if (!std::isfinite(value)) {
        return -1.0;
    }
    std::string text = FormatFixed(std::fabs(value), 5, 1, '.');
    std::size_t point = text.find('.');
    if (point == std::string::npos) {
        return -1.0;
    }
    // DDDMM.mmmmm: the separator stands at position 6.
    if (point < 5) {
        text.insert(0, 5 - point, '0');
    }
    if (text.size() <= 10) {
        text += '0';
    }
    double degrees = 0;
    double minutes = 0;
    double fraction = 0;
    if (!ReadDecimal(Copy(text, 1, 3), '.', degrees) ||
        !ReadDecimal(Copy(text, 4, 2), '.', minutes) ||
        !ReadDecimal(Rest(text, 6), '.', fraction)) {
        return -1.0;
    }
    const double total = degrees * 60.0 + minutes + fraction;
    return value < 0 ? -total : total;
}

std::string SatellitesText(std::uint8_t count) {
    return FormatFixed(count, 0, 2);
}

std::string UtcTimeText(std::uint32_t hundredths, char separator) {
    const double t = hundredths / 100.0;
    const double h = std::trunc(t / 3600.0);
    const double m = std::trunc((t - 3600.0 * h) / 60.0);
    const double s = std::trunc(t - 3600.0 * h - 60.0 * m);
    // Rounding half to even, as the unit's hundredths are whole anyway.
    const double c = std::nearbyint((t - 3600.0 * h - 60.0 * m - s) * 100.0);
    std::string text = FormatFixed(h, 0, 2);
    text += ':';
    text += FormatFixed(m, 0, 2);
    text += ':';
    text += FormatFixed(s, 0, 2);
    text += separator;
    text += FormatFixed(c, 0, 2);
    return text;
}

std::string LatitudeCellText(double radians, char separator) {
    return AngleCellText(radians, 2, 'N', 'S', separator);
}

std::string LongitudeCellText(double radians, char separator) {
    return AngleCellText(radians, 3, 'E', 'W', separator);
}

std::string SpeedText(std::uint16_t hundredthsOfKnot, char separator) {
    // 1 knot is exactly 1.852 km/h, so the speed is hundredthsOfKnot x 1852 / 100000 km/h. In
    // whole numbers the half rounds up exactly, where a double would read 2.315 as 2.3149999...
    const std::uint32_t hundredthsOfKmh = (hundredthsOfKnot * 1852u + 500u) / 1000u;
    const std::uint32_t fraction = hundredthsOfKmh % 100u;
    std::string text = std::to_string(hundredthsOfKmh / 100u);
    text += separator;
    text += static_cast<char>('0' + fraction / 10u);
    text += static_cast<char>('0' + fraction % 10u);
    return text;
}

LiveStreamDecoder::LiveStreamDecoder(Clock& clock, char decimalSeparator)
    : clock_(clock), decimalSeparator_(decimalSeparator) {
    EnableTimeout();
}

void LiveStreamDecoder::EnableTimeout() {
    timeoutEnabled_ = true;
    deadlineMs_ = clock_.nowMs() + kNmeaTimeoutMs;
}

void LiveStreamDecoder::TakeAll(SerialPort& port) {
    std::uint8_t chunk[4096];
    for (;;) {
        const std::size_t waiting = port.bytesWaitingIn();
        if (waiting == 0) {
            return;
        }
        const std::size_t n = port.read(chunk, std::min(sizeof chunk, waiting));
        if (n == 0) {
            return;
        }
        Feed(ByteView(chunk, n));
    }
}

void LiveStreamDecoder::ComRxChar(SerialPort& port) {
    // What is waiting is taken in one call of the port, not byte by byte; the decoding is the
    // same either way.
    std::uint8_t chunk[4096];
    for (;;) {
        const std::size_t waiting = port.bytesWaitingIn();
        if (waiting <= kBytesLeftQueued) {
            return;
        }
        const std::size_t n = port.read(chunk, std::min(sizeof chunk, waiting - kBytesLeftQueued));
        if (n == 0) {
            return;
        }
        Feed(ByteView(chunk, n));
    }
}

void LiveStreamDecoder::Feed(ByteView bytes) {
    for (std::uint8_t b : bytes) {
        Feed(b);
    }
}

void LiveStreamDecoder::Feed(std::uint8_t byte) {
    // Everything before a "$" is noise or the tail of a sentence we joined late: the buffer is
    // empty or starts with its "$".
    if (rxBuffer_.empty() && byte != '$') {
        return;
    }
    rxBuffer_ += static_cast<char>(byte);
    const std::size_t n = rxBuffer_.size();
    if (n < 6) {
        return;
    }
    if (std::string_view(rxBuffer_).substr(0, 6) == kRecordTag) {
        if (n >= kRecordLength) {
            ParseBinaryRecord();
        }
        return;
    }
    // The kind is known once its six characters are there; a sentence nobody shows (GSV, GSA,
    // ...) is dropped at once, so a longer buffer always holds one of the four kinds.
    if (n == 6) {
        const std::string_view kind = std::string_view(rxBuffer_).substr(3, 3);
        if (kind != "VTG" && kind != "GGA" && kind != "ZDA" && kind != "RMC") {
            rxBuffer_.clear();
        }
        return;
    }
    if (rxBuffer_[n - 2] == '\r' && rxBuffer_[n - 1] == '\n') {
        ParseNmeaSentence();
    } else if (n >= kMaxSentenceLength) {
        rxBuffer_.clear();
    }
}

void LiveStreamDecoder::WriteCell(LiveCell which, std::string text, bool markFresh) {
    const std::size_t i = Index(which);
    if (which == LiveCell::Speed) {
        // A speed from a sentence is the text in knots; a record sets speedKnots_ before this.
        if (markFresh) {
            speedKnots_ = KnotsOfText(text);
        } else if (text.empty() || text == kPlaceholders[i]) {
            speedKnots_.reset();
        }
    }
    if (markFresh) {
        fresh_[i] = true;
    }
    if (cells_[i] != text) {
        cells_[i] = std::move(text);
        if (cellHandler_) {
            cellHandler_(which);
        }
    }
}

void LiveStreamDecoder::Parsed() {
    ++parsedCount_;
    if (parsedHandler_) {
        parsedHandler_();
    }
}

void LiveStreamDecoder::ParseBinaryRecord() {
    // Records do not feed the NMEA time-out: it stays off until the next sentence.
    DisableTimeout();
    const ByteView record(reinterpret_cast<const std::uint8_t*>(rxBuffer_.data()),
                          rxBuffer_.size());
    if (record.size() < kRecordLength || !ChecksumOK(record)) {
        for (std::size_t i = 0; i < kLiveCellCount; ++i) {
            WriteCell(static_cast<LiveCell>(i), {}, false);
        }
        speedKnots_.reset();
    } else {
        const auto satellites = record[7];
        const auto time = static_cast<std::uint32_t>(BigEndian(record.subspan(8, 3)));
        const double latitude = std::bit_cast<double>(BigEndian(record.subspan(11, 8)));
        const double longitude = std::bit_cast<double>(BigEndian(record.subspan(19, 8)));
        const auto speed = static_cast<std::uint16_t>(BigEndian(record.subspan(27, 2)));
        WriteCell(LiveCell::Satellites, SatellitesText(satellites), false);
        WriteCell(LiveCell::UtcTime, UtcTimeText(time, decimalSeparator_), false);
        WriteCell(LiveCell::Latitude, LatitudeCellText(latitude, decimalSeparator_), false);
        WriteCell(LiveCell::Longitude, LongitudeCellText(longitude, decimalSeparator_), false);
        speedKnots_ = speed / 100.0;
        WriteCell(LiveCell::Speed, SpeedText(speed, decimalSeparator_), false);
    }
    rxBuffer_.clear();
    Parsed();
}

void LiveStreamDecoder::ParseNmeaSentence() {
    DisableTimeout();
    const std::string sentence = rxBuffer_;
    const std::string_view s = sentence;
    // Position of the first "*", counting from 1; 0 when there is none.
    const std::size_t star = s.find('*');
    const std::size_t p = star == std::string_view::npos ? 0 : star + 1;
    // XOR of the characters between the "$" and the "*" (positions 2 to p - 1).
    std::uint8_t computed = 0;
    for (std::size_t i = 2; i < p; ++i) {
        computed ^= static_cast<std::uint8_t>(s[i - 1]);
    }
    std::uint32_t received = 0;
    if (HexToInt(Copy(s, p + 1, 2), received)) {
        const auto fields = SplitFields(s);
        const std::string_view kind = Copy(Field(fields, 0), 4, 3);
        auto field = [&](std::size_t i) { return Field(fields, i); };
        if (computed == received) {
            if (kind == "GGA") {
                if (field(6) == "1" || field(6) == "2") {
                    if (!field(7).empty()) {
                        WriteCell(LiveCell::Satellites, std::string(field(7)), true);
                    }
                    if (!field(1).empty()) {
                        WriteCell(LiveCell::UtcTime, NmeaTimeText(field(1)), true);
                    }
                    if (!field(2).empty()) {
                        WriteCell(
                            LiveCell::Latitude,
                            Join({Copy(field(2), 1, 2), kDegree, Rest(field(2), 3), " ", field(3)}),
                            true);
                    }
                    if (!field(4).empty()) {
                        WriteCell(
                            LiveCell::Longitude,
                            Join({Copy(field(4), 1, 3), kDegree, Rest(field(4), 4), " ", field(5)}),
                            true);
                    }
                }
            } else if (kind == "VTG") {
                const std::string_view mode = field(9);
                if (!mode.empty() && (mode[0] == 'A' || mode[0] == 'D') && !field(7).empty()) {
                    // Shown as received: knots.
                    WriteCell(LiveCell::Speed, std::string(field(5)), true);
                }
            } else if (kind == "ZDA") {
                if (!field(1).empty()) {
                    WriteCell(LiveCell::UtcTime, NmeaTimeText(field(1)), true);
                }
            } else if (kind == "RMC") {
                if (!field(3).empty()) {
                    WriteCell(
                        LiveCell::Latitude,
                        Join({Copy(field(3), 1, 2), kDegree, Rest(field(3), 3), " ", field(4)}),
                        true);
                }
                if (!field(5).empty()) {
                    WriteCell(
                        LiveCell::Longitude,
                        Join({Copy(field(5), 1, 3), kDegree, Rest(field(5), 4), " ", field(6)}),
                        true);
                }
                if (!field(7).empty()) {
                    WriteCell(LiveCell::Speed, std::string(field(7)), true);
                }
            }
        } else {
            // A damaged sentence blanks what it would have shown.
            auto blank = [&](LiveCell which) { WriteCell(which, {}, false); };
            if (kind == "VTG") {
                blank(LiveCell::Speed);
            } else if (kind == "GGA") {
                blank(LiveCell::Satellites);
                blank(LiveCell::UtcTime);
                blank(LiveCell::Latitude);
                blank(LiveCell::Longitude);
            } else if (kind == "ZDA") {
                blank(LiveCell::UtcTime);
            } else if (kind == "RMC") {
                blank(LiveCell::Latitude);
                blank(LiveCell::Longitude);
                blank(LiveCell::Speed);
            }
        }
    }
    rxBuffer_.clear();
    EnableTimeout();
    Parsed();
}

void LiveStreamDecoder::NMEATimeoutTimer() {
    for (std::size_t i = 0; i < kLiveCellCount; ++i) {
        if (!fresh_[i]) {
            WriteCell(static_cast<LiveCell>(i), std::string(kPlaceholders[i]), false);
        }
    }
    fresh_.fill(false);
}

int LiveStreamDecoder::poll() {
    if (!timeoutEnabled_) {
        return 0;
    }
    const std::int64_t now = clock_.nowMs();
    if (now < deadlineMs_) {
        return 0;
    }
    const std::int64_t due = (now - deadlineMs_) / kNmeaTimeoutMs + 1;
    // After two ticks every cell holds its placeholder and every flag is clear; more change
    // nothing, so a long gap costs two ticks.
    const int ticks = due >= 2 ? 2 : 1;
    for (int i = 0; i < ticks; ++i) {
        NMEATimeoutTimer();
    }
    deadlineMs_ += due * kNmeaTimeoutMs;
    return static_cast<int>(due);
}

}  // namespace velsetup
