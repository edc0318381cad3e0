// The production station commands: station (a whole production run, unit after unit, one record
// per unit) and report (a summary over a folder of records).
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/session.h"

namespace velsetup::cli {

// station PLAN [--units N] [--records DIR] [--meter DEVICE] [--readings F1,...,F6]
// [--results-dir DIR]. Exit 0 when every unit passed, 1 when a unit failed (or a record could
// not be written), 130 when interrupted, 2 on usage or a refused plan.
int RunStation(Session& session, const std::vector<std::string>& args);

// Called while the station waits for the next unit (tests swap the simulated unit here).
void SetStationWaitHook(std::function<void()> hook);

// report DIR [--html FILE] [--csv FILE]: the units, the yield, the failures by step and reason,
// and the spread of the analogue corrections per point.
int RunReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velsetup::cli
