// varnok-sim: serves a simulated Varnok-7 on a pseudo-terminal until SIGINT or SIGTERM.
#ifndef _WIN32

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app/version_info.h"
#include "core/link/steady_clock.h"
#include "sim/image_file.h"
#include "sim/noisy_port.h"
#include "sim/pty_port.h"
#include "sim/simulated_counter.h"
#include "sim/simulated_meter.h"
#include "sim/simulated_unit.h"
#include "sim/unit_faults.h"
#include "sim/unit_sequence.h"

namespace {

using velsetup::Bytes;
using velsetup::sim::CommandId;
using velsetup::sim::UnitFault;

// Set only by OnSignal. The main loop checks it once per pass and stops when it is nonzero. The
// flag is volatile sig_atomic_t so the handler's write is visible to that loop.
volatile std::sig_atomic_t stopRequested = 0;

// Installed for SIGINT, SIGTERM, SIGHUP and SIGQUIT. It only raises the flag, so the pass already
// under way (including any image save it started) runs to its end before the loop exits.
void OnSignal(int) {
    stopRequested = 1;
}

// Set by the SIGUSR1 handler. The main loop clears it and then brings in the next unit of the
// sequence.
volatile std::sig_atomic_t nextUnitRequested = 0;

// Installed for SIGUSR1 only after the unit sequence exists.
void OnNextUnit(int) {
    nextUnitRequested = 1;
}

// The text broken at blanks into lines of at most width characters, each with the indent.
std::string Wrapped(const std::string& text, const std::string& indent, std::size_t width) {
    std::string out;
    std::string line = indent;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string word = text.substr(start, end - start);
        // The first check keeps a word on a fresh line even when the word alone exceeds width, so
        // a long word is never split and never produces an empty line.
        if (line.size() > indent.size() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line = indent;
        }
        if (line.size() > indent.size()) {
            line += ' ';
        }
        line += word;
        // Skips the blank. After the last word, start passes text.size() and the loop ends.
        start = end + 1;
    }
    return out + line + "\n";
}

// Used for -h/--help in place of CLI11's generated text. The fault command names and meter fault
// syntax are taken from the simulator and wrapped to 88 columns, with an indent matching the
// column they continue.
void PrintHelp() {
    std::cout
        << "Usage: varnok-sim [options]\n"
           "Serves a simulated Varnok-7 on a pseudo-terminal. Prints the terminal's device path\n"
           "on one line, then serves until SIGINT or SIGTERM. The unit answers only while the\n"
           "terminal runs at the unit's own rate.\n\n"
           "Options:\n"
           "  --serial TEXT     serial number text, 8 characters, the first being the type code\n"
           "                    (default \"S123456 \")\n"
           "  --firmware TEXT   firmware version text, up to 24 characters\n"
           "                    (default \"Varnok-7 V01.02.0003\")\n"
           "  --baud RATE       the unit's own line rate (default 115200)\n"
           "  --image FILE      settings memory image (4096 bytes): loaded at start when the\n"
           "                    file exists, saved after every change of the settings memory\n"
           "  --link PATH       also make PATH a symbolic link to the terminal (an existing\n"
           "                    symbolic link is replaced; any other file is left alone)\n"
           "  --gps-ack STYLE   how GPS pass-through commands are answered: \"engine\" (the\n"
           "                    engine's text with ,ACK, default) or \"unit\" (0xFF 0x01 0x13 "
           "0xDE)\n"
           "  --gps-dashes N    answer the first N GPS version requests with \"----\"\n"
           "  --noisy           the live stream never pauses for requests: sentences arrive\n"
           "                    before and between replies\n"
           "  --rate-switch-delay MS\n"
           "                    after a settings reload the unit moves to its serial output\n"
           "                    rate MS milliseconds later (default 300)\n"
           "  --noise FLIP:DROP a noisy line: in both directions flip one bit in about one byte\n"
           "                    of FLIP and drop about one byte of DROP (0 switches either off;\n"
           "                    example: --noise 200:500)\n"
           "  --fault FAULT     make the unit misbehave; may be given more than once.\n"
           "                    FAULT is COMMAND:KIND[:COUNT]:\n"
           "                      COMMAND  a name, a command byte (0x12) or a group byte and\n"
           "                               sub-command (0x07.0x42, 0x20.0x04); names:\n"
        << Wrapped(velsetup::sim::CommandNames(), "                               ", 88)
        << "                      KIND     silence (no action, no reply), checksum (bad CRC),\n"
           "                               refuse (0xFF 0x00), short (last byte missing),\n"
           "                               corrupt (contents changed, CRC fitted),\n"
           "                               nostore (acknowledged, not acted on),\n"
           "                               delay=MS (handled MS milliseconds late)\n"
           "                      COUNT    how many requests are affected (default 1)\n"
           "                    example: --fault seed:silence:3\n"
           "  --meter-link PATH also serve a simulated bench meter on a second pseudo-terminal\n"
           "                    at 9600 baud and make PATH a symbolic link to it; it measures\n"
           "                    the unit's analogue output\n"
           "  --meter-fault FAULT  make the meter misbehave. FAULT is\n"
        << Wrapped(velsetup::sim::MeterFaultSyntax(), "                    ", 88)
        << "                    example: --meter-fault silent:at=2.5\n"
           "  --counter-link PATH also serve a simulated frequency counter on another\n"
           "                    pseudo-terminal at 9600 baud and make PATH a symbolic link to\n"
           "                    it; it measures the unit's digital output (\"MEAS:FREQ?\")\n"
           "  --counter-fault FAULT  make the counter misbehave: silent (no answer) or garbage\n"
           "                    (an answer that is no number)\n"
           "  --analogue-fault POINT  the analogue output is 0.4 V off at POINT (0..50, the\n"
           "                    set voltage x 10), more than a correction can cancel\n"
           "  --units N|FILE    a production bench: N units (serial numbers S100001, ...)\n"
           "                    or the units of FILE, one a line: \"SERIAL [offset=VOLTS]\n"
           "                    [gain=RATIO] [analogue-fault=POINT] [can=fail] [eeprom=fail]\n"
           "                    [fault=FAULT]...\". The next unit comes 3 s after the tool\n"
           "                    sets normal mode, or at once on SIGUSR1\n"
           "  -h, --help        show this text\n"
           "  -V, --version     print the program's version\n";
}

