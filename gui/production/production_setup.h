// What a production window (analogue output calibration, digital output test) works with: the
// unit's link, the connected unit's identity for the results file, where results files go, and
// the wall-clock time written into them.
#pragma once

#include <ctime>
#include <functional>

#include "core/calibration/results_file.h"
#include "core/link/zemo_comms.h"
#include "core/settings/unit_data.h"

namespace velsetup {

struct ProductionWindowSetup {
    TZEMO_Comms& comms;
    const TUnitData& unit;
    ProductionFolder where;
    std::function<std::tm()> now;
};

}  // namespace velsetup
