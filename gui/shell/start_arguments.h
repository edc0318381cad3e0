// The window program's command line: what it means at start, and what a running copy does with
// the arguments a later start hands it.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace velsetup {

class TMain;

struct StartArguments {
    bool simulate = false;
    // --production: the test page and the production menu entries are shown.
    bool production = false;
    // --port PATH: the unit's serial device to choose.
    std::optional<QString> port;
    // Configuration files (*.sscfg) to load.
    QStringList configFiles;
    // What the program does not understand, as given (told to the user, otherwise ignored).
    QStringList unknown;
};

StartArguments ParseStartArguments(const QStringList& arguments);

// Takes the arguments over: chooses the --port device, loads a configuration file when a unit's
// settings are shown (else says to connect first). Returns after any dialog it shows.
void TakeOverArguments(TMain& window, const StartArguments& arguments);

// Brings the window to the front, restoring it when minimised.
void BringToFront(QWidget& window);

}  // namespace velsetup
