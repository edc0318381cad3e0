/*
 * Builds and runs the velsetup-cli command line on CLI11. BuildCommandLine registers the global
 * options, the command groups and a help command; each command's callback stores its work in the
 * Context instead of doing it during the parse. RunCommandLine sends ctx.err() and std::cerr
 * through a StderrLines filter, rewrites "help COMMAND", parses, checks the option combinations,
 * and only then runs the stored work through Context::runWork. For commands on a unit, openAndRun
 * resolves the port or the simulated unit and opens a Session, and onSession makes the exit code
 * agree with the error lines printed. Parse errors and UsageError become one "error:" line plus an
 * "info: see ... --help" hint and kExitUsage.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "cli/ports_command.h"
#include "cli/session.h"
#include "cli/stderr_ui.h"
#include "cli/tool_commands.h"
#include "core/app/version_info.h"
#include "core/files/line_reader.h"
#include "core/settings/config_file.h"
#include "core/text/texts.h"

namespace velsetup::cli {

namespace {

// Upper bound of --baud, used both for the range check and for the text of its error message.
constexpr std::int64_t kHighestBaudRate = 4000000;
// What a bare --simulate stands for.
constexpr const char* kNoImage = "<none>";

// Option names as manual pages show them ("-p, --port"), and the simulated unit's optional
// image as "--simulate[=IMAGE]".
class HelpFormatter : public CLI::Formatter {
  public:
    std::string make_option_name(const CLI::Option* opt, bool positional) const override {
        std::string name = CLI::Formatter::make_option_name(opt, positional);
        if (const auto brace = name.find('{'); brace != std::string::npos) {
            name.erase(brace, name.find('}', brace) - brace + 1);
        }
        std::string spaced;
        for (char c : name) {
            spaced += c;
            if (c == ',') {
                spaced += ' ';
            }
        }
        return spaced;
    }
};

// A message from the parser with every long word (an argument the user typed) cut to 40
// characters.
std::string CutLongWords(const std::string& text) {
    // Splits on any whitespace and rejoins with single spaces, so line breaks in the parser's
    // message collapse; a word over 40 characters is quoted with QuotedForMessage and then cut to
    // 40 characters, its closing quote included in the cut.
    std::string out;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        out += (out.empty() ? "" : " ") +
               (word.size() > 40 ? QuotedForMessage(word).substr(0, 40) : word);
    }
    return out;
}

// The deepest command chosen on the command line ("read"), empty when none.
std::string ChosenCommand(const CLI::App& app) {
    // Follows the first chosen subcommand at each level and joins the names with spaces, so a
    // command with a chosen subcommand gives "A B"; with no command chosen the result is empty.
    const CLI::App* at = &app;
    std::string name;
    while (true) {
        const auto chosen = at->get_subcommands();
        if (chosen.empty()) {
            return name;
        }
        at = chosen.front();
        name += (name.empty() ? "" : " ") + at->get_name();
    }
}

// The parser's error in this program's words.
std::string UsageText(const CLI::App& app, const CLI::ParseError& error) {
    // For left-over arguments, walks down the chosen commands and keeps the deepest non-empty
    // remaining() list. A first extra that starts with '-' and is longer than one character is an
    // unknown option; a lone "-" or a plain word is an unknown command when no command was chosen,
    // otherwise an unexpected argument. Every other error keeps the parser's text, with long words
    // cut.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        std::vector<std::string> extras;
        const CLI::App* at = &app;
        while (true) {
            if (!at->remaining().empty()) {
                extras = at->remaining();
            }
            const auto chosen = at->get_subcommands();
            if (chosen.empty()) {
                break;
            }
            at = chosen.front();
        }
        if (!extras.empty()) {
            const std::string& first = extras.front();
            if (first.size() > 1 && first.front() == '-') {
                return "unknown option " + Quoted(first);
            }
            return (at == &app ? "unknown command " : "unexpected argument ") + Quoted(first);
        }
    }
    return CutLongWords(error.what());
}

// What a command has stored when it did its work although the unit reported errors on the way.
std::string WorkDone(const std::string& command) {
    // Names compared here are the command paths from ChosenCommand; any other name falls back to
    // the generic sentence.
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

// Wraps WholeNumber's range check so a bad value stops the parse as a usage error, for example
// "--baud needs a rate from 1 to 4000000, not" followed by the quoted text.
std::int64_t WholeNumberOption(const std::string& option, const std::string& what,
                               const std::string& text, std::int64_t min, std::int64_t max) {
    const auto value = WholeNumber(text, min, max);
    if (!value) {
        throw UsageError(option + " needs " + what + ", not " + Quoted(text));
    }
    return *value;
}

// All three streams start as the given err; attach later points them at the filtered and raw
// streams of one RunCommandLine call.
Context::Context(std::ostream& out, std::ostream& err)
    : out_(out), given_(&err), err_(&err), rawErr_(&err) {}
Context::~Context() = default;

// work_ is empty when the command line named no command, for example only global options, and that
// is a usage error rather than success.
int Context::runWork() {
    if (!work_) {
        throw UsageError("no command given");
    }
    return work_();
}

// Only stores a closure: the unit is opened when runWork calls it, after the whole parse, because
// global options such as --port or --simulate may still follow the command.
void Context::runOnUnit(const std::string& name, std::function<int(Session&)> work,
                        bool closingLine, std::function<void()> check) {
    work_ = [this, name, work = std::move(work), closingLine, check = std::move(check)] {
        return openAndRun(name, work, closingLine, check);
    };
}

// Clears the UI's cause of failure first so an earlier command run on the same session does not
// colour this one. Without a closing line, after Ctrl-C or on kExitUsage the code is returned as
// is.
int Context::onSession(Session& session, const std::string& name,
                       const std::function<int(Session&)>& work, bool closingLine) {
    const int errorsBefore = errorLines();
    session.ui().setCauseOfFailure(false);  // a failure of an earlier command is not this one's
    const int code = work(session);
    if (!closingLine || InterruptiblePump::Interrupted() || code == kExitUsage) {
        return code;
    }
    const bool errorShown = errorLines() > errorsBefore;
    // Exit 0 after a new error line is turned into exit 1, with the first line of the UI's last
    // error as the cause; a write that succeeded after an error line ends with "error: write ended
    // with an error: ...; the new settings were written ...".
    if (code == kExitDone && errorShown) {
        // "error:" and exit 0 never go together: say what did get stored.
        // The cause goes into the one error line of the run.
        std::string cause = session.ui().lastError();
        cause = cause.substr(0, cause.find('\n'));
        err() << "error: " << name << " ended with an error"
              << (cause.empty() ? std::string(" (see above)") : ": " + cause) << "; "
              << WorkDone(name) << "\n";
        return kExitFailed;
    }
    // A failure that printed no error line of its own gets one naming the last activity, so a
    // non-zero exit never comes without an "error:" line.
    if (code != kExitDone && !errorShown) {
        const std::string& step = session.ui().lastActivity();
        err() << "error: " << name << " failed"
              << (step.empty() ? std::string() : " at \"" + step + "\"") << "\n";
    }
    return code;
}

// check runs before any port is looked at or opened; an already open session is reused as is.
int Context::openAndRun(const std::string& name, const std::function<int(Session&)>& work,
                        bool closingLine, const std::function<void()>& check) {
    if (check) {
        check();
    }
    if (session != nullptr) {
        return onSession(*session, name, work, closingLine);
    }
    std::optional<std::string> port = global.port;
    // VELSETUP_PORT counts only when neither --port nor --simulate was given, and an empty value
    // is ignored, so the empty-device check below can only be hit by --port "".
    if (!port && !global.simulate && environment) {
        if (auto fromEnvironment = environment("VELSETUP_PORT");
            fromEnvironment && !fromEnvironment->empty()) {
            port = std::move(fromEnvironment);
        }
    }
    if (port && global.simulate) {
        throw UsageError(name + " takes either --port DEVICE or --simulate, not both");
    }
    if (!port && !global.simulate) {
        throw UsageError(name + " needs either --port DEVICE or --simulate");
    }
    if (port && port->empty()) {
        throw UsageError("--port needs a device");
    }
    // "auto" picks the port from the listed candidates, or from an empty list when no lister is
    // set, and reports on stderr which device it chose.
    if (port && *port == "auto") {
        std::string why;
        const auto chosen =
            ChooseUnitPort(listPorts ? listPorts() : std::vector<PortCandidate>{}, why);
        if (!chosen) {
            err() << "error: " << why << "\n";
            return kExitFailed;
        }
        err() << "info: --port auto: using " << *chosen << "\n";
        port = chosen;
    }
    // The resolved port is stored before the dry-run return, so a dry run checks the port choice
    // without opening anything.
    resolvedPort = port;
    if (dryRun) {
        return kExitDone;
    }

    ui_ = std::make_unique<StderrUi>(err());
    const auto term = environment ? environment("TERM") : std::nullopt;
    // The progress bar is shown only when neither --verbose nor --quiet is set and the terminal
    // and TERM allow it; it is drawn on the raw stream, bypassing the line filter.
    ui_->setShowProgress(!global.verbose && !global.quiet &&
                         ProgressBarAllowed(stderrIsTerminal, term ? term->c_str() : nullptr));
    ui_->setProgressStream(rawErr_);
    ui_->setVerbose(global.verbose);
    ui_->setQuiet(global.quiet);
    std::unique_ptr<Line> line;
    if (global.simulate) {
        std::string error;
        line = OpenSimulatedLine(global.image, error);
        if (!line) {
            err() << "error: " << error << "\n";
            return kExitFailed;
        }
    } else {
        line = OpenDeviceLine(*port);
    }
    Session made(std::move(line), *ui_, global.baud, global.logDir);
    return onSession(made, name, work, closingLine);
}

// Zero when no StderrLines filter is attached, so onSession then sees no new error lines.
int Context::errorLines() const {
    return lines_ != nullptr ? lines_->errorLines() : 0;
}

void BuildCommandLine(CLI::App& app, Context& ctx) {
    app.name(kProgramName);
    app.description(
        "velsetup-cli - set up, test and calibrate the Varnok-7 GPS speed sensor from the command "
        "line. Talks to a unit on a serial device (--port) or to the built-in simulated unit "
        "(--simulate); the tool commands need no unit.");
    app.formatter(std::make_shared<HelpFormatter>());
    app.get_formatter()->column_width(30);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    // fallthrough lets an option the command does not know be taken by the main app, which is how
    // global options after the command work.
    app.fallthrough();  // global options may follow the command
    app.set_help_flag("-h,--help", "show this help and exit (COMMAND --help: that command's)");
    app.set_version_flag("-V,--version", VersionLine(), "print the program's version and exit");
    app.footer(
        "Options take their value as --opt VALUE or --opt=VALUE; -- ends the options.\n"
        "Every command has its own help: velsetup-cli COMMAND --help, or velsetup-cli help "
        "COMMAND.\n\n"
        "Environment:\n"
        "  VELSETUP_PORT  the unit's serial device when neither --port nor --simulate is given\n\n"
        "Exit status:\n"
        "  0 done, 1 the unit or a file failed, 2 wrong arguments, 130 interrupted (Ctrl-C).");

    GlobalOptions& g = ctx.global;
    // With TakeLast a repeated option keeps its last value, for example "-p A -p B" uses B.
    app.add_option_function<std::string>(
           "-p,--port", [&g](const std::string& device) { g.port = device; },
           "the unit's serial device (/dev/ttyUSB0, /dev/pts/3, ...); auto: the only port that "
           "looks like the unit (see the ports command)")
        ->type_name("DEVICE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // A flag whose value comes only with "=": "--simulate read" is the simulated unit and the
    // read command, never an image file named "read".
    app.add_flag("--simulate{" + std::string(kNoImage) + "}", g.simulateValues,
                 "the built-in simulated unit; with =IMAGE its settings memory is loaded from "
                 "and saved to that file")
        ->option_text("[=IMAGE]");
    // The range check runs inside the parse, so a bad rate stops the parse with a UsageError.
    app.add_option_function<std::string>(
           "-b,--baud",
           [&g](const std::string& text) {
               g.baud = static_cast<std::int32_t>(WholeNumberOption(
                   "--baud", "a rate from 1 to " + std::to_string(kHighestBaudRate), text, 1,
                   kHighestBaudRate));
           },
           "the port's rate before the search (default 115200)")
        ->type_name("RATE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // The language is set as soon as the option is parsed, before any command runs.
    app.add_option_function<std::string>(
           "--language",
           [](const std::string& text) {
               const auto number = WholeNumberOption("--language", "1, 2, 3 or 4", text, 1, 4);
               SetLanguage(LanguageFromNumber(static_cast<int>(number)));
           },
           "language of the unit's messages: 1 English, 2 French, 3 German, 4 Italian")
        ->type_name("N")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option_function<std::string>(
           "--log-dir",
           [&g](const std::string& folder) {
               if (folder.empty()) {
                   throw UsageError("--log-dir needs a folder");
               }
               g.logDir = PathFromUtf8(folder);
           },
           "the folder for setup logs and backups (default: \"Setup Log Files\" beside the "
           "program)")
        ->type_name("DIR")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("-v,--verbose", g.verbose, "print every step of a sequence");
    app.add_flag("-q,--quiet", g.quiet, "no info: lines and no progress bar");

    AddUnitCommands(app, ctx);
    AddSettingsCommands(app, ctx);
    AddTestCommands(app, ctx);
    AddProductionCommands(app, ctx);
    AddToolCommands(app, ctx);
    AddPortCommands(app, ctx);
    AddStationCommands(app, ctx);

    // The topic lives in a shared_ptr because the callbacks that fill and read it are kept by the
    // app after this function returns.
    auto topic = std::make_shared<std::string>();
    CLI::App* help = app.add_subcommand("help", "show the help of a command (or this help)");
    help->group("Other commands");
    help->add_option("COMMAND", *topic, "the command");
    // runTool receives the printing as work, so help like the other commands runs only from
    // runWork after the parse.
    help->callback([&ctx, &app, topic] {
        ctx.runTool([&ctx, &app, topic] {
            // The formatter directly: the app's own help() would show the chosen command's.
            if (topic->empty()) {
                ctx.out() << app.get_formatter()->make_help(&app, kProgramName,
                                                            CLI::AppFormatMode::Normal);
                return kExitDone;
            }
            // Only direct commands of the app are searched; an unknown name is a usage error.
            for (const CLI::App* command : app.get_subcommands({})) {
                if (command->get_name() == *topic) {
                    ctx.out() << command->get_formatter()->make_help(
                        command, std::string(kProgramName) + " " + *topic,
                        CLI::AppFormatMode::Normal);
                    return kExitDone;
                }
            }
            throw UsageError("no command named " + Quoted(*topic));
        });
    });

    // Each command's help names the global options.
    for (CLI::App* command : app.get_subcommands({})) {
        // Added to every command, help included, after any footer of its own and a blank line.
        command->footer(
            (command->get_footer().empty() ? std::string() : command->get_footer() + "\n\n") +
            "Global options (-p/--port, --simulate, -b/--baud, --language, --log-dir, -v, -q) "
            "may come before or after the command; see velsetup-cli --help.");
    }
}

namespace {

// "help COMMAND" as "COMMAND --help": the parser would take COMMAND for the command to run.
std::vector<std::string> WithHelpTopic(std::vector<std::string> args, const CLI::App& app) {
    // Looks only at the first word that is not an option, skipping the value of each option that
    // takes a separate one. "-p /dev/ttyUSB0 help read" becomes "-p /dev/ttyUSB0 read --help";
    // "help" with an unknown name or no name is left for the help command. "--port=X" starts with
    // '-', so no value is skipped after it.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            break;
        }
        if (a == "-p" || a == "--port" || a == "-b" || a == "--baud" || a == "--language" ||
            a == "--log-dir") {
            ++i;  // the option's value
            continue;
        }
        if (!a.empty() && a.front() == '-') {
            continue;
        }
        const auto commands = app.get_subcommands({});
        if (a == "help" && i + 1 < args.size() &&
            std::any_of(commands.begin(), commands.end(), [&](const CLI::App* command) {
                return command->get_name() == args[i + 1];
            })) {
            args[i] = args[i + 1];
            args[i + 1] = "--help";
        }
        break;
    }
    return args;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& givenArgs, Context& ctx) {
    // Both the filtered and the raw stream write to ctx's original error buffer, and std::cerr is
    // routed through the same filter until the end of this call.
    std::streambuf* const target = ctx.err().rdbuf();
    StderrLines lines(target);
    std::ostream filtered(&lines);
    std::ostream raw(target);
    std::streambuf* const savedCerr = std::cerr.rdbuf(&lines);
    ctx.attach(&filtered, &raw, &lines);

    CLI::App app;
    BuildCommandLine(app, ctx);
    const std::vector<std::string> args = WithHelpTopic(givenArgs, app);
    int code = kExitDone;
    // The filter's quiet mode is lifted so a usage error shows even under --quiet; the hint names
    // the chosen command's own help.
    auto usage = [&](const std::string& why) {
        const std::string command = ChosenCommand(app);
        lines.setQuiet(false);
        ctx.err() << "error: " << why << "\n"
                  << "info: see '" << kProgramName << (command.empty() ? "" : " " + command)
                  << " --help'\n";
        return kExitUsage;
    };
    try {
        try {
            // CLI11's vector form of parse takes the arguments in reverse order, so the list is
            // reversed here.
            app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
        } catch (const CLI::CallForHelp& e) {
            // app.exit prints the help or version and gives the exit code; Success then skips the
            // option checks and the command's work.
            code = app.exit(e, ctx.out(), ctx.err());
            throw CLI::Success();
        } catch (const CLI::CallForAllHelp& e) {
            code = app.exit(e, ctx.out(), ctx.err());
            throw CLI::Success();
        } catch (const CLI::CallForVersion& e) {
            code = app.exit(e, ctx.out(), ctx.err());
            throw CLI::Success();
        }
        // Quiet mode reaches the line filter only once the parse is done, so parse-time messages
        // are never filtered as quiet.
        lines.setQuiet(ctx.global.quiet);
        GlobalOptions& g = ctx.global;
        if (g.quiet && g.verbose) {
            throw UsageError("--quiet and --verbose exclude each other");
        }
        // A bare --simulate stores kNoImage and "--simulate=FILE" stores FILE; only the last use
        // counts, and "--simulate=" with nothing after it is an error.
        if (!g.simulateValues.empty()) {
            g.simulate = true;
            const std::string& value = g.simulateValues.back();
            if (value.empty()) {
                throw UsageError("--simulate= needs an image file");
            }
            if (value != kNoImage) {
                g.image = PathFromUtf8(value);
            }
        }
        ctx.command = ChosenCommand(app);
        code = ctx.runWork();
        // One "interrupted" line and exit 130 unless a command already reported the interruption
        // itself.
        if (InterruptiblePump::Interrupted() && !ctx.interruptionSaid) {
            ctx.err() << "error: interrupted\n";
            code = kExitInterrupted;
        }
    } catch (const CLI::Success&) {
    } catch (const CLI::ParseError& e) {
        code = usage(UsageText(app, e));
    } catch (const UsageError& e) {
        code = usage(e.what());
    }
    // Flushing before finish lets the filter see the last buffered text; ctx is detached again
    // because the streams it points to are locals of this call.
    ctx.err() << std::flush;
    lines.finish();
    std::cerr.rdbuf(savedCerr);
    ctx.attach(nullptr, nullptr, nullptr);
    return code;
}

}  // namespace velsetup::cli
