/*
 * Gathers facts about the running machine: the system's name through QSysInfo, physical memory
 * from GlobalMemoryStatusEx on Windows or /proc/meminfo elsewhere, and the time-stamp counter's
 * rate timed against the steady clock on x86 builds.
 */
#include "platform/system_info.h"

#include <QString>
#include <QSysInfo>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <x86intrin.h>
// Defined only for x86 targets; elsewhere the measurement returns 0.
#define VELSETUP_HAS_TSC 1
#endif

#ifdef _WIN32
#include <windows.h>
#endif

namespace velsetup {

std::string SystemVersionText() {
    std::string text = QSysInfo::prettyProductName().toStdString();
    const std::string kernel =
        (QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion()).toStdString();
    if (text.empty()) {
        return kernel;
    }
    return text + ", " + kernel;
}

MemoryStatus ReadMemoryStatus() {
    MemoryStatus status;
#ifdef _WIN32
    MEMORYSTATUSEX memory{};
    // GlobalMemoryStatusEx needs dwLength set first; when it fails both figures stay zero.
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory)) {
        status.total = memory.ullTotalPhys;
        status.available = memory.ullAvailPhys;
    }
#else
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t kilobytes = 0;
        // Lines read like "MemTotal: 16384 kB", so 16384 becomes 16777216 bytes. Absent lines, or
        // a file that cannot be opened, leave zeros.
        fields >> name >> kilobytes;
        if (name == "MemTotal:") {
            status.total = kilobytes * 1024;
        } else if (name == "MemAvailable:") {
            status.available = kilobytes * 1024;
        }
    }
#endif
    return status;
}

std::uint64_t MeasureProcessorTicksPerSecond() {
#ifdef VELSETUP_HAS_TSC
    using Clock = std::chrono::steady_clock;
    const auto milliseconds = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   Clock::now().time_since_epoch())
            .count();
    };
    const auto t0 = milliseconds();
    // Waiting for the millisecond count to change starts the measured second on a tick boundary.
    while (milliseconds() == t0) {
        std::this_thread::yield();
    }
    const auto start = milliseconds();
    const std::uint64_t first = __rdtsc();
    // Short sleeps end at the first reading at or past 1000 ms, so the counter difference is about
    // one second's ticks.
    while (milliseconds() < start + 1000) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return __rdtsc() - first;
#else
    return 0;
#endif
}

}  // namespace velsetup
