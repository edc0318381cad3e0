// The command line's parser in-process: every accepted argument form and every refused one with
// its exit code and error line; the ports listing and --port auto on a fake device list; the
// stderr line rules.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/ports_command.h"
#include "cli/stderr_ui.h"
#include "cli/tool_commands.h"

namespace velsetup::cli {
namespace {

// Holds what one in-process run leaves behind: the exit code, everything written to stdout and
// stderr, the parsed global options and the port the run resolved, if any.
struct Parsed {
    int code;
    std::string out;
    std::string err;
    GlobalOptions global;
    std::optional<std::string> port;
};

// The fake machine: one USB adapter (the unit), the bench meter, a built-in port.
std::vector<PortCandidate> FakePorts() {
    // The candidates keep this input order (built-in, adapter, meter), as the ports listing
    // expects, so later tests can reach the adapter as ports[1].
    PortMenuInput input;
    input.naming = PortNaming::Posix;
    PortEntry adapter{"/dev/ttyUSB0", "ttyUSB0",         true,   0x0403,
                      0x6001,         "FT232R USB UART", "FTDI", "A1"};
    PortEntry meter{"/dev/ttyACM0", "ttyACM0", true, 0x1781, 0x0A50, "Corvane meter", "", "M1"};
    // A port with neither vendor nor product id; the listing shows it as "other" with "-" in place
    // of the ids.
    PortEntry builtIn{"/dev/ttyS0", "ttyS0", true, std::nullopt, std::nullopt, "", "", ""};
    input.ports = {builtIn, adapter, meter};
    return PortCandidates(input);
}

// Runs the command line against string streams with dry run on, the given fake port list, and an
// environment in which only VELSETUP_PORT can be set. The result copies the context's global
// options and resolved port after the run.
Parsed Parse(const std::vector<std::string>& args,
             std::function<std::vector<PortCandidate>()> ports = FakePorts,
             std::optional<std::string> environmentPort = std::nullopt) {
    std::ostringstream out;
    std::ostringstream err;
    Context ctx(out, err);
    ctx.dryRun = true;
    ctx.listPorts = std::move(ports);
    // Every other variable reads as unset, so nothing in the real environment of the test process
    // can change a result.
    ctx.environment = [environmentPort](const char* name) -> std::optional<std::string> {
        return std::string(name) == "VELSETUP_PORT" ? environmentPort : std::nullopt;
    };
    const int code = RunCommandLine(args, ctx);
    return {code, out.str(), err.str(), ctx.global, ctx.resolvedPort};
}

// One row of the table: the arguments, the exit code expected, and the first stderr line expected
// for a refused form.
struct Form {
    std::vector<std::string> args;
    int code;
    // For a refused form an empty line skips only the text check; the line count and help pointer
    // are still checked. For an accepted form only the absence of "error:" is checked.
    std::string firstErrorLine;  // empty: no stderr at all
};

TEST(CommandLineForms, EachFormIsAcceptedOrRefusedWithItsExitCode) {
    const std::string see = "";
    // Accepted forms come first with code 0; every refused one exits 2. An empty expected line is
    // left for errors whose wording is not pinned, such as a negative baud or a --record with no
    // value.
    const Form forms[] = {
        // Global options before or after the command, both value forms, short options.
        {{"--simulate", "read"}, 0, ""},
        {{"read", "--simulate"}, 0, ""},
        {{"read", "--port", "/dev/ttyUSB0"}, 0, ""},
        {{"read", "--port=/dev/ttyUSB0"}, 0, ""},
        {{"-p", "/dev/ttyUSB0", "read"}, 0, ""},
        {{"read", "-p/dev/ttyUSB0"}, 0, ""},
        {{"-b", "9600", "--simulate", "read"}, 0, ""},
        {{"read", "--baud=9600", "--simulate"}, 0, ""},
        {{"--simulate", "-v", "read"}, 0, ""},
        {{"--simulate", "read", "-q"}, 0, ""},
        {{"--simulate", "live", "--seconds=5"}, 0, ""},
        {{"--simulate", "live", "--seconds", "5"}, 0, ""},
        {{"--simulate", "write", "--", "-odd name.sscfg"}, 0, ""},
        {{"--simulate", "write", "--unchecked", "a.sscfg"}, 0, ""},
        {{"--simulate", "set-mode", "test"}, 0, ""},
        {{"--simulate", "test-digital-outputs", "--readings=1,750,1500,2500,7500,10000"}, 0, ""},
        {{"--simulate", "calibrate-analogue", "--meter", "simulated", "--existing=overwrite"},
         0,
         ""},
        {{"read", "--save", "-", "--simulate"}, 0, ""},
        // The test record on stdout (--json, --record -) or in a file, on every test command.
        {{"--simulate", "test-can", "--json"}, 0, ""},
        {{"--simulate", "set-analogue-out", "2.5", "--record=-"}, 0, ""},
        {{"--simulate", "set-digital-out", "--json", "750"}, 0, ""},
        {{"--simulate", "local-gyro-cal", "--record", "-", "--json"}, 0, ""},
        {{"--simulate", "calibrate-analogue", "--meter", "simulated", "--existing=overwrite",
          "--json", "--record", "r.json"},
         0,
         ""},
        {{"--simulate", "test-digital-outputs", "--readings=1,750,1500,2500,7500,10000",
          "--record=-"},
         0,
         ""},
        {{"crc", "31", "32"}, 0, ""},
        {{"crc", "--", "31"}, 0, ""},
        {{"can-timing", "--rate=500", "--tolerance", "1.5"}, 0, ""},
        {{"can-decode", "$3A", "$C5"}, 0, ""},
        // Refused: one error line, exit 2.
        {{}, 2, "error: no command given"},
        {{"frobnicate"}, 2, "error: unknown command 'frobnicate'"},
        {{"read"}, 2, "error: read needs either --port DEVICE or --simulate"},
        {{"--port", "/dev/null", "--simulate", "read"},
         2,
         "error: read takes either --port DEVICE or --simulate, not both"},
        {{"--simulate", "read", "--bogus"}, 2, "error: unknown option '--bogus'"},
        {{"--simulate", "read", "extra"}, 2, "error: unexpected argument 'extra'"},
        {{"--simulate", "--baud", "115200xyz", "read"},
         2,
         "error: --baud needs a rate from 1 to 4000000, not '115200xyz'"},
        {{"--simulate", "-b", "-5", "read"}, 2, ""},
        {{"--simulate", "--language=5", "read"},
         2,
         "error: --language needs 1, 2, 3 or 4, not '5'"},
        {{"--simulate", "live", "--seconds", "0"},
         2,
         "error: --seconds needs a whole number from 1 to 86400, not '0'"},
        {{"--simulate", "live", "--seconds", " 5"},
         2,
         "error: --seconds needs a whole number from 1 to 86400, not ' 5'"},
        {{"--simulate", "-q", "-v", "read"}, 2, "error: --quiet and --verbose exclude each other"},
        {{"--simulate", "write"}, 2, "error: FILE is required"},
        {{"--simulate", "set-mode", "fast"},
         2,
         "error: set-mode takes normal, test or calibration, not 'fast'"},
        {{"--simulate", "calibrate-analogue"}, 2, "error: --meter is required"},
        {{"--port", "/dev/null", "calibrate-analogue", "--meter", "simulated"},
         2,
         "error: --meter simulated needs --simulate"},
        {{"--simulate", "calibrate-analogue", "--meter", "simulated", "--existing", "maybe"},
         2,
         "error: --existing takes ask, overwrite, new=FILE or cancel, not 'maybe'"},
        {{"--simulate", "test-digital-outputs", "--readings", "1,2,3"},
         2,
         "error: --readings takes six frequencies: F1,F2,F3,F4,F5,F6"},
        // No terminal and no answers on stdin: the option that answers is named.
        {{"--simulate", "test-digital-outputs"},
         2,
         "error: test-digital-outputs asks for the counter's readings and there is no terminal "
         "(nor answers on stdin) to ask on; give them with --readings F1,F2,F3,F4,F5,F6 or have "
         "the counter read them with --counter DEVICE"},
        {{"--simulate", "test-digital-outputs", "--counter", "simulated", "--readings",
          "1,2,3,4,5,6"},
         2,
         "error: --readings and --counter cannot be given together: the readings come from one "
         "or the other"},
        {{"--port", "/dev/null", "test-digital-outputs", "--counter", "simulated"},
         2,
         "error: --counter simulated needs --simulate"},
        {{"--simulate", "test-digital-outputs", "--counter", "/dev/ttyUSB1"},
         2,
         "error: --simulate measures with --counter simulated only"},
        {{"--simulate", "test-digital-outputs", "--readings=1,2,3,4,5,6", "--existing", "ask"},
         2,
         "error: --existing ask needs a terminal (or answers on stdin) to ask on; answer with "
         "--existing overwrite, new=FILE or cancel"},
        {{"read", "--save", "-", "--json", "--simulate"},
         2,
         "error: read --save - writes the configuration file to stdout; --json cannot go there "
         "too"},
        {{"--simulate", "test-eeprom", "--record"}, 2, ""},
        {{"crc", "3"}, 2, "error: crc needs at least one byte as hexadecimal pairs, not '3'"},
        {{"crc"}, 2, "error: HEX is required"},
        {{"can-timing", "--rate", "500", "--tolerance", "-1"},
         2,
         "error: --tolerance needs a percentage from 0 to 100, not '-1'"},
        {{"can-timing", "--rate", "500", "--tolerance=4294967297"},
         2,
         "error: --tolerance needs a percentage from 0 to 100, not '4294967297'"},
        {{"can-decode", "$3A"}, 2, "error: BTR1 is required"},
        {{"can-decode", "zz", "$C5"},
         2,
         "error: can-decode needs two hexadecimal bytes (e.g. $3A $C5), not 'zz'"},
        {{"help", "nosuch"}, 2, "error: no command named 'nosuch'"},
        {{"--" + std::string(100, 'x'), "read"},
         2,
         "error: unknown option '--" + std::string(38, 'x') + "...'"},
    };
    for (const Form& form : forms) {
        // The joined arguments label each failure, so a broken row can be told apart from the
        // others.
        std::string joined;
        for (const auto& a : form.args) {
            joined += " " + a;
        }
        const Parsed run = Parse(form.args);
        EXPECT_EQ(run.code, form.code) << joined << "\n" << run.err;
        // Accepted forms may still write info or warning lines; only an error line counts against
        // them.
        if (form.code == 0) {
            EXPECT_EQ(run.err.find("error:"), std::string::npos) << joined << "\n" << run.err;
            continue;
        }
        // One error line, then the pointer to the command's help; nothing on stdout.
        EXPECT_EQ(run.out, "") << joined;
        // The first line is the error; when there is no newline, end is npos and end + 1 wraps to
        // 0, so the pointer check then runs on the whole text.
        const auto end = run.err.find('\n');
        if (!form.firstErrorLine.empty()) {
            EXPECT_EQ(run.err.substr(0, end), form.firstErrorLine) << joined;
        }
        // Searching from position 1 finds any second "error:", so exactly one error line stands,
        // and it comes first.
        EXPECT_EQ(run.err.find("error:", 1), std::string::npos) << joined << "\n" << run.err;
        // The text after the error line must begin with the help pointer; rfind with position 0
        // tests for a prefix.
        EXPECT_EQ(run.err.substr(end + 1).rfind("info: see 'velsetup-cli", 0), 0u) << joined << "\n"
                                                                                   << run.err;
    }
}

// Each argument list mixes short and long forms, spaced and = values, before and after the
// command, and all three must give the same port, baud and verbosity.
TEST(CommandLineForms, GlobalOptionsLandWhereverTheyStand) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-p", "/dev/ttyUSB0", "-b", "9600", "-v", "read"},
             {"read", "--port=/dev/ttyUSB0", "--baud=9600", "--verbose"},
             {"--baud", "9600", "read", "-v", "-p", "/dev/ttyUSB0"}}) {
        const Parsed run = Parse(args);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.port, std::optional<std::string>("/dev/ttyUSB0"));
        EXPECT_EQ(run.global.baud, 9600);
        EXPECT_TRUE(run.global.verbose);
    }
    // Only the = form attaches an image to --simulate.
    const Parsed image = Parse({"read", "--simulate=unit.img"});
    EXPECT_TRUE(image.global.simulate);
    EXPECT_EQ(image.global.image, std::optional<std::filesystem::path>("unit.img"));
    // A bare --simulate never takes the next word for its image.
    const Parsed bare = Parse({"--simulate", "read"});
    EXPECT_TRUE(bare.global.simulate);
    EXPECT_FALSE(bare.global.image);
}

