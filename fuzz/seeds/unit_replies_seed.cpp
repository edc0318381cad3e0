// Writes the seed of unit_replies_fuzz: the simulated unit's own replies to a read and a write
// sequence, in the target's input form (a length byte, a delay byte, the reply).
//   unit_replies_seed FILE
#include <cstdio>
#include <fstream>
#include <memory>

#include "fuzz/sequence_harness.h"
#include "sim/simulated_unit.h"

// Plays a read and then a write sequence against the simulated unit, collects what the unit sends
// after each frame it receives, and writes those replies as seed records to the file named by the
// one argument.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: unit_replies_seed FILE\n");
        return 2;
    }
    velsetup::harness::VirtualLink link;
    velsetup::sim::SimulatedUnit unit(link.line.unit(), link.time);
    std::vector<velsetup::Bytes> replies;
    std::size_t frames = 0;
    std::size_t written = 0;
    // On every tick of virtual time this polls the unit. When the unit's count of received frames
    // grows, it opens a new reply that holds only the bytes written from that point on.
    link.time.addDevice([&](std::int64_t) {
        unit.poll();
        if (unit.receivedFrames().size() > frames) {
            frames = unit.receivedFrames().size();
            replies.emplace_back();
            written = link.line.unit().written().size();
        }
        const auto& out = link.line.unit().written();
        // Bytes the unit writes before its first received frame join no reply, but `written` still
        // moves past them.
        if (!replies.empty()) {
            replies.back().insert(replies.back().end(), out.begin() + static_cast<long>(written),
                                  out.end());
        }
        written = out.size();
    });
    const bool read = link.run(velsetup::SequenceKind::ReadSettings);
    // A known image to write, with byte i set to i * 7 + 3 (byte 0 is 3, byte 37 is 262 mod 256 =
    // 6), the same pattern the fuzz target writes.
    for (std::size_t i = 0; i < 400; ++i) {
        link.unit.Settings.bytes()[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    const bool write = link.run(velsetup::SequenceKind::WriteSettings);
    std::ofstream file(argv[1], std::ios::binary);
    for (auto& reply : replies) {
        // A record's length is a single byte, so a longer reply is cut to 255 bytes to match it.
        if (reply.size() > 255) {
            reply.resize(255);
        }
        file.put(static_cast<char>(reply.size()));
        // The target waits delay % 64 ms, so each reply starts 2 ms after its request.
        file.put(2);
        file.write(reinterpret_cast<const char*>(reply.data()),
                   static_cast<std::streamsize>(reply.size()));
    }
    std::printf("%zu replies, read %s, write %s\n", replies.size(), read ? "ok" : "failed",
                write ? "ok" : "failed");
    // The seed is written even when a sequence fails, but then the exit code is 1.
    return read && write ? 0 : 1;
}
