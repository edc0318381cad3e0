// The tool commands on the command line: crc, decode-stream, can-timing, can-decode and
// split-file. They need no unit.
#include <functional>
#include <memory>
#include <sstream>

#include "cli/command_line.h"
#include "cli/tool_commands.h"
#include "core/tools/number_text.h"

namespace velsetup::cli {

namespace {

// A decimal number option, checked as it is parsed.
CLI::Option* DecimalOption(CLI::App& c, const std::string& name, std::string& value,
                           const std::string& help, const std::string& type, double min, double max,
                           const std::string& what) {
    // Stores the original text rather than the parsed number, and only once it reads as a decimal
    // within min and max inclusive. For example, --tolerance 150 against a maximum of 100 throws
    // "--tolerance needs a percentage from 0 to 100, not" followed by the quoted text. value is
    // captured by reference, so it must outlive parsing.
    return c
        .add_option_function<std::string>(
            name,
            [&value, name, min, max, what](const std::string& text) {
                double number = 0;
                if (!ReadDecimal(text, '.', number) || number < min || number > max) {
                    throw UsageError(name + " needs " + what + ", not " + Quoted(text));
                }
                value = text;
            },
            help)
        ->type_name(type);
}

// Runs a tool whose wrong arguments it finds itself: its usage error becomes the command line's
// (one error line and the pointer to the command's help).
int WithUsage(Context& ctx, const std::function<int(std::ostream& err)>& tool) {
    // The tool's error text is buffered so that a usage error can be raised instead of printed.
    std::ostringstream err;
    const int code = tool(err);
    std::string text = err.str();
    // Only exit code kExitUsage with a leading "error: " becomes a UsageError. The seven-character
    // prefix and any trailing newlines are stripped, so "error: bad hex\n" becomes "bad hex".
    if (code == kExitUsage && text.rfind("error: ", 0) == 0) {
        text = text.substr(7);
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        throw UsageError(text);
    }
    // Any other error text reaches ctx.err() only after the tool has returned, together with its
    // own exit code.
    ctx.err() << text;
    return code;
}

}  // namespace

void AddToolCommands(CLI::App& app, Context& ctx) {
    const std::string group = "Tools (no unit needed)";
    {
        // Held by shared_ptr so that the storage the option writes into stays alive for the
        // callback that reads it.
        auto bytes = std::make_shared<std::vector<std::string>>();
        CLI::App* c = app.add_subcommand("crc", "CRC-16 of the bytes (hex pairs), as 4 hex digits");
        c->group(group);
        // Every positional argument is appended, so the hex pairs may be split over several words.
        c->add_option("HEX", *bytes, "the bytes as hexadecimal pairs, in one or more arguments")
            ->required();
        c->callback([&ctx, bytes] {
            ctx.runTool([&ctx, bytes] {
                return WithUsage(ctx,
                                 [&](std::ostream& err) { return RunCrc(*bytes, ctx.out(), err); });
            });
        });
    }
    {
        auto file = std::make_shared<std::string>();
        CLI::App* c = app.add_subcommand(
            "decode-stream",
            "decode a captured stream of the unit and print the five live cells after each "
            "sentence or record");
        c->group(group);
        c->add_option("FILE", *file, "the capture (or a device); - reads standard input")
            ->required();
        c->callback([&ctx, file] {
            // Errors go straight to ctx.err() without WithUsage, so this tool's wrong arguments
            // are never turned into a command-line usage error.
            ctx.runTool([&ctx, file] { return RunDecodeStream(*file, ctx.out(), ctx.err()); });
        });
    }
    {
        auto a = std::make_shared<CanTimingArgs>();
        CLI::App* c = app.add_subcommand(
            "can-timing", "the CAN bit-timing pairs that give a bit rate on the unit's clock");
        c->group(group);
        // Zero is accepted here, because the bounds are inclusive.
        DecimalOption(*c, "--rate", a->rate, "the bit rate in kbit/s", "KBIT", 0, 1e9,
                      "a bit rate in kbit/s")
            ->required();
        DecimalOption(*c, "--tolerance", a->tolerance, "the allowed error in percent (default 0)",
                      "PCT", 0, 100, "a percentage from 0 to 100");
        DecimalOption(*c, "--clock", a->clock, "the CAN clock in MHz (default 48)", "MHZ", 0, 1e6,
                      "a clock in MHz");
        c->callback([&ctx, a] {
            ctx.runTool([&ctx, a] {
                return WithUsage(
                    ctx, [&](std::ostream& err) { return RunCanTiming(*a, ctx.out(), err); });
            });
        });
    }
    {
        // Both bytes are kept as raw text, and RunCanDecode reads them in any of the forms the
        // help lists.
        auto btr = std::make_shared<std::pair<std::string, std::string>>();
        CLI::App* c =
            app.add_subcommand("can-decode", "the bit rate in kbit/s of a CAN bit-timing pair");
        c->group(group);
        c->add_option("BTR0", btr->first, "hexadecimal byte ($3A, 0x3A or 3A)")->required();
        c->add_option("BTR1", btr->second, "hexadecimal byte")->required();
        c->callback([&ctx, btr] {
            ctx.runTool([&ctx, btr] {
                return WithUsage(ctx, [&](std::ostream& err) {
                    return RunCanDecode(btr->first, btr->second, ctx.out(), err);
                });
            });
        });
    }
    {
        auto file = std::make_shared<std::string>();
        CLI::App* c = app.add_subcommand("split-file", "read a .dsf or .spl split file");
        c->group(group);
        c->add_option("FILE", *file, "the split file")->required();
        c->callback([&ctx, file] {
            ctx.runTool([&ctx, file] { return RunSplitFile(*file, ctx.out(), ctx.err()); });
        });
    }
}

}  // namespace velsetup::cli