// VELSETUP_PORT stands in for a missing --port, and an explicit -p overrides it.
TEST(CommandLineForms, TheEnvironmentGivesTheDefaultPort) {
    EXPECT_EQ(Parse({"read"}, FakePorts, "/dev/ttyUSB7").port,
              std::optional<std::string>("/dev/ttyUSB7"));
    EXPECT_EQ(Parse({"read", "-p", "/dev/ttyUSB1"}, FakePorts, "/dev/ttyUSB7").port,
              std::optional<std::string>("/dev/ttyUSB1"));
    // --simulate wins over the environment's port.
    const Parsed simulated = Parse({"--simulate", "read"}, FakePorts, "/dev/ttyUSB7");
    EXPECT_EQ(simulated.code, 0);
    // With --simulate no port is resolved at all, even though the environment names one.
    EXPECT_FALSE(simulated.port);
}

// Every help form, global or per command, prints usage to stdout, exits 0 and leaves stderr empty.
TEST(CommandLineForms, HelpAndVersionGoToStdoutWithExitZero) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"},
                                                                  {"-h"},
                                                                  {"help"},
                                                                  {"read", "--help"},
                                                                  {"help", "read"},
                                                                  {"--simulate", "help", "read"},
                                                                  {"write", "-h"},
                                                                  {"ports", "--help"}}) {
        const Parsed run = Parse(args);
        EXPECT_EQ(run.code, 0) << args.front();
        EXPECT_EQ(run.err, "") << args.front();
        EXPECT_NE(run.out.find("Usage: velsetup-cli"), std::string::npos) << run.out;
    }
    EXPECT_NE(Parse({"help", "read"}).out.find("Usage: velsetup-cli read"), std::string::npos);
    // Help after a command and help naming a command give identical text.
    EXPECT_EQ(Parse({"read", "--help"}).out, Parse({"help", "read"}).out);
    EXPECT_NE(Parse({"crc", "--help"}).out.find("HEX"), std::string::npos);
    // The version line is fixed and goes to stdout with a newline.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"-V"}}) {
        const Parsed run = Parse(args);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, "Velsetup 1.0.3.12\n");
    }
}

