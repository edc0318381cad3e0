// The settings commands: the unit's or a file's settings read, changed and compared by name,
// each change through the settings pages' own rules and checks.
#include "cli/settings_commands.h"

#include <iostream>

#include "cli/tool_commands.h"
#include "cli/unit_commands.h"
#include "core/settings/config_file.h"
#include "core/settings/setting_names.h"
#include "core/settings/settings_json.h"
#include "core/settings/settings_validation.h"

namespace velsetup::cli {
namespace {

constexpr const char* kUnitSource = "unit";

int Error(const std::string& text, int code = kExitFailed) {
    std::cerr << "error: " << text << "\n";
    return code;
}

bool Kmh(const SettingsOptions& options) {
    return options.kmh.value_or(DefaultKmh());
}

// Settings read from the unit or a file.
struct Loaded {
    TUnitData unit;
    bool json = false;  // a JSON file
    // The unit's identity and capabilities are known (the unit, or a JSON file with them).
    bool hasIdentity = false;
    std::optional<bool> kmh;  // a JSON file's speed unit
};

std::optional<Loaded> ReadUnit(Session* session) {
    if (session == nullptr) {
        Error("reading the unit needs --port DEVICE or --simulate", kExitUsage);
        return std::nullopt;
    }
    if (!session->run(SequenceKind::ReadSettings)) {
        Error("the unit's settings could not be read");
        return std::nullopt;
    }
    return Loaded{session->unit(), false, true, std::nullopt};
}

// A configuration file, or a JSON file of the tool with its named values put into its image.
std::optional<Loaded> ReadFile(const std::string& name, const SettingsOptions& options) {
    const std::filesystem::path path = PathFromUtf8(name);
    std::string bytes;
    std::string error;
    if (!ReadSmallTextFile(path, bytes, error)) {
        Error(error);
        return std::nullopt;
    }
    try {
        if (LooksLikeJson(bytes)) {
            const SettingsDocument document = ParseSettingsJson(bytes);
            if (!document.image) {
                Error(name +
                      " holds no \"image\"; a file without one can only be written to a "
                      "unit (write FILE) or changed there (set)");
                return std::nullopt;
            }
            Loaded loaded{document.unit, true, document.hasIdentity || document.hasCapabilities,
                          document.kmh};
            const SetResult applied =
                ApplySettingsDocument(document, loaded.unit, document.kmh.value_or(Kmh(options)));
            if (!applied) {
                Error(name + ": " + applied.message);
                return std::nullopt;
            }
            return loaded;
        }
        TSettingsImage image;
        std::size_t imageBytes = 0;
        if (!ReadConfigurationFile(path, image, imageBytes)) {
            Error(std::string(kConfigurationLoadFailedText) + ": " + name +
                  " is neither a configuration file of version " + std::string(kConfigVersion) +
                  " nor a JSON file of settings");
            return std::nullopt;
        }
        if (imageBytes < kSettingsImageBytes) {
            Error(name + " holds only " + std::to_string(imageBytes) + " of the " +
                  std::to_string(kSettingsImageBytes) + " image bytes");
            return std::nullopt;
        }
        return Loaded{UnitForImage(image), false, false, std::nullopt};
    } catch (const SettingsJsonError& e) {
        Error(name + ": " + e.what());
    } catch (const ConfigFileError& e) {
        Error(e.what());
    }
    return std::nullopt;
}

std::optional<Loaded> Read(Session* session, const std::string& source,
                           const SettingsOptions& options) {
    return source == kUnitSource ? ReadUnit(session) : ReadFile(source, options);
}

// "CAN / Baud Rate" -> "Baud Rate" after the page's heading "CAN".
std::pair<std::string, std::string> PageAndControl(const std::string& caption) {
    const auto at = caption.find(" / ");
    if (at == std::string::npos) {
        return {caption, caption};
    }
    return {caption.substr(0, at), caption.substr(at + 3)};
}

TUnitData WithImage(const TUnitData& unit, const TSettingsImage& image) {
    TUnitData copy = unit;
    copy.Settings = image;
    return copy;
}

std::string ShownOrNotInUse(const std::optional<SettingValue>& value) {
    return value ? value->shown() : NotInUseText();
}

// Writes a changed file back in its own kind.
int SaveFile(const std::string& name, const Loaded& loaded, bool kmh) {
    const std::filesystem::path path = PathFromUtf8(name);
    try {
        if (loaded.json) {
            const std::string text =
                SettingsJson(loaded.unit, loaded.kmh.value_or(kmh), loaded.hasIdentity);
            ReplaceFileContents(
                path, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            return kExitDone;
        }
        TSettingsImage image = loaded.unit.Settings;
        if (!WriteConfigurationFile(path, image) || !(image == loaded.unit.Settings)) {
            return Error("failed to save configuration to " + name);
        }
    } catch (const ConfigFileError& e) {
        return Error(e.what());
    }
    return kExitDone;
}

// Puts the changes into unit; the lines telling what changed, or the first failure's message.
struct Changed {
    bool ok = true;
    std::string message;
    std::vector<std::string> lines;
};

Changed ApplyChanges(TUnitData& unit,
                     const std::vector<std::pair<const SettingInfo*, std::string>>& changes,
                     bool kmh) {
    Changed result;
    TUnitData work = unit;
    for (const auto& [setting, value] : changes) {
        const auto before = GetSetting(work, *setting, kmh);
        const SetResult set = SetSetting(work, *setting, value, kmh);
        if (!set) {
            return {false, set.message, {}};
        }
        const auto after = GetSetting(work, *setting, kmh);
        const std::string caption = SettingCaption(*setting, kmh);
        if (work.Settings == unit.Settings || (before && after && before->data == after->data)) {
            result.lines.push_back(caption + ": " + ShownOrNotInUse(after) + " (unchanged)");
        } else {
            result.lines.push_back(caption + ": " + ShownOrNotInUse(before) + " -> " +
                                   ShownOrNotInUse(after));
        }
    }
    unit.Settings = work.Settings;
    return result;
}

// The settings of NAME=VALUE pairs; nullopt after a usage error for an unknown name.
std::optional<std::vector<std::pair<const SettingInfo*, std::string>>> Named(
    const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::pair<const SettingInfo*, std::string>> named;
    for (const auto& [name, value] : changes) {
        const SettingInfo* setting = FindSetting(name);
        if (setting == nullptr) {
            Error("no setting is named " + Quoted(name) + " (show lists them)", kExitUsage);
            return std::nullopt;
        }
        named.emplace_back(setting, value);
    }
    return named;
}

// Arguments split into options and the rest.
struct Split {
    SettingsOptions options;
    std::vector<std::string> positional;
    std::string error;
};

Split SplitArguments(const std::string& command, const std::vector<std::string>& args) {
    Split split;
    const bool show = command == "show";
    const bool set = command == "set";
    const bool fileOption = command == "get" || set;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::optional<std::string> inlineValue;
        if (!optionsEnd && a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            inlineValue = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
        }
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) {
                return inlineValue;
            }
            if (i + 1 < args.size()) {
                return args[++i];
            }
            return std::nullopt;
        };
        if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
            split.positional.push_back(args[i]);
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a == "--units") {
            const auto units = value();
            split.options.kmh = units ? ParseSpeedUnits(*units) : std::nullopt;
            if (!split.options.kmh) {
                split.error = "--units takes kmh or mph" + (units ? ", not " + Quoted(*units) : "");
                return split;
            }
        } else if (a == "--json" && show && !inlineValue) {
            split.options.json = true;
        } else if (a == "--dry-run" && set && !inlineValue) {
            split.options.dryRun = true;
        } else if (a == "--file" && fileOption) {
            split.options.file = value();
            if (!split.options.file || split.options.file->empty()) {
                split.error = "--file needs a file";
                return split;
            }
        } else {
            split.error = command + " has no option " + Quoted(args[i]);
            return split;
        }
    }
    return split;
}

}  // namespace

