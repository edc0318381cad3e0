// The settings commands: the unit's or a file's settings read, changed and compared by name,
// each change through the settings pages' own rules and checks.
#include "cli/settings_commands.h"

#include <iostream>

#include "cli/command_line.h"
#include "cli/tool_commands.h"
#include "cli/unit_commands.h"
#include "core/settings/config_file.h"
#include "core/settings/setting_names.h"
#include "core/settings/settings_json.h"
#include "core/settings/settings_validation.h"

namespace velsetup::cli {
namespace {

// The source name that means the connected unit rather than a file; it is compared exactly, so
// "Unit" or "./unit" is read as a file path.
constexpr const char* kUnitSource = "unit";

// Prints one "error: " line to stderr and hands back the exit code, so callers can write return
// Error(...). The default code is kExitFailed; usage errors pass kExitUsage.
int Error(const std::string& text, int code = kExitFailed) {
    std::cerr << "error: " << text << "\n";
    return code;
}

// The speed unit to show values in: --units when it was given, otherwise DefaultKmh().
bool Kmh(const SettingsOptions& options) {
    return options.kmh.value_or(DefaultKmh());
}

// Settings read from the unit or a file.
struct Loaded {
    TUnitData unit;
    // True only for a JSON file, so SaveFile writes a changed file back as JSON rather than as a
    // configuration file.
    bool json = false;  // a JSON file
    // The unit's identity and capabilities are known (the unit, or a JSON file with them).
    bool hasIdentity = false;
    // Set only when the JSON file named its speed unit. When set, it wins over --units both when
    // the file's values are read and when the file is saved again.
    std::optional<bool> kmh;  // a JSON file's speed unit
};

// A null session prints a usage error, because only --port or --simulate gives a line to read
// from. Either failure returns nullopt after its error line, so callers only pass on an exit code.
std::optional<Loaded> ReadUnit(Session* session) {
    if (session == nullptr) {
        Error("reading the unit needs --port DEVICE or --simulate", kExitUsage);
        return std::nullopt;
    }
    if (!session->run(SequenceKind::ReadSettings)) {
        Error("the unit's settings could not be read");
        return std::nullopt;
    }
    // The unit's own record: not JSON, identity known, no speed unit of its own.
    return Loaded{session->unit(), false, true, std::nullopt};
}

// A configuration file, or a JSON file of the tool with its named values put into its image.
std::optional<Loaded> ReadFile(const std::string& name, const SettingsOptions& options) {
    // JSON is tried first, on the text itself; anything else must parse as a configuration file.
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
            // A JSON file with names but no image has nothing to apply them to, so it is rejected
            // here.
            if (!document.image) {
                Error(name +
                      " holds no \"image\"; a file without one can only be written to a "
                      "unit (write FILE) or changed there (set)");
                return std::nullopt;
            }
            // Either an identity or a list of capabilities counts as knowing the unit, which
            // DiffSettingsCommand relies on when it pairs a file with another source.
            Loaded loaded{document.unit, true, document.hasIdentity || document.hasCapabilities,
                          document.kmh};
            // The named values go through the same rules as set, in the file's own speed unit when
            // it gave one. The first rejected value fails the whole file.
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
        // A short file would leave the end of the image undefined. For example, 100 of 128 bytes
        // is refused rather than padded (the numbers are only an illustration).
        if (imageBytes < kSettingsImageBytes) {
            Error(name + " holds only " + std::to_string(imageBytes) + " of the " +
                  std::to_string(kSettingsImageBytes) + " image bytes");
            return std::nullopt;
        }
        // A bare image carries no identity, so hasIdentity is false.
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
    // A source of exactly "unit" reads the unit; any other text is a file path.
    return source == kUnitSource ? ReadUnit(session) : ReadFile(source, options);
}

// "CAN / Baud Rate" -> "Baud Rate" after the page's heading "CAN".
std::pair<std::string, std::string> PageAndControl(const std::string& caption) {
    // With no " / " in the caption, the page and the control are both the whole caption. Otherwise
    // the 3 characters of the separator are dropped, so "CAN / Baud Rate" gives ("CAN", "Baud
    // Rate").
    const auto at = caption.find(" / ");
    if (at == std::string::npos) {
        return {caption, caption};
    }
    return {caption.substr(0, at), caption.substr(at + 3)};
}

TUnitData WithImage(const TUnitData& unit, const TSettingsImage& image) {
    // Keeps the identity and capabilities of unit and swaps in another image, so the image is
    // shown as that unit would show it.
    TUnitData copy = unit;
    copy.Settings = image;
    return copy;
}

std::string ShownOrNotInUse(const std::optional<SettingValue>& value) {
    // A setting the present settings do not offer has no value; it is shown as NotInUseText().
    return value ? value->shown() : NotInUseText();
}

// Writes a changed file back in its own kind.
int SaveFile(const std::string& name, const Loaded& loaded, bool kmh) {
    const std::filesystem::path path = PathFromUtf8(name);
    try {
        // JSON is written again in full from the changed record, keeping the file's own speed unit
        // and putting the identity in only when the file had one.
        if (loaded.json) {
            const std::string text =
                SettingsJson(loaded.unit, loaded.kmh.value_or(kmh), loaded.hasIdentity);
            ReplaceFileContents(
                path, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            return kExitDone;
        }
        TSettingsImage image = loaded.unit.Settings;
        // The save also fails if the image handed to WriteConfigurationFile does not come back
        // equal to the unit's image.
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
    // Every change is made on a copy, and unit is touched only after all of them pass. A failure
    // at the second of three changes therefore leaves unit exactly as it was.
    TUnitData work = unit;
    for (const auto& [setting, value] : changes) {
        const auto before = GetSetting(work, *setting, kmh);
        const SetResult set = SetSetting(work, *setting, value, kmh);
        if (!set) {
            return {false, set.message, {}};
        }
        const auto after = GetSetting(work, *setting, kmh);
        const std::string caption = SettingCaption(*setting, kmh);
        // A change counts as unchanged when the image still equals the one read, or when the
        // setting's own data did not move. Setting gateWidth=10 on a unit already at 10 prints "…:
        // 10 (unchanged)".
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
    // Names are resolved in order, and the first unknown one stops the lookup with a usage error.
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

}  // namespace

void AddSettingsCommands(CLI::App& app, Context& ctx) {
    // The group heading under which all five commands appear in the help.
    const std::string group =
        "Settings by name (FILE: a .sscfg file or the JSON of read --json / show --json; \"unit\" "
        "needs --port DEVICE or --simulate)";
    // Runs the work on the unit when it needs one, else as a tool. The commands print their
    // own error lines; diff's exit 1 only says the two differ.
    auto run = [&ctx](const std::string& name, bool needsUnit, bool closingLine,
                      std::function<int(Session*)> work) {
        // A unit command goes through ctx.runOnUnit, which supplies the Session; a tool runs with
        // a null session, so its work must never need one.
        if (needsUnit) {
            ctx.runOnUnit(
                name, [work](Session& s) { return work(&s); }, closingLine);
        } else {
            ctx.runTool([work] { return work(nullptr); });
        }
    };
    {
        // The options and arguments live in shared_ptrs because CLI11 fills them at parse time and
        // the callbacks read them later, after this function has returned.
        auto o = std::make_shared<SettingsOptions>();
        auto file = std::make_shared<std::string>();
        CLI::App* c = app.add_subcommand(
            "show", "every setting of the unit or of FILE, page by page, with its caption");
        c->group(group);
        c->add_option("FILE", *file, "a .sscfg or JSON file, or \"unit\" (the default)");
        c->add_flag("--json", o->json, "print the settings as JSON (as read --json does)");
        AddUnitsOption(*c, o->kmh);
        c->callback([&ctx, run, o, file] {
            // No FILE, or FILE given as "unit", reads the unit; then the file argument passed on
            // is nullopt.
            const bool unit = file->empty() || *file == kUnitSource;
            run("show", unit, true, [&ctx, o, file, unit](Session* s) {
                return ShowSettingsCommand(
                    s, unit ? std::nullopt : std::optional<std::string>(*file), *o, ctx.out());
            });
        });
    }
    {
        auto o = std::make_shared<SettingsOptions>();
        auto names = std::make_shared<std::vector<std::string>>();
        CLI::App* c = app.add_subcommand("get", "the values of settings, one line each");
        c->group(group);
        c->add_option("NAME", *names, "setting names (show lists them)")->required();
        c->add_option_function<std::string>(
             "--file", [o](const std::string& f) { o->file = f; }, "read FILE instead of the unit")
            ->type_name("FILE");
        AddUnitsOption(*c, o->kmh);
        c->callback([&ctx, run, o, names] {
            // get needs the unit only when no --file was given.
            run("get", !o->file, true, [&ctx, o, names](Session* s) {
                return GetSettingsCommand(s, *names, *o, ctx.out());
            });
        });
    }
    {
        auto o = std::make_shared<SettingsOptions>();
        auto items = std::make_shared<std::vector<std::string>>();
        CLI::App* c = app.add_subcommand(
            "set",
            "change settings through the settings pages' checks, then write them as write does "
            "(with a backup and a read-back), or change FILE");
        c->group(group);
        c->add_option("NAME=VALUE", *items, "the settings to change")->required();
        c->add_flag("--dry-run", o->dryRun, "show what would change; write nothing");
        c->add_option_function<std::string>(
             "--file", [o](const std::string& f) { o->file = f; },
             "change FILE instead of the unit")
            ->type_name("FILE");
        AddUnitsOption(*c, o->kmh);
        c->callback([&ctx, run, o, items] {
            std::vector<std::pair<std::string, std::string>> changes;
            for (const auto& item : *items) {
                // The split is at the first '=', so the value may itself hold '=' or be empty.
                // "gateWidth=10" gives ("gateWidth", "10"); "=10" and "gateWidth" are usage errors
                // thrown before any line is opened.
                const auto at = item.find('=');
                if (at == std::string::npos || at == 0) {
                    throw UsageError("set takes NAME=VALUE, not " + Quoted(item));
                }
                changes.emplace_back(item.substr(0, at), item.substr(at + 1));
            }
            run("set", !o->file, true, [&ctx, o, changes](Session* s) {
                return SetSettingsCommand(s, changes, *o, ctx.out());
            });
        });
    }
    {
        auto o = std::make_shared<SettingsOptions>();
        auto sources = std::make_shared<std::vector<std::string>>();
        CLI::App* c = app.add_subcommand(
            "diff",
            "the settings that differ between A and B (files or \"unit\"): exit 0 when equal, 1 "
            "when they differ, 2 when one cannot be read");
        c->group(group);
        c->add_option("A B", *sources, "two sources: files or \"unit\"");
        AddUnitsOption(*c, o->kmh);
        c->callback([&ctx, run, o, sources] {
            // Any count other than two is a usage error; the two sources may be the same.
            if (sources->size() != 2) {
                throw UsageError("diff takes two sources: files or \"unit\"");
            }
            // The unit is opened when either side names it.
            const bool unit = (*sources)[0] == kUnitSource || (*sources)[1] == kUnitSource;
            run("diff", unit, false, [&ctx, o, sources](Session* s) {
                return DiffSettingsCommand(s, (*sources)[0], (*sources)[1], *o, ctx.out());
            });
        });
    }
    {
        auto o = std::make_shared<SettingsOptions>();
        auto file = std::make_shared<std::string>();
        CLI::App* c = app.add_subcommand(
            "check",
            "the settings pages' checks on FILE, without a unit: exit 0, or the message "
            "and exit 1");
        c->group(group);
        c->add_option("FILE", *file, "a .sscfg or JSON file")->required();
        AddUnitsOption(*c, o->kmh);
        c->callback([&ctx, run, o, file] {
            // check never opens a line, and the null session is ignored.
            run("check", false, true,
                [&ctx, o, file](Session*) { return CheckSettingsCommand(*file, *o, ctx.out()); });
        });
    }
}

int RunSettingsCommand(Session* session, const std::string& command,
                       const std::vector<std::string>& args, std::ostream& out) {
    Context ctx(out, std::cerr);
    ctx.session = session;
    // The command name goes first, as it would on the command line, and the arguments follow it.
    std::vector<std::string> all{command};
    all.insert(all.end(), args.begin(), args.end());
    return RunCommandLine(all, ctx);
}

int ShowSettingsCommand(Session* session, const std::optional<std::string>& file,
                        const SettingsOptions& options, std::ostream& out) {
    // Read errors have already been printed, so only the exit code remains to be given.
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
    // A page heading is printed each time the page changes, with a blank line before every heading
    // but the first. Each row shows its control, its value and its setting name in brackets.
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
    // Every name is checked before anything is read, so a mistyped name costs no exchange with the
    // unit.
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
        // A setting that is not offered gives an error line, and the other names are still
        // printed. The exit code then stays kExitFailed.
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

    // A file, or a dry run on the unit: the changes are applied to what was read and shown; only
    // a file is saved.
    if (options.file || options.dryRun) {
        auto loaded = options.file ? ReadFile(*options.file, options) : ReadUnit(session);
        if (!loaded) {
            return kExitFailed;
        }
        const Changed changed = ApplyChanges(loaded->unit, *named, kmh);
        if (!changed.ok) {
            return Error(changed.message + "; nothing changed");
        }
        print(changed);
        // A dry run never saves. A file is saved only when it was actually changed, that is, not
        // on a dry run.
        return options.file && !options.dryRun ? SaveFile(*options.file, *loaded, kmh) : kExitDone;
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
            // Called with the image as it stands on the unit. It returns no image and a message
            // when a change is refused, an empty change when nothing differs, and otherwise the
            // new image to write.
            TUnitData target = unit;
            target.Settings = current;
            // changed is captured by reference so that its lines can be printed after the write
            // has succeeded.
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
    // When both sides name the same source, it is read only once.
    auto second = a == b ? first : Read(session, b, options);
    if (!second) {
        return kExitUsage;
    }
    // A configuration file says nothing of the unit: it is compared as the other side's unit
    // would show it.
    if (!first->hasIdentity && second->hasIdentity) {
        // Only the side without an identity borrows the other's. When both sides have one, or
        // neither does, each is shown as it stands.
        first->unit = WithImage(second->unit, first->unit.Settings);
    } else if (first->hasIdentity && !second->hasIdentity) {
        second->unit = WithImage(first->unit, second->unit.Settings);
    }
    const auto rows = DiffSettings(first->unit, second->unit, Kmh(options));
    for (const SettingDifference& row : rows) {
        // One tab-separated line for each differing setting: its caption, then A's value, then B's
        // value.
        out << row.caption << "\t" << row.a << "\t" << row.b << "\n";
    }
    // Exit 1 here only means the two sources differ; a read error has already returned 2.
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
        // An empty message from a failed check is reported as the GPS leap second not being valid.
        return Error(check.message.empty() ? std::string("the GPS leap second is not valid")
                                           : check.message);
    }
    out << file << ": the settings pass the settings pages' checks\n";
    return kExitDone;
}

}  // namespace velsetup::cli