// One tab-separated line per port: device, what it looks like, whether it is free, vendor:product
// as four lowercase hex digits each (or "-" without ids), and the description.
TEST(PortsCommand, ListsTheMenusPortsWithWhatEachLooksLike) {
    const Parsed text = Parse({"ports"});
    EXPECT_EQ(text.code, 0);
    EXPECT_EQ(text.out,
              "/dev/ttyS0\tother\tfree\t-\t\n"
              "/dev/ttyUSB0\tunit\tfree\t0403:6001\tFT232R USB UART\n"
              "/dev/ttyACM0\tmeter\tfree\t1781:0a50\tCorvane meter\n");
    // The JSON form carries the same fields plus the manufacturer, with the ids as quoted strings.
    const Parsed json = Parse({"ports", "--json"});
    EXPECT_NE(json.out.find("{\"device\": \"/dev/ttyUSB0\", \"looksLike\": \"unit\", \"free\": "
                            "true, \"vendorId\": \"0403\", \"productId\": \"6001\", "
                            "\"description\": \"FT232R USB UART\", \"manufacturer\": \"FTDI\"}"),
              std::string::npos)
        << json.out;
    // An empty port list prints nothing, not even a header.
    EXPECT_EQ(Parse({"ports"}, [] { return std::vector<PortCandidate>{}; }).out, "");
}

