// One QCoreApplication for the end-to-end tests, created on first use.
#pragma once

#include <QCoreApplication>

namespace velsetup::test {

inline QCoreApplication& E2eApp() {
    static int argc = 1;
    static char name[] = "e2e_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

}  // namespace velsetup::test
