// Program start of velsetup: the options, the unit's port (a serial device, or with --simulate the
// built-in simulated unit), the main window and the event loop.
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QTime>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "core/link/steady_clock.h"
#include "core/sequences/setup_log.h"
#include "gui/main_window.h"
#include "gui/simulated_line.h"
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
    // Qt's per-application location, which is built from the organization and application names
    // set at the start of main.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).toStdWString();
#else
    // A set, non-empty XDG_STATE_HOME wins; otherwise $HOME/.local/state/velsetup is used.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0') {
        return std::filesystem::path(state) / "velsetup";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / ".local" / "state" / "velsetup";
    }
    // Neither variable is usable, so the result is an empty path.
    return {};
#endif
}

// Converts Qt's local time to std::tm, which counts years from 1900 and months and year days from
// 0. Qt's dayOfWeek runs from 1 (Monday) to 7 (Sunday), so % 7 maps Sunday to 0. tm_isdst of -1
// leaves daylight saving time unknown.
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
    QApplication app(argc, argv);
    // These names must be set before UserDataFolder runs, because on Windows its path is built
    // from them.
    QApplication::setApplicationName(QStringLiteral("Velsetup"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));

    bool simulate = false;
    bool production = false;
    // mid(1) skips the program name; options may come in any order, and other arguments are
    // ignored.
    for (const QString& argument : QApplication::arguments().mid(1)) {
        if (argument == QStringLiteral("--simulate")) {
            simulate = true;
        } else if (argument == QStringLiteral("--production")) {
            production = true;
        }
    }

    // These objects stay alive in main's scope for the window's whole lifetime, because the setup
    // passes them on as pointers.
    velsetup::QtOptionStore options;
    velsetup::QtSerialPort device;
    velsetup::SteadyClock clock;
    velsetup::QtEventPump pump;
    velsetup::sim::VirtualTime simulatedTime;
    // The simulated unit is built even without --simulate; startSimulated tells the window which
    // port to begin with.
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
    setup.startSimulated = simulate;
    setup.production = production;
    setup.meterDevicePort = &meterDevice;
    // Without --simulate the window gets no simulated meter at all.
    setup.simulatedMeterPort = simulate ? &simulatedMeter.port() : nullptr;
    setup.listPorts = [](const std::string& chosen) { return velsetup::ListPorts(chosen); };
    setup.checkPort = [](const std::string& name) { return velsetup::CheckPort(name); };
    // The log folder is chosen from the program's own folder and the user data folder.
    setup.logFolder = velsetup::ResolveSetupLogFolder(
        QDir(QCoreApplication::applicationDirPath()).filesystemAbsolutePath(), UserDataFolder());
    setup.now = LocalNow;

    velsetup::TMain window(std::move(setup));
    window.setWindowTitle(QString::fromLatin1(velsetup::kApplicationTitle));
    window.show();
    // Runs the event loop until the application quits and returns its exit code.
    return QApplication::exec();
}
