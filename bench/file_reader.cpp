// Runs one reader of outside files on one file and prints its peak memory and time:
//   file_reader KIND FILE      KIND: sscfg | cal | split | stream | image | results
// bench/run.sh feeds it hostile files far larger than any valid one and stops it after a while.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <ostream>
#include <sstream>
#include <string>

#include "cli/tool_commands.h"
#include "core/calibration/gyro_cal_file.h"
#include "core/calibration/results_file.h"
#include "core/settings/config_file.h"
#include "core/settings/split_file.h"
#include "core/ui/recording_ui.h"
#include "sim/image_file.h"

namespace {

// An output that counts and drops what it is given: the decoder's lines are not the figure.
class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::string Read(const std::string& kind, const std::string& file) {
    if (kind == "sscfg") {
        velsetup::TSettingsImage image;
        return velsetup::ReadConfigurationFile(file, image) ? "read" : "refused";
    }
    if (kind == "cal") {
        velsetup::RecordingUi ui;
        velsetup::TGyroCal cal;
        const auto outcome = velsetup::ReadGyroCalFile(file, "123456", cal, ui);
        return outcome == velsetup::GyroCalFileOutcome::Ready ? "read" : "refused";
    }
    if (kind == "split") {
        return velsetup::ReadSplitFileAt(file).ok() ? "read" : "refused";
    }
    if (kind == "stream") {
        NullBuffer null;
        std::ostream out(&null);
        std::ostringstream err;
        return velsetup::cli::RunDecodeStream({file}, out, err) == 0 ? "read" : "refused";
    }
    if (kind == "image") {
        std::string error;
        return velsetup::sim::LoadImageFile(file, error) ? "read" : "refused";
    }
    if (kind == "results") {
        // The probe a writer makes first, then the read its merge needs.
        std::string error;
        velsetup::ProbeResultsFile(file, &error);
        std::string content;
        return velsetup::ReadResultsFile(file, content, error) ? "read" : "refused";
    }
    return "unknown kind";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: file_reader sscfg|cal|split|stream|image|results FILE\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string result;
    try {
        result = Read(argv[1], argv[2]);
    } catch (const std::exception& e) {
        result = std::string("exception: ") + e.what();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_mb=%.1f seconds=%.2f result=%s\n", usage.ru_maxrss / 1024.0, seconds,
                result.c_str());
    return 0;
}
