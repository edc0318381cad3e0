#include "cli/unit_commands.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>

#include "cli/command_line.h"
#include "cli/tool_commands.h"
#include "core/files/atomic_file.h"
#include "core/link/commands.h"
#include "core/settings/config_file.h"
#include "core/settings/settings_validation.h"

namespace velsetup::cli {

namespace {

std::string HexText(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

std::string Indent(const std::string& text, const std::string& prefix) {
    std::string out;
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        out += (first ? "" : "\n" + prefix) + line;
        first = false;
    }
    return out;
}

std::string SerialText(const TUnitData& unit) {
    return (unit.SerialPrefix != '\0' ? std::string(1, unit.SerialPrefix) : "") + unit.SerialNumber;
}

int Fail(const std::string& text) {
    std::cerr << "error: " << text << "\n";
    return kExitFailed;
}

// " at "Step"" for the step a failed sequence stopped at.
std::string AtStep(Session& session) {
    const std::string& step = session.ui().lastActivity();
    return step.empty() ? std::string() : " at \"" + step + "\"";
}

// Which of the image's blocks a failed write left in the unit. The block after them may hold
// the new bytes or the old: its acknowledgment never came.
std::string WrittenBlocksText(int blocks) {
    const int total = static_cast<int>(kSettingsImageBytes / kSettingsBlockSize);
    if (blocks <= 0) {
        return "no block of the image was written";
    }
    const std::string bytes = "image bytes 0-" + std::to_string(blocks * kSettingsBlockSize - 1);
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
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

struct ReadOptions {
    std::string save;  // "-": the configuration file goes to stdout
    bool json = false;
};

int Read(Session& session, const ReadOptions& options, std::ostream& out) {
    if (!session.run(SequenceKind::ReadSettings)) {
        return kExitFailed;
    }
    TUnitData& unit = session.unit();
    if (options.save == "-") {
        // The configuration file itself is the output.
        const Bytes bytes = ConfigurationFileBytes(unit.Settings);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out << std::flush;
        return out ? kExitDone : Fail("cannot write the configuration file to stdout");
    }
    out << (options.json ? UnitJson(unit) : IdentityText(unit));
    if (!options.save.empty()) {
        const std::filesystem::path save = PathFromUtf8(options.save);
        try {
            TSettingsImage copy = unit.Settings;
            if (!WriteConfigurationFile(save, copy) || !(copy == unit.Settings)) {
                return Fail("failed to save configuration to " + save.string());
            }
        } catch (const ConfigFileError& error) {
            return Fail(error.what());
        }
    }
    return kExitDone;
}

struct WriteOptions {
    std::string file;
    bool unchecked = false;
};

int Write(Session& session, const WriteOptions& options) {
    const bool unchecked = options.unchecked;
    const std::filesystem::path file = PathFromUtf8(options.file);
    // The file is read before the unit is touched: a file that is not a configuration file
    // stops here.
    TSettingsImage fromFile;
    std::size_t fileBytes = 0;
    try {
        if (!ReadConfigurationFile(file, fromFile, fileBytes)) {
            return Fail(std::string(kConfigurationLoadFailedText) + ": " + file.string() +
                        " is not a configuration file of version " + std::string(kConfigVersion) +
                        "; nothing written");
        }
    } catch (const ConfigFileError& error) {
        return Fail(std::string(error.what()) + " Nothing written.");
    }

    // One connection: the sequence reads the unit's image, hands it here to be kept and merged,
    // writes, and reads back before the unit reloads.
    bool stopped = false;
    std::optional<std::filesystem::path> backup;
    WriteSafety safety;
    safety.prepare = [&](const TSettingsImage& current) -> std::optional<PreparedWrite> {
        TUnitData& unit = session.unit();
        PreparedWrite prepared{current, {}};
        std::copy_n(fromFile.bytes().begin(), fileBytes, prepared.image.bytes().begin());
        if (fileBytes < kSettingsImageBytes) {
            std::cerr << "warning: " << file.string() << " holds only " << fileBytes << " of the "
                      << kSettingsImageBytes << " image bytes; the other "
                      << kSettingsImageBytes - fileBytes << " are kept from the unit\n";
        }
        if (!unchecked) {
            const CollectResult check = CheckSettingsImage(prepared.image, unit);
            if (!check) {
                stopped = true;
                Fail((check.message.empty() ? std::string("the GPS leap second is not valid")
                                            : check.message) +
                     "; nothing written (write --unchecked writes the file as it is)");
                return std::nullopt;
            }
        }
        // Keep what the unit held, so a wrong file can be undone.
        const std::filesystem::path folder = session.logFolder();
        std::string reason = "no folder for the setup logs can be written";
        const std::filesystem::path kept =
            folder.empty()
                ? std::filesystem::path()
                : CreateNumberedFile(folder, "Backup-" + SerialText(unit) + "-" + Timestamp(),
                                     kConfigExtension, ConfigurationFileBytes(current), reason);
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
    session.setWriteSafety(std::move(safety));
    const bool done = session.run(SequenceKind::WriteSettings);
    session.setWriteSafety({});
    if (stopped) {
        return kExitFailed;
    }
    if (!done) {
        // The unit's own message is the cause; it goes into the run's one error line.
        std::string cause = session.ui().lastError();
        cause = cause.substr(0, cause.find('\n'));
        return Fail("the write failed" + AtStep(session) + (cause.empty() ? "" : ": " + cause) +
                    (backup ? "; " + WrittenBlocksText(session.blocksWritten()) +
                                  "; the unit's previous settings are kept in " + backup->string()
                            : std::string("; nothing was written")));
    }
    return kExitDone;
}

int Live(Session& session, std::int64_t seconds, std::ostream& out) {
    SerialPort& port = session.line().port();
    if (!port.isOpen() && !port.open()) {
        return Fail(session.PortLabel() + " not available: " + port.errorText());
    }
    LiveStreamDecoder& decoder = session.decoder();
    bool changed = false;
    decoder.setCellHandler([&](LiveCell) { changed = true; });
    auto print = [&] {
        if (changed) {
            changed = false;
            out << LiveCellsLine(decoder.cells()) << "\n" << std::flush;
        }
    };
    decoder.setParsedHandler(print);
    session.AttachLiveStream();
    Clock& clock = session.line().clock();
    const std::int64_t end = clock.nowMs() + seconds * 1000;
    while (clock.nowMs() < end && !InterruptiblePump::Interrupted()) {
        session.line().pump().pumpOnce();
        decoder.poll();
        print();
    }
    return kExitDone;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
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

std::string UnitJson(const TUnitData& unit) {
    std::ostringstream out;
    out << "{\n"
        << "  \"identity\": {\n"
        << "    \"unitType\": " << JsonString(unit.UnitType) << ",\n"
        << "    \"serialPrefix\": "
        << JsonString(unit.SerialPrefix ? std::string(1, unit.SerialPrefix) : "") << ",\n"
        << "    \"serialNumber\": " << JsonString(unit.SerialNumber) << ",\n"
        << "    \"firmwareVersion\": " << JsonString(unit.FirmwareVersion) << ",\n"
        << "    \"firmwareMajor\": " << unit.FirmwareMajor << ",\n"
        << "    \"firmwareMinor\": " << unit.FirmwareMinor << ",\n"
        << "    \"firmwareBuild\": " << unit.FirmwareBuild << ",\n"
        << "    \"firmwareRevision\": " << unit.FirmwareRevision << ",\n"
        << "    \"gpsVersion\": " << JsonString(unit.GpsVersion) << ",\n"
        << "    \"hardwareRevision\": " << static_cast<int>(unit.HardwareRevision) << "\n"
        << "  },\n"
        << "  \"capabilities\": {\n"
        << "    \"gpsEngineType\": " << unit.GpsEngineType << ",\n"
        << "    \"dgpsCapabilities\": " << static_cast<int>(unit.DgpsCapabilities) << ",\n"
        << "    \"nmeaMaxRate\": " << unit.NmeaMaxRate << "\n"
        << "  },\n"
        << "  \"settings\": " << Indent(SettingsImageJson(unit.Settings), "  ") << ",\n"
        << "  \"image\": \"" << HexText(unit.Settings.view()) << "\"\n"
        << "}\n";
    return out.str();
}

void AddUnitCommands(CLI::App& app, Context& ctx) {
    const std::string group = "Unit commands (need --port DEVICE or --simulate)";
    {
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
        c->callback([&ctx, o] {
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
            "write a configuration file's image to the unit, with a backup and a read-back");
        c->group(group);
        c->footer(
            "On one connection: the unit's current image is kept first as a timestamped .sscfg "
            "backup beside the logs, the settings pages' checks are run on the file's image (a "
            "failing check writes nothing), and the image is read back and compared before the "
            "unit reloads it.");
        c->add_option("FILE", o->file, "the configuration file (.sscfg)")->required();
        c->add_flag("--unchecked", o->unchecked,
                    "skip the pages' checks, to restore a backup exactly, whatever it holds");
        c->callback(
            [&ctx, o] { ctx.runOnUnit("write", [o](Session& s) { return Write(s, *o); }); });
    }
    {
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
                s.ui().setInputAnswer(*text);
                return s.run(SequenceKind::LoadAnalogueCalibration) ? kExitDone : kExitFailed;
            });
        });
    }
}

int RunUnitCommand(Session& session, const std::string& command,
                   const std::vector<std::string>& args, std::ostream& out) {
    Context ctx(out, std::cerr);
    ctx.session = &session;
    std::vector<std::string> all{command};
    all.insert(all.end(), args.begin(), args.end());
    return RunCommandLine(all, ctx);
}

}  // namespace velsetup::cli
