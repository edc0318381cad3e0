// Fuzz target: arbitrary bytes as a configuration file and as a gyro calibration file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/calibration/gyro_cal_file.h"
#include "core/settings/config_file.h"
#include "core/ui/recording_ui.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The path is computed once per process, and the process id keeps parallel fuzzing processes
    // apart. The atexit handler is registered only once and removes the file when the process
    // ends.
    static const std::filesystem::path path = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove(std::filesystem::temp_directory_path() /
                                        ("velsetup-fuzz-" + std::to_string(::getpid()) + ".bin"),
                                    ec);
        });
        return std::filesystem::temp_directory_path() /
               ("velsetup-fuzz-" + std::to_string(::getpid()) + ".bin");
    }();
    {
        // The stream closes at the end of the block, so the bytes are on disk before the readers
        // open the path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    velsetup::TSettingsImage image;
    // Only ConfigFileError is caught, so any other exception escapes the target.
    try {
        (void)velsetup::ReadConfigurationFile(path, image);
    } catch (const velsetup::ConfigFileError&) {
    }
    velsetup::RecordingUi ui;
    velsetup::TGyroCal cal;
    (void)velsetup::ReadGyroCalFile(path, "123456", cal, ui);
    return 0;
}