bool IsSettingsCommand(const std::string& command) {
    return command == "show" || command == "get" || command == "set" || command == "diff" ||
           command == "check";
}

bool SettingsCommandNeedsUnit(const std::string& command, const std::vector<std::string>& args) {
    const Split split = SplitArguments(command, args);
    if (!split.error.empty()) {
        return false;
    }
    if (command == "show") {
        return split.positional.empty() ||
               (split.positional.size() == 1 && split.positional[0] == kUnitSource);
    }
    if (command == "get" || command == "set") {
        return !split.options.file.has_value();
    }
    if (command == "diff") {
        for (const auto& p : split.positional) {
            if (p == kUnitSource) {
                return true;
            }
        }
    }
    return false;
}

int RunSettingsCommand(Session* session, const std::string& command,
                       const std::vector<std::string>& args, std::ostream& out) {
    const Split split = SplitArguments(command, args);
    if (!split.error.empty()) {
        return Error(split.error, kExitUsage);
    }
    const auto& p = split.positional;
    if (command == "show") {
        if (p.size() > 1) {
            return Error("show takes at most one FILE", kExitUsage);
        }
        const std::optional<std::string> file =
            p.empty() || p[0] == kUnitSource ? std::nullopt : std::optional<std::string>(p[0]);
        return ShowSettingsCommand(session, file, split.options, out);
    }
    if (command == "get") {
        if (p.empty()) {
            return Error("get needs at least one NAME", kExitUsage);
        }
        return GetSettingsCommand(session, p, split.options, out);
    }
    if (command == "set") {
        std::vector<std::pair<std::string, std::string>> changes;
        for (const auto& a : p) {
            const auto at = a.find('=');
            if (at == std::string::npos || at == 0) {
                return Error("set takes NAME=VALUE, not " + Quoted(a), kExitUsage);
            }
            changes.emplace_back(a.substr(0, at), a.substr(at + 1));
        }
        if (changes.empty()) {
            return Error("set needs at least one NAME=VALUE", kExitUsage);
        }
        return SetSettingsCommand(session, changes, split.options, out);
    }
    if (command == "diff") {
        if (p.size() != 2) {
            return Error("diff takes two sources: files or \"unit\"", kExitUsage);
        }
        return DiffSettingsCommand(session, p[0], p[1], split.options, out);
    }
    if (command == "check") {
        if (p.size() != 1) {
            return Error("check takes one FILE", kExitUsage);
        }
        return CheckSettingsCommand(p[0], split.options, out);
    }
    return Error("unknown command " + Quoted(command), kExitUsage);
}

