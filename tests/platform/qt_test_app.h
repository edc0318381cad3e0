// One QCoreApplication for the platform tests, created on first use.
#pragma once

#include <QCoreApplication>

namespace velsetup::test {

inline QCoreApplication& QtTestApp() {
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

}  // namespace velsetup::test
