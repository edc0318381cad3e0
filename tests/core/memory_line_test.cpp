// The in-memory line keeps only the recent bytes of what each end wrote, so a simulated unit
// that streams for days (velsetup-cli --simulate live) does not grow.
#include <gtest/gtest.h>

#include "sim/memory_port.h"
#include "sim/virtual_time.h"

namespace velsetup::test {
namespace {

TEST(MemoryLine, KeepsTheRecentWrittenBytesAndCountsThemAll) {
    sim::VirtualTime time;
    sim::MemoryLine line{time};
    ASSERT_TRUE(line.unit().open());
    const std::size_t kept = sim::MemoryPortEnd::kWrittenKept;
    Bytes chunk(4096);
    std::uint64_t total = 0;
    for (int i = 0; total < 5 * kept; ++i) {
        std::fill(chunk.begin(), chunk.end(), static_cast<std::uint8_t>(i));
        line.unit().write(chunk);
        total += chunk.size();
        line.unit().purgeOutput();  // nobody reads the other end
        ASSERT_LE(line.unit().written().size(), 2 * kept);
    }
    EXPECT_EQ(line.unit().writtenCount(), total);
    EXPECT_GE(line.unit().written().size(), kept);
    // The newest bytes are the last ones kept.
    EXPECT_EQ(line.unit().written().back(), chunk.back());
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), line.unit().written().end() - 4096));
}

}  // namespace
}  // namespace velsetup::test
