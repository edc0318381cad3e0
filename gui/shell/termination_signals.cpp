#include "gui/shell/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "gui/main/main_window.h"
#include "gui/shell/window_shell.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#endif

namespace velsetup {

namespace {

#ifndef _WIN32
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    (void)!write(g_signalPipe[0], &byte, 1);
}
#endif

// How often a refused close (a sequence still stopping) is tried again.
constexpr int kRetryMs = 100;

}  // namespace

void CloseOnTerminationSignals(TMain& window) {
#ifndef _WIN32
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &window);
    auto* retry = new QTimer(&window);
    retry->setInterval(kRetryMs);
    const auto closeWindow = [&window, retry] {
        if (auto* shell = window.findChild<WindowShell*>()) {
            shell->CloseWithoutQuestion();
        } else {
            window.close();
        }
        if (window.isVisible()) {
            retry->start();
            return;
        }
        retry->stop();
        // The window may have closed inside a wait of other work (events run while the link
        // waits), where the end of the event loop can be missed: end it once that work returns.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    QObject::connect(retry, &QTimer::timeout, &window, closeWindow);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [closeWindow] {
        char byte = 0;
        (void)!read(g_signalPipe[1], &byte, 1);
        closeWindow();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
#else
    (void)window;
#endif
}

}  // namespace velsetup
