/*
 * Wraps a SerialPort so that each byte read or written may be dropped, or have one random bit
 * flipped, using draws from a generator seeded at construction. ParseLineNoise reads the FLIP:DROP
 * text that sets the two odds.
 */
#include "sim/noisy_port.h"

#include <charconv>

namespace velsetup::sim {

namespace {

// Rejects empty text, trailing characters, overflow and negatives.
bool ParseCount(std::string_view text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

// On failure noise is left unchanged. "200:500" sets flipEvery 200 and dropEvery 500.
bool ParseLineNoise(std::string_view text, LineNoise& noise) {
    const auto colon = text.find(':');
    LineNoise parsed;
    if (colon == std::string_view::npos || !ParseCount(text.substr(0, colon), parsed.flipEvery) ||
        !ParseCount(text.substr(colon + 1), parsed.dropEvery)) {
        return false;
    }
    noise = parsed;
    return true;
}

NoisyPort::NoisyPort(SerialPort& inner, LineNoise noise, std::uint32_t seed)
    : inner_(inner), noise_(noise), random_(seed) {}

// Each byte draws for a drop first, at odds of about 1 in dropEvery; a dropped byte is never
// flipped. A value of 0 turns either draw off.
bool NoisyPort::pass(std::uint8_t& byte) {
    if (noise_.dropEvery > 0 && random_() % static_cast<unsigned>(noise_.dropEvery) == 0) {
        ++dropped_;
        return false;
    }
    if (noise_.flipEvery > 0 && random_() % static_cast<unsigned>(noise_.flipEvery) == 0) {
        byte ^= static_cast<std::uint8_t>(1u << (random_() % 8));
        ++flipped_;
    }
    return true;
}

// Dropped bytes are skipped, so this keeps reading until one survives or the inner input runs out.
bool NoisyPort::readByte(std::uint8_t& byte) {
    while (inner_.readByte(byte)) {
        if (pass(byte)) {
            return true;
        }
    }
    return false;
}

Bytes NoisyPort::readAll() {
    Bytes kept;
    for (std::uint8_t byte : inner_.readAll()) {
        if (pass(byte)) {
            kept.push_back(byte);
        }
    }
    return kept;
}

void NoisyPort::write(ByteView data) {
    Bytes kept;
    kept.reserve(data.size());
    for (std::uint8_t byte : data) {
        if (pass(byte)) {
            kept.push_back(byte);
        }
    }
    inner_.write(kept);
}

}  // namespace velsetup::sim
