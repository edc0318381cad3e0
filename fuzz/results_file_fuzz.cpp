// Fuzz target: arbitrary bytes as an existing production results file, merged by both writers.
// A merge must never lose the old frequency section it keeps, nor crash on any content.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/calibration/results_file.h"
#include "core/ui/recording_ui.h"

namespace {

std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("velsetup-results-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    const auto file = folder / "123456.txt";
    const std::string old(reinterpret_cast<const char*>(data), size);
    velsetup::TUnitData unit;
    unit.SerialNumber = "123456";
    for (int writer = 0; writer < 2; ++writer) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << old;
        velsetup::RecordingUi ui;
        ui.choiceAnswers.push_back(0);  // Overwrite
        velsetup::ResultsFiles files(ui, unit, {folder, ""}, [] { return std::tm{}; });
        const std::uint8_t probe = velsetup::ProbeResultsText(old);
        if (writer == 0) {
            (void)files.SaveVoltageResults(file, {});
        } else {
            (void)files.SaveFrequencyResults(file, {});
        }
        const std::string now = Read(file);
        // The voltage writer keeps the old frequency section at the end of the new file.
        if (writer == 0 && (probe & velsetup::kResultsHasFrequencies) != 0) {
            std::istringstream stream(old);
            (void)velsetup::FindSection(stream, velsetup::kCalibratedFrequenciesHeader);
            const auto at = static_cast<std::size_t>(stream.tellg()) -
                            velsetup::kCalibratedFrequenciesHeader.size();
            const std::string kept = old.substr(at);
            if (now.size() < kept.size() ||
                now.compare(now.size() - kept.size(), kept.size(), kept) != 0) {
                std::abort();
            }
        }
    }
    return 0;
}
