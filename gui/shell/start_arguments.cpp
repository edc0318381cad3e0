#include "gui/shell/start_arguments.h"

#include <QWidget>

#include "core/settings/config_file.h"
#include "gui/main/main_window.h"

namespace velsetup {

namespace {

// The window's dialogs, with the file dialog already answered by the file the user named.
class ChosenFileUi : public UserInterface {
  public:
    ChosenFileUi(UserInterface& inner, std::string file) : inner_(inner), file_(std::move(file)) {}
    void showMessage(MessageKind kind, const std::string& text) override {
        inner_.showMessage(kind, text);
    }
    bool askYesNo(const std::string& text) override { return inner_.askYesNo(text); }
    std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& defaultText) override {
        return inner_.inputBox(caption, prompt, defaultText);
    }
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
    if (!window.PageModel().ConfigMenuEnabled) {
        window.Ui().showMessage(
            MessageKind::Information,
            "Connect to the unit first, then load the configuration file " + file);
        return;
    }
    ChosenFileUi ui(window.Ui(), file);
    if (LoadConfiguration(ui, UnitData().Settings) == ConfigCommandResult::Done) {
        window.ShowSettings(true);
        window.DataChanged();
    }
}

}  // namespace

StartArguments ParseStartArguments(const QStringList& arguments) {
    StartArguments parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QStringLiteral("--simulate")) {
            parsed.simulate = true;
        } else if (argument == QStringLiteral("--production")) {
            parsed.production = true;
        } else if (argument == QStringLiteral("--port") && i + 1 < arguments.size()) {
            parsed.port = arguments[++i];
        } else if (argument.startsWith(QStringLiteral("--port="))) {
            parsed.port = argument.mid(7);
        } else if (!argument.startsWith(QLatin1Char('-')) &&
                   argument.endsWith(QStringLiteral(".sscfg"), Qt::CaseInsensitive)) {
            parsed.configFiles << argument;
        } else {
            parsed.unknown << argument;
        }
    }
    return parsed;
}

void TakeOverArguments(TMain& window, const StartArguments& arguments) {
    if (arguments.simulate) {
        window.PortMenu().SelectSimulated();
    }
    if (arguments.port) {
        window.PortMenu().SelectDevice(arguments.port->toStdString());
    }
    for (const QString& file : arguments.configFiles) {
        LoadConfigurationFile(window, file.toStdString());
    }
}

void BringToFront(QWidget& window) {
    if (window.isMinimized()) {
        window.showNormal();
    }
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace velsetup