int ShowSettingsCommand(Session* session, const std::optional<std::string>& file,
                        const SettingsOptions& options, std::ostream& out) {
    const auto loaded = file ? ReadFile(*file, options) : ReadUnit(session);
    if (!loaded) {
        return kExitFailed;
    }
    const bool kmh = Kmh(options);
    if (options.json) {
        out << SettingsJson(loaded->unit, kmh, loaded->hasIdentity);
        return kExitDone;
    }
    std::string page;
    for (const SettingRow& row : ListSettings(loaded->unit, kmh)) {
        const auto [rowPage, control] = PageAndControl(row.caption);
        if (rowPage != page) {
            out << (page.empty() ? "" : "\n") << rowPage << "\n";
            page = rowPage;
        }
        out << "  " << control << ": " << row.value.shown() << "  (" << row.setting->name << ")\n";
    }
    return kExitDone;
}

int GetSettingsCommand(Session* session, const std::vector<std::string>& names,
                       const SettingsOptions& options, std::ostream& out) {
    std::vector<const SettingInfo*> settings;
    for (const auto& name : names) {
        const SettingInfo* setting = FindSetting(name);
        if (setting == nullptr) {
            return Error("no setting is named " + Quoted(name) + " (show lists them)", kExitUsage);
        }
        settings.push_back(setting);
    }
    const auto loaded = options.file ? ReadFile(*options.file, options) : ReadUnit(session);
    if (!loaded) {
        return kExitFailed;
    }
    const bool kmh = Kmh(options);
    const ShownSettings shown = ShowForSettings(loaded->unit, kmh);
    int code = kExitDone;
    for (const SettingInfo* setting : settings) {
        const auto value = GetSetting(shown, *setting);
        if (!value) {
            code =
                Error(SettingCaption(*setting, kmh) + " is not offered with the present settings");
            continue;
        }
        out << value->shown() << "\n";
    }
    return code;
}

