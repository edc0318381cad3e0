// Program start of velsetup: the options, the unit's port (a serial device, or with --simulate the
// built-in simulated unit), the main window and the event loop.
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTime>
#include <QTimer>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "core/app/version_info.h"
#include "core/link/steady_clock.h"
#include "core/sequences/setup_log.h"
#include "gui/main/main_window.h"
#include "gui/main/simulated_line.h"
#include "gui/shell/check_prev_inst.h"
#include "gui/shell/product_presence.h"
#include "gui/shell/program_info.h"
#include "gui/shell/splash_screen.h"
#include "gui/shell/start_arguments.h"
#include "gui/shell/termination_signals.h"
#include "platform/port_enumeration.h"
#include "platform/qt_event_pump.h"
#include "platform/qt_options.h"
#include "platform/qt_serial_port.h"
#include "sim/simulated_counter_line.h"
#include "sim/simulated_meter_line.h"
#include "sim/simulated_unit_line.h"
#include "sim/virtual_time.h"

namespace {

// The user's own data folder for the tool, where the setup logs go when the program's folder
// cannot be written.
std::filesystem::path UserDataFolder() {
#ifdef _WIN32
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).toStdWString();
#else
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0') {
        return std::filesystem::path(state) / "velsetup";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / ".local" / "state" / "velsetup";
    }
    return {};
#endif
}

// Whether a window system is there to show the window on: a platform chosen on the command line
// or in QT_QPA_PLATFORM is trusted; otherwise an X display whose local socket exists, or Wayland.
bool HasDisplay(const QStringList& arguments) {
#if defined(_WIN32) || defined(__APPLE__)
    (void)arguments;
    return true;
#else
    for (const QString& argument : arguments) {
        if (argument == QStringLiteral("-platform") || argument == QStringLiteral("--platform") ||
            argument.startsWith(QStringLiteral("-platform="))) {
            return true;
        }
    }
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return true;
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) {
        return false;
    }
    // ":N" or ":N.S" is the local socket /tmp/.X11-unix/XN; a display on another host is tried.
    if (display.startsWith(QLatin1Char(':'))) {
        const QString number = display.mid(1).section(QLatin1Char('.'), 0, 0);
        return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + number);
    }
    return true;
#endif
}

// Qt ends the program when no platform plug-in can start; the message then is one error line.
void NoDisplayHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::cerr << "error: the window system cannot be started ("
                  << message.section(QLatin1Char('\n'), 0, 0).toStdString()
                  << "); use velsetup-cli for the command line\n";
        std::_Exit(1);
    }
    // The plug-in's warnings before that say the same at length.
    (void)context;
}

