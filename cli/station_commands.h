// The production station commands: station (a whole production run, unit after unit, one record
// per unit) and report (a summary over a folder of records).
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/session.h"

namespace velsetup::cli {

// station PLAN [--units N] [--records DIR] [--meter DEVICE] [--readings F1,...,F6 |
// --counter DEVICE] [--results-dir DIR]. Exit 0 when every unit passed, 1 when a unit failed (or a
// record could not be written), 130 when interrupted, 2 on usage or a refused plan.
struct StationArgs {
    std::string plan;
    int units = 0;  // 0: until interrupted
    std::optional<std::string> records;
    std::optional<std::string> meter;
    std::optional<std::string> readings;
    std::optional<std::string> counter;
    std::optional<std::string> resultsDir;
};
int RunStationPlan(Session& session, const StationArgs& args);
// The same from a command line after the command's name, as velsetup-cli parses it.
int RunStation(Session& session, const std::vector<std::string>& args);

// Called while the station waits for the next unit (tests swap the simulated unit here).
void SetStationWaitHook(std::function<void()> hook);

// report DIR [--html FILE] [--csv FILE]: the units, the yield, the failures by step and reason,
// and the spread of the analogue corrections per point.
struct ReportArgs {
    std::optional<std::string> folder;
    std::optional<std::string> html;
    std::optional<std::string> csv;
};
int RunReportOn(const ReportArgs& args, std::ostream& out, std::ostream& err);
int RunReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velsetup::cli
