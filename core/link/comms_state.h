// TComms: the link state other parts of the program read.
#pragma once

#include <cstdint>

#include "core/link/diagnostics.h"

namespace velsetup {

struct TComms {
    // Set by the sequences and the main window while a multi-step exchange runs.
    bool Busy = false;
    // Set when a wait of the link ran out; cleared at the start of every wait.
    bool TimedOut = false;
    // Sample count of the running averages of the diagnostic values.
    std::int32_t AveragingCount = 10;
    // Decoded diagnostics record.
    DiagnosticValues Diagnostics;
    // The operating mode the unit last accepted (3 test, 4 normal, 5 calibration); 0 while it
    // is not known (no mode set since the unit's port was opened).
    std::uint8_t UnitMode = 0;
};

}  // namespace velsetup
