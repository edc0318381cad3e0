// What the About window tells about the running machine: the system's name, its physical memory
// and the processor's speed.
#pragma once

#include <cstdint>
#include <string>

#include "core/app/version_info.h"

namespace velsetup {

// The running system, e.g. "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64".
std::string SystemVersionText();
// Total and available physical memory as the system reports them; zeros when it does not.
MemoryStatus ReadMemoryStatus();
// Counts the processor's time-stamp counter over one second of the system's millisecond clock
// (from the first change of that clock, so the second is whole) and returns the ticks; 0 where
// the processor has no such counter. Blocks for about a second: run it off the start-up path.
std::uint64_t MeasureProcessorTicksPerSecond();

}  // namespace velsetup