// Points link at target, replacing an earlier symbolic link atomically.
bool MakeLink(const std::string& link, const std::string& target, std::string& error) {
    // lstat does not follow links, so an existing symbolic link (even a dangling one) may be
    // replaced. Any other kind of file at the path is refused untouched.
    struct stat info {};
    if (lstat(link.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        error = link + " exists and is not a symbolic link; not replaced";
        return false;
    }
    // The temporary name carries the process id so two simulators do not collide. A leftover of
    // that name is removed first because symlink fails on an existing path.
    const std::string temp = link + ".varnok-sim." + std::to_string(getpid());
    ::unlink(temp.c_str());
    // rename over the old link swaps it in one step, so the path never goes missing for a reader.
    // errno below comes from whichever of the two calls failed.
    if (symlink(target.c_str(), temp.c_str()) != 0 ||
        std::rename(temp.c_str(), link.c_str()) != 0) {
        error = "cannot link " + link + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Removes the link when it still points at target.
void RemoveLink(const std::string& link, const std::string& target) {
    char buffer[4096];
    // readlink does not add a terminator, so n bounds the text. A missing link gives -1 and
    // nothing happens. A link pointing elsewhere, for example repointed by another simulator, is
    // left in place.
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n > 0 && std::string(buffer, static_cast<std::size_t>(n)) == target) {
        ::unlink(link.c_str());
    }
}

// Everything ParseOptions gathers. An empty path string means its option was not given. config
// goes to the unit, and the fault list is applied to it in the order the options appeared.
struct Options {
    velsetup::sim::UnitConfig config;
    std::string image;
    std::string link;
    std::vector<std::pair<CommandId, UnitFault>> faults;
    std::string meterLink;
    std::optional<velsetup::sim::MeterFault> meterFault;
    std::string counterLink;
    std::optional<velsetup::sim::CounterFaultKind> counterFault;
    velsetup::sim::LineNoise noise;
    std::string units;
};

// A wrong argument: one "varnok-sim: " line and exit 2.
struct SimUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A whole number from min to max, the whole text (digits only).
std::int32_t WholeArgument(const std::string& text, std::int32_t min, std::int32_t max,
                           const std::string& why) {
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The first-character test demands a digit, which rejects "-3", "+3" and " 3". from_chars with
    // end == text end rejects trailing text such as "12a". ec rejects values that overflow int32.
    // Example: "4000001" against max 4000000 fails the range test.
    if (text.empty() || text.front() < '0' || text.front() > '9' || ec != std::errc() ||
        end != text.data() + text.size() || value < min || value > max) {
        // At most 40 characters of the offending text are quoted.
        throw SimUsageError(why + ", not \"" + text.substr(0, 40) + "\"");
    }
    return value;
}

// Returns -1 to go on, else the exit code (0 after --help or --version, 2 on a usage error).
int ParseOptions(int argc, char** argv, Options& options) {
    // The option callbacks below throw SimUsageError, which is caught by the handler at the end of
    // this function and becomes exit code 2.
    CLI::App app("Serves a simulated Varnok-7 on a pseudo-terminal.", "varnok-sim");
    app.set_help_flag("-h,--help", "show this text");
    app.set_version_flag("-V,--version", velsetup::VersionLine(), "print the program's version");
    auto& config = options.config;
    app.add_option_function<std::string>("--serial", [&](const std::string& value) {
        // Accepts 1 to 8 characters, so a serial number shorter than the 8 the help text describes
        // also passes.
        if (value.empty() || value.size() > 8) {
            throw SimUsageError("--serial takes 1 to 8 characters");
        }
        config.serialNumber = value;
    });
    app.add_option_function<std::string>("--firmware", [&](const std::string& value) {
        if (value.size() > 24) {
            throw SimUsageError("--firmware takes at most 24 characters");
        }
        config.firmwareVersion = value;
    });
    // Rate from 1 to 4000000. Whether the unit answers depends on the terminal running at this
    // same rate.
    app.add_option_function<std::string>("--baud", [&](const std::string& value) {
        config.baudRate = WholeArgument(value, 1, 4000000, "bad rate");
    });
    app.add_option("--image", options.image);
    app.add_option("--link", options.link);
    app.add_option_function<std::string>("--gps-ack", [&](const std::string& value) {
        if (value == "engine") {
            config.gpsAckStyle = velsetup::sim::GpsAckStyle::EngineText;
        } else if (value == "unit") {
            config.gpsAckStyle = velsetup::sim::GpsAckStyle::UnitAck;
        } else {
            throw SimUsageError("--gps-ack takes engine or unit");
        }
    });
    app.add_option_function<std::string>("--gps-dashes", [&](const std::string& value) {
        // Number of GPS version requests answered with dashes; 0 means none.
        config.gpsVersionDashedAnswers = WholeArgument(value, 0, INT32_MAX, "bad count");
    });
    // A plain flag: present sets streamAroundReplies true.
    app.add_flag("--noisy", config.streamAroundReplies);
    app.add_option_function<std::string>("--rate-switch-delay", [&](const std::string& value) {
        config.rateSwitchDelayMs = WholeArgument(value, 0, INT32_MAX, "bad delay");
    });
    app.add_option_function<std::string>("--noise", [&](const std::string& value) {
        if (!velsetup::sim::ParseLineNoise(value, options.noise)) {
            throw SimUsageError("--noise takes FLIP:DROP, two whole numbers");
        }
    });
    // Takes every --fault given, each parsed in turn. The first malformed one stops parsing with
    // the parser's own message.
    app.add_option_function<std::vector<std::string>>(
        "--fault", [&](const std::vector<std::string>& values) {
            for (const std::string& value : values) {
                CommandId command;
                UnitFault fault;
                std::string error;
                if (!velsetup::sim::ParseFaultText(value, command, fault, error)) {
                    throw SimUsageError(error);
                }
                options.faults.emplace_back(command, fault);
            }
        });
    // Point 0..50, the set voltage times ten.
    app.add_option_function<std::string>("--analogue-fault", [&](const std::string& value) {
        config.analogueFaultPoint =
            WholeArgument(value, 0, 50, "--analogue-fault takes a point from 0 to 50");
    });
    app.add_option("--meter-link", options.meterLink);
    app.add_option("--units", options.units);
    app.add_option_function<std::string>("--meter-fault", [&](const std::string& value) {
        velsetup::sim::MeterFault fault;
        std::string error;
        if (!velsetup::sim::ParseMeterFault(value, fault, error)) {
            throw SimUsageError(error);
        }
        options.meterFault = fault;
    });
    app.add_option("--counter-link", options.counterLink);
    app.add_option_function<std::string>("--counter-fault", [&](const std::string& value) {
        velsetup::sim::CounterFaultKind fault = velsetup::sim::CounterFaultKind::None;
        std::string error;
        if (!velsetup::sim::ParseCounterFault(value, fault, error)) {
            throw SimUsageError(error);
        }
        options.counterFault = fault;
    });
    // The inner try must catch help and version before the outer ParseError handler sees them. In
    // CLI11 both derive from ParseError, and without this they would be printed as errors with
    // exit 2.
    try {
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp&) {
            PrintHelp();  // the full text, with the fault names
            return 0;
        } catch (const CLI::CallForVersion& e) {
            // app.exit prints the version line and returns CLI11's success code.
            return app.exit(e);
        }
        // These pairings are checked after parsing, so the options may appear in any order.
        if (options.meterFault && options.meterLink.empty()) {
            throw SimUsageError("--meter-fault needs --meter-link");
        }
        if (options.counterFault && options.counterLink.empty()) {
            throw SimUsageError("--counter-fault needs --counter-link");
        }
    } catch (const CLI::ParseError& e) {
        std::cerr << "varnok-sim: " << e.what() << " (see --help)\n";
        return 2;
    } catch (const SimUsageError& e) {
        std::cerr << "varnok-sim: " << e.what() << "\n";
        return 2;
    }
    // -1 tells main to carry on serving.
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Any code of 0 or more ends the program here without opening a terminal.
    if (const int result = ParseOptions(argc, argv, options); result >= 0) {
        return result;
    }

    // Only a non-empty error stops start-up. Otherwise the unit's settings memory is replaced only
    // when a value was returned.
    std::optional<Bytes> image;
    if (!options.image.empty()) {
        std::string error;
        image = velsetup::sim::LoadImageFile(options.image, error);
        if (!error.empty()) {
            std::cerr << "varnok-sim: " << error << "\n";
            return 1;
        }
    }

    // sa_mask is emptied so no other signal is blocked while a handler runs. The same struct is
    // reused later for SIGUSR1.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Every ending signal lets a save of the image finish first: no half-made file stays behind.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(signal, &action, nullptr);
    }
    // With SIGPIPE ignored, a write to a peer that has gone away fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    velsetup::sim::PtyPort port;
    // The rate is set before open so the terminal starts at the unit's rate.
    port.setBaudRate(options.config.baudRate);
    if (!port.open()) {
        std::cerr << "varnok-sim: " << port.errorText() << "\n";
        return 1;
    }
    // Kept so RemoveLink can later confirm each link still points at this terminal.
    const std::string device = port.deviceName();
    if (!options.link.empty()) {
        std::string error;
        if (!MakeLink(options.link, device, error)) {
            std::cerr << "varnok-sim: " << error << "\n";
            return 1;
        }
    }

    std::vector<velsetup::sim::SequencedUnit> units;
    if (!options.units.empty()) {
        std::string error;
        // Up to six digits is a unit count: "12" makes 12 numbered units. Anything else, such as
        // "1234567" or "bench.txt", is read as a file. The six-digit cap keeps stoi within int
        // range.
        if (options.units.find_first_not_of("0123456789") == std::string::npos &&
            options.units.size() <= 6) {
            units = velsetup::sim::NumberedUnits(std::stoi(options.units), options.config);
        } else {
            std::ifstream in(options.units, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            // in is false when the file could not be opened, so the message below tells a read
            // failure apart from the parser's error text.
            if (!in || !velsetup::sim::ParseUnitsText(text, options.config, units, error)) {
                std::cerr << "varnok-sim: --units " << options.units << ": "
                          << (in ? error : "cannot read the file") << "\n";
                return 1;
            }
        }
    }
    // Built even when empty. start is called further down only when there are units.
    velsetup::sim::UnitSequence sequence(std::move(units));
    action.sa_handler = OnNextUnit;
    sigaction(SIGUSR1, &action, nullptr);

    velsetup::SteadyClock clock;
    // Every unit byte passes through this wrapper, so the configured noise applies in both
    // directions. The seed comes from random_device, so each run sees different noise.
    velsetup::sim::NoisyPort line(port, options.noise, std::random_device{}());
    velsetup::sim::SimulatedUnit unit(line, clock, options.config);
    if (image) {
        // The image is copied in before the write hook exists, so loading it does not trigger a
        // save.
        unit.settingsMemory() = *image;
    }
    for (const auto& [command, fault] : options.faults) {
        unit.injectFault(command, fault);
    }
    if (!options.image.empty()) {
        // Runs on every memory write the unit makes. Only writes to the settings memory save the
        // whole settings image. A failed save is reported and serving goes on. The address and
        // length are ignored.
        unit.setMemoryWriteHook([&](velsetup::sim::UnitMemory memory, std::uint32_t, std::size_t) {
            std::string reason;
            if (memory == velsetup::sim::UnitMemory::Settings &&
                !velsetup::sim::SaveImageFile(options.image, unit.settingsMemory(), &reason)) {
                std::cerr << "varnok-sim: cannot save " << options.image << ": " << reason << "\n";
            }
        });
    }

    // The bench meter on its own terminal, measuring the unit's analogue output.
    velsetup::sim::PtyPort meterPort;
    std::optional<velsetup::sim::SimulatedMeter> meter;
    std::string meterDevice;
    // Any failure from here on returns 1, after removing the links already made.
    if (!options.meterLink.empty()) {
        // The meter runs at its own fixed rate, set before opening.
        meterPort.setBaudRate(velsetup::sim::SimulatedMeter::kBaudRate);
        if (!meterPort.open()) {
            std::cerr << "varnok-sim: " << meterPort.errorText() << "\n";
            return 1;
        }
        meterDevice = meterPort.deviceName();
        std::string error;
        if (!MakeLink(options.meterLink, meterDevice, error)) {
            std::cerr << "varnok-sim: " << error << "\n";
            // The unit's link was made first, so it is taken down again before the error exit.
            RemoveLink(options.link, device);
            return 1;
        }
        // The lambda reads the unit's analogue output afresh at each measurement. unit outlives
        // meter, as both live until main returns.
        meter.emplace(meterPort, clock, [&unit] { return unit.analogueOutputVolts(); });
        if (options.meterFault) {
            meter->setFault(*options.meterFault);
        }
    }

    // The frequency counter on its own terminal, measuring the unit's digital output.
    velsetup::sim::PtyPort counterPort;
    std::optional<velsetup::sim::SimulatedCounter> counter;
    std::string counterDevice;
    if (!options.counterLink.empty()) {
        counterPort.setBaudRate(velsetup::sim::SimulatedCounter::kBaudRate);
        if (!counterPort.open()) {
            std::cerr << "varnok-sim: " << counterPort.errorText() << "\n";
            return 1;
        }
        counterDevice = counterPort.deviceName();
        std::string error;
        if (!MakeLink(options.counterLink, counterDevice, error)) {
            std::cerr << "varnok-sim: " << error << "\n";
            // Both earlier links are removed. RemoveLink does nothing when options.meterLink is
            // empty, because readlink on an empty path fails.
            RemoveLink(options.link, device);
            RemoveLink(options.meterLink, meterDevice);
            return 1;
        }
        counter.emplace(counterPort, clock,
                        [&unit] { return static_cast<double>(unit.digitalOutputHz()); });
        if (options.counterFault) {
            counter->setFault(*options.counterFault);
        }
    }

    // With units given, the sequence sets up the first unit before the device path is announced.
    if (sequence.size() > 0) {
        sequence.start(unit);
    }
    // The path is printed and flushed only after every terminal and link is ready, so whatever
    // reads this line can open the device at once.
    std::cout << device << std::endl;

    // Each pass serves the unit, a pending SIGUSR1 swap, the sequence's timed swap, then meter and
    // counter. Only the unit's terminal is waited on, so meter and counter requests are handled on
    // the next pass.
    while (stopRequested == 0) {
        unit.poll();
        if (nextUnitRequested != 0) {
            // Cleared before swapping, so a SIGUSR1 that arrives during the swap raises the flag
            // again and is handled on a later pass.
            nextUnitRequested = 0;
            (void)sequence.swapNow(unit);
        }
        // The sequence uses the clock's time to bring in the next unit after its delay, for
        // example the 3 s the help text gives after normal mode.
        sequence.poll(unit, clock.nowMs());
        if (meter) {
            meter->poll();
        }
        if (counter) {
            counter->poll();
        }
        port.waitForInput(1);  // wakes at once when the tool sends
    }

    // Each link is removed only if it still points at this process's terminal.
    if (!options.link.empty()) {
        RemoveLink(options.link, device);
    }
    if (!options.meterLink.empty()) {
        RemoveLink(options.meterLink, meterDevice);
    }
    if (!options.counterLink.empty()) {
        RemoveLink(options.counterLink, counterDevice);
    }
    return 0;
}

#else

#include <cstdio>

// Builds without pseudo-terminals get a stub that only reports this and exits with 1.
int main() {
    std::fputs("varnok-sim needs pseudo-terminals, which this system does not have\n", stderr);
    return 1;
}

#endif
