/*
 * Summarises a folder of per-unit JSON records. ReadStationReport reads every .json file in
 * file-name order and skips those without the expected shape. For each remaining unit it adds the
 * verdict, failure reason, start hour and analogue corrections into the caller's StationReport,
 * which it never clears. ReportText, ReportCsv and ReportHtml each render that same filled report,
 * and the HTML adds one SVG chart of correction spread per point and one of verdicts per hour.
 */
#include "core/station/station_report.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/tools/number_text.h"

namespace velsetup::station {

namespace fs = std::filesystem;

namespace {

// Larger records are not parsed, so they are listed as skipped.
constexpr std::uintmax_t kLargestRecord = 1u << 20;

// Running totals for one calibration point: volts decides the order of the points, and sum gives
// the mean once all records are read.
struct PointSum {
    double volts = 0;
    CorrectionSpread spread;
    double sum = 0;
};

// A dash stands in for dividing by zero; 3 of 4 gives "75.0%".
std::string Percent(int part, int whole) {
    return whole == 0 ? std::string("-")
                      : FormatFixed(100.0 * part / static_cast<double>(whole), 1) + "%";
}

// Fields holding a comma, quote, CR or LF are put in quotes with inner quotes doubled, so a"b
// becomes "a""b"; other fields pass unchanged.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// Escapes the characters that would end element text or a double-quoted attribute. Every text
// taken from a record goes through it before it reaches the HTML.
std::string Html(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Empty when the key is absent or is not a string, so a record with odd field types never throws
// here.
std::string Text(const nlohmann::json& json, const char* key) {
    return json.contains(key) && json[key].is_string() ? json[key].get<std::string>()
                                                       : std::string();
}

}  // namespace

bool ReadStationReport(const fs::path& folder, StationReport& report, std::string& error) {
    std::error_code ec;
    // The error_code overloads report an unreadable folder as an error message instead of
    // throwing.
    fs::directory_iterator it(folder, ec);
    if (ec) {
        error = "cannot read the folder " + folder.string() + ": " + ec.message();
        return false;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : it) {
        if (entry.path().extension() == ".json" && entry.is_regular_file(ec)) {
            files.push_back(entry.path());
        }
    }
    // Directory order is unspecified. Sorting makes the order of units repeatable, including their
    // order among equal start times.
    std::sort(files.begin(), files.end());
    std::map<std::string, PointSum> points;
    for (const fs::path& file : files) {
        nlohmann::json json;
        // With an error_code, file_size returns the largest uintmax_t on failure. That exceeds the
        // limit, so an unreadable file stays null and is skipped.
        if (fs::file_size(file, ec) <= kLargestRecord) {
            std::ifstream in(file, std::ios::binary);
            // With allow_exceptions false, bad JSON gives a discarded value instead of throwing.
            // That value is not an object, so the file is skipped.
            json = nlohmann::json::parse(in, nullptr, false);
        }
        if (!json.is_object() || !json.contains("verdict") || !json.contains("unit") ||
            !json["unit"].is_object() || !json.contains("steps") || !json["steps"].is_array()) {
            report.skipped.push_back(file.filename().string());
            continue;
        }
        ReportUnit unit;
        unit.serialNumber = Text(json["unit"], "serialNumber");
        unit.started = Text(json, "started");
        unit.verdict = Text(json, "verdict");
        unit.failedStep = Text(json, "failedStep");
        unit.file = file.filename().string();
        for (const nlohmann::json& step : json["steps"]) {
            if (!step.is_object()) {
                continue;
            }
            // The reason comes from the step whose name equals failedStep. If several steps match,
            // the last one wins.
            if (Text(step, "step") == unit.failedStep && !unit.failedStep.empty()) {
                unit.reason = Text(step, "error");
            }
            if (Text(step, "step") != "calibrate-analogue" || !step.contains("measurements") ||
                !step["measurements"].is_array()) {
                continue;
            }
            for (const nlohmann::json& m : step["measurements"]) {
                const std::string name = m.is_object() ? Text(m, "name") : std::string();
                // Only integer corrections of measurements named "point X" count. Each is keyed by
                // the text after the six characters "point ", so "point 2.5V" gives "2.5V".
                if (name.rfind("point ", 0) != 0 || !m.contains("correction") ||
                    !m["correction"].is_number_integer()) {
                    continue;
                }
                const int correction = m["correction"].get<int>();
                PointSum& sum = points[name.substr(6)];
                // Each record overwrites volts, so the last record read decides where the point
                // sorts.
                sum.volts = m.value("ideal", 0.0);
                CorrectionSpread& spread = sum.spread;
                // The first correction sets both low and high, because the spread starts with no
                // units.
                spread.low = spread.units == 0 ? correction : std::min(spread.low, correction);
                spread.high = spread.units == 0 ? correction : std::max(spread.high, correction);
                ++spread.units;
                sum.sum += correction;
            }
        }
        // Any verdict other than passed or cancelled counts as failed, including a missing one.
        // Such a unit also goes into failures under its step and reason.
        if (unit.verdict == "passed") {
            ++report.passed;
        } else if (unit.verdict == "cancelled") {
            ++report.cancelled;
        } else {
            ++report.failed;
            ++report.failures[{unit.failedStep, unit.reason}];
        }
        // The hour key is the first 13 characters of started, which is YYYY-MM-DDTHH for a text in
        // that layout; shorter texts are left out. first counts passed units and second counts all
        // others, cancelled ones included.
        if (unit.started.size() >= 13) {
            auto& hour = report.perHour[unit.started.substr(0, 13)];
            (unit.verdict == "passed" ? hour.first : hour.second) += 1;
        }
        report.units.push_back(std::move(unit));
    }
    // Texts compare character by character, so this gives time order only when the started texts
    // share one layout. stable_sort keeps file-name order among equal values.
    std::stable_sort(
        report.units.begin(), report.units.end(),
        [](const ReportUnit& a, const ReportUnit& b) { return a.started < b.started; });
    // Points leave name order and are put in order of their ideal volts.
    std::vector<std::pair<std::string, PointSum>> ordered(points.begin(), points.end());
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.second.volts < b.second.volts; });
    for (auto& [name, sum] : ordered) {
        // units is at least 1 here, because a point entry exists only after a correction was added
        // to it.
        sum.spread.mean = sum.sum / sum.spread.units;
        report.corrections.emplace_back(name, sum.spread);
    }
    return true;
}

