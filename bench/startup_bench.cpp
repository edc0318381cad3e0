// The window's start-up: the same start as velsetup --simulate (the splash, options, ports, the
// simulated unit, the main window), until the main window is shown, exposed and painted once and
// the splash has faded away; then it quits. bench/run.sh times the whole process on the
// offscreen platform.
#include <QApplication>
#include <QTest>
#include <cstdio>

#include "core/link/steady_clock.h"
#include "gui/main/main_window.h"
#include "gui/main/simulated_line.h"
#if __has_include("gui/shell/splash_screen.h")
#include "gui/shell/splash_screen.h"
#define VELSETUP_BENCH_SPLASH 1
#endif
#include "platform/port_enumeration.h"
#include "platform/qt_event_pump.h"
#include "platform/qt_options.h"
#include "platform/qt_serial_port.h"
#include "sim/simulated_unit_line.h"
#include "sim/virtual_time.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velsetup"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));

#ifdef VELSETUP_BENCH_SPLASH
    auto* splash = new velsetup::TSplashScreen;
    splash->show();
    QCoreApplication::processEvents();
#endif
    velsetup::QtOptionStore options;
    velsetup::QtSerialPort device;
    velsetup::SteadyClock clock;
    velsetup::QtEventPump pump;
    velsetup::sim::VirtualTime simulatedTime;
    velsetup::sim::SimulatedUnitLine simulated(simulatedTime);
    velsetup::RealTimeDriver driver(simulatedTime);

    velsetup::MainWindowSetup setup;
    setup.clock = &clock;
    setup.pump = &pump;
    setup.options = &options;
    setup.devicePort = &device;
    setup.simulatedPort = &simulated.port();
    setup.startSimulated = true;
    setup.listPorts = [](const std::string& chosen) { return velsetup::ListPorts(chosen); };
    setup.checkPort = [](const std::string& name) { return velsetup::CheckPort(name); };

    velsetup::TMain window(std::move(setup));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the main window was never exposed\n");
        return 1;
    }
    (void)window.grab();  // one full paint of every page widget
#ifdef VELSETUP_BENCH_SPLASH
    bool faded = false;
    QObject::connect(splash, &velsetup::TSplashScreen::fadeFinished, [&faded] { faded = true; });
    splash->raise();
    splash->RequestFade();
    if (!QTest::qWaitFor([&faded] { return faded; }, 10000)) {
        std::fprintf(stderr, "the splash never faded\n");
        return 1;
    }
    delete splash;
#endif
    QCoreApplication::processEvents();
    return 0;
}
