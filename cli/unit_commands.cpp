#include "cli/unit_commands.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>

#include "cli/test_commands.h"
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
    return (unit.SerialPrefix != '\0' ? std::string(1, unit.SerialPrefix) : "") + unit.SerialNumber;
}

int g_failLines = 0;       // "error:" lines printed by the commands themselves
bool g_defaultKmh = true;  // the "Speed Units" option, unless a command says otherwise

// A settings file of the tool is a few kilobytes; anything much larger is not one.
constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;

int Fail(const std::string& text) {
    ++g_failLines;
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

int Read(Session& session, const std::vector<std::string>& args, std::ostream& out) {
    std::optional<std::filesystem::path> save;
    bool json = false;
    bool kmh = DefaultKmh();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--save" && i + 1 < args.size()) {
            save = PathFromUtf8(args[++i]);
        } else if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--units" && i + 1 < args.size() && ParseSpeedUnits(args[i + 1])) {
            kmh = *ParseSpeedUnits(args[++i]);
        } else {
            std::cerr << "error: read takes [--save FILE] [--json] [--units kmh|mph]\n";
            return kExitUsage;
        }
    }
    if (!session.run(SequenceKind::ReadSettings)) {
        return kExitFailed;
    }
    TUnitData& unit = session.unit();
    out << (json ? SettingsJson(unit, kmh) : IdentityText(unit));
    if (save) {
        try {
            TSettingsImage copy = unit.Settings;
            if (!WriteConfigurationFile(*save, copy) || !(copy == unit.Settings)) {
                return Fail("failed to save configuration to " + save->string());
            }
        } catch (const ConfigFileError& error) {
            return Fail(error.what());
        }
    }
    return kExitDone;
}

// The file's image over the unit's current one: a configuration file replaces the bytes it
// holds; a JSON file of the tool puts its named values into its image, or into the unit's when
// it holds none.
int Write(Session& session, const std::vector<std::string>& args) {
    bool unchecked = false;
    std::optional<std::string> name;
    std::optional<bool> kmh;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--unchecked") {
            unchecked = true;
        } else if (a == "--units" && i + 1 < args.size()) {
            kmh = ParseSpeedUnits(args[++i]);
            if (!kmh) {
                std::cerr << "error: --units takes kmh or mph, not " << Quoted(args[i]) << "\n";
                return kExitUsage;
            }
        } else if (!name) {
            name = a;
        } else {
            name.reset();
            break;
        }
    }
    if (!name) {
        std::cerr << "error: write takes [--unchecked] [--units kmh|mph] FILE\n";
        return kExitUsage;
    }
    const std::filesystem::path file = PathFromUtf8(*name);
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
                target.Settings = document->image ? *document->image : current;
                const SetResult applied = ApplySettingsDocument(*document, target, speedKmh);
                if (!applied) {
                    return {std::nullopt, file.string() + ": " + applied.message};
                }
                return {target.Settings, {}};
            }
            TSettingsImage image = current;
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

int Live(Session& session, const std::vector<std::string>& args, std::ostream& out) {
    std::int64_t seconds = 10;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--seconds" && i + 1 < args.size()) {
            const auto number = WholeNumber(args[++i], 1, 86400);
            if (!number) {
                std::cerr << "error: --seconds needs a whole number from 1 to 86400, not "
                          << Quoted(args[i]) << "\n";
                return kExitUsage;
            }
            seconds = *number;
        } else {
            std::cerr << "error: live takes [--seconds N]\n";
            return kExitUsage;
        }
    }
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
    const std::string reason = ReadSmallFile(file, kMaxSettingsFileBytes, bytes);
    if (!reason.empty()) {
        error = "cannot read " + file.string() + ": " + reason;
        return false;
    }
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
    bool nothingToDo = false;
    std::optional<std::filesystem::path> backup;
    WriteSafety safety;
    safety.prepare = [&](const TSettingsImage& current) -> std::optional<PreparedWrite> {
        TUnitData& unit = session.unit();
        const ImageChange change = build(current, unit);
        if (!change.image) {
            stopped = true;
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
                Fail((check.message.empty() ? std::string("the GPS leap second is not valid")
                                            : check.message) +
                     "; nothing written (write --unchecked writes the file as it is)");
                return std::nullopt;
            }
        }
        // Keep what the unit held, so a wrong change can be undone.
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
    if (unchanged != nullptr) {
        *unchanged = nothingToDo;
    }
    if (nothingToDo) {
        return kExitDone;
    }
    if (stopped) {
        return kExitFailed;
    }
    if (!done) {
        return Fail("the write failed" + AtStep(session) +
                    (backup ? "; " + WrittenBlocksText(session.blocksWritten()) +
                                  "; the unit's previous settings are kept in " + backup->string()
                            : std::string("; nothing was written")));
    }
    return kExitDone;
}

