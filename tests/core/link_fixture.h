// Test fixture: the engine on the virtual clock, talking over an in-memory line to a scripted
// unit that records each frame it receives and answers with the next scripted reply.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "core/link/comms_state.h"
#include "core/link/crc.h"
#include "core/link/key_transform.h"
#include "core/link/unit_port.h"
#include "core/link/zemo_comms.h"
#include "core/ui/recording_ui.h"
#include "sim/memory_port.h"
#include "sim/virtual_time.h"

namespace velsetup::test {

// A frame with its CRC appended.
inline Bytes Framed(Bytes body) {
    AppendCrc(body);
    return body;
}

// What goes to a unit that refused a write as locked: the write, quiet, get seed, the key for
// the seed it handed out, and the same write again.
inline std::vector<Bytes> LockedWriteFrames(const Bytes& write, std::uint16_t seed) {
    const std::uint16_t key = SeedToKey(seed);
    return {
        write, Framed({0x07, 0x06, 0x02, 0xFF}), Framed({0x12, 0x04}),
        Framed({0x13, 0x06, static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key)}),
        write};
}

// A unit that answers each frame with the next scripted reply (nullopt: silence). A frame is the
// run of bytes that arrives without a pause; the engine sends each frame in one write.
class ScriptedUnit {
  public:
    ScriptedUnit(sim::VirtualTime& time, sim::MemoryPortEnd& end) : end_(end) {
        time.addDevice([this](std::int64_t now) { tick(now); }, [this] { return nextTickUs(); });
    }
    void reply(Bytes bytes) { script_.push_back(std::move(bytes)); }
    void silence() { script_.push_back(std::nullopt); }
    // Sends bytes every periodMs while streaming is on (the unit's live data).
    void stream(bool on, int periodMs = 100) {
        streaming_ = on;
        periodUs_ = periodMs * 1000;
    }
    const std::vector<Bytes>& frames() const { return frames_; }

  private:
    // When tick() next has something to do: at once when bytes arrived since the last tick, when
    // a frame has been quiet for 300 µs, and at the next stream period.
    std::int64_t nextTickUs() {
        std::int64_t next = sim::VirtualTime::kNoEvent;
        if (streaming_) {
            next = lastStreamUs_ + periodUs_;
        }
        if (end_.bytesWaitingIn() != seen_) {
            return 0;
        }
        if (seen_ > 0) {
            next = std::min(next, lastChangeUs_ + 300);
        }
        return next;
    }

    void tick(std::int64_t now) {
        if (streaming_ && now - lastStreamUs_ >= periodUs_) {
            lastStreamUs_ = now;
            end_.write(BytesOf("$GPZDA,1*00\r\n"));
        }
        if (end_.bytesWaitingIn() != seen_) {
            seen_ = end_.bytesWaitingIn();
            lastChangeUs_ = now;
            return;
        }
        if (seen_ > 0 && now - lastChangeUs_ >= 300) {
            frames_.push_back(end_.readAll());
            seen_ = 0;
            if (!script_.empty()) {
                auto next = script_.front();
                script_.pop_front();
                if (next) {
                    end_.write(*next);
                }
            }
        }
    }

    sim::MemoryPortEnd& end_;
    std::deque<std::optional<Bytes>> script_;
    std::vector<Bytes> frames_;
    std::size_t seen_ = 0;
    std::int64_t lastChangeUs_ = 0;
    bool streaming_ = false;
    std::int64_t periodUs_ = 100000;
    std::int64_t lastStreamUs_ = 0;
};

class LinkTest : public ::testing::Test {
  protected:
    LinkTest() {
        EXPECT_TRUE(line.pc().open());
        EXPECT_TRUE(line.unit().open());
    }

    sim::VirtualTime time;
    sim::MemoryLine line{time};
    UnitPort unitPort{line.pc(), time};
    RecordingUi ui;
    TComms comms;
    TZEMO_Comms engine{unitPort, time, time, ui, comms};
    ScriptedUnit unit{time, line.unit()};
};

}  // namespace velsetup::test
