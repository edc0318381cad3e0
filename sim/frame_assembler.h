// Cuts the byte stream arriving at the unit into request frames: it skips bytes that cannot
// start a frame, works out each frame's length from its first two bytes, checks the CRC, and
// drops a partial frame when the line has been quiet too long between two of its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/link/bytes.h"

namespace velsetup::sim {

class FrameAssembler {
  public:
    explicit FrameAssembler(int gapMs = 50) : gapMs_(gapMs) {}

    // Adds bytes received at nowMs; complete frames with a good CRC go to frames(), complete
    // candidates with a bad CRC to rejected() (the scan then goes on from their second byte).
    void feed(ByteView bytes, std::int64_t nowMs);

    // Frames completed since the last take, oldest first.
    std::vector<Bytes> takeFrames();
    std::vector<Bytes> takeRejected();
    void reset() { buffer_.clear(); }
    bool hasPartial() const { return !buffer_.empty(); }

    // Total length of the frame whose first two bytes are given; nullopt when no frame of the
    // unit starts so.
    static std::optional<std::size_t> FrameLength(std::uint8_t first, std::uint8_t second);

  private:
    void scan();

    int gapMs_;
    Bytes buffer_;
    std::int64_t lastByteMs_ = 0;
    std::vector<Bytes> frames_;
    std::vector<Bytes> rejected_;
};

}  // namespace velsetup::sim
