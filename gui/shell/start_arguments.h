// The window program's command line: what it means at start, and what a running copy does with
// the arguments a later start hands it.
#pragma once

#include <QDir>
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
    // --connect: connect to the unit as soon as the window is up.
    bool connect = false;
    // --port PATH: the unit's serial device to choose.
    std::optional<QString> port;
    // Configuration files (*.sscfg) to load, as given.
    QStringList configFiles;
};

// What the command line asks for.
struct CommandLine {
    enum class Outcome { Run, Help, Version, UsageError };
    Outcome outcome = Outcome::Run;
    StartArguments arguments;
    // Help: the help text. UsageError: the one "error: " line.
    QString text;
    // The program's exit code when it does not run: 0, or 2 for a usage error.
    int exitCode() const { return outcome == Outcome::UsageError ? 2 : 0; }
};

// Parses the program's arguments (without the program's own name). Needs no display and no
// application object. Qt's own window options (-platform, -style, ...) are let through.
CommandLine ParseCommandLine(const QStringList& arguments);

// The arguments to hand to the running copy: configuration files made absolute in folder (the
// folder the later start was run in), in the form ParseCommandLine reads.
QStringList HandOverArguments(const StartArguments& arguments, const QDir& folder);

// Takes the arguments over at start: chooses the port, loads a configuration file when a unit's
// settings are shown (else says to connect first), connects when asked. Returns after any
// dialog it shows.
void TakeOverArguments(TMain& window, const StartArguments& arguments);

// Takes a later start's arguments over as the window's own menu entries would: refused with a
// message while the unit is busy, and the question about unsaved edits before a file or port
// replaces them.
void TakeOverHandedArguments(TMain& window, const StartArguments& arguments);

// Brings the window to the front, restoring it when minimised.
void BringToFront(QWidget& window);

}  // namespace velsetup
