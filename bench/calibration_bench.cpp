// The analogue output calibration (Start, then Upload with its verification and the results
// file) against the simulated unit and the simulated bench meter through the real meter driver,
// on the virtual clock, compared with the waits the procedure prescribes: before the sweep
// 3 x 500 ms and the 5 V check's 500 ms, 51 points of 750 + 500 ms, 7 verification voltages of
// 500 + 500 ms. Prints one table row.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/calibration/analogue_calibration.h"
#include "core/calibration/results_file.h"
#include "core/calibration/tti1906.h"
#include "fuzz/sequence_harness.h"
#include "sim/simulated_meter_line.h"
#include "sim/simulated_unit.h"

namespace {

constexpr double kPrescribedWaitsMs = 4 * 500 + 51 * (750 + 500) + 7 * (500 + 500);

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("velsetup-calibration-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    velsetup::harness::VirtualLink link;
    velsetup::sim::SimulatedUnit unit(link.line.unit(), link.time);
    link.time.addDevice([&unit](std::int64_t) { unit.poll(); });
    bool ok = link.run(velsetup::SequenceKind::ReadSettings);
    link.line.pc().setDataReceivedHandler(nullptr);

    velsetup::sim::SimulatedMeterLine meterLine(link.time,
                                                [&unit] { return unit.analogueOutputVolts(); });
    ok = meterLine.port().open() && ok;
    velsetup::TTTi1906Form meter(meterLine.port(), link.time, link.time);
    velsetup::ResultsFiles results(link.ui, link.unit, {folder, "P-"}, [] { return std::tm{}; });
    velsetup::AnalogueCalibration calibration(link.engine, meter, results);

    const std::int64_t startUs = link.time.nowUs();
    const auto cpuStart = std::chrono::steady_clock::now();
    ok = calibration.Start() && calibration.Upload() && ok;
    const double cpuMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cpuStart)
            .count();
    const double totalMs = static_cast<double>(link.time.nowUs() - startUs) / 1000.0;
    const double added = (totalMs / kPrescribedWaitsMs - 1.0) * 100.0;

    char figure[64];
    std::snprintf(figure, sizeof figure, "%.0f / %.0f ms = +%.1f %%", totalMs, kPrescribedWaitsMs,
                  added);
    std::printf("| %-46s | %-32s | %-12s | %-6s |\n", "analogue calibration, virtual clock", figure,
                "<= +5 %",
                !ok            ? "FAILED"
                : added <= 5.0 ? "ok"
                               : "missed");
    std::snprintf(figure, sizeof figure, "%.1f ms", cpuMs);
    std::printf("| %-46s | %-32s | %-12s | %-6s |\n", "  tool's processor time for it", figure, "",
                "");
    std::error_code ec;
    fs::remove_all(folder, ec);
    return ok ? 0 : 1;
}