std::string JsonString(const std::string& text) {
    return JsonQuoted(text);
}

bool IsUnitCommand(const std::string& command) {
    for (const char* name :
         {"read", "write", "disconnect", "cold-start", "load-gyro-cal", "load-analogue-cal",
          "clear-analogue-cal", "live", "calibrate-analogue", "test-digital-outputs"}) {
        if (command == name) {
            return true;
        }
    }
    return IsTestCommand(command);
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

namespace {

int RunCommand(Session& session, const std::string& command, const std::vector<std::string>& args,
               std::ostream& out) {
    auto noArgs = [&]() {
        if (!args.empty()) {
            std::cerr << "error: " << command << " takes no arguments\n";
            return false;
        }
        return true;
    };
    if (command == "read") {
        return Read(session, args, out);
    }
    if (command == "write") {
        return Write(session, args);
    }
    if (command == "live") {
        return Live(session, args, out);
    }
    if (command == "disconnect") {
        if (!noArgs()) {
            return kExitUsage;
        }
        return session.run(SequenceKind::Disconnect) ? kExitDone : kExitFailed;
    }
    if (command == "cold-start") {
        if (!noArgs()) {
            return kExitUsage;
        }
        SerialPort& port = session.line().port();
        if (!port.isOpen() && !port.open()) {
            return Fail(session.PortLabel() + " not available: " + port.errorText());
        }
        session.engine().ColdStart();
        return kExitDone;
    }
    if (command == "load-analogue-cal") {
        if (args.size() != 1) {
            std::cerr << "error: load-analogue-cal takes the calibration text\n";
            return kExitUsage;
        }
        session.ui().setInputAnswer(args[0]);
        return session.run(SequenceKind::LoadAnalogueCalibration) ? kExitDone : kExitFailed;
    }
    if (command == "clear-analogue-cal") {
        if (!noArgs()) {
            return kExitUsage;
        }
        return session.run(SequenceKind::ClearAnalogueCalibration) ? kExitDone : kExitFailed;
    }
    if (command == "calibrate-analogue") {
        return CalibrateAnalogue(session, args);
    }
    if (command == "test-digital-outputs") {
        return TestDigitalOutputs(session, args);
    }
    if (command == "load-gyro-cal") {
        if (args.size() != 1) {
            std::cerr << "error: load-gyro-cal takes a .cal file\n";
            return kExitUsage;
        }
        return LoadGyroCalibration(session, args[0]);
    }
    if (IsTestCommand(command)) {
        return RunTestCommand(session, command, args, out);
    }
    std::cerr << "error: unknown command " << Quoted(command) << "\n";
    return kExitUsage;
}

// What a command has stored when it did its work although the unit reported errors on the way.
std::string WorkDone(const std::string& command) {
    if (command == "write") {
        return "the new settings were written and read back, but the unit may not be running "
               "them until it is power cycled";
    }
    if (command == "read") {
        return "the settings were read";
    }
    if (command == "load-analogue-cal" || command == "clear-analogue-cal") {
        return "the calibration block was written";
    }
    if (command == "load-gyro-cal") {
        return "the calibration tables were loaded";
    }
    return "the command's work was done";
}

}  // namespace

int RunUnitCommand(Session& session, const std::string& command,
                   const std::vector<std::string>& args, std::ostream& out) {
    const int errorsBefore = session.ui().errorCount() + g_failLines;
    const int code = RunCommand(session, command, args, out);
    // The production and test-page commands print their own closing lines.
    const bool production = command == "calibrate-analogue" || command == "test-digital-outputs" ||
                            IsTestCommand(command);
    if (production || InterruptiblePump::Interrupted() || code == kExitUsage) {
        return code;
    }
    const bool errorShown = session.ui().errorCount() + g_failLines > errorsBefore;
    if (code == kExitDone && errorShown) {
        // "error:" and exit 0 never go together: say what did get stored.
        std::cerr << "error: " << command << " ended with the errors above; " << WorkDone(command)
                  << "\n";
        return kExitFailed;
    }
    if (code != kExitDone && !errorShown) {
        std::cerr << "error: " << command << " failed" << AtStep(session) << "\n";
    }
    return code;
}

}  // namespace velsetup::cli
