#include "cli/unit_commands.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>

#include "cli/test_commands.h"
#include "cli/tool_commands.h"
#include "core/settings/config_file.h"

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
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--save" && i + 1 < args.size()) {
            save = PathFromUtf8(args[++i]);
        } else if (args[i] == "--json") {
            json = true;
        } else {
            std::cerr << "error: read takes [--save FILE] [--json]\n";
            return kExitUsage;
        }
    }
    if (!session.run(SequenceKind::ReadSettings)) {
        return kExitFailed;
    }
    TUnitData& unit = session.unit();
    out << (json ? UnitJson(unit) : IdentityText(unit));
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

int Write(Session& session, const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::cerr << "error: write takes one configuration file\n";
        return kExitUsage;
    }
    const std::filesystem::path file = PathFromUtf8(args[0]);
    if (!session.run(SequenceKind::ReadSettings)) {
        return kExitFailed;
    }
    TUnitData& unit = session.unit();
    TSettingsImage wanted = unit.Settings;
    try {
        if (!ReadConfigurationFile(file, wanted)) {
            return Fail(std::string(kConfigurationLoadFailedText) + ": " + file.string() +
                        " is not a configuration file of version " + std::string(kConfigVersion));
        }
    } catch (const ConfigFileError& error) {
        return Fail(error.what());
    }

    // Keep what the unit held, so a wrong file can be undone.
    if (session.logFolder().empty()) {
        return Fail("no folder to keep the unit's current settings in; nothing written");
    }
    const auto backup =
        session.logFolder() / ("Backup-" + SerialText(unit) + "-" + Timestamp() + ".sscfg");
    try {
        TSettingsImage copy = unit.Settings;
        if (!WriteConfigurationFile(backup, copy)) {
            return Fail("could not keep the unit's settings in " + backup.string() +
                        "; nothing written");
        }
    } catch (const ConfigFileError& error) {
        return Fail(std::string(error.what()) + "; nothing written");
    }
    std::cerr << "info: the unit's previous settings are kept in " << backup.string() << "\n";

    unit.Settings = wanted;
    if (!session.run(SequenceKind::WriteSettings)) {
        return kExitFailed;
    }
    if (!session.run(SequenceKind::ReadSettings)) {
        return Fail("the settings were written but could not be read back");
    }
    if (!(unit.Settings == wanted)) {
        std::size_t first = 0;
        while (first < kSettingsImageBytes && unit.Settings[first] == wanted[first]) {
            ++first;
        }
        return Fail("the unit's settings differ from " + file.string() +
                    " after the write (first at byte " + std::to_string(first) + ")");
    }
    return kExitDone;
}

int Live(Session& session, const std::vector<std::string>& args, std::ostream& out) {
    int seconds = 10;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--seconds" && i + 1 < args.size()) {
            seconds = std::atoi(args[++i].c_str());
        } else {
            std::cerr << "error: live takes [--seconds N]\n";
            return kExitUsage;
        }
    }
    if (seconds <= 0) {
        std::cerr << "error: --seconds needs a positive number\n";
        return kExitUsage;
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
    const std::int64_t end = clock.nowMs() + seconds * 1000LL;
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

int RunUnitCommand(Session& session, const std::string& command,
                   const std::vector<std::string>& args, std::ostream& out) {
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
    std::cerr << "error: unknown command " << command << "\n";
    return kExitUsage;
}

}  // namespace velsetup::cli
