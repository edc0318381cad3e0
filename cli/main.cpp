// velsetup-cli: the command-line face of the tool. Talks to a unit on a serial device or to the
// built-in simulated unit, and offers the file and calculator tools without a unit.
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/session.h"
#include "cli/settings_commands.h"
#include "cli/station_commands.h"
#include "cli/stderr_ui.h"
#include "cli/tool_commands.h"
#include "cli/unit_commands.h"
#include "core/app/version_info.h"
#include "core/link/bytes.h"
#include "core/link/crc.h"
#include "core/link/registry_routines.h"
#include "core/text/texts.h"
#include "platform/qt_options.h"

namespace velsetup::cli {
namespace {

// The whole help text: --help prints it on stdout, and Usage prints it on stderr after the error
// line.
constexpr const char* kUsage =
    "usage: velsetup-cli [--port DEVICE | --simulate[=IMAGE]] [options] COMMAND [ARGS]\n"
    "\n"
    "Unit commands (need --port DEVICE or --simulate):\n"
    "  read [--save FILE] [--json]   connect, identify and read the settings image\n"
    "  write [--unchecked] FILE      write a configuration file's image (or a JSON file's\n"
    "                                settings) to the unit on one\n"
    "                                connection: the unit's current image is kept first as a\n"
    "                                timestamped .sscfg backup beside the logs, the settings\n"
    "                                pages' checks are run on the file's image (a failing check\n"
    "                                writes nothing), and the image is read back and compared\n"
    "                                before the unit reloads it. --unchecked skips the checks,\n"
    "                                to restore a backup exactly, whatever it holds\n"
    "  disconnect                    return the unit to normal output\n"
    "  cold-start                    cold-start the unit's GPS engine\n"
    "  load-gyro-cal FILE            load a gyro temperature calibration (.cal) file\n"
    "  load-analogue-cal TEXT        write the analogue output calibration (51 groups of\n"
    "                                \"$hh\" or three decimal digits)\n"
    "  clear-analogue-cal            clear the analogue output calibration\n"
    "  live [--seconds N]            print satellites, UTC time, latitude, longitude and speed\n"
    "                                (tab-separated) each time one of them changes, for N\n"
    "                                seconds (1 to 86400, default 10)\n"
    "  calibrate-analogue --meter DEVICE [--results-dir DIR] [--prefix TEXT]\n"
    "           [--existing ask|overwrite|new=FILE|cancel] [--record FILE.json]\n"
    "                                calibrate the analogue output against the bench meter\n"
    "                                (DEVICE, or \"simulated\" with --simulate), upload and\n"
    "                                verify the corrections, save DIR/PREFIX<serial>.txt\n"
    "  test-digital-outputs [--readings F1,F2,F3,F4,F5,F6] [--save] [--results-dir DIR]\n"
    "           [--prefix TEXT] [--existing ...] [--record FILE.json]\n"
    "                                set the six test frequencies; the counter's readings come\n"
    "                                from --readings or are asked on the terminal; --save\n"
    "                                writes them into the results file\n"
    "\n"
    "Settings by name (FILE: a .sscfg file or the JSON of read --json / show --json; the\n"
    "unit needs --port DEVICE or --simulate; --units kmh|mph, default the \"Speed Units\"\n"
    "option):\n"
    "  show [FILE] [--json]          every setting of the unit or FILE, page by page\n"
    "  get NAME... [--file FILE]     the values of settings\n"
    "  set NAME=VALUE... [--dry-run] [--file FILE]\n"
    "                                change settings through the pages' checks, then write\n"
    "                                as write does (or change FILE)\n"
    "  diff A B                      settings that differ (A, B: files or \"unit\"); exit 0\n"
    "                                equal, 1 different, 2 trouble\n"
    "  check FILE                    the settings pages' checks on FILE, without a unit\n"
    "\n"
    "Test commands (need --port DEVICE or --simulate; each connects first and prints the\n"
    "test log's lines):\n"
    "  set-analogue-out VOLTS        set the analogue output (in test mode)\n"
    "  set-digital-out HZ            set the digital output's frequency (in test mode)\n"
    "  test-can                      run the unit's CAN transmit and receive test\n"
    "  test-eeprom                   run the unit's EEPROM test\n"
    "  set-mode normal|test|calibration\n"
    "                                switch the unit's operating mode\n"
    "  local-gyro-cal                run the local gyro calibration (progress on stderr)\n"
    "\n"
    "Production station (station needs --port DEVICE or --simulate):\n"
    "  station PLAN [--units N] [--records DIR] [--meter DEVICE] [--readings F1,...,F6]\n"
    "           [--results-dir DIR]  run the plan's steps on unit after unit, one record each\n"
    "  report DIR [--html FILE] [--csv FILE]\n"
    "                                units, yield, failures and corrections over records\n"
    "\n"
    "Tools:\n"
    "  crc HEX...                    CRC-16 of the bytes (hex pairs), as 4 hex digits\n"
    "  decode-stream FILE            decode a captured stream of the unit\n"
    "  can-timing --rate KBIT [--tolerance PCT] [--clock MHZ]\n"
    "  can-decode BTR0 BTR1          bit rate of a CAN bit-timing pair\n"
    "  split-file FILE               read a .dsf or .spl split file\n"
    "\n"
    "Options:\n"
    "  --port DEVICE      the unit's serial device (/dev/ttyUSB0, /dev/pts/3, ...)\n"
    "  --simulate[=IMAGE] the built-in simulated unit; with IMAGE its settings memory is\n"
    "                     loaded from and saved to that file\n"
    "  --baud RATE        the port's rate before the search (default 115200)\n"
    "  --language N       1 English, 2 French, 3 German, 4 Italian\n"
    "  --log-dir DIR      the folder for setup logs and backups (default: \"Setup Log Files\"\n"
    "                     beside the program)\n"
    "  --verbose          print every step of a sequence\n"
    "  --help             this text\n"
    "  --version          the program's version\n"
    "\n"
    "Exit codes: 0 done, 1 the unit or a file failed, 2 usage.\n";

// Every usage error of this front end goes through here: one "error: " line naming the problem,
// then the full usage text, both on stderr, and kExitUsage as the result, so callers can simply
// return what it gives.
int Usage(const std::string& why) {
    std::cerr << "error: " << why << "\n" << kUsage;
    return kExitUsage;
}

// The arguments are joined with single spaces, so "crc 01 02" and "crc '01 02'" hand the same text
// to ParseHexBytes; a parse failure and an empty result (no arguments at all, for instance) are
// both usage errors.
int RunCrc(const std::vector<std::string>& args) {
    std::string all;
    for (const auto& a : args) {
        all += (all.empty() ? "" : " ") + a;
    }
    Bytes bytes;
    if (!ParseHexBytes(all, bytes) || bytes.empty()) {
        return Usage("crc needs at least one byte as hexadecimal pairs, not " + Quoted(all));
    }
    char text[8];
    // Zero-padded to four upper-case hex digits, so a CRC of 0x1A prints as 001A; text has room
    // for those four digits and the terminating NUL.
    std::snprintf(text, sizeof text, "%04X", CalcCrc16(bytes));
    std::cout << text << "\n";
    return kExitDone;
}

// Upper end of the range --baud accepts; 0 and anything above this are refused with a usage error.
constexpr std::int64_t kHighestBaudRate = 4000000;

}  // namespace

// Reads the global options from the front of the arguments, then the command. Tool commands run at
// once without a unit, and settings commands that need no unit run with a null session. Every
// other accepted command needs exactly one of --port and --simulate, opens a line, builds the
// session and runs with the interrupt handler installed.
int Main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::string> device;
    bool simulate = false;
    std::optional<std::filesystem::path> image;
    std::int32_t baud = 115200;
    bool verbose = false;
    std::filesystem::path logFolder;
    std::size_t i = 0;
    // Options are only recognised before the command: the first argument not starting with "--"
    // (other than -h) stops the loop with i on the command, so options after it stay in rest for
    // the command itself. --help and --version end the run as soon as they are reached.
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return kExitDone;
        }
        if (a == "--version") {
            std::cout << VersionLine() << "\n";
            return kExitDone;
        }
        if (a == "--port") {
            if (++i >= args.size()) {
                return Usage("--port needs a device");
            }
            device = args[i];
        } else if (a == "--simulate") {
            simulate = true;
        } else if (a.rfind("--simulate=", 0) == 0) {
            simulate = true;
            image = a.substr(11);
        } else if (a == "--baud") {
            if (++i >= args.size()) {
                return Usage("--baud needs a rate");
            }
            // No value comes back for text outside 1..kHighestBaudRate, "0" or "5000000" for
            // instance, and the run stops with a usage error quoting the text.
            const auto rate = WholeNumber(args[i], 1, kHighestBaudRate);
            if (!rate) {
                return Usage("--baud needs a rate from 1 to " + std::to_string(kHighestBaudRate) +
                             ", not " + Quoted(args[i]));
            }
            baud = static_cast<std::int32_t>(*rate);
        } else if (a == "--language") {
            if (++i >= args.size()) {
                return Usage("--language needs a number");
            }
            const auto number = WholeNumber(args[i], 1, 4);
            if (!number) {
                return Usage("--language needs 1, 2, 3 or 4, not " + Quoted(args[i]));
            }
            SetLanguage(LanguageFromNumber(static_cast<int>(*number)));
        } else if (a == "--log-dir") {
            // An empty folder name is refused as well as a missing one; without --log-dir,
            // logFolder stays empty and goes to Session as it is.
            if (++i >= args.size() || args[i].empty()) {
                return Usage("--log-dir needs a folder");
            }
            logFolder = args[i];
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a.rfind("--", 0) == 0) {
            return Usage("unknown option " + Quoted(a));
        } else {
            break;
        }
    }
    // Reached when the arguments run out during the option loop, including an empty argument list.
    if (i >= args.size()) {
        return Usage("no command given");
    }
    const std::string command = args[i];
    // Everything after the command, passed on untouched; the cast is needed because iterator
    // arithmetic takes a signed offset.
    const std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());

    // These tools are dispatched before the speed-unit setup and before any line is opened, so
    // --port, --simulate and --baud have no effect on them.
    if (command == "crc") {
        return RunCrc(rest);
    }
    if (command == "decode-stream") {
        return RunDecodeStream(rest, std::cout, std::cerr);
    }
    if (command == "can-timing") {
        return RunCanTiming(rest, std::cout, std::cerr);
    }
    if (command == "can-decode") {
        return RunCanDecode(rest, std::cout, std::cerr);
    }
    if (command == "report") {
        return RunReport(rest, std::cout, std::cerr);
    }
    if (command == "split-file") {
        return RunSplitFile(rest, std::cout, std::cerr);
    }
    {
        // The speed unit of settings by name: the window's "Speed Units" option, only read.
        QtOptionStore store;
        // The stored option is read with "kmh" as the starting value; any stored text other than
        // exactly "kmh" makes SetDefaultSpeedUnits receive false.
        TRegistryRoutines routines(store);
        std::string units = "kmh";
        routines.ReadWriteString(kOptionSpeedUnits, false, OptionMode::Read, units);
        SetDefaultSpeedUnits(units == "kmh");
    }
    // Settings commands that SettingsCommandNeedsUnit says can do without a unit run here, before
    // the command is checked against the unit commands and before --port or --simulate is
    // required.
    const bool settingsCommand = IsSettingsCommand(command);
    if (settingsCommand && !SettingsCommandNeedsUnit(command, rest)) {
        return RunSettingsCommand(nullptr, command, rest, std::cout);
    }
    const bool stationCommand = command == "station";
    if (!IsUnitCommand(command) && !settingsCommand && !stationCommand) {
        return Usage("unknown command " + Quoted(command));
    }
    // Equal exactly when both or neither were given: --port together with --simulate, or no
    // connection option at all, is a usage error.
    if (device.has_value() == simulate) {
        return Usage(command + " needs either --port DEVICE or --simulate");
    }

    StderrUi ui(std::cerr);
    // The progress bar is shown only when stderr is a terminal and not with --verbose, which
    // prints every step instead.
    ui.setShowProgress(!verbose && isatty(STDERR_FILENO) != 0);
    ui.setVerbose(verbose);
    std::unique_ptr<Line> line;
    if (simulate) {
        std::string error;
        // A simulated line that cannot be opened counts as a failure (kExitFailed), not a usage
        // error; error carries the reason printed on the line.
        line = OpenSimulatedLine(image, error);
        if (!line) {
            std::cerr << "error: " << error << "\n";
            return kExitFailed;
        }
    } else {
        line = OpenDeviceLine(*device);
    }
    // The session takes ownership of the line; the interrupt handler is installed only once the
    // session exists, just before the command runs.
    Session session(std::move(line), ui, baud, logFolder);
    InterruptiblePump::InstallInterruptHandler();
    // Station first, then settings commands that need the unit, then the remaining unit commands,
    // which IsUnitCommand already accepted above.
    const int code = stationCommand    ? RunStation(session, rest)
                     : settingsCommand ? RunSettingsCommand(&session, command, rest, std::cout)
                                       : RunUnitCommand(session, command, rest, std::cout);
    // After an interruption, the command's own exit code is replaced by kExitFailed with one
    // "error: interrupted" line, except for station, whose code is returned as it is.
    if (InterruptiblePump::Interrupted() && !stationCommand) {
        std::cerr << "error: interrupted\n";
        return kExitFailed;
    }
    return code;
}

}  // namespace velsetup::cli

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the serial port's events run in its event loop
    return velsetup::cli::Main(argc, argv);
}
