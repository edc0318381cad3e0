// Request framing on the unit's side of the line.
#include "sim/frame_assembler.h"

#include <utility>

#include "core/link/crc.h"

namespace velsetup::sim {

std::optional<std::size_t> FrameAssembler::FrameLength(std::uint8_t first, std::uint8_t second) {
    switch (first) {
        case 0x03:  // memory writes: the second byte counts the data bytes (0 means 256)
        case 0x30:
            return (second == 0 ? 256u : second) + 7u;
        case 0x06:  // GPS pass-through: the second byte counts the text
            if (second == 0) {
                return std::nullopt;
            }
            return second + 4u;
        case 0x04:  // the rest carry their total length
        case 0x31:
        case 0x12:
        case 0x13:
        case 0x32:
            if (second < 4) {
                return std::nullopt;
            }
            return second;
        case 0x07:  // the two groups also carry a sub-command
        case 0x20:
            if (second < 5) {
                return std::nullopt;
            }
            return second;
        default:
            return std::nullopt;
    }
}

void FrameAssembler::feed(ByteView bytes, std::int64_t nowMs) {
    if (bytes.empty()) {
        return;
    }
    if (!buffer_.empty() && nowMs - lastByteMs_ > gapMs_) {
        buffer_.clear();  // the sender stopped in the middle of a frame
    }
    lastByteMs_ = nowMs;
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    scan();
}

void FrameAssembler::scan() {
    std::size_t start = 0;
    while (start < buffer_.size()) {
        if (buffer_.size() - start < 2) {
            if (!FrameLength(buffer_[start], 0x05) && !FrameLength(buffer_[start], 0x08)) {
                ++start;  // not a command byte at all
                continue;
            }
            break;
        }
        const auto length = FrameLength(buffer_[start], buffer_[start + 1]);
        if (!length) {
            ++start;
            continue;
        }
        if (buffer_.size() - start < *length) {
            break;
        }
        Bytes candidate(buffer_.begin() + static_cast<std::ptrdiff_t>(start),
                        buffer_.begin() + static_cast<std::ptrdiff_t>(start + *length));
        if (ChecksumOK(candidate)) {
            frames_.push_back(std::move(candidate));
            start += *length;
        } else {
            rejected_.push_back(std::move(candidate));
            ++start;
        }
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
}

std::vector<Bytes> FrameAssembler::takeFrames() {
    return std::exchange(frames_, {});
}

std::vector<Bytes> FrameAssembler::takeRejected() {
    return std::exchange(rejected_, {});
}

}  // namespace velsetup::sim
