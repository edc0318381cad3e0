// The simulated Varnok-7: request handling, replies, faults and the live stream.
#include "sim/simulated_unit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/link/crc.h"
#include "core/link/key_transform.h"

namespace velsetup::sim {

namespace {

// Line rates the unit's serial output can be set to (settings bytes 172-175).
constexpr std::array<std::int32_t, 19> kSerialOutRates = {
    600,   1200,  2400,   4800,   7200,   9600,   14400,  19200,  28800, 38400,
    56000, 57600, 115200, 128000, 230400, 256000, 460800, 471420, 921600};

// While a request is handled the unit holds its live stream back for this long, so that the
// reply does not end up between two sentences.
constexpr std::int64_t kStreamHoldMs = 100;

// Test 0x08 only sets a line when the fix is faster than this; at 5 km/h or below it answers with
// status 0.
constexpr double kMinimumLineSpeedKmh = 5.0;
// Each end lies this far from the present position, so the line is 20 m long.
constexpr double kLineHalfWidthM = 10.0;
constexpr double kEarthRadiusM = 6371000.0;
// Volts per step of a signed correction byte; for example a byte of 0xFE (−2) adds −2 ×
// 0.00244140625 = −0.0048828125 V.
constexpr double kAnalogueCorrectionStep = 0.00244140625;

// Reads a 24-bit big-endian address from frame bytes 2 to 4; for example 00 01 A9 gives 425.
std::uint32_t Address(const Bytes& frame) {
    return (static_cast<std::uint32_t>(frame[2]) << 16) |
           (static_cast<std::uint32_t>(frame[3]) << 8) | frame[4];
}

// Appends the value most significant byte first; for example 0x00012C00 gives 00 01 2C 00.
void PutBigEndian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Builds the float's bit pattern with bytes[0] as the lowest byte, so four bytes must be readable
// from the pointer.
float FloatLittleEndian(const std::uint8_t* bytes) {
    const std::uint32_t bits =
        static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    return std::bit_cast<float>(bits);
}

// Cuts the text to size, then pads it to exactly size; for example "1.2" padded left to 4 gives "
// 1.2", and "ABCDEFGHIJ" to 8 gives "ABCDEFGH".
std::string Fitted(std::string text, std::size_t size, bool padLeft) {
    if (text.size() > size) {
        text.resize(size);
    }
    if (padLeft) {
        text.insert(0, size - text.size(), ' ');
    } else {
        text.append(size - text.size(), ' ');
    }
    return text;
}

// What a receiver at another rate makes of a byte (the same garble as the in-memory line).
std::uint8_t Garbled(std::uint8_t byte) {
    return static_cast<std::uint8_t>((byte * 7 + 0x35) ^ 0xA5);
}

}  // namespace

// config_ is declared before settings_ and baud_, so it is already moved in when
// DefaultSettingsMemory and baudRate read it; startMs_ is set only here, so the motion clock is
// never restarted.
SimulatedUnit::SimulatedUnit(SerialPort& line, Clock& clock, UnitConfig config)
    : line_(line),
      clock_(clock),
      config_(std::move(config)),
      settings_(DefaultSettingsMemory(config_)),
      calibration_(DefaultCalibrationMemory()),
      baud_(config_.baudRate),
      startMs_(clock.nowMs()) {
    // The result of open() is not looked at; the unit carries on either way.
    if (!line_.isOpen()) {
        (void)line_.open();
    }
    line_.setBaudRate(baud_);
    // Clears all runtime state; the memories just built are left as they are.
    powerUp();
}

// Fresh identity, memories and rate, but the received, rejected and GPS logs, the burst and
// normal-mode counters, the seed index and the motion start time all carry over.
void SimulatedUnit::replaceUnit(UnitConfig config) {
    config_ = std::move(config);
    settings_ = DefaultSettingsMemory(config_);
    calibration_ = DefaultCalibrationMemory();
    faults_.clear();
    baud_ = config_.baudRate;
    line_.setBaudRate(baud_);
    powerUp();
}

// The memories, the line rate and the last seed value all survive; only the handshake and session
// state are reset.
void SimulatedUnit::powerUp() {
    const std::int64_t now = clock_.nowMs();
    locked_ = true;
    // A key sent after a power cycle is refused until a new seed has been asked for.
    seedIssued_ = false;
    quiet_ = false;
    gpsPositionOutput_ = true;
    // A negative configured count is taken as 0.
    dashedAnswersLeft_ = std::max(0, config_.gpsVersionDashedAnswers);
    diagnosticMask_ = kDefaultDiagnosticMask;
    mode_ = 4;
    analogueSetting_ = 0;
    digitalHz_ = 0;
    gyroStartCount_ = 0;
    replies_.clear();
    // Replies and delayed requests still pending are dropped; a cold start therefore answers
    // nothing that came before it.
    deferred_.clear();
    streamQueue_.clear();
    assembler_.reset();
    // With the burst due now and no hold, the next poll sends live data at once.
    nextBurstMs_ = now;
    streamHoldUntilMs_ = now;
}

// Setting the same state again returns early, so the burst schedule is not disturbed.
void SimulatedUnit::setQuiet(bool quiet) {
    if (quiet == quiet_) {
        return;
    }
    quiet_ = quiet;
    // Going quiet on a unit that streams around replies keeps the rest of the current burst so it
    // is still sent; in every other case the rest is dropped.
    if (!(quiet && config_.streamAroundReplies)) {  // a noisy unit finishes its burst
        streamQueue_.clear();
    }
    // A unit that turns noisy sends a burst right away instead of catching up on the ones it
    // missed.
    nextBurstMs_ = clock_.nowMs();
}

// An explicit rate change also cancels any rate switch still pending from a settings reload.
void SimulatedUnit::setBaudRate(std::int32_t rate) {
    baud_ = rate;
    pendingBaud_ = 0;
    line_.setBaudRate(rate);
}

UnitFix SimulatedUnit::currentFix() const {
    // The motion is sampled by elapsed seconds since construction; for example 2500 ms after start
    // gives 2.5 s.
    return FixAt(config_.motion, static_cast<double>(clock_.nowMs() - startMs_) / 1000.0);
}

int SimulatedUnit::gyroCalibrationRemaining() const {
    if (gyroStartCount_ <= 0) {
        return 0;
    }
    // Counts down at gyroCountsPerSecond; for example a start of 1000 at 200 counts per second,
    // 3000 ms later, has counted 600 and 400 remain; the result never goes below 0.
    const std::int64_t counted =
        (clock_.nowMs() - gyroStartMs_) * config_.gyroCountsPerSecond / 1000;
    return static_cast<int>(std::max<std::int64_t>(0, gyroStartCount_ - counted));
}

double SimulatedUnit::analogueOutputVolts() const {
    constexpr double kPi = 3.14159265358979323846;
    // For example a setting of 2.5 V with gain 0.01, offset 0.02 and bow 0.03 gives 2.525 + 0.02 +
    // 0.03 × sin(π/2) = 2.575 V.
    double volts = analogueSetting_ * (1.0 + config_.analogueGainError) +
                   config_.analogueOffsetError +
                   config_.analogueBowError * std::sin(kPi * analogueSetting_ / 5.0);
    // The setting picks one of 51 points in 0.1 V steps; 2.5 V gives point 25, and the result is
    // clamped to 0 to 50.
    const long point = std::clamp(std::lround(analogueSetting_ * 10.0), 0L, 50L);
    if (point == config_.analogueFaultPoint) {
        volts += config_.analogueFaultVolts;
    }
    // The correction is used only when the block's marker byte is 0xAA; the correction for point n
    // is at marker + 1 + n and is read as signed.
    if (settings_[kAnalogueCalibrationOffset] == 0xAA) {
        const auto correction = static_cast<std::int8_t>(
            settings_[kAnalogueCalibrationOffset + 1 + static_cast<std::size_t>(point)]);
        volts += correction * kAnalogueCorrectionStep;
    }
    return volts;
}

// A due rate change comes first so that bytes are read at the new rate, then new and delayed
// requests, then due replies, then live data, so replies leave ahead of the stream within one
// poll.
void SimulatedUnit::poll() {
    const std::int64_t now = clock_.nowMs();
    applyPendingRate();
    receive(now);
    // deferred_ is ordered by due time; a delayed request is processed with no fault, so the same
    // fault is not applied again.
    while (!deferred_.empty() && deferred_.begin()->first <= now) {
        const Bytes frame = std::move(deferred_.begin()->second);
        deferred_.erase(deferred_.begin());
        process(frame, now, std::nullopt);
    }
    sendDue(now);
    stream(now);
}

// Mirrors the conditions of poll() and its helpers, in milliseconds converted to microseconds; for
// example a reply due at 1234 ms gives 1234000.
std::int64_t SimulatedUnit::nextEventUs() {
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
    if (line_.bytesWaitingIn() > 0) {
        return 0;  // a request to read now
    }
    std::int64_t nextMs = kNone;
    if (!deferred_.empty()) {
        nextMs = std::min(nextMs, deferred_.begin()->first);
    }
    if (!replies_.empty()) {
        nextMs = std::min(nextMs, replies_.begin()->first);
    }
    // A rate change waits for the replies (above) and for the line to empty (the line's own next
    // event; this is asked again once it has).
    const bool lineIdle = line_.bytesWaitingOut() == 0;
    // Same conditions as applyPendingRate(), except that a busy line adds nothing here and the
    // line's own next event causes this to be asked again.
    if (pendingBaud_ != 0 && replies_.empty() && lineIdle) {
        nextMs = std::min(nextMs, pendingBaudAtMs_);
    }
    // The live stream, as stream() decides it.
    const bool held =
        config_.streamAroundReplies ? quiet_ && streamQueue_.empty() : quiet_ || !replies_.empty();
    if (!held) {
        const std::int64_t fromMs = config_.streamAroundReplies ? 0 : streamHoldUntilMs_;
        if (!streamQueue_.empty()) {
            // A queued message only waits for the line to empty; fromMs is in the past or at the
            // hold's end.
            if (lineIdle) {
                nextMs = std::min(nextMs, fromMs);
            }
        } else if (!quiet_) {
            // A new burst starts at whichever is later, the hold's end or the burst schedule.
            nextMs = std::min(nextMs, std::max(fromMs, nextBurstMs_));
        }
    }
    return nextMs == kNone ? kNone : nextMs * 1000;
}

void SimulatedUnit::receive(std::int64_t nowMs) {
    const Bytes in = line_.readAll();
    if (in.empty()) {
        return;
    }
    // Bytes that arrive at another rate are dropped, and so is any partly assembled frame.
    if (line_.baudRate() != baud_) {
        assembler_.reset();  // at another rate the bytes mean nothing to the unit
        return;
    }
    assembler_.feed(in, nowMs);
    // Frames with a bad CRC are only logged and never answered.
    for (auto& bad : assembler_.takeRejected()) {
        rejected_.push_back(std::move(bad));
    }
    for (const auto& frame : assembler_.takeFrames()) {
        received_.push_back(frame);
        if (!config_.streamAroundReplies) {
            // Each good request holds the stream for 100 ms; for example a request at 5000 ms
            // keeps live data back until 5100 ms.
            streamHoldUntilMs_ = nowMs + kStreamHoldMs;
        }
        // take() uses up one pending fault for this command, if there is one, whether or not the
        // request is later answered.
        process(frame, nowMs, faults_.take(CommandId::OfFrame(frame.data(), frame.size())));
    }
}

void SimulatedUnit::process(const Bytes& frame, std::int64_t nowMs,
                            std::optional<UnitFault> fault) {
    // Silence, Refusal and AcknowledgeOnly never run the request, so the unit's state is
    // unchanged; Delay runs it later, without a fault.
    if (fault) {
        switch (fault->kind) {
            case FaultKind::Silence:
                return;
            case FaultKind::Refusal:
                schedule(nowMs + config_.replyLatencyMs, Refusal());
                return;
            case FaultKind::AcknowledgeOnly:
                schedule(nowMs + config_.replyLatencyMs, Framed({0xFF, 0x01}));
                return;
            case FaultKind::Delay:
                deferred_.emplace(nowMs + fault->delayMs, frame);
                return;
            default:
                break;
        }
    }
    Reply reply;
    reply.afterMs = config_.replyLatencyMs;
    // Requests that send no answer (quiet or noise, cold start, 0x1B) also skip any mangling.
    if (!execute(frame, nowMs, reply)) {
        return;
    }
    if (fault) {
        Mangle(reply, fault->kind);
    }
    // The reply time counts from when the request was received; the GPS pass-through uses its own
    // delay.
    schedule(nowMs + reply.afterMs, std::move(reply.bytes));
}

void SimulatedUnit::Mangle(Reply& reply, FaultKind kind) {
    Bytes& bytes = reply.bytes;
    if (bytes.empty()) {
        return;
    }
    switch (kind) {
        case FaultKind::WrongChecksum:
            if (reply.framed) {
                // Flipping all bits of the last byte always breaks the CRC of a framed reply.
                bytes.back() ^= 0xFF;
            } else if (const auto star = std::find(bytes.begin(), bytes.end(), '*');
                       star != bytes.end() && star + 1 != bytes.end()) {
                // For text replies the first character after '*' becomes '1' if it was '0', and
                // '0' otherwise; for example "*4A" becomes "*0A".
                star[1] = star[1] == '0' ? '1' : '0';
            }
            break;
        case FaultKind::ShortReply:
            bytes.pop_back();
            break;
        case FaultKind::CorruptBytes:
            // The two trailing CRC bytes are stripped, the body is XORed, and a CRC is appended
            // again, so the frame arrives complete but with wrong content.
            if (reply.framed && bytes.size() > 2) {
                bytes.resize(bytes.size() - 2);
                for (auto& b : bytes) {
                    b ^= 0x55;
                }
                AppendCrc(bytes);
            } else {
                for (auto& b : bytes) {
                    b ^= 0x55;
                }
            }
            break;
        default:
            break;
    }
}

Bytes SimulatedUnit::Framed(Bytes body) {
    AppendCrc(body);
    return body;
}

Bytes SimulatedUnit::Refusal() {
    // Status byte 0x00 refuses a request, while 0x01 acknowledges it.
    return Framed({0xFF, 0x00});
}

bool SimulatedUnit::execute(const Bytes& frame, std::int64_t nowMs, Reply& reply) {
    // The first frame byte selects the command; any byte not listed is refused.
    switch (frame[0]) {
        case 0x03:
            executeWrite(frame, settings_, UnitMemory::Settings, reply);
            return true;
        case 0x30:
            executeWrite(frame, calibration_, UnitMemory::Calibration, reply);
            return true;
        case 0x04:
            executeRead(frame, settings_, reply);
            return true;
        case 0x31:
            executeRead(frame, calibration_, reply);
            return true;
        case 0x06:
            executeGps(frame, reply);
            return true;
        case 0x12: {  // get seed
            if (frame.size() != 4) {
                reply.bytes = Refusal();
                return true;
            }
            if (config_.seeds.empty()) {
                // With no configured seeds the seed is derived from the clock, and OR-ing in 1
                // makes it odd, so it is never 0.
                seed_ = static_cast<std::uint16_t>(
                    (static_cast<std::uint64_t>(nowMs + 1) * 2654435761u >> 13) | 1u);
            } else {
                // Configured seeds are handed out in turn and wrap around; the index is kept
                // across power cycles and replacement.
                seed_ = config_.seeds[nextSeed_++ % config_.seeds.size()];
            }
            seedIssued_ = true;
            reply.bytes = Framed({0xFF, 0x01, static_cast<std::uint8_t>(seed_ >> 8),
                                  static_cast<std::uint8_t>(seed_)});
            return true;
        }
        case 0x13: {  // key
            // The key must be a 6-byte frame whose bytes 2 and 3, read big-endian, equal SeedToKey
            // of the last seed; seedIssued_ stays set, so the same key can be accepted again until
            // the next power cycle.
            const bool matches =
                frame.size() == 6 && seedIssued_ &&
                static_cast<std::uint16_t>((frame[2] << 8) | frame[3]) == SeedToKey(seed_);
            if (matches) {
                locked_ = false;  // until the next power cycle
            }
            reply.bytes = matches ? Framed({0xFF, 0x01}) : Refusal();
            return true;
        }
        case 0x32:  // reload calibration
            // An exactly 4-byte request is acknowledged and changes nothing.
            reply.bytes = frame.size() == 4 ? Framed({0xFF, 0x01}) : Refusal();
            return true;
        case 0x07:
            return executeConfig(frame, nowMs, reply);
        case 0x20:
            return executeTest(frame, nowMs, reply);
        default:
            reply.bytes = Refusal();
            return true;
    }
}

void SimulatedUnit::executeWrite(const Bytes& frame, Bytes& memory, UnitMemory kind, Reply& reply) {
    // A count byte of 0 means 256 bytes; the data starts at frame byte 5.
    const std::size_t count = frame[1] == 0 ? 256 : frame[1];
    const std::uint32_t address = Address(frame);
    // Writes are refused while the unit is locked or when the range runs past the memory; for
    // example address 4000 with 100 bytes reaches 4100, which is past the 4096 bytes of settings.
    if (locked_ || address + count > memory.size()) {
        reply.bytes = Refusal();
        return;
    }
    std::copy_n(frame.begin() + 5, count, memory.begin() + address);
    if (writeHook_) {
        writeHook_(kind, address, count);
    }
    reply.bytes = Framed({0xFF, 0x01});
}

void SimulatedUnit::executeRead(const Bytes& frame, const Bytes& memory, Reply& reply) {
    // The lock blocks reads only when readsNeedUnlock is set.
    if (frame.size() != 8 || (locked_ && config_.readsNeedUnlock)) {
        reply.bytes = Refusal();
        return;
    }
    const std::size_t count = frame[5] == 0 ? 256 : frame[5];
    const std::uint32_t address = Address(frame);
    if (address + count > memory.size()) {
        reply.bytes = Refusal();
        return;
    }
    // The reply repeats the raw count byte, so a read of 256 bytes answers with a count of 0.
    Bytes bytes = {0xFF, 0x01, frame[5]};
    bytes.insert(bytes.end(), memory.begin() + address, memory.begin() + address + count);
    reply.bytes = Framed(std::move(bytes));
}

void SimulatedUnit::executeGps(const Bytes& frame, Reply& reply) {
    // The command text is everything between the 2-byte header and the 2-byte CRC.
    const std::string text(frame.begin() + 2, frame.end() - 2);
    gpsCommands_.push_back(text);
    // Only these exact strings switch position output; any other text leaves it as it was.
    if (text == "$PASHS,NME,POS,A,OFF") {
        gpsPositionOutput_ = false;
    } else if (text == "$PASHS,NME,POS,A,ON") {
        gpsPositionOutput_ = true;
    }
    reply.afterMs = config_.gpsReplyDelayMs;
    if (config_.gpsAckStyle == GpsAckStyle::UnitAck) {
        reply.bytes = Framed({0xFF, 0x01});
        return;
    }
    // Any text starting with "$PASHS," is acknowledged, and anything else is refused; the answer
    // is an unframed sentence, so a WrongChecksum fault alters it after its '*'.
    const bool known = text.rfind("$PASHS,", 0) == 0;
    reply.bytes = BytesOf(NmeaSentence(known ? "PASHR,ACK" : "PASHR,NAK"));
    reply.framed = false;
}

bool SimulatedUnit::executeConfig(const Bytes& frame, std::int64_t /*nowMs*/, Reply& reply) {
    const std::uint8_t sub = frame[2];
    const std::size_t size = frame.size();
    // A quiet or noise request is never answered, whatever its length or value; only 6-byte frames
    // with 0xFF or 0x00 change anything.
    if (sub == 0x02) {  // quiet / noise: acted on, never answered
        if (size == 6 && frame[3] == 0xFF) {
            setQuiet(true);
        } else if (size == 6 && frame[3] == 0x00) {
            setQuiet(false);
        }
        return false;
    }
    // All other sub-commands need exactly 5 bytes, or they are refused.
    if (size != 5) {
        reply.bytes = Refusal();
        return true;
    }
    switch (sub) {
        case 0x01:  // cold start: the unit restarts without a word
            // powerUp() clears the reply queue, and returning false sends no answer.
            powerUp();
            return false;
        case 0x06: {
            Bytes bytes = {0xFF, 0x08};
            const std::string serial = Fitted(config_.serialNumber, 8, false);
            bytes.insert(bytes.end(), serial.begin(), serial.end());
            reply.bytes = Framed(std::move(bytes));
            return true;
        }
        case 0x0B:
            reply.bytes = Framed({0xFF, 0x01, config_.firmwareRevision});
            return true;
        case 0x11: {
            // The version is right-aligned to 4 characters; with 2 dashed answers configured, the
            // first two requests get "----" and the third gets the real version.
            std::string version = Fitted(config_.gpsVersion, 4, true);
            if (dashedAnswersLeft_ > 0) {
                --dashedAnswersLeft_;
                version = "----";
            }
            Bytes bytes = {0xFF, 0x01};
            bytes.insert(bytes.end(), version.begin(), version.end());
            reply.bytes = Framed(std::move(bytes));
            return true;
        }
        case 0x15: {  // reload the settings from EEPROM
            if (config_.followSerialOutRate) {
                const auto rate = static_cast<std::int32_t>(
                    GetLittleEndian(settings_, kSerialOutBaudRateOffset, 4));
                if (rate != baud_ && std::find(kSerialOutRates.begin(), kSerialOutRates.end(),
                                               rate) != kSerialOutRates.end()) {
                    // The unit moves once its acknowledgment has left and the tool has had the
                    // time to finish its closing requests at the old rate.
                    pendingBaud_ = rate;
                    // This is only the earliest time; applyPendingRate() also waits until no
                    // replies are queued and the line is empty.
                    pendingBaudAtMs_ = clock_.nowMs() + config_.rateSwitchDelayMs;
                }
            }
            reply.bytes = Framed({0xFF, 0x01});
            return true;
        }
        case 0x16:
            reply.bytes = Framed({0xFF, 0x01});
            return true;
        case 0x17:
            reply.bytes = Framed({0xFF, 0x01, config_.hardwareFlags});
            return true;
        case 0x1B:  // ask the GPS engine for its version now
            // Ends the dashed answers at once, and sends no reply.
            dashedAnswersLeft_ = 0;
            return false;
        case 0x42:
            reply.bytes = Framed({0xFF, 0x01, 0x06, config_.dgpsModes});
            return true;
        case 0x43: {
            Bytes bytes = {0xFF, 0x01, 0x0D};
            // Two 32-bit big-endian values follow the 0x0D byte.
            PutBigEndian(bytes, config_.rateLimitFirst);
            PutBigEndian(bytes, config_.nmeaMaxRate);
            reply.bytes = Framed(std::move(bytes));
            return true;
        }
        default:
            reply.bytes = Refusal();
            return true;
    }
}

bool SimulatedUnit::executeTest(const Bytes& frame, std::int64_t nowMs, Reply& reply) {
    const std::uint8_t sub = frame[2];
    const std::size_t size = frame.size();
    // Parameters start at frame byte 3; a wrong length breaks out of the switch to the refusal at
    // the end.
    const std::uint8_t* params = frame.data() + 3;
    auto status = [&](bool ok) {
        reply.bytes = Framed({0xFF, ok ? std::uint8_t{1} : std::uint8_t{0}});
    };
    switch (sub) {
        case 0x01:    // analogue output, volts
        case 0x02: {  // digital output, Hz
            if (size != 9) {
                break;
            }
            const float value = FloatLittleEndian(params);
            const float highest = sub == 0x01 ? 5.0f : 20000.0f;
            // NaN, infinite and out-of-range values get status 0 and leave the previous setting in
            // place.
            const bool ok = std::isfinite(value) && value >= 0.0f && value <= highest;
            if (ok) {
                (sub == 0x01 ? analogueSetting_ : digitalHz_) = value;
            }
            status(ok);
            return true;
        }
        case 0x03:
            if (size != 5) {
                break;
            }
            reply.bytes = Framed({0xFF, 0x01, config_.canTxResult, config_.canRxResult});
            return true;
        case 0x04: {
            if (size != 5) {
                break;
            }
            Bytes bytes = {0xFF, 0x01};
            const Bytes record = diagnosticsRecord();
            bytes.insert(bytes.end(), record.begin(), record.end());
            reply.bytes = Framed(std::move(bytes));
            return true;
        }
        case 0x05:
            if (size != 9) {
                break;
            }
            // The new mask is read big-endian from the four parameter bytes.
            diagnosticMask_ = (static_cast<std::uint32_t>(params[0]) << 24) |
                              (static_cast<std::uint32_t>(params[1]) << 16) |
                              (static_cast<std::uint32_t>(params[2]) << 8) | params[3];
            status(true);
            return true;
        case 0x06:
            if (size != 5) {
                break;
            }
            reply.bytes = Framed({0xFF, 0x01, config_.eepromTestResult});
            return true;
        case 0x07: {  // operating mode: 3 test, 4 normal, 5 calibration
            if (size != 6) {
                break;
            }
            // Only modes 3 to 5 are accepted; each accepted request for mode 4 is counted, even if
            // the unit was already in it.
            const bool ok = params[0] >= 3 && params[0] <= 5;
            if (ok) {
                mode_ = params[0];
                normalModeRequests_ += params[0] == 4 ? 1 : 0;
            }
            status(ok);
            return true;
        }
        case 0x08: {  // take the present position as the start/finish (0) or finish (1) line
            if (size != 6 || params[0] > 1) {
                break;
            }
            const bool moving = currentFix().speedKmh > kMinimumLineSpeedKmh;
            if (moving) {
                setStartFinishLine(params[0] == 0 ? kStartLineOffset : kFinishLineOffset);
            }
            status(moving);
            return true;
        }
        case 0x09:  // local gyro calibration
            if (size == 8 && params[0] == 0x01) {
                // Starts or restarts the countdown from a 16-bit big-endian count and the current
                // time.
                gyroStartCount_ = (params[1] << 8) | params[2];
                gyroStartMs_ = nowMs;
                status(true);
                return true;
            }
            if (size == 6 && params[0] == 0x02) {
                const int remaining = gyroCalibrationRemaining();
                // The reply holds a running flag, the 16-bit remaining count big-endian, and four
                // zero bytes.
                reply.bytes = Framed({0xFF, 0x01, static_cast<std::uint8_t>(remaining > 0),
                                      static_cast<std::uint8_t>(remaining >> 8),
                                      static_cast<std::uint8_t>(remaining), 0, 0, 0, 0});
                return true;
            }
            if (size == 6 && params[0] == 0x03) {
                // Stopping sets the count to 0, so the remaining count reads 0 from then on.
                gyroStartCount_ = 0;
                status(true);
                return true;
            }
            break;
        default:
            break;
    }
    reply.bytes = Refusal();
    return true;
}

void SimulatedUnit::setStartFinishLine(std::size_t offset) {
    // A line across the direction of travel, centred on the present position.
    const UnitFix fix = currentFix();
    // Heading plus 90° gives the across direction; for example heading 0 gives 90°, so dLat is 0
    // and dLon = 10 / (R·cos lat), which puts the two ends 10 m west and 10 m east of the
    // position.
    const double across = (fix.headingDeg + 90.0) * std::numbers::pi / 180.0;
    const double lat = fix.latitudeDeg * std::numbers::pi / 180.0;
    const double lon = fix.longitudeDeg * std::numbers::pi / 180.0;
    const double dLat = kLineHalfWidthM * std::cos(across) / kEarthRadiusM;
    const double dLon = kLineHalfWidthM * std::sin(across) / (kEarthRadiusM * std::cos(lat));
    // Stores four little-endian doubles, longitude then latitude for each end, which is the 32
    // bytes reported to the hook.
    PutDoubleLE(settings_, offset, lon - dLon);
    PutDoubleLE(settings_, offset + 8, lat - dLat);
    PutDoubleLE(settings_, offset + 16, lon + dLon);
    PutDoubleLE(settings_, offset + 24, lat + dLat);
    if (writeHook_) {
        writeHook_(UnitMemory::Settings, static_cast<std::uint32_t>(offset), 32);
    }
}

void SimulatedUnit::schedule(std::int64_t atMs, Bytes bytes) {
    replies_.emplace(atMs, std::move(bytes));
}

void SimulatedUnit::send(const Bytes& bytes) {
    // When the line runs at another rate, every byte is sent garbled, as the receiver would see
    // it.
    if (line_.baudRate() == baud_) {
        line_.write(bytes);
        return;
    }
    Bytes garbled(bytes.size());
    std::transform(bytes.begin(), bytes.end(), garbled.begin(), Garbled);
    line_.write(garbled);
}

void SimulatedUnit::sendDue(std::int64_t nowMs) {
    // Replies due at the same time leave in the order they were scheduled.
    while (!replies_.empty() && replies_.begin()->first <= nowMs) {
        send(replies_.begin()->second);
        replies_.erase(replies_.begin());
    }
}

void SimulatedUnit::applyPendingRate() {
    // The switch waits for its due time, for no queued replies and for an empty line, so the last
    // acknowledgment still leaves at the old rate.
    if (pendingBaud_ != 0 && clock_.nowMs() >= pendingBaudAtMs_ && replies_.empty() &&
        line_.bytesWaitingOut() == 0) {
        setBaudRate(pendingBaud_);
    }
}

void SimulatedUnit::stream(std::int64_t nowMs) {
    // Around replies a quiet unit still finishes its current burst; otherwise the stream stops
    // while quiet, during the request hold and while any reply is queued.
    if (config_.streamAroundReplies) {
        if (quiet_ && streamQueue_.empty()) {
            return;
        }
    } else if (quiet_ || nowMs < streamHoldUntilMs_ || !replies_.empty()) {
        return;
    }
    if (!quiet_ && streamQueue_.empty() && nowMs >= nextBurstMs_) {
        const UnitFix fix = currentFix();
        // One burst is four NMEA sentences followed by a binary record, all from the same fix.
        streamQueue_ = {BytesOf(GgaSentence(fix)), BytesOf(VtgSentence(fix)),
                        BytesOf(ZdaSentence(fix)), BytesOf(RmcSentence(fix)), BinaryRecord(fix)};
        ++streamBursts_;
        nextBurstMs_ += config_.streamIntervalMs;
        // Missed bursts are not caught up; for example at 1350 ms with bursts every 100 ms due
        // from 1000 ms, 1100 is already past, so the next burst is set for 1450 ms.
        if (nextBurstMs_ <= nowMs) {
            nextBurstMs_ = nowMs + config_.streamIntervalMs;
        }
    }
    // One message at a time, so that a slow line never holds more than one.
    if (!streamQueue_.empty() && line_.bytesWaitingOut() == 0) {
        send(streamQueue_.front());
        streamQueue_.erase(streamQueue_.begin());
    }
}

}  // namespace velsetup::sim
