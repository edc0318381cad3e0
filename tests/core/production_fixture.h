// Test fixture for the production procedures: a connected simulated unit on the virtual clock,
// a bench meter that reads the unit's analogue output (with fault knobs), and results files in
// a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/calibration/analogue_calibration.h"
#include "core/calibration/bench_meter.h"
#include "core/calibration/results_file.h"
#include "link_fixture.h"
#include "sequence_fixture.h"

namespace velsetup::test {

// A meter wired to the simulated unit's analogue output. Like the real one it reads only after
// "VDC" and "RANGE 2".
class FakeMeter : public BenchMeter {
  public:
    explicit FakeMeter(std::function<double()> volts, std::function<double()> setting)
        : volts_(std::move(volts)), setting_(std::move(setting)) {}

    void SelectVDC() override { vdc_ = true; }
    void SelectRange(std::uint8_t range) override { range_ = range; }
    bool ReadMeasurement(double& value) override {
        ++reads;
        const double set = setting_();
        const bool here = silentAt && std::abs(set - *silentAt) < 1e-4;
        if (silent || here || !vdc_ || range_ != 2) {
            return false;
        }
        double reading = volts_();
        if (offsetAt && std::abs(set - offsetAt->first) < 1e-4) {
            reading += offsetAt->second;
        }
        if (readingAt && std::abs(set - readingAt->first) < 1e-4) {
            reading = readingAt->second;
        }
        // The meter shows volts with four decimals.
        value = std::round(reading * 1e4) / 1e4;
        return true;
    }

    // Fault knobs: no reply at all; no reply while the unit's output is set to this voltage;
    // an offset added to readings at one set voltage; the reading given at one set voltage.
    bool silent = false;
    std::optional<double> silentAt;
    std::optional<std::pair<double, double>> offsetAt;
    std::optional<std::pair<double, double>> readingAt;
    int reads = 0;

  private:
    std::function<double()> volts_;
    std::function<double()> setting_;
    bool vdc_ = false;
    int range_ = -1;
};

inline std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class ProductionTest : public SequenceTest {
  protected:
    explicit ProductionTest(sim::UnitConfig config = {}) : SequenceTest(std::move(config)) {
        connect();
    }

    // Connects as the main window does before a production window opens.
    void connect() {
        run(SequenceKind::ReadSettings);
        EXPECT_EQ(data.Connected, 1);
        // The production windows read the unit themselves: no live-stream decoder takes bytes.
        line.pc().setDataReceivedHandler(nullptr);
        ui.messages.clear();
        unit->clearReceivedFrames();
    }

    std::filesystem::path resultsFile() const {
        return folder.path / ("P-" + data.SerialNumber + ".txt");
    }

    TempFolder folder;
    FakeMeter meter{[this] { return unit->analogueOutputVolts(); },
                    [this] { return static_cast<double>(unit->analogueOutputSetting()); }};
    ResultsFiles results{ui, data, {folder.path, "P-"}, FixedNow};
};

}  // namespace velsetup::test