// Among the fake ports only the adapter looks like the unit, so auto picks it and says so on an
// info line.
TEST(PortsCommand, PortAutoTakesTheOnlyLikelyUnitElseListsTheCandidates) {
    const Parsed one = Parse({"--port", "auto", "read"});
    EXPECT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(one.port, std::optional<std::string>("/dev/ttyUSB0"));
    EXPECT_EQ(one.err, "info: --port auto: using /dev/ttyUSB0\n");

    // A copy of the adapter under another device name makes two free unit-like ports, so auto
    // refuses with exit 1.
    auto twoAdapters = [] {
        auto ports = FakePorts();
        PortCandidate second = ports[1];
        second.device = "/dev/ttyUSB1";
        ports.push_back(second);
        return ports;
    };
    const Parsed two = Parse({"read", "-p", "auto"}, twoAdapters);
    EXPECT_EQ(two.code, 1);
    // The refusal lists every port in candidate order, each with its kind and state, so the user
    // can pick one.
    EXPECT_EQ(two.err,
              "error: --port auto: 2 free ports look like the unit; choose one with --port DEVICE; "
              "ports: /dev/ttyS0 (other, free), /dev/ttyUSB0 (unit, free), /dev/ttyACM0 (meter, "
              "free), /dev/ttyUSB1 (unit, free)\n");

    // With the only unit-like port taken, no candidate is left and the run fails with exit 1.
    auto busy = [] {
        auto ports = FakePorts();
        ports[1].enabled = false;  // another program holds the adapter
        return ports;
    };
    const Parsed none = Parse({"read", "-p", "auto"}, busy);
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err.rfind("error: --port auto: no free port looks like the unit; ports: ", 0),
              0u)
        << none.err;
}