std::string ReportText(const StationReport& report) {
    std::ostringstream out;
    const int units = static_cast<int>(report.units.size());
    out << "Units: " << units << "\n";
    for (const ReportUnit& unit : report.units) {
        out << unit.serialNumber << "\t" << unit.started << "\t" << unit.verdict
            << (unit.failedStep.empty() ? "" : "\t" + unit.failedStep) << "\n";
    }
    // Cancelled units are left out of the yield: 8 passed, 2 failed and 1 cancelled give "8 of 10
    // passed (80.0%); 1 cancelled".
    const int judged = report.passed + report.failed;
    out << "Yield: " << report.passed << " of " << judged << " passed ("
        << Percent(report.passed, judged) << ")";
    if (report.cancelled > 0) {
        out << "; " << report.cancelled << " cancelled";
    }
    out << "\n";
    if (!report.failures.empty()) {
        out << "Failures by step and reason:\n";
        for (const auto& [key, count] : report.failures) {
            out << count << "\t" << key.first << "\t" << key.second << "\n";
        }
    }
    if (!report.corrections.empty()) {
        out << "Analogue corrections per point (units, lowest, highest, mean):\n";
        for (const auto& [point, spread] : report.corrections) {
            out << point << "\t" << spread.units << "\t" << spread.low << "\t" << spread.high
                << "\t" << FormatFixed(spread.mean, 2) << "\n";
        }
    }
    return out.str();
}

std::string ReportCsv(const StationReport& report) {
    // The header row comes first, and every line ends with CR LF. The record column is the file
    // name.
    std::string csv = "serialNumber,started,verdict,failedStep,reason,record\r\n";
    for (const ReportUnit& unit : report.units) {
        csv += CsvField(unit.serialNumber) + "," + CsvField(unit.started) + "," +
               CsvField(unit.verdict) + "," + CsvField(unit.failedStep) + "," +
               CsvField(unit.reason) + "," + CsvField(unit.file) + "\r\n";
    }
    return csv;
}

