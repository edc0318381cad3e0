// velsetup-cli: the command-line face of the tool. Talks to a unit on a serial device or to the
// built-in simulated unit, and offers the file and calculator tools without a unit.
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/ports_command.h"
#include "cli/session.h"
#include "cli/unit_commands.h"
#include "core/link/registry_routines.h"
#include "platform/qt_options.h"

namespace {

// A terminal, a pipe or a file that is not empty can answer questions; /dev/null, an empty file
// or a closed stdin cannot.
bool StdinCanAnswer() {
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0) {
        return false;
    }
    if (isatty(STDIN_FILENO) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        return true;
    }
    return S_ISREG(info.st_mode) && info.st_size > 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the serial port's events run in its event loop
    using namespace velsetup::cli;
    Context ctx(std::cout, std::cerr);
    ctx.environment = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    ctx.stdinCanAnswer = StdinCanAnswer();
    ctx.stderrIsTerminal = isatty(STDERR_FILENO) != 0;
    ctx.listPorts = [] { return SystemPortCandidates(); };
    {
        // The speed unit of settings by name: the window's "Speed Units" option, only read.
        velsetup::QtOptionStore store;
        velsetup::TRegistryRoutines routines(store);
        std::string units = "kmh";
        routines.ReadWriteString(velsetup::kOptionSpeedUnits, false, velsetup::OptionMode::Read,
                                 units);
        SetDefaultSpeedUnits(units == "kmh");
    }
    InterruptiblePump::InstallInterruptHandler();
    return RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), ctx);
}
