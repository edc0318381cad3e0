/*
 * Registers the unit subcommands on a CLI11 app. Each callback hands a lambda to ctx.runOnUnit,
 * which runs it on a Session. Reading runs the ReadSettings sequence and prints the identity, the
 * JSON or the raw configuration file. Writing reads and parses the file before touching the unit.
 * WriteSettingsImage then installs a prepare hook in the session's write safety; the WriteSettings
 * sequence calls it with the unit's current image, and it builds, checks and backs up before
 * anything is written. The speed unit used when no --units is given is one process-wide flag, set
 * by SetDefaultSpeedUnits and read by DefaultKmh.
 */
#include "cli/unit_commands.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>

#include "cli/command_line.h"
#include "cli/tool_commands.h"
#include "core/files/atomic_file.h"
#include "core/files/line_reader.h"
#include "core/link/commands.h"
#include "core/settings/config_file.h"
#include "core/settings/settings_json.h"
#include "core/settings/settings_validation.h"

namespace velsetup::cli {

namespace {

std::string SerialText(const TUnitData& unit) {
    // The prefix is used only when it is not NUL; e.g. prefix 'A' with "12345" gives "A12345".
    return (unit.SerialPrefix != '\0' ? std::string(1, unit.SerialPrefix) : "") + unit.SerialNumber;
}

// Shared by every command in the process. A command's own --units overrides it only for that
// command.
bool g_defaultKmh = true;  // the "Speed Units" option, unless a command says otherwise

// A settings file of the tool is a few kilobytes; anything much larger is not one.
constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;

// Always writes to std::cerr, not to a context's error stream, and returns exit code 1, so callers
// can write `return Fail(...)`.
int Fail(const std::string& text) {
    std::cerr << "error: " << text << "\n";
    return kExitFailed;
}

// " at "Step"" for the step a failed sequence stopped at.
std::string AtStep(Session& session) {
    // Empty when the session's UI recorded no activity, so the message then names no step.
    const std::string& step = session.ui().lastActivity();
    return step.empty() ? std::string() : " at \"" + step + "\"";
}

// Which of the image's blocks a failed write left in the unit. The block after them may hold
// the new bytes or the old: its acknowledgment never came.
std::string WrittenBlocksText(int blocks) {
    // Integer division: the count of whole blocks in the image.
    const int total = static_cast<int>(kSettingsImageBytes / kSettingsBlockSize);
    if (blocks <= 0) {
        return "no block of the image was written";
    }
    // The last byte written is blocks × block size − 1; e.g. with a block size of 64, 3 blocks
    // give "image bytes 0-191" and "block 4 may or may not have been stored".
    const std::string bytes = "image bytes 0-" + std::to_string(blocks * kSettingsBlockSize - 1);
    // A count at or above the total means the whole image went out.
    if (blocks >= total) {
        return "all " + std::to_string(total) + " blocks of the image were written (" + bytes + ")";
    }
    return "blocks 1 to " + std::to_string(blocks) + " of " + std::to_string(total) +
           " were written (" + bytes + "), block " + std::to_string(blocks + 1) +
           " may or may not have been stored";
}

std::string Timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a caller-owned struct, so no shared static buffer is used.
    localtime_r(&now, &local);
    char text[32];
    // Local time as year, month, day, a dash, then hour, minute and second, 15 characters in all.
    // Used in backup file names so they sort by time.
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

struct ReadOptions {
    std::string save;  // "-": the configuration file goes to stdout
    bool json = false;
    std::optional<bool> kmh;  // --units; the "Speed Units" option when not given
};

int Read(Session& session, const ReadOptions& options, std::ostream& out) {
    // A failed sequence returns 1 here without a message of its own.
    if (!session.run(SequenceKind::ReadSettings)) {
        return kExitFailed;
    }
    TUnitData& unit = session.unit();
    // With "-" only the configuration bytes reach out, so standard output is exactly the file. The
    // callback forbids --json with it, and the identity is not printed.
    if (options.save == "-") {
        // The configuration file itself is the output.
        const Bytes bytes = ConfigurationFileBytes(unit.Settings);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out << std::flush;
        // Flushed first, so a write failure shows in the stream state checked here.
        return out ? kExitDone : Fail("cannot write the configuration file to stdout");
    }
    // JSON uses --units when given, otherwise the process-wide default.
    out << (options.json ? SettingsJson(unit, options.kmh.value_or(DefaultKmh()))
                         : IdentityText(unit));
    if (!options.save.empty()) {
        const std::filesystem::path save = PathFromUtf8(options.save);
        try {
            // A copy is handed to the writer. Any difference from the unit's image after the write
            // also counts as a failed save.
            TSettingsImage copy = unit.Settings;
            if (!WriteConfigurationFile(save, copy) || !(copy == unit.Settings)) {
                return Fail("failed to save configuration to " + save.string());
            }
        } catch (const ConfigFileError& error) {
            // A configuration file error is reported with its own message as the whole text.
            return Fail(error.what());
        }
    }
    return kExitDone;
}

// The file's image over the unit's current one: a configuration file replaces the bytes it
// holds; a JSON file of the tool puts its named values into its image, or into the unit's when
// it holds none.
struct WriteOptions {
    std::string file;
    bool unchecked = false;
    std::optional<bool> kmh;  // --units, for a JSON file without its own speedUnits
};

// Order: parse the file, read the unit only if named settings need it, then build the new image
// inside the write sequence.
int Write(Session& session, const WriteOptions& options) {
    const bool unchecked = options.unchecked;
    const std::optional<bool> kmh = options.kmh;
    const std::filesystem::path file = PathFromUtf8(options.file);
    // The file is read before the unit is touched: a file that is not a configuration file
    // stops here.
    std::optional<SettingsDocument> document;
    TSettingsImage fromFile;
    std::size_t fileBytes = 0;
    try {
        // A file that cannot be read here is left to the configuration file's reader, which
        // reports it.
        std::string bytes;
        std::string error;
        // Only a file that reads as small text and looks like JSON is parsed as JSON. Anything
        // else, including a file the small read failed on, goes to the configuration reader, which
        // reports its own errors.
        if (ReadSmallTextFile(file, bytes, error) && LooksLikeJson(bytes)) {
            document = ParseSettingsJson(bytes);
        } else if (!ReadConfigurationFile(file, fromFile, fileBytes)) {
            return Fail(std::string(kConfigurationLoadFailedText) + ": " + file.string() +
                        " is not a configuration file of version " + std::string(kConfigVersion) +
                        "; nothing written");
        }
    } catch (const ConfigFileError& error) {
        return Fail(std::string(error.what()) + " Nothing written.");
    } catch (const SettingsJsonError& error) {
        return Fail(file.string() + ": " + error.what() + "; nothing written");
    }
    // The unit comes from the document's own speed units first, then --units, then the
    // process-wide default.
    const bool speedKmh = document && document->kmh ? *document->kmh : kmh.value_or(DefaultKmh());
    // Named settings follow what the unit's pages offer: its capabilities come with a read.
    if (document && !document->settings.empty() && !session.run(SequenceKind::ReadSettings)) {
        return Fail("the unit's settings could not be read; nothing written");
    }

    return WriteSettingsImage(
        session,
        [&](const TSettingsImage& current, const TUnitData& unit) -> ImageChange {
            if (document) {
                TUnitData target = unit;
                // A document with its own image starts from it; otherwise from the unit's current
                // image.
                target.Settings = document->image ? *document->image : current;
                const SetResult applied = ApplySettingsDocument(*document, target, speedKmh);
                if (!applied) {
                    // A missing image with an error makes WriteSettingsImage print it and write
                    // nothing.
                    return {std::nullopt, file.string() + ": " + applied.message};
                }
                return {target.Settings, {}};
            }
            TSettingsImage image = current;
            // Only the first fileBytes bytes are replaced; e.g. a file shorter than the image
            // leaves the remaining bytes as the unit holds them, and the warning below says how
            // many.
            std::copy_n(fromFile.bytes().begin(), fileBytes, image.bytes().begin());
            if (fileBytes < kSettingsImageBytes) {
                std::cerr << "warning: " << file.string() << " holds only " << fileBytes
                          << " of the " << kSettingsImageBytes << " image bytes; the other "
                          << kSettingsImageBytes - fileBytes << " are kept from the unit\n";
            }
            return {image, {}};
        },
        unchecked ? WriteChecks::None : WriteChecks::Pages, nullptr);
}

int Live(Session& session, std::int64_t seconds, std::ostream& out) {
    SerialPort& port = session.line().port();
    // The port is opened here if needed, before any decoding; a port that cannot open fails at
    // once.
    if (!port.isOpen() && !port.open()) {
        return Fail(session.PortLabel() + " not available: " + port.errorText());
    }
    LiveStreamDecoder& decoder = session.decoder();
    bool changed = false;
    // Any cell change sets the flag. print writes a line only when it is set, so sentences that
    // change nothing print nothing.
    decoder.setCellHandler([&](LiveCell) { changed = true; });
    auto print = [&] {
        if (changed) {
            changed = false;
            out << LiveCellsLine(decoder.cells()) << "\n" << std::flush;
        }
    };
    // Called after each parsed item and after each pump round, so a change is printed promptly
    // either way.
    decoder.setParsedHandler(print);
    session.AttachLiveStream();
    Clock& clock = session.line().clock();
    // seconds is limited to 1..86400 by the option; e.g. 10 ends the watch 10000 ms after this
    // point.
    const std::int64_t end = clock.nowMs() + seconds * 1000;
    // Ends at the deadline or on an interrupt, and both return kExitDone.
    while (clock.nowMs() < end && !InterruptiblePump::Interrupted()) {
        session.line().pump().pumpOnce();
        // A lost port stops the watch with exit code 1.
        if (port.isLost()) {
            return Fail(PortLostText(port.deviceName()));
        }
        decoder.poll();
        print();
    }
    return kExitDone;
}

}  // namespace

std::optional<bool> ParseSpeedUnits(const std::string& text) {
    // Exact, case-sensitive match; "KMH" gives nullopt.
    if (text == "kmh") {
        return true;
    }
    if (text == "mph") {
        return false;
    }
    return std::nullopt;
}

void SetDefaultSpeedUnits(bool kmh) {
    g_defaultKmh = kmh;
}

bool DefaultKmh() {
    return g_defaultKmh;
}

bool ReadSmallTextFile(const std::filesystem::path& file, std::string& text, std::string& error) {
    Bytes bytes;
    // A non-empty reason from ReadSmallFile means the read failed.
    const std::string reason = ReadSmallFile(file, kMaxSettingsFileBytes, bytes);
    if (!reason.empty()) {
        error = "cannot read " + file.string() + ": " + reason;
        return false;
    }
    // Content longer than the limit is rejected with its own message as not a settings file.
    if (bytes.size() > kMaxSettingsFileBytes) {
        error = file.string() + " is larger than " + std::to_string(kMaxSettingsFileBytes) +
                " bytes; it is not a settings file";
        return false;
    }
    text.assign(bytes.begin(), bytes.end());
    return true;
}

int WriteSettingsImage(Session& session, const ImageBuilder& build, WriteChecks checks,
                       bool* unchanged) {
    // One connection: the sequence reads the unit's image, hands it here to be changed and
    // kept, writes, and reads back before the unit reloads.
    bool stopped = false;
    // stopped means prepare refused and already printed why. nothingToDo means build had nothing
    // to change, which is not a failure.
    bool nothingToDo = false;
    std::optional<std::filesystem::path> backup;
    WriteSafety safety;
    // Called by the WriteSettings sequence with the image it just read. Returning nullopt ends the
    // sequence before any block is written.
    safety.prepare = [&](const TSettingsImage& current) -> std::optional<PreparedWrite> {
        TUnitData& unit = session.unit();
        const ImageChange change = build(current, unit);
        if (!change.image) {
            stopped = true;
            // No image and no error: nothing to change, so nothing is written and no message is
            // printed.
            if (change.error.empty()) {
                nothingToDo = true;
            } else {
                Fail(change.error + "; nothing written");
            }
            return std::nullopt;
        }
        PreparedWrite prepared{*change.image, {}};
        if (checks == WriteChecks::Pages) {
            const CollectResult check = CheckSettingsImage(prepared.image, unit);
            if (!check) {
                stopped = true;
                // A failing check without a message is reported as the GPS leap second.
                Fail((check.message.empty() ? std::string("the GPS leap second is not valid")
                                            : check.message) +
                     "; nothing written (write --unchecked writes the file as it is)");
                return std::nullopt;
            }
        }
        // Keep what the unit held, so a wrong change can be undone.
        const std::filesystem::path folder = session.logFolder();
        // Kept as the reason when there is no log folder; CreateNumberedFile replaces it on its
        // own failure.
        std::string reason = "no folder for the setup logs can be written";
        // The backup holds the image as read from the unit, before the change, named
        // "Backup-<serial>-<timestamp>" with the configuration extension.
        const std::filesystem::path kept =
            folder.empty()
                ? std::filesystem::path()
                : CreateNumberedFile(folder, "Backup-" + SerialText(unit) + "-" + Timestamp(),
                                     kConfigExtension, ConfigurationFileBytes(current), reason);
        // Without a backup the write is refused, so no change is made that could not be undone.
        if (kept.empty()) {
            stopped = true;
            Fail("could not keep the unit's settings" +
                 (folder.empty() ? std::string() : " in " + folder.string()) + ": " + reason +
                 "; nothing written");
            return std::nullopt;
        }
        backup = kept;
        std::cerr << "info: the unit's previous settings are kept in " << kept.string() << "\n";
        prepared.backupNote = "The unit's previous settings are kept in " + kept.string();
        return prepared;
    };
    // Installed only for this run and cleared afterwards, because the hook captures this
    // function's locals by reference.
    session.setWriteSafety(std::move(safety));
    const bool done = session.run(SequenceKind::WriteSettings);
    session.setWriteSafety({});
    if (unchanged != nullptr) {
        *unchanged = nothingToDo;
    }
    // Checked before stopped, because both flags are set when build had nothing to do.
    if (nothingToDo) {
        return kExitDone;
    }
    if (stopped) {
        return kExitFailed;
    }
    // The sequence failed after prepare returned, or before it was ever called.
    if (!done) {
        // The unit's own message is the cause; it goes into the run's one error line.
        std::string cause = session.ui().lastError();
        // Only the first line of the unit's message goes into the single error line.
        cause = cause.substr(0, cause.find('\n'));
        return Fail("the write failed" + AtStep(session) + (cause.empty() ? "" : ": " + cause) +
                    (backup ? "; " + WrittenBlocksText(session.blocksWritten()) +
                                  "; the unit's previous settings are kept in " + backup->string()
                            : std::string("; nothing was written")));
    }
    return kExitDone;
}

std::string JsonString(const std::string& text) {
    return JsonQuoted(text);
}

std::string IdentityText(const TUnitData& unit) {
    std::ostringstream out;
    out << "Unit type: " << unit.UnitType << "\n"
        << "Serial number: " << SerialText(unit) << "\n"
        << "Firmware version: " << unit.FirmwareVersion << "\n"
        << "Firmware revision: " << unit.FirmwareRevision << "\n"
        << "GPS version: " << unit.GpsVersion << "\n"
        << "Hardware revision: " << static_cast<int>(unit.HardwareRevision) << "\n"
        << "GPS engine type: " << unit.GpsEngineType << "\n"
        << "DGPS capabilities: " << static_cast<int>(unit.DgpsCapabilities) << "\n"
        << "NMEA maximum rate: " << unit.NmeaMaxRate << "\n";
    return out.str();
}

void AddUnitsOption(CLI::App& command, std::optional<bool>& kmh) {
    command
        .add_option_function<std::string>(
            "--units",
            [&kmh](const std::string& text) {
                kmh = ParseSpeedUnits(text);
                if (!kmh) {
                    throw UsageError("--units takes kmh or mph, not " + Quoted(text));
                }
            },
            "the speed unit of speed settings: kmh or mph (default: the \"Speed Units\" option)")
        ->type_name("kmh|mph");
}

void AddUnitCommands(CLI::App& app, Context& ctx) {
    const std::string group = "Unit commands (need --port DEVICE or --simulate)";
    {
        // Options live in a shared_ptr owned by the callbacks, so they outlive this function; ctx
        // is captured by reference and must outlive the app.
        auto o = std::make_shared<ReadOptions>();
        CLI::App* c = app.add_subcommand(
            "read", "connect, identify the unit and read its settings image; print the identity");
        c->group(group);
        c->add_option("--save", o->save,
                      "also save the image as a configuration file (.sscfg); - writes the file "
                      "to stdout instead of the identity")
            ->type_name("FILE");
        c->add_flag("--json", o->json,
                    "print identity, capabilities, every setting and the image as JSON");
        AddUnitsOption(*c, o->kmh);
        c->callback([&ctx, o] {
            // Both outputs would go to standard output, so the combination is refused as a usage
            // error before the unit is contacted.
            if (o->save == "-" && o->json) {
                throw UsageError(
                    "read --save - writes the configuration file to stdout; "
                    "--json cannot go there too");
            }
            ctx.runOnUnit("read", [&ctx, o](Session& s) { return Read(s, *o, ctx.out()); });
        });
    }
    {
        auto o = std::make_shared<WriteOptions>();
        CLI::App* c = app.add_subcommand(
            "write",
            "write a configuration file's image (or a JSON file's settings) to the unit, with a "
            "backup and a read-back");
        c->group(group);
        c->footer(
            "On one connection: the unit's current image is kept first as a timestamped .sscfg "
            "backup beside the logs, the settings pages' checks are run on the file's image (a "
            "failing check writes nothing), and the image is read back and compared before the "
            "unit reloads it.");
        c->add_option("FILE", o->file,
                      "the configuration file (.sscfg), or the JSON that read --json or show "
                      "--json prints")
            ->required();
        c->add_flag("--unchecked", o->unchecked,
                    "skip the pages' checks, to restore a backup exactly, whatever it holds");
        AddUnitsOption(*c, o->kmh);
        c->callback(
            [&ctx, o] { ctx.runOnUnit("write", [o](Session& s) { return Write(s, *o); }); });
    }
    {
        // Defaults to 10 seconds. The option accepts only whole numbers from 1 to 86400, checked
        // during parsing.
        auto seconds = std::make_shared<std::int64_t>(10);
        CLI::App* c = app.add_subcommand(
            "live",
            "print satellites, UTC time, latitude, longitude and speed (tab-separated) each time "
            "one of them changes");
        c->group(group);
        c->add_option_function<std::string>(
             "--seconds",
             [seconds](const std::string& text) {
                 *seconds = WholeNumberOption("--seconds", "a whole number from 1 to 86400", text,
                                              1, 86400);
             },
             "how long to watch, 1 to 86400 (default 10)")
            ->type_name("N");
        c->callback([&ctx, seconds] {
            ctx.runOnUnit("live",
                          [&ctx, seconds](Session& s) { return Live(s, *seconds, ctx.out()); });
        });
    }
    // name is captured as a pointer, so only string literals are passed, which live for the whole
    // program.
    auto sequence = [&](const char* name, const char* help, SequenceKind kind) {
        CLI::App* c = app.add_subcommand(name, help);
        c->group(group);
        c->callback([&ctx, name, kind] {
            ctx.runOnUnit(name,
                          [kind](Session& s) { return s.run(kind) ? kExitDone : kExitFailed; });
        });
    };
    sequence("disconnect", "return the unit to normal output", SequenceKind::Disconnect);
    sequence("clear-analogue-cal", "clear the analogue output calibration",
             SequenceKind::ClearAnalogueCalibration);
    {
        CLI::App* c = app.add_subcommand("cold-start", "cold-start the unit's GPS engine");
        c->group(group);
        c->callback([&ctx] {
            ctx.runOnUnit("cold-start", [](Session& s) {
                // The port is opened here if needed, and ColdStart is called directly on the
                // engine, not through a sequence.
                SerialPort& port = s.line().port();
                if (!port.isOpen() && !port.open()) {
                    return Fail(s.PortLabel() + " not available: " + port.errorText());
                }
                s.engine().ColdStart();
                return kExitDone;
            });
        });
    }
    {
        auto file = std::make_shared<std::string>();
        CLI::App* c = app.add_subcommand(
            "load-gyro-cal", "load a gyro temperature calibration (.cal) file into the unit");
        c->group(group);
        c->add_option("FILE", *file, "the calibration file (.cal)")->required();
        c->callback([&ctx, file] {
            ctx.runOnUnit("load-gyro-cal",
                          [file](Session& s) { return LoadGyroCalibration(s, *file); });
        });
    }
    {
        auto text = std::make_shared<std::string>();
        CLI::App* c = app.add_subcommand(
            "load-analogue-cal",
            "write the analogue output calibration: 51 groups of \"$hh\" or three decimal "
            "digits");
        c->group(group);
        c->add_option("TEXT", *text, "the calibration text")->required();
        c->callback([&ctx, text] {
            ctx.runOnUnit("load-analogue-cal", [text](Session& s) {
                // The text is set as the UI's input answer before the sequence runs, so the
                // sequence takes it instead of asking.
                s.ui().setInputAnswer(*text);
                return s.run(SequenceKind::LoadAnalogueCalibration) ? kExitDone : kExitFailed;
            });
        });
    }
}

int RunUnitCommand(Session& session, const std::string& command,
                   const std::vector<std::string>& args, std::ostream& out) {
    Context ctx(out, std::cerr);
    // With the session preset, runOnUnit uses the caller's session and does not open one of its
    // own.
    ctx.session = &session;
    // The command name goes first, followed by its arguments, as velsetup-cli would see them.
    std::vector<std::string> all{command};
    all.insert(all.end(), args.begin(), args.end());
    return RunCommandLine(all, ctx);
}

}  // namespace velsetup::cli
