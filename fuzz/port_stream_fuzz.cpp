// Fuzz target: the unit's live stream through the port's data-received handler, as the window
// and the command-line tool receive it: arbitrary bytes arrive over the in-memory line in chunks
// of arbitrary size and spacing, the decoder reads them from the port's queue, and the NMEA
// time-out runs on a clock of its own that jumps over the pauses (the line needs no time to pass
// while nothing is sent). Nothing may crash or hang, and the receive buffer stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/link/clock.h"
#include "core/link/live_stream.h"
#include "sim/memory_port.h"
#include "sim/virtual_time.h"

namespace {

struct JumpClock : velsetup::Clock {
    std::int64_t nowMs() const override { return ms; }
    void sleepMs(int n) override { ms += n; }
    std::int64_t ms = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velsetup::sim::VirtualTime time;
    velsetup::sim::MemoryLine line(time);
    auto& port = line.pc();
    auto& unit = line.unit();
    port.setBaudRate(921600);
    unit.setBaudRate(921600);
    (void)port.open();
    (void)unit.open();
    JumpClock clock;
    velsetup::LiveStreamDecoder decoder(clock, size > 0 && data[0] & 1 ? ',' : '.');
    port.setDataReceivedHandler([&](std::size_t) { decoder.ComRxChar(port); });

    // Chunks: a byte with the chunk's length (1-64) and the pause after it (0-7 s in steps of
    // 1/8 s, long enough for the time-out), then the chunk's bytes.
    std::size_t at = 0;
    while (at < size) {
        const std::size_t length = (data[at] & 0x3F) + 1;
        const int pauseMs = (data[at] >> 6) * 1000 + (data[at] & 0x07) * 125;
        ++at;
        const std::size_t n = std::min(length, size - at);
        unit.write(velsetup::ByteView(data + at, n));
        at += n;
        time.runMs(2);  // the chunk arrives and the data-received handler runs
        for (int ms = 0; ms <= pauseMs; ms += 250) {
            clock.sleepMs(250);
            decoder.poll();
        }
        if (decoder.RxBuffer().size() > velsetup::LiveStreamDecoder::kMaxSentenceLength + 64) {
            std::abort();
        }
    }
    return 0;
}
