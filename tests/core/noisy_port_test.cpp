// The noisy line that soak runs put between the tool and the simulated unit: about the asked
// share of bytes flipped (one bit each) and dropped, in both directions.
#include "sim/noisy_port.h"

#include <gtest/gtest.h>

#include <bit>

#include "sim/memory_port.h"
#include "sim/virtual_time.h"

namespace velsetup::sim {
namespace {

struct Damage {
    std::size_t lost = 0;
    std::size_t flipped = 0;
};

// Counts what happened to a run of zero bytes: the missing ones and those with one bit set.
Damage Count(const Bytes& received, std::size_t sent) {
    Damage damage;
    damage.lost = sent - received.size();
    for (std::uint8_t byte : received) {
        if (byte != 0) {
            EXPECT_EQ(std::popcount(byte), 1);
            ++damage.flipped;
        }
    }
    return damage;
}

TEST(NoisyPort, FlipsAndDropsAboutTheAskedShareBothWays) {
    constexpr std::size_t kBytes = 50000;
    VirtualTime time;
    MemoryLine line(time);
    ASSERT_TRUE(line.pc().open());
    ASSERT_TRUE(line.unit().open());
    NoisyPort noisy(line.unit(), LineNoise{200, 500}, 7);

    noisy.write(Bytes(kBytes, 0));  // unit to tool
    time.sleepMs(5000);
    const Damage out = Count(line.pc().readAll(), kBytes);
    line.pc().write(Bytes(kBytes, 0));  // tool to unit
    time.sleepMs(5000);
    const Damage in = Count(noisy.readAll(), kBytes);

    for (const Damage& d : {out, in}) {
        EXPECT_GT(d.flipped, 150u);  // about 250 expected
        EXPECT_LT(d.flipped, 350u);
        EXPECT_GT(d.lost, 60u);  // about 100 expected
        EXPECT_LT(d.lost, 140u);
    }
    EXPECT_EQ(noisy.flipped(), out.flipped + in.flipped);
    EXPECT_EQ(noisy.dropped(), out.lost + in.lost);
}

TEST(NoisyPort, ParsesFlipAndDrop) {
    LineNoise noise;
    EXPECT_TRUE(ParseLineNoise("200:500", noise));
    EXPECT_EQ(noise.flipEvery, 200);
    EXPECT_EQ(noise.dropEvery, 500);
    EXPECT_TRUE(ParseLineNoise("0:0", noise));
    for (const char* bad : {"", "200", "200:", ":500", "-1:5", "2x:5", "1:2:3"}) {
        EXPECT_FALSE(ParseLineNoise(bad, noise)) << bad;
    }
}

}  // namespace
}  // namespace velsetup::sim