std::tm LocalNow() {
    const QDateTime now = QDateTime::currentDateTime();
    std::tm local{};
    local.tm_year = now.date().year() - 1900;
    local.tm_mon = now.date().month() - 1;
    local.tm_mday = now.date().day();
    local.tm_hour = now.time().hour();
    local.tm_min = now.time().minute();
    local.tm_sec = now.time().second();
    local.tm_wday = now.date().dayOfWeek() % 7;
    local.tm_yday = now.date().dayOfYear() - 1;
    local.tm_isdst = -1;
    return local;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The command line is answered before any window system is needed.
    QStringList given;
    for (int i = 1; i < argc; ++i) {
        given << QString::fromLocal8Bit(argv[i]);
    }
    const velsetup::CommandLine line = velsetup::ParseCommandLine(given);
    switch (line.outcome) {
        case velsetup::CommandLine::Outcome::Help:
            std::cout << line.text.toStdString();
            return 0;
        case velsetup::CommandLine::Outcome::Version:
            std::cout << velsetup::VersionLine() << "\n";
            return 0;
        case velsetup::CommandLine::Outcome::UsageError:
            std::cerr << line.text.toStdString() << "\n";
            return line.exitCode();
        case velsetup::CommandLine::Outcome::Run:
            break;
    }
    if (!HasDisplay(given)) {
        std::cerr << "error: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are "
                     "not set or not reachable); use velsetup-cli for the command line\n";
        return 1;
    }
    // Should the window system still refuse, say so in one line instead of Qt's abort.
    qInstallMessageHandler(NoDisplayHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(nullptr);
    QApplication::setApplicationName(QStringLiteral("Velsetup"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setDesktopFileName(QStringLiteral("velsetup"));
    QApplication::setWindowIcon(velsetup::ProgramIcon());

    // One copy per user: a later start hands its arguments to the running copy and ends.
    // File names are made absolute here, in the folder this start was run in.
    const velsetup::StartArguments& start = line.arguments;
    const QStringList handed = velsetup::HandOverArguments(start, QDir::current());
    velsetup::TCheckPrevInst guard(QString::fromLatin1(velsetup::kApplicationTitle));
    if (guard.CheckPreviousInstance(handed) != velsetup::TCheckPrevInst::Outcome::FirstCopy) {
        return 0;
    }
    velsetup::ProductPresence presence(QString::fromLatin1(velsetup::kTaskBarTitle));

    // The splash shows at once and fades once the main window exists.
    auto* splash = new velsetup::TSplashScreen;
    splash->show();
    QCoreApplication::processEvents();

    velsetup::QtOptionStore options;
    velsetup::QtSerialPort device;
    velsetup::SteadyClock clock;
    velsetup::QtEventPump pump;
    velsetup::sim::VirtualTime simulatedTime;
    velsetup::sim::SimulatedUnitLine simulated(simulatedTime);
    velsetup::RealTimeDriver driver(simulatedTime);
    // The bench meter: a serial device, and with --simulate a simulated meter that reads the
    // simulated unit's analogue output.
    velsetup::QtSerialPort meterDevice;
    velsetup::sim::SimulatedMeterLine simulatedMeter(
        simulatedTime, [&simulated] { return simulated.unit().analogueOutputVolts(); });

    // The frequency counter a production run's plan may name "simulated": it reads the simulated
    // unit's digital output.
    velsetup::sim::SimulatedCounterLine simulatedCounter(simulatedTime, [&simulated] {
        return static_cast<double>(simulated.unit().digitalOutputHz());
    });

    velsetup::MainWindowSetup setup;
    setup.clock = &clock;
    setup.pump = &pump;
    setup.options = &options;
    setup.devicePort = &device;
    setup.simulatedPort = &simulated.port();
    setup.startSimulated = start.simulate;
    setup.production = start.production;
    setup.meterDevicePort = &meterDevice;
    setup.simulatedMeterPort = start.simulate ? &simulatedMeter.port() : nullptr;
    setup.simulatedCounterPort = start.simulate ? &simulatedCounter.port() : nullptr;
    setup.listPorts = [](const std::string& chosen) { return velsetup::ListPorts(chosen); };
    setup.checkPort = [](const std::string& name) { return velsetup::CheckPort(name); };
    // The log folder is chosen (and made) at the start of each sequence, so one removed while
    // the window is open does not end the logs.
    setup.resolveLogFolder =
        [programFolder = QDir(QCoreApplication::applicationDirPath()).filesystemAbsolutePath()] {
            return velsetup::ResolveSetupLogFolder(programFolder, UserDataFolder());
        };
    setup.now = LocalNow;

    velsetup::TMain window(std::move(setup));
    window.setWindowTitle(QString::fromLatin1(velsetup::kApplicationTitle));
    window.show();
    // --port, --connect (or the option "Connect at start") and configuration files are taken
    // once the window runs.
    velsetup::StartArguments atStart = start;
    atStart.connect = start.connect || window.ConnectAtStart();
    QTimer::singleShot(0, &window,
                       [&window, atStart] { velsetup::TakeOverArguments(window, atStart); });
    // A later start's arguments are taken as the window's own menu entries would be.
    QObject::connect(&guard, &velsetup::TCheckPrevInst::argumentsReceived, &window,
                     [&window](const QStringList& later) {
                         velsetup::BringToFront(window);
                         const velsetup::CommandLine handedLine = velsetup::ParseCommandLine(later);
                         if (handedLine.outcome == velsetup::CommandLine::Outcome::Run) {
                             velsetup::TakeOverHandedArguments(window, handedLine.arguments);
                         }
                     });

    splash->raise();
    QObject::connect(splash, &velsetup::TSplashScreen::fadeFinished, splash, [splash] {
        splash->close();
        splash->deleteLater();
    });
    splash->RequestFade();

    // SIGTERM and SIGINT close the window as the Close command does, so the program ends cleanly
    // and says Closing on the bus.
    velsetup::CloseOnTerminationSignals(window);

    // The About window's processor speed takes a second to measure: it is measured beside the
    // running window, never before it.
    QTimer::singleShot(0, [] { velsetup::ProgramInfo::instance().startMeasuring(); });
    const int code = QApplication::exec();
    presence.announceClosing();
    return code;
}
