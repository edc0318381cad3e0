// Program start of velsetup: the options, the unit's port (a serial device, or with --simulate the
// built-in simulated unit), the main window and the event loop.
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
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
    // Answered before any window system is needed.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") {
            std::cout << velsetup::VersionLine() << "\n";
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velsetup"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setDesktopFileName(QStringLiteral("velsetup"));
    QApplication::setWindowIcon(velsetup::ProgramIcon());

    // One copy per user: a later start hands its arguments to the running copy and ends.
    const QStringList arguments = QApplication::arguments().mid(1);
    velsetup::TCheckPrevInst guard(QString::fromLatin1(velsetup::kApplicationTitle));
    if (guard.CheckPreviousInstance(arguments) != velsetup::TCheckPrevInst::Outcome::FirstCopy) {
        return 0;
    }
    velsetup::ProductPresence presence(QString::fromLatin1(velsetup::kTaskBarTitle));

    // The splash shows at once and fades once the main window exists.
    auto* splash = new velsetup::TSplashScreen;
    splash->show();
    QCoreApplication::processEvents();

    const velsetup::StartArguments start = velsetup::ParseStartArguments(arguments);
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
    // --port and configuration files are taken as a later start's would be, once the window runs.
    QTimer::singleShot(0, &window,
                       [&window, start] { velsetup::TakeOverArguments(window, start); });
    QObject::connect(&guard, &velsetup::TCheckPrevInst::argumentsReceived, &window,
                     [&window](const QStringList& later) {
                         velsetup::BringToFront(window);
                         velsetup::TakeOverArguments(window, velsetup::ParseStartArguments(later));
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