namespace {

// The corrections per point: a bar from lowest to highest and a dot at the mean.
std::string CorrectionsSvg(const StationReport& report) {
    if (report.corrections.empty()) {
        return "<p>No analogue calibrations.</p>\n";
    }
    // The range starts at -10 to 10, so it always contains zero for the axis line, and high - low
    // is never zero inside y.
    int low = -10;
    int high = 10;
    for (const auto& [point, spread] : report.corrections) {
        low = std::min(low, spread.low);
        high = std::max(high, spread.high);
    }
    const double width = 640;
    const double height = 240;
    const double left = 40;
    const double n = static_cast<double>(report.corrections.size());
    // Maps a value to a pixel row, with high at 10 and low at height - 20. With -10 to 10, the
    // value 0 gives 10 + 10 * 210 / 20 = 115.
    auto y = [&](double value) { return 10 + (high - value) * (height - 30) / (high - low); };
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\">\n"
        << "<line x1=\"" << left << "\" y1=\"" << y(0) << "\" x2=\"" << width << "\" y2=\"" << y(0)
        << "\" stroke=\"#999\"/>\n"
        << "<text x=\"2\" y=\"" << y(high) + 4 << "\" font-size=\"10\">" << high << "</text>\n"
        << "<text x=\"2\" y=\"" << y(low) + 4 << "\" font-size=\"10\">" << low << "</text>\n";
    for (std::size_t i = 0; i < report.corrections.size(); ++i) {
        const auto& [point, spread] = report.corrections[i];
        // Each point gets an equal slot to the right of the left margin and is drawn at the slot's
        // centre. With 4 points a slot is 150 wide, so the first x is 115.
        const double x = left + (static_cast<double>(i) + 0.5) * (width - left) / n;
        svg << "<line x1=\"" << x << "\" y1=\"" << y(spread.low) << "\" x2=\"" << x << "\" y2=\""
            << y(spread.high) << "\" stroke=\"#36c\" stroke-width=\"3\"><title>" << Html(point)
            << ": " << spread.low << " to " << spread.high << "</title></line>\n<circle cx=\"" << x
            << "\" cy=\"" << y(spread.mean) << "\" r=\"2\" fill=\"#c33\"/>\n";
        // Only every tenth point gets a label, starting with the first.
        if (i % 10 == 0) {
            svg << "<text x=\"" << x - 8 << "\" y=\"" << height - 5 << "\" font-size=\"10\">"
                << Html(point) << "</text>\n";
        }
    }
    svg << "</svg>\n";
    return svg.str();
}

// Units per hour: passed in green below, the others in red above.
std::string HoursSvg(const StationReport& report) {
    if (report.perHour.empty()) {
        return "<p>No units.</p>\n";
    }
    // Starting at 1 keeps the scale finite.
    int most = 1;
    for (const auto& [hour, counts] : report.perHour) {
        most = std::max(most, counts.first + counts.second);
    }
    const double height = 200;
    const double bar = 40;
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
        << 20 + bar * 1.5 * static_cast<double>(report.perHour.size()) << "\" height=\""
        << height + 30 << "\">\n";
    double x = 10;
    // Each label is the key from its 12th character on, which is the hour for a YYYY-MM-DDTHH key.
    // Every key has 13 characters, so substr never throws.
    for (const auto& [hour, counts] : report.perHour) {
        // Pixels per unit, chosen so the busiest hour fills the height: with at most 10 units,
        // each unit is 20 pixels.
        const double scale = height / most;
        const double good = counts.first * scale;
        const double bad = counts.second * scale;
        // The red bar starts where the green one ends, so the two bars stack to the hour's total.
        svg << "<rect x=\"" << x << "\" y=\"" << height - good << "\" width=\"" << bar
            << "\" height=\"" << good << "\" fill=\"#3a3\"><title>" << counts.first
            << " passed</title></rect>\n"
            << "<rect x=\"" << x << "\" y=\"" << height - good - bad << "\" width=\"" << bar
            << "\" height=\"" << bad << "\" fill=\"#c33\"><title>" << counts.second
            << " not passed</title></rect>\n"
            << "<text x=\"" << x << "\" y=\"" << height + 15 << "\" font-size=\"10\">"
            << Html(hour.substr(11)) << ":00</text>\n";
        x += bar * 1.5;
    }
    svg << "</svg>\n";
    return svg.str();
}

}  // namespace

// Tables and both charts are written into one stream. An empty failures list still leaves its
// table header.
std::string ReportHtml(const StationReport& report) {
    std::ostringstream html;
    const int judged = report.passed + report.failed;
    html << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Station report</title>\n"
         << "<style>body{font-family:sans-serif}table{border-collapse:collapse}"
            "td,th{border:1px solid #ccc;padding:2px 6px}</style></head><body>\n"
         << "<h1>Station report</h1>\n<p>Units: " << report.units.size()
         << ". Yield: " << report.passed << " of " << judged << " passed ("
         << Percent(report.passed, judged) << ")"
         << (report.cancelled > 0 ? "; " + std::to_string(report.cancelled) + " cancelled"
                                  : std::string())
         << ".</p>\n<h2>Units</h2>\n<table><tr><th>Serial number</th><th>Started</th>"
            "<th>Verdict</th><th>Failed step</th><th>Reason</th></tr>\n";
    for (const ReportUnit& unit : report.units) {
        html << "<tr><td>" << Html(unit.serialNumber) << "</td><td>" << Html(unit.started)
             << "</td><td>" << Html(unit.verdict) << "</td><td>" << Html(unit.failedStep)
             << "</td><td>" << Html(unit.reason) << "</td></tr>\n";
    }
    html << "</table>\n<h2>Failures by step and reason</h2>\n<table><tr><th>Units</th>"
            "<th>Step</th><th>Reason</th></tr>\n";
    for (const auto& [key, count] : report.failures) {
        html << "<tr><td>" << count << "</td><td>" << Html(key.first) << "</td><td>"
             << Html(key.second) << "</td></tr>\n";
    }
    html << "</table>\n<h2>Analogue corrections per point</h2>\n"
         << CorrectionsSvg(report)
         << "<table><tr><th>Point</th><th>Units</th><th>Lowest</th><th>Highest</th>"
            "<th>Mean</th></tr>\n";
    for (const auto& [point, spread] : report.corrections) {
        html << "<tr><td>" << Html(point) << "</td><td>" << spread.units << "</td><td>"
             << spread.low << "</td><td>" << spread.high << "</td><td>"
             << FormatFixed(spread.mean, 2) << "</td></tr>\n";
    }
    html << "</table>\n<h2>Verdicts per hour</h2>\n" << HoursSvg(report) << "</body></html>\n";
    return html.str();
}

}  // namespace velsetup::station
