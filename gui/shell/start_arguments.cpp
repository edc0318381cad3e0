/*
 * Turns the window program's arguments into a CommandLine, writes parsed arguments back out for a
 * running copy, and applies them to the main window. ParseCommandLine registers the program's
 * options and also Qt's own window options, hidden from help, so options meant for QApplication do
 * not fail the parse. It returns at the first help, version or usage error it finds.
 * HandOverArguments writes the choices in the form the parser reads, with files made absolute;
 * --production is not among them. TakeOverHandedArguments checks that the window is idle and asks
 * about unsaved edits, then calls TakeOverArguments, which loads each file through a ChosenFileUi.
 */
#include "gui/shell/start_arguments.h"

#include <QCommandLineParser>
#include <QWidget>

#include "core/settings/config_file.h"
#include "core/text/texts.h"
#include "gui/main/main_window.h"

namespace velsetup {

namespace {

// The window's dialogs, with the file dialog already answered by the file the user named.
class ChosenFileUi : public UserInterface {
  public:
    // Keeps a reference to inner, so it must not outlive that interface; here it lives only as a
    // local in LoadConfigurationFile.
    ChosenFileUi(UserInterface& inner, std::string file) : inner_(inner), file_(std::move(file)) {}
    void showMessage(MessageKind kind, const std::string& text) override {
        inner_.showMessage(kind, text);
    }
    bool askYesNo(const std::string& text) override { return inner_.askYesNo(text); }
    std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& defaultText) override {
        return inner_.inputBox(caption, prompt, defaultText);
    }
    // Title and filter are ignored: every open-file question gets the same file, so a load that
    // asks twice is given that name both times.
    std::optional<std::string> openFileName(const std::string&, const std::string&) override {
        return file_;
    }
    std::optional<std::string> saveFileName(const std::string& title, const std::string& filter,
                                            const std::string& extension) override {
        return inner_.saveFileName(title, filter, extension);
    }
    void setActivityText(const std::string& text) override { inner_.setActivityText(text); }
    std::string activityText() const override { return inner_.activityText(); }
    void setActivityLamp(bool on) override { inner_.setActivityLamp(on); }
    void setProgressMax(int maximum) override { inner_.setProgressMax(maximum); }
    void setProgressPosition(int position) override { inner_.setProgressPosition(position); }
    void stepProgress() override { inner_.stepProgress(); }

  private:
    UserInterface& inner_;
    std::string file_;
};

// The Configuration menu's Load with the file already chosen.
void LoadConfigurationFile(TMain& window, const std::string& file) {
    // Without a connected unit's settings, nothing is loaded and the user is only told to connect
    // first.
    if (!window.PageModel().ConfigMenuEnabled) {
        window.Ui().showMessage(
            MessageKind::Information,
            "Connect to the unit first, then load the configuration file " + file);
        return;
    }
    ChosenFileUi ui(window.Ui(), file);
    // Only a finished load refreshes the pages and marks the data changed; any other result leaves
    // the window as it was.
    if (LoadConfiguration(ui, UnitData().Settings) == ConfigCommandResult::Done) {
        window.ShowLoadedSettings();
        window.DataChanged();
    }
}

}  // namespace

namespace {

// Qt's own window options, which QApplication takes (each with its value); they pass through.
constexpr const char* kQtValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme",   "plugin",  "style",        "stylesheet",
    "display",  "geometry",           "qwindowgeometry", "session", "qwindowtitle", "qwindowicon"};
// These take no value, so they are registered as plain flags.
constexpr const char* kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

QString UsageError(const QString& what) {
    return QStringLiteral("error: %1 (see 'velsetup --help')").arg(what);
}

