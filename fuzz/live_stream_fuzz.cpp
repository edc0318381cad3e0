// Fuzz target: arbitrary bytes from the unit's line through the live-stream decoder and the
// diagnostics decoder. Nothing may crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>

#include "core/link/diagnostics.h"
#include "core/link/live_stream.h"
#include "core/link/steady_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velsetup::SteadyClock clock;
    velsetup::LiveStreamDecoder decoder(clock, ',');
    decoder.Feed(velsetup::ByteView(data, size));
    decoder.NMEATimeoutTimer();
    if (size >= 4) {
        const std::uint32_t mask = static_cast<std::uint32_t>(data[0]) << 24 |
                                   static_cast<std::uint32_t>(data[1]) << 16 |
                                   static_cast<std::uint32_t>(data[2]) << 8 | data[3];
        velsetup::DiagnosticValues values;
        (void)velsetup::DecodeDiagnostics(velsetup::ByteView(data + 4, size - 4), mask,
                                          static_cast<std::int32_t>(size % 20), values);
    }
    return 0;
}
