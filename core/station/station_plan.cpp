/*
 * Turns a TOML plan text into a StationPlan in fixed stages. Every key and section is first
 * checked against the known names. Then the raw text is checksummed, the name and ordered step
 * list are read, and each section's values are read and checked, with files and folders required
 * only for steps the plan runs. ReadStationPlan loads a file of at most 1 MB and resolves relative
 * paths from its folder, and CheckStationPlan repeats the checks on values that may be replaced
 * after parsing. Every refusal returns nullopt and leaves "plan: key: why" in error.
 */
#include "core/station/station_plan.h"

#include <toml++/toml.h>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/tools/number_text.h"

namespace velsetup::station {

namespace fs = std::filesystem;

namespace {

struct StepNameItem {
    StepKind kind;
    std::string_view name;
};

// The one table behind StepName and StepFromName. Its order is also the order of the known names
// listed when a step is refused.
constexpr std::array<StepNameItem, 7> kStepNames{{
    {StepKind::WriteSettings, "write"},
    {StepKind::GyroTable, "gyro-table"},
    {StepKind::AnalogueCalibration, "calibrate-analogue"},
    {StepKind::DigitalOutputs, "test-digital-outputs"},
    {StepKind::CanTest, "test-can"},
    {StepKind::EepromTest, "test-eeprom"},
    {StepKind::FinalMode, "final-mode"},
}};

// The keys each table may hold; "" is the top level.
struct TableKeys {
    std::string_view table;
    std::vector<std::string_view> keys;
};

// Built once on first use. The top-level entry must stay first, because the key check reads
// front() for top-level names. Steps with no inputs, such as test-can, have no entry, so a
// [test-can] section is refused as an unknown key.
const std::vector<TableKeys>& KnownKeys() {
    static const std::vector<TableKeys> known{
        {"", {"name", "steps"}},
        {"write", {"file"}},
        {"gyro-table", {"folder"}},
        {"calibrate-analogue", {"meter"}},
        {"test-digital-outputs", {"readings", "counter"}},
        {"final-mode", {"mode"}},
        {"results", {"folder", "prefix", "records"}},
    };
    return known;
}

// Bitwise reflected CRC-32 over the raw bytes, starting from all ones and inverted at the end. 0u
// - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
// applied only then, without a branch.
std::uint32_t Crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Fills from the last digit backwards, one nibble per digit, and always gives eight lowercase
// digits: 0x1A2B gives "00001a2b".
std::string Hex8(std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    return text;
}

// ("write", "file") gives "write.file", and ("", "name") gives "name".
std::string Key(std::string_view table, std::string_view key) {
    return table.empty() ? std::string(key) : std::string(table) + "." + std::string(key);
}

// The refusal of a key: "plan: KEY: why".
std::nullopt_t Refuse(std::string& error, const std::string& key, const std::string& why) {
    // Returning nullopt_t lets callers write return Refuse(...) in a function that returns an
    // optional.
    error = "plan: " + key + ": " + why;
    return std::nullopt;
}

// A text value, when the key is there; false after setting error when it is not a text.
bool ReadText(const toml::table& table, std::string_view tableName, std::string_view key,
              std::string& out, std::string& error) {
    const toml::node* node = table.get(key);
    // An absent key succeeds and leaves out untouched, so defaults such as finalMode stay.
    if (node == nullptr) {
        return true;
    }
    const auto* text = node->as_string();
    if (text == nullptr) {
        Refuse(error, Key(tableName, key), "must be a text");
        return false;
    }
    out = text->get();
    return true;
}

// The readings come from the counter or are given, never both: which would count is not clear.
std::string CheckReadingsSource(const StationPlan& plan) {
    if (!plan.readings.empty() && !plan.counter.empty()) {
        return "plan: test-digital-outputs.readings and test-digital-outputs.counter: give one "
               "of them, not both (the readings come from the counter or are given)";
    }
    return {};
}

// Absolute texts, and any text when folder is empty, are kept as written; otherwise folder /plans
// and "golden.cfg" give /plans/golden.cfg.
fs::path Resolve(const fs::path& folder, const std::string& text) {
    const fs::path path(text);
    return path.is_absolute() || folder.empty() ? path : folder / path;
}

}  // namespace

std::string_view StepName(StepKind kind) {
    for (const StepNameItem& item : kStepNames) {
        if (item.kind == kind) {
            return item.name;
        }
    }
    return "?";
}

std::optional<StepKind> StepFromName(std::string_view name) {
    for (const StepNameItem& item : kStepNames) {
        if (item.name == name) {
            return item.kind;
        }
    }
    return std::nullopt;
}

bool StationPlan::has(StepKind kind) const {
    for (const StepKind step : steps) {
        if (step == kind) {
            return true;
        }
    }
    return false;
}

// Splits on commas with getline. Each item must pass ReadDecimal with '.' and is kept as typed,
// not reformatted. An empty text yields no items and so hits the count error. On failure the
// result is empty; on success error is cleared.
std::vector<std::string> SplitReadings(std::string_view text, std::string& error) {
    std::vector<std::string> readings;
    std::string item;
    std::istringstream in{std::string(text)};
    while (std::getline(in, item, ',')) {
        double value = 0;
        if (!ReadDecimal(item, '.', value)) {
            error = "\"" + item + "\" is not a number";
            return {};
        }
        readings.push_back(item);
    }
    if (readings.size() != 6) {
        error = "takes six frequencies: F1,F2,F3,F4,F5,F6";
        return {};
    }
    error.clear();
    return readings;
}

std::optional<StationPlan> ParseStationPlan(std::string_view text, const fs::path& folder,
                                            std::string& error) {
    toml::table root;
    try {
        // toml::parse throws on a syntax error, and the message gives the line where that error
        // starts.
        root = toml::parse(text);
    } catch (const toml::parse_error& e) {
        std::ostringstream why;
        why << "plan: line " << e.source().begin.line << ": " << e.description();
        error = why.str();
        return std::nullopt;
    }
    // Every key known, every table a table: a misspelt key would otherwise be a silent default.
    for (const auto& [key, node] : root) {
        const TableKeys* table = nullptr;
        for (const TableKeys& known : KnownKeys()) {
            // The top-level entry is skipped here so its empty name never matches. A key that
            // names a section is then checked as a table below.
            if (!known.table.empty() && known.table == key.str()) {
                table = &known;
            }
        }
        if (table == nullptr) {
            bool topLevel = false;
            // Top-level keys pass here on their name alone; their types are checked when they are
            // read.
            for (const std::string_view name : KnownKeys().front().keys) {
                topLevel = topLevel || name == key.str();
            }
            if (!topLevel) {
                return Refuse(error, std::string(key.str()), "unknown key");
            }
            continue;
        }
        const toml::table* inner = node.as_table();
        if (inner == nullptr) {
            return Refuse(error, std::string(key.str()),
                          "must be a table ([" + std::string(key.str()) + "])");
        }
        // Only the inner names are checked here; each value's type is checked when it is read.
        for (const auto& [innerKey, innerNode] : *inner) {
            (void)innerNode;
            bool knownKey = false;
            for (const std::string_view name : table->keys) {
                knownKey = knownKey || name == innerKey.str();
            }
            if (!knownKey) {
                return Refuse(error, Key(table->table, innerKey.str()), "unknown key");
            }
        }
    }

    StationPlan plan;
    // The checksum covers the exact text, so a change in spacing or comments also changes it.
    plan.checksum = "crc32:" + Hex8(Crc32(text));
    if (!ReadText(root, "", "name", plan.name, error)) {
        return std::nullopt;
    }
    // An absent name and an empty text are both reported as missing.
    if (plan.name.empty()) {
        return Refuse(error, "name", "missing");
    }
    const toml::array* steps = root["steps"].as_array();
    // contains tells an absent key apart from one that is there but is not an array.
    if (steps == nullptr) {
        return Refuse(error, "steps",
                      root.contains("steps") ? "must be a list of step names" : "missing");
    }
    for (const toml::node& node : *steps) {
        const auto* name = node.as_string();
        // A non-text entry is treated like an unknown name and reported as "(not a text)".
        const auto kind = name == nullptr ? std::nullopt : StepFromName(name->get());
        if (!kind) {
            std::string known;
            for (const StepNameItem& item : kStepNames) {
                known += (known.empty() ? "" : ", ") + std::string(item.name);
            }
            return Refuse(
                error, "steps",
                "unknown step " +
                    (name == nullptr ? std::string("(not a text)") : "\"" + name->get() + "\"") +
                    " (known: " + known + ")");
        }
        // The list order is the run order, so a step listed twice is refused rather than run
        // again.
        if (plan.has(*kind)) {
            return Refuse(error, "steps", "\"" + std::string(StepName(*kind)) + "\" twice");
        }
        plan.steps.push_back(*kind);
    }
    if (plan.steps.empty()) {
        return Refuse(error, "steps", "no steps");
    }

    const toml::table empty;
    // An absent section reads as the local empty table, so ReadText finds nothing and keeps the
    // defaults. A section that is not a table was already refused above.
    auto tableOf = [&](std::string_view name) -> const toml::table& {
        const toml::table* table = root[name].as_table();
        return table != nullptr ? *table : empty;
    };
    std::string text1;
    // The key is type-checked even when the write step is not listed, but it is required and
    // looked for on disk only when the step is listed.
    if (!ReadText(tableOf("write"), "write", "file", text1, error)) {
        return std::nullopt;
    }
    if (plan.has(StepKind::WriteSettings)) {
        if (text1.empty()) {
            return Refuse(error, "write.file", "missing (the configuration file to write)");
        }
        plan.configFile = Resolve(folder, text1);
        std::error_code ec;
        // The error_code overload makes an unreachable path read as not a file instead of
        // throwing.
        if (!fs::is_regular_file(plan.configFile, ec)) {
            return Refuse(error, "write.file", "no such file: " + plan.configFile.string());
        }
    }
    std::string text2;
    if (!ReadText(tableOf("gyro-table"), "gyro-table", "folder", text2, error)) {
        return std::nullopt;
    }
    if (plan.has(StepKind::GyroTable)) {
        if (text2.empty()) {
            return Refuse(error, "gyro-table.folder", "missing (the folder of .cal files)");
        }
        plan.gyroFolder = Resolve(folder, text2);
        std::error_code ec;
        if (!fs::is_directory(plan.gyroFolder, ec)) {
            return Refuse(error, "gyro-table.folder",
                          "no such folder: " + plan.gyroFolder.string());
        }
    }
    // Not required here: CheckStationPlan asks for it once the outside values are applied.
    if (!ReadText(tableOf("calibrate-analogue"), "calibrate-analogue", "meter", plan.meter,
                  error)) {
        return std::nullopt;
    }
    if (const toml::node* readings = tableOf("test-digital-outputs").get("readings")) {
        const toml::array* list = readings->as_array();
        // The list must have exactly six entries. is_number makes sure each entry is an integer or
        // a float before its value is stored as text through FormatFixed with 3 decimals.
        if (list == nullptr || list->size() != 6) {
            return Refuse(error, "test-digital-outputs.readings", "takes six frequencies");
        }
        for (const toml::node& node : *list) {
            const auto value = node.value<double>();
            if (!value || !node.is_number()) {
                return Refuse(error, "test-digital-outputs.readings",
                              "takes six frequencies (numbers)");
            }
            plan.readings.push_back(FormatFixed(*value, 3));
        }
    }
    if (!ReadText(tableOf("test-digital-outputs"), "test-digital-outputs", "counter", plan.counter,
                  error)) {
        return std::nullopt;
    }
    // A counter key given as an empty text is refused; leaving the key out means no counter is
    // used.
    if (tableOf("test-digital-outputs").contains("counter") && plan.counter.empty()) {
        return Refuse(error, "test-digital-outputs.counter",
                      "empty (the frequency counter's device)");
    }
    if (const std::string why = CheckReadingsSource(plan); !why.empty()) {
        error = why;
        return std::nullopt;
    }
    if (!ReadText(tableOf("final-mode"), "final-mode", "mode", plan.finalMode, error)) {
        return std::nullopt;
    }
    // Checked even when the final-mode step is not listed. An absent key keeps "normal".
    if (plan.finalMode != "normal" && plan.finalMode != "test" && plan.finalMode != "calibration") {
        return Refuse(error, "final-mode.mode",
                      "takes normal, test or calibration, not \"" + plan.finalMode + "\"");
    }
    const toml::table& results = tableOf("results");
    std::string resultsFolder;
    std::string records;
    // The || chain stops at the first value of the wrong type, and that call has already set
    // error.
    if (!ReadText(results, "results", "folder", resultsFolder, error) ||
        !ReadText(results, "results", "prefix", plan.prefix, error) ||
        !ReadText(results, "results", "records", records, error)) {
        return std::nullopt;
    }
    // Empty texts leave the paths empty, and CheckStationPlan reports those as missing.
    if (!resultsFolder.empty()) {
        plan.resultsFolder = Resolve(folder, resultsFolder);
    }
    if (!records.empty()) {
        plan.recordsFolder = Resolve(folder, records);
    }
    error.clear();
    return plan;
}

std::optional<StationPlan> ReadStationPlan(const fs::path& file, std::string& error) {
    // Binary mode keeps the bytes as stored, so the checksum does not depend on newline
    // conversion.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read the plan " + file.string();
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    // The last read falls short and fails, but gcount() still holds its bytes, so the loop appends
    // them before it ends. The limit is checked after each append, so any text longer than 1 MiB
    // is refused.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > (1u << 20)) {
            error = "the plan " + file.string() + " is larger than 1 MB";
            return std::nullopt;
        }
    }
    return ParseStationPlan(text, file.parent_path(), error);
}

// The checks run in this order, and only the first failing reason is returned.
std::string CheckStationPlan(const StationPlan& plan) {
    if (const std::string why = CheckReadingsSource(plan); !why.empty()) {
        return why;
    }
    if (plan.has(StepKind::AnalogueCalibration) && plan.meter.empty()) {
        return "plan: calibrate-analogue.meter: missing (the bench meter's device, or --meter)";
    }
    if ((plan.has(StepKind::AnalogueCalibration) || plan.has(StepKind::DigitalOutputs)) &&
        plan.resultsFolder.empty()) {
        return "plan: results.folder: missing (the results folder, or --results-dir)";
    }
    // Every plan needs the records folder, whatever its steps.
    if (plan.recordsFolder.empty()) {
        return "plan: results.records: missing (the records folder, or --records)";
    }
    return {};
}

}  // namespace velsetup::station