bool IsConfigurationFile(const QString& name) {
    return name.endsWith(QStringLiteral(".sscfg"), Qt::CaseInsensitive);
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // "-platform" is one option, as QApplication reads it; "-h" and "-V" are still short options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Sets up, tests and calibrates the Varnok-7 GPS speed sensor over a serial port.\n"
        "Without a display, use velsetup-cli."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and end."));
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")},
                                     QStringLiteral("Show the program's version and end."));
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("Choose the unit's serial device PATH."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption simulate(QStringLiteral("simulate"),
                                      QStringLiteral("Choose the built-in simulated unit."));
    const QCommandLineOption connect(
        QStringLiteral("connect"),
        QStringLiteral("Connect to the unit (the chosen or remembered port) once the window is "
                       "up."));
    const QCommandLineOption production(
        QStringLiteral("production"),
        QStringLiteral("Production mode: the test page and the production entries."));
    parser.addOptions({help, version, port, simulate, connect, production});
    for (const char* name : kQtValueOptions) {
        // Giving each option a value name makes the parser consume the next word, e.g. "fusion" in
        // "-style fusion". Otherwise that word would become a positional argument and fail the
        // .sscfg check.
        QCommandLineOption qtOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    for (const char* name : kQtFlagOptions) {
        QCommandLineOption qtOption(QString::fromLatin1(name));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    parser.addPositionalArgument(QStringLiteral("FILE.sscfg"),
                                 QStringLiteral("Configuration files to load once connected."),
                                 QStringLiteral("[FILE.sscfg...]"));

    CommandLine line;
    // The parser wants the program's name first.
    if (!parser.parse(QStringList{QStringLiteral("velsetup")} + arguments)) {
        line.outcome = CommandLine::Outcome::UsageError;
        QString reason = parser.errorText();
        reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
        line.text = UsageError(reason.trimmed());
        return line;
    }
    if (parser.isSet(help)) {
        line.outcome = CommandLine::Outcome::Help;
        line.text = parser.helpText();
        // The parser names the program by the application object, which does not exist yet.
        const qsizetype end = line.text.indexOf(QLatin1Char('\n'));
        // Only the first line of the help text, up to its newline, is replaced; the option list
        // below it is kept.
        line.text.replace(0, end, QStringLiteral("Usage: velsetup [options] [FILE.sscfg...]"));
        return line;
    }
    if (parser.isSet(version)) {
        line.outcome = CommandLine::Outcome::Version;
        return line;
    }
    StartArguments& start = line.arguments;
    start.simulate = parser.isSet(simulate);
    start.production = parser.isSet(production);
    start.connect = parser.isSet(connect);
    if (parser.isSet(port)) {
        // With a repeated --port the last one wins, e.g. "--port a --port b" chooses b. An empty
        // value such as "--port=" is a usage error.
        start.port = parser.values(port).constLast();
        if (start.port->isEmpty()) {
            line.outcome = CommandLine::Outcome::UsageError;
            line.text = UsageError(QStringLiteral("--port needs a device path"));
            return line;
        }
    }
    // Files are checked only by their suffix, case-insensitively, so "A.SSCFG" passes. A bad name
    // is cut to 80 characters in the message, and the first bad file ends the parse.
    for (const QString& file : parser.positionalArguments()) {
        if (!IsConfigurationFile(file)) {
            line.outcome = CommandLine::Outcome::UsageError;
            line.text = UsageError(
                QStringLiteral("'%1' is not a configuration file (*.sscfg)").arg(file.left(80)));
            return line;
        }
        start.configFiles << file;
    }
    return line;
}

// The result uses the same option names ParseCommandLine registers, so the running copy can parse
// it again.
QStringList HandOverArguments(const StartArguments& arguments, const QDir& folder) {
    QStringList handed;
    if (arguments.simulate) {
        handed << QStringLiteral("--simulate");
    }
    if (arguments.port) {
        handed << QStringLiteral("--port") << *arguments.port;
    }
    if (arguments.connect) {
        handed << QStringLiteral("--connect");
    }
    if (!arguments.configFiles.isEmpty()) {
        // Files follow "--", so a file whose name starts with "-" is not read as an option by the
        // running copy.
        handed << QStringLiteral("--");
    }
    for (const QString& file : arguments.configFiles) {
        // Relative names are resolved in folder and cleaned, e.g. "cfg/../a.sscfg" run in /home/x
        // becomes "/home/x/a.sscfg".
        handed << QDir::cleanPath(folder.absoluteFilePath(file));
    }
    return handed;
}

// Steps run in a fixed order: port choice first, then connect, then the files.
void TakeOverArguments(TMain& window, const StartArguments& arguments) {
    if (arguments.simulate) {
        window.PortMenu().SelectSimulated();
    }
    if (arguments.port) {
        window.PortMenu().SelectDevice(arguments.port->toStdString());
    }
    if (arguments.connect) {
        // Connected first, so the files below load over the unit's settings.
        window.TBItem6Click();
        window.Timer1Timer();
    }
    for (const QString& file : arguments.configFiles) {
        // Each file is loaded separately; a file that is refused or fails does not stop the ones
        // after it.
        LoadConfigurationFile(window, file.toStdString());
    }
}

void TakeOverHandedArguments(TMain& window, const StartArguments& arguments) {
    // With nothing asked for, the running window is left alone and no busy message is shown.
    const bool anything = arguments.simulate || arguments.port || arguments.connect ||
                          !arguments.configFiles.isEmpty();
    if (!anything) {
        return;
    }
    // As the window's own menus: nothing is switched or loaded under running work.
    if (window.Comms().Busy || window.PendingAction() != 0) {
        window.Ui().showMessage(MessageKind::Information, Text("IDS_W_HANDOVER_BUSY"));
        return;
    }
    // A file replaces the pages' values: unsaved edits are not thrown away without asking.
    if (!arguments.configFiles.isEmpty() && window.UnsavedChanges() &&
        !window.Ui().askYesNo(Text("IDS_W_LOAD_UNSAVED"))) {
        // Declining keeps the simulate, port and connect choices and drops only the files.
        StartArguments rest = arguments;
        rest.configFiles.clear();
        TakeOverArguments(window, rest);
        return;
    }
    TakeOverArguments(window, arguments);
}

// showNormal restores a minimised window before raise and activateWindow bring it forward.
void BringToFront(QWidget& window) {
    if (window.isMinimized()) {
        window.showNormal();
    }
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace velsetup
