// Connect + read and the write sequence against the simulated unit at 115200 on the virtual
// clock, compared with the protocol's own floor: the waits the procedure itself prescribes, the
// wire time of every request and reply, and the unit's own reply delays. Whatever lies above the
// floor is time the tool adds (polling steps, retries, extra exchanges).
//
// Prints one table row per figure and, for bench/run.sh, the floor as "floor_ms=N".
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz/sequence_harness.h"
#include "sim/simulated_unit.h"

namespace {

using velsetup::SequenceKind;
namespace sim = velsetup::sim;

constexpr double kBitsPerByte = 10.0;
constexpr double kRate = 115200.0;

// The waits a read sequence prescribes with a unit that answers at once, in milliseconds.
struct Wait {
    const char* step;
    int ms;
};
constexpr Wait kReadWaits[] = {
    {"baud search: quiet request, 250 ms then 300 ms before looking for silence", 550},
    {"quiet step: the same two waits", 550},
    {"GPS output off: 100 ms pause, one 50 ms poll, 100 ms settle, 750 ms second look", 1000},
    {"serial number: 10 ms after the request", 10},
    {"closing: 500 ms pause after the flush", 500},
    {"GPS output on: as GPS output off", 1000},
    {"noise step: 250 ms then 300 ms before looking for the stream", 550},
};

int ReadWaitsMs() {
    int total = 0;
    for (const Wait& w : kReadWaits) {
        total += w.ms;
    }
    return total;
}

struct Run {
    bool ok = false;
    double virtualMs = 0;
    double wireMs = 0;
    double unitMs = 0;
    double cpuMs = 0;
};

// True for the requests whose exchange runs inside a prescribed wait (quiet and noise, GPS
// pass-through): their wire time and the unit's delay are already covered by that wait.
bool InsideWait(const velsetup::Bytes& frame) {
    return (frame.size() > 2 && frame[0] == 0x07 && frame[2] == 0x02) ||
           (!frame.empty() && frame[0] == 0x06);
}

// The simulated unit on the link, with a counter of the bytes of the exchanges that are not
// inside a wait: what the computer sends, and what the unit sends while it is quiet (its live
// stream is not part of any exchange).
struct Bench {
    Bench() {
        unit = std::make_unique<sim::SimulatedUnit>(link.line.unit(), link.time, config);
        link.time.addDevice([this](std::int64_t) { unit->poll(); });
        link.time.addDevice([this](std::int64_t) { countReplyBytes(); });
    }

    void countReplyBytes() {
        const auto now = static_cast<std::size_t>(link.line.unit().writtenCount());
        const bool quiet = unit->isQuiet();
        const auto& frames = unit->receivedFrames();
        const bool insideWait = !frames.empty() && InsideWait(frames.back());
        if ((quiet || wasQuiet) && !insideWait) {
            replyBytes += now - seenUnitBytes;
        }
        seenUnitBytes = now;
        wasQuiet = quiet;
    }

    Run run(SequenceKind kind) {
        const std::size_t repliesBefore = replyBytes;
        const std::size_t framesBefore = unit->receivedFrames().size();
        const std::int64_t startUs = link.time.nowUs();
        const auto cpuStart = std::chrono::steady_clock::now();
        Run r;
        r.ok = link.run(kind);
        r.cpuMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cpuStart)
                .count();
        r.virtualMs = static_cast<double>(link.time.nowUs() - startUs) / 1000.0;
        std::size_t bytes = replyBytes - repliesBefore;
        std::size_t exchanges = 0;
        const auto& frames = unit->receivedFrames();
        for (std::size_t i = framesBefore; i < frames.size(); ++i) {
            if (!InsideWait(frames[i])) {
                bytes += frames[i].size();
                ++exchanges;
            }
        }
        r.wireMs = static_cast<double>(bytes) * kBitsPerByte / kRate * 1000.0;
        r.unitMs = static_cast<double>(exchanges) * config.replyLatencyMs;
        return r;
    }

    sim::UnitConfig config;
    velsetup::harness::VirtualLink link;
    std::unique_ptr<sim::SimulatedUnit> unit;
    std::size_t seenUnitBytes = 0;
    std::size_t replyBytes = 0;
    bool wasQuiet = false;
};

void Row(const std::string& what, const std::string& figure, const std::string& goal,
         const std::string& verdict) {
    std::printf("| %-46s | %-32s | %-12s | %-6s |\n", what.c_str(), figure.c_str(), goal.c_str(),
                verdict.c_str());
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace

int main() {
    Bench bench;
    const Run read = bench.run(SequenceKind::ReadSettings);
    const double floorMs = ReadWaitsMs() + read.wireMs + read.unitMs;
    const double readRatio = read.virtualMs / floorMs;
    Row("connect+read, virtual clock, 115200",
        Format("%.0f ms / floor %.0f = %.3fx", read.virtualMs, floorMs, readRatio), "<= 1.05x",
        !read.ok            ? "FAILED"
        : readRatio <= 1.05 ? "ok"
                            : "missed");
    Row("  floor: waits + wire + unit",
        Format("%.0f + %.0f + %.0f ms", ReadWaitsMs(), read.wireMs, read.unitMs), "", "");
    Row("  tool's processor time for it", Format("%.1f ms", read.cpuMs), "", "");

    const Run write = bench.run(SequenceKind::WriteSettings);
    Row("write sequence / read sequence, virtual clock",
        Format("%.0f / %.0f ms = %.2fx", write.virtualMs, read.virtualMs,
               write.virtualMs / read.virtualMs),
        "", write.ok ? "" : "FAILED");
    std::printf("floor_ms=%.0f\n", floorMs);
    return read.ok && write.ok ? 0 : 1;
}