// The third field of the entry (false here) marks the port as held elsewhere, and its candidate
// comes out disabled.
TEST(PortsCommand, APortHeldByAnotherProgramIsBusy) {
    PortMenuInput input;
    input.naming = PortNaming::Posix;
    input.ports = {{"/dev/ttyUSB0", "ttyUSB0", false, 0x0403, 0x6001, "", "", ""}};
    const auto ports = PortCandidates(input);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_FALSE(ports[0].enabled);
}

// Feeds text through a StderrLines filter and returns what reaches the target. With unitbuf every
// character is flushed on its own, so the filter must assemble lines from pieces.
std::string ThroughLines(const std::string& text, bool quiet = false) {
    std::ostringstream target;
    {
        StderrLines lines(target.rdbuf());
        lines.setQuiet(quiet);
        std::ostream err(&lines);
        err << std::unitbuf;
        // Written in pieces, as messages are, with a flush after each.
        for (char c : text) {
            err << c;
        }
        // finish lets the filter settle its held lines; the last error is known only at the end.
        lines.finish();
    }
    return target.str();
}

// Each case gives the text written, what appears normally, and what appears with quiet on.
TEST(StderrLineRules, OneErrorLineEveryLinePrefixed) {
    struct Case {
        std::string written;
        std::string shown;
        std::string quiet;
    };
    // A line without a prefix becomes info. All errors but the last are turned into info lines.
    // Quiet drops info lines but keeps warnings and the final error.
    const Case cases[] = {
        {"info: a\nwarning: b\n", "info: a\nwarning: b\n", "warning: b\n"},
        {"plain\n", "info: plain\n", ""},
        // The last error says what failed; the earlier ones become part of the story.
        {"error: No response\ninfo: step\nerror: read failed\n",
         "info: No response\ninfo: step\nerror: read failed\n", "error: read failed\n"},
        {"error: a\nerror: b\nerror: interrupted\n", "info: a\ninfo: b\nerror: interrupted\n",
         "error: interrupted\n"},
        {"error: only\nwarning: after\n", "error: only\nwarning: after\n",
         "error: only\nwarning: after\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThroughLines(c.written), c.shown) << c.written;
        EXPECT_EQ(ThroughLines(c.written, true), c.quiet) << c.written;
    }
}

// The first line of a dialog keeps the message kind. Later lines of an error become info, while
// later lines of a warning stay warnings. CRLF splits lines and leading spaces are kept.
TEST(StderrLineRules, AMultiLineDialogBecomesPrefixedLines) {
    std::ostringstream err;
    StderrUi ui(err);
    ui.showMessage(MessageKind::Error, "Save cancelled.\r\nFile x.txt\r\n is a folder");
    ui.showMessage(MessageKind::Warning, "first\r\nsecond");
    EXPECT_EQ(err.str(),
              "error: Save cancelled.\ninfo: File x.txt\ninfo:  is a folder\n"
              "warning: first\nwarning: second\n");
}

// A bar needs a terminal and a TERM set to something other than "dumb"; a null TERM refuses it
// too.
TEST(StderrLineRules, NoProgressBarWithoutATerminalOrOnADumbOne) {
    EXPECT_TRUE(ProgressBarAllowed(true, "xterm"));
    EXPECT_FALSE(ProgressBarAllowed(false, "xterm"));
    EXPECT_FALSE(ProgressBarAllowed(true, "dumb"));
    EXPECT_FALSE(ProgressBarAllowed(true, nullptr));
    // Without setShowProgress the UI writes nothing, whatever progress is reported.
    std::ostringstream err;
    StderrUi ui(err);
    ui.setProgressMax(8);
    ui.setProgressPosition(4);
    EXPECT_EQ(err.str(), "");
}

// Counts the filled cells of the last drawn bar after every report, then checks that the counts
// never fall.
TEST(StderrLineRules, TheProgressBarNeverRunsBackwards) {
    std::ostringstream err;
    StderrUi ui(err);
    ui.setShowProgress(true);
    // Two steps, each with its own range: the second fills what the first left.
    std::vector<std::size_t> filled;
    // The last bar starts at the final "\r["; open points at its "[", and inside is the text
    // between the brackets.
    auto bar = [&] {
        const std::string text = err.str();
        const auto open = text.rfind("\r[") + 1;
        const auto close = text.find(']', open);
        const std::string inside = text.substr(open + 1, close - open - 1);
        filled.push_back(static_cast<std::size_t>(std::count(inside.begin(), inside.end(), '#')));
    };
    // In the first range the positions run 1, 2, 3 and then back to 2; the drop must not shrink
    // the bar.
    ui.setProgressMax(4);
    for (int i = 1; i <= 4; ++i) {
        ui.setProgressPosition(i == 4 ? 2 : i);  // a step may report less than before
        bar();
    }
    // A new range starting again at 0 continues from the filled cells already shown rather than
    // emptying the bar.
    ui.setProgressMax(10);
    for (int i = 0; i <= 10; ++i) {
        ui.setProgressPosition(i);
        bar();
    }
    for (std::size_t i = 1; i < filled.size(); ++i) {
        EXPECT_GE(filled[i], filled[i - 1]) << i;
    }
    // The finished bar is full, with 30 cells.
    EXPECT_EQ(filled.back(), 30u);
}

}  // namespace
}  // namespace velsetup::cli
