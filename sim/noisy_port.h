// A noisy serial line: wraps a port and, in both directions, flips one bit in about one byte of
// every flipEvery and drops about one byte of every dropEvery. varnok-sim serves its unit through
// it (--noise FLIP:DROP) so soak runs can prove that a damaged line never yields a wrong image.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "core/link/serial_port.h"

namespace velsetup::sim {

struct LineNoise {
    int flipEvery = 0;  // 0: no flipped bits
    int dropEvery = 0;  // 0: no dropped bytes
};

// Parses "FLIP:DROP", two whole numbers (0 switches that kind of damage off).
[[nodiscard]] bool ParseLineNoise(std::string_view text, LineNoise& noise);

class NoisyPort : public SerialPort {
  public:
    NoisyPort(SerialPort& inner, LineNoise noise, std::uint32_t seed);

    void setDeviceName(const std::string& name) override { inner_.setDeviceName(name); }
    std::string deviceName() const override { return inner_.deviceName(); }
    [[nodiscard]] bool open() override { return inner_.open(); }
    void close() override { inner_.close(); }
    bool isOpen() const override { return inner_.isOpen(); }
    std::string errorText() const override { return inner_.errorText(); }
    void setBaudRate(std::int32_t rate) override { inner_.setBaudRate(rate); }
    std::int32_t baudRate() const override { return inner_.baudRate(); }
    std::size_t bytesWaitingIn() override { return inner_.bytesWaitingIn(); }
    std::size_t bytesWaitingOut() override { return inner_.bytesWaitingOut(); }
    bool readByte(std::uint8_t& byte) override;
    Bytes readAll() override;
    void write(ByteView data) override;
    void purgeInput() override { inner_.purgeInput(); }
    void purgeOutput() override { inner_.purgeOutput(); }
    bool isLost() const override { return inner_.isLost(); }

    // Bytes damaged so far, both directions together.
    std::uint64_t flipped() const { return flipped_; }
    std::uint64_t dropped() const { return dropped_; }

  private:
    // False when the byte is lost; otherwise the byte, perhaps with one bit flipped.
    bool pass(std::uint8_t& byte);

    SerialPort& inner_;
    LineNoise noise_;
    std::mt19937 random_;
    std::uint64_t flipped_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace velsetup::sim
