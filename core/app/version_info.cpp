/*
 * Builds the version and machine texts for --version and the About window from the build's version
 * macro, a dotted version string, a tick count and memory sizes.
 */
#include "core/app/version_info.h"

#include <cmath>
#include <vector>

#ifndef VELSETUP_VERSION
#define VELSETUP_VERSION ""
#endif

namespace velsetup {

std::string_view ProgramVersion() {
    return VELSETUP_VERSION;
}

std::string VersionLine() {
    return "Velsetup " + std::string(ProgramVersion());
}

std::string SoftwareVersionText(std::string_view caption, std::string_view fileVersion) {
    std::vector<std::string> numbers(1);
    for (const char c : fileVersion) {
        if (c == '.') {
            numbers.emplace_back();
        } else {
            numbers.back() += c;
        }
    }
    std::string text(caption);
    if (numbers.size() != 4) {
        return text;
    }
    return text + " " + numbers[0] + "." + numbers[1] + "." + numbers[2] + " (Build " + numbers[3] +
           ")";
}

std::string ProcessorSpeedText(std::uint64_t ticksPerSecond) {
    // Whole megahertz, so the text is the same under every locale's decimal separator.
    const auto mhz =
        static_cast<std::uint64_t>(std::llround(static_cast<double>(ticksPerSecond) / 1000000.0));
    return std::to_string(mhz) + ".0 MHz";
}

std::string TotalMemoryText(const MemoryStatus& memory) {
    // Integer division drops partial kilobytes: 1536 bytes show as 1.
    return std::to_string(memory.total / 1024) + " total physical memory in kilobytes";
}

std::string FreeMemoryText(const MemoryStatus& memory) {
    return std::to_string(memory.available / 1024) + " available physical memory in kilobytes";
}

}  // namespace velsetup
