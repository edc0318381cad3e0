// The program's version as the build gives it, and the texts the About window and --version show
// of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velsetup {

// The texts the About window shows about the program and the machine; made once, the processor
// speed later than the others because measuring it takes a second.
struct TVersionInfo {
    // "major.minor.release.build", e.g. "1.0.3.12"; empty when the build carries no version.
    std::string FileVersion;
    // What the running system is, e.g. "Debian GNU/Linux 12 (bookworm), Linux 6.1.0".
    std::string SystemVersion;
    // "%.1f MHz" once measured; empty until then.
    std::string ProcessorSpeed;
};

// The version the build was made with: "1.0.3.12".
std::string_view ProgramVersion();
// What --version prints: "Velsetup 1.0.3.12".
std::string VersionLine();
// The About window's version line: caption + " 1.0.3 (Build 12)"; only the caption when the
// version does not have four numbers.
std::string SoftwareVersionText(std::string_view caption, std::string_view fileVersion);
// Time-stamp counter ticks counted over one second as the processor speed: whole MHz, rounded,
// written "%.1f MHz" (so the digit after the point is always 0).
std::string ProcessorSpeedText(std::uint64_t ticksPerSecond);

// Physical memory of the machine, in bytes.
struct MemoryStatus {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};
// The About window's memory lines: the kilobytes followed by their meaning.
std::string TotalMemoryText(const MemoryStatus& memory);
std::string FreeMemoryText(const MemoryStatus& memory);

}  // namespace velsetup
