// The summary over a folder of station records: the units, the yield, the failures by step and
// reason, and the spread of the analogue corrections per point; as text, CSV or one HTML page.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velsetup::station {

struct ReportUnit {
    std::string serialNumber;
    std::string started;  // as in the record
    std::string verdict;  // passed, failed, cancelled
    std::string failedStep;
    std::string reason;  // the failed step's error
    std::string file;
};

struct CorrectionSpread {
    int units = 0;
    int low = 0;
    int high = 0;
    double mean = 0;
};

struct StationReport {
    std::vector<ReportUnit> units;  // by start time
    int passed = 0;
    int failed = 0;
    int cancelled = 0;
    // (step, reason) -> units
    std::map<std::pair<std::string, std::string>, int> failures;
    // point ("0.0v" .. "5.0v", in order of voltage) -> spread
    std::vector<std::pair<std::string, CorrectionSpread>> corrections;
    // "YYYY-MM-DDTHH" -> (passed, not passed)
    std::map<std::string, std::pair<int, int>> perHour;
    std::vector<std::string> skipped;  // files that are not station records
};

// Reads every .json file of the folder (not its subfolders); false with error when the folder
// cannot be read.
bool ReadStationReport(const std::filesystem::path& folder, StationReport& report,
                       std::string& error);

std::string ReportText(const StationReport& report);
std::string ReportCsv(const StationReport& report);
std::string ReportHtml(const StationReport& report);

}  // namespace velsetup::station