int SetSettingsCommand(Session* session,
                       const std::vector<std::pair<std::string, std::string>>& changes,
                       const SettingsOptions& options, std::ostream& out) {
    const auto named = Named(changes);
    if (!named) {
        return kExitUsage;
    }
    const bool kmh = Kmh(options);
    auto print = [&](const Changed& changed) {
        for (const auto& line : changed.lines) {
            out << line << "\n";
        }
    };

    if (options.file) {
        auto loaded = ReadFile(*options.file, options);
        if (!loaded) {
            return kExitFailed;
        }
        const Changed changed = ApplyChanges(loaded->unit, *named, kmh);
        if (!changed.ok) {
            return Error(changed.message + "; nothing changed");
        }
        print(changed);
        return options.dryRun ? kExitDone : SaveFile(*options.file, *loaded, kmh);
    }

    if (options.dryRun) {
        auto loaded = ReadUnit(session);
        if (!loaded) {
            return kExitFailed;
        }
        const Changed changed = ApplyChanges(loaded->unit, *named, kmh);
        if (!changed.ok) {
            return Error(changed.message + "; nothing changed");
        }
        print(changed);
        return kExitDone;
    }

    if (session == nullptr) {
        return Error("set needs --port DEVICE or --simulate, or --file FILE", kExitUsage);
    }
    // The unit's capabilities decide what the pages offer; the write reads its image again.
    if (!ReadUnit(session)) {
        return kExitFailed;
    }
    Changed changed;
    bool unchanged = false;
    const int code = WriteSettingsImage(
        *session,
        [&](const TSettingsImage& current, const TUnitData& unit) -> ImageChange {
            TUnitData target = unit;
            target.Settings = current;
            changed = ApplyChanges(target, *named, kmh);
            if (!changed.ok) {
                return {std::nullopt, changed.message};
            }
            if (target.Settings == current) {
                return {};
            }
            return {target.Settings, {}};
        },
        WriteChecks::Pages, &unchanged);
    if (code == kExitDone) {
        print(changed);
        if (unchanged) {
            std::cerr << "info: nothing to change; nothing written\n";
        }
    }
    return code;
}

int DiffSettingsCommand(Session* session, const std::string& a, const std::string& b,
                        const SettingsOptions& options, std::ostream& out) {
    auto first = Read(session, a, options);
    if (!first) {
        return kExitUsage;
    }
    auto second = a == b ? first : Read(session, b, options);
    if (!second) {
        return kExitUsage;
    }
    // A configuration file says nothing of the unit: it is compared as the other side's unit
    // would show it.
    if (!first->hasIdentity && second->hasIdentity) {
        first->unit = WithImage(second->unit, first->unit.Settings);
    } else if (first->hasIdentity && !second->hasIdentity) {
        second->unit = WithImage(first->unit, second->unit.Settings);
    }
    const auto rows = DiffSettings(first->unit, second->unit, Kmh(options));
    for (const SettingDifference& row : rows) {
        out << row.caption << "\t" << row.a << "\t" << row.b << "\n";
    }
    return rows.empty() ? kExitDone : kExitFailed;
}

int CheckSettingsCommand(const std::string& file, const SettingsOptions& options,
                         std::ostream& out) {
    const auto loaded = ReadFile(file, options);
    if (!loaded) {
        return kExitFailed;
    }
    const CollectResult check = CheckSettingsImage(loaded->unit.Settings, loaded->unit);
    if (!check) {
        return Error(check.message.empty() ? std::string("the GPS leap second is not valid")
                                           : check.message);
    }
    out << file << ": the settings pass the settings pages' checks\n";
    return kExitDone;
}

}  // namespace velsetup::cli
