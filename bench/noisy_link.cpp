// Reads and writes of the settings image over a noisy line on the virtual clock: the simulated
// unit behind the same line noise as varnok-sim --noise FLIP:DROP (both directions), so the
// recovery of the link can be weighed in seconds rather than the real-time soak's minutes.
// Counts clean successes, clean failures (the sequence failed and said so) and wrong images
// (a sequence that succeeded with an image other than the unit's): the last must stay 0.
//
// usage: noisy_link [FLIP:DROP [READS [WRITES]]]   (default 2000:5000 200 100)
// With NOISY_LINK_MESSAGES set in the environment every failed run's messages go to stderr.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "fuzz/sequence_harness.h"
#include "sim/noisy_port.h"
#include "sim/simulated_unit.h"

namespace {

using velsetup::SequenceKind;
namespace sim = velsetup::sim;

struct Tally {
    int success = 0;
    int failure = 0;
    int wrong = 0;
    double seconds = 0;  // virtual seconds of the successes
    std::map<std::string, int> firstErrors;
};

// One run on a fresh link: the unit's memory as it was left by the run before.
struct NoisyRun {
    NoisyRun(sim::LineNoise noise, std::uint32_t seed, const velsetup::Bytes& memory)
        : noisy(link.line.unit(), noise, seed) {
        unit = std::make_unique<sim::SimulatedUnit>(noisy, link.time);
        unit->settingsMemory() = memory;
        link.time.addDevice([this](std::int64_t) { unit->poll(); });
    }
    bool imageMatches() const {
        const auto& image = link.unit.Settings.bytes();
        return std::equal(image.begin(), image.end(), unit->settingsMemory().begin());
    }
    void note(Tally& tally, bool ok, bool right, std::int64_t startMs) {
        if (ok && right) {
            ++tally.success;
            tally.seconds += static_cast<double>(link.time.nowMs() - startMs) / 1000.0;
        } else if (ok) {
            ++tally.wrong;
        } else {
            ++tally.failure;
            const std::string first =
                link.ui.messages.empty() ? "(no message)" : link.ui.messages.front().text;
            ++tally.firstErrors[first.substr(0, first.find('\r'))];
            if (std::getenv("NOISY_LINK_MESSAGES") != nullptr) {
                for (const auto& m : link.ui.messages) {
                    std::fprintf(stderr, "  | %s\n", m.text.substr(0, m.text.find('\r')).c_str());
                }
                std::fprintf(stderr, "  | activity: %s\n----\n", link.ui.activityText().c_str());
            }
        }
    }

    velsetup::harness::VirtualLink link;
    sim::NoisyPort noisy;
    std::unique_ptr<sim::SimulatedUnit> unit;
};

void Print(const char* kind, const Tally& t) {
    const int runs = t.success + t.failure + t.wrong;
    std::printf(
        "%-6s %4d runs: %4d clean successes (%.1f%%, %.1f s each), %4d clean failures, "
        "%d wrong images\n",
        kind, runs, t.success, runs ? 100.0 * t.success / runs : 0.0,
        t.success ? t.seconds / t.success : 0.0, t.failure, t.wrong);
    for (const auto& [text, n] : t.firstErrors) {
        std::printf("    %4d  %s\n", n, text.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    sim::LineNoise noise{2000, 5000};
    if (argc > 1 && !sim::ParseLineNoise(argv[1], noise)) {
        std::fprintf(stderr, "noisy_link: FLIP:DROP expected, not %s\n", argv[1]);
        return 2;
    }
    const int reads = argc > 2 ? std::atoi(argv[2]) : 200;
    const int writes = argc > 3 ? std::atoi(argv[3]) : 100;

    velsetup::Bytes memory;
    {
        sim::VirtualTime time;
        sim::MemoryLine line{time};
        sim::SimulatedUnit fresh(line.unit(), time);
        memory = fresh.settingsMemory();
    }
    Tally read;
    for (int i = 0; i < reads; ++i) {
        NoisyRun run(noise, static_cast<std::uint32_t>(1000 + i), memory);
        const std::int64_t start = run.link.time.nowMs();
        const bool ok = run.link.run(SequenceKind::ReadSettings);
        run.note(read, ok, run.imageMatches(), start);
    }
    Tally write;
    for (int i = 0; i < writes; ++i) {
        NoisyRun run(noise, static_cast<std::uint32_t>(500000 + i), memory);
        // The image to write: the unit's own with a few bytes changed, as an edit would.
        std::copy_n(memory.begin(), run.link.unit.Settings.bytes().size(),
                    run.link.unit.Settings.bytes().begin());
        for (std::size_t offset : {5u, 104u, 150u, 310u, 399u}) {
            run.link.unit.Settings[offset] =
                static_cast<std::uint8_t>(run.link.unit.Settings[offset] + 17 * i + 1);
        }
        const std::int64_t start = run.link.time.nowMs();
        const bool ok = run.link.run(SequenceKind::WriteSettings);
        run.note(write, ok, run.imageMatches(), start);
        memory = run.unit->settingsMemory();
    }
    std::printf("noise %d:%d, virtual clock\n", noise.flipEvery, noise.dropEvery);
    Print("read", read);
    Print("write", write);
    return read.wrong + write.wrong == 0 ? 0 : 1;
}
