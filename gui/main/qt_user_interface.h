// The user-interface port over Qt: message boxes, the Yes/No question, the input box and the file
// dialogs, and the status bar's activity panel and progress bar. Tests hand it a scripted port
// that answers the dialogs instead; the status bar is still written.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/ui/user_interface.h"

class QInputDialog;
class QMessageBox;

namespace velsetup {

class QtUserInterface : public UserInterface {
  public:
    // parent owns the dialogs; activity and progress are the status bar's panels; lamp is the
    // widget whose look shows the activity lamp (may be null).
    QtUserInterface(QWidget* parent, QLabel* activity, QProgressBar* progress, QLabel* lamp);

    // Dialogs go to this port instead of Qt's dialogs; activity and progress are handed to it as
    // well. Null goes back to Qt's dialogs.
    void setScriptedDialogs(UserInterface* dialogs) { scripted_ = dialogs; }
    // The folder the save dialog starts in (empty: the dialog's own choice); the production
    // windows set the production folder while they are open.
    void setFileFolder(const QString& folder) { fileFolder_ = folder; }
    const QString& fileFolder() const { return fileFolder_; }
    UserInterface* scriptedDialogs() const { return scripted_; }

    void showMessage(MessageKind kind, const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    // The choice question is TSelectResultsFileOptionForm (the results-file question).
    std::optional<int> askChoice(const std::string& caption, const std::string& text,
                                 const std::vector<std::string>& buttons) override;
    std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& defaultText) override;
    std::optional<std::string> openFileName(const std::string& title,
                                            const std::string& filter) override;
    std::optional<std::string> saveFileName(const std::string& title, const std::string& filter,
                                            const std::string& defaultExtension) override;

    void setActivityText(const std::string& text) override;
    std::string activityText() const override { return activity_; }
    void setActivityLamp(bool on) override;

    void setProgressMax(int maximum) override;
    void setProgressPosition(int position) override;
    void stepProgress() override;
    // The windows that show the unit's mode (the test page) follow it through this handler.
    void showUnitMode(std::uint8_t mode) override;
    void setUnitModeHandler(std::function<void(std::uint8_t)> handler) {
        unitModeHandler_ = std::move(handler);
    }
    int progressMax() const { return progressMax_; }
    int progressPosition() const { return progressPosition_; }

  private:
    void applyProgress();

    QPointer<QWidget> parent_;
    QPointer<QLabel> activityLabel_;
    QPointer<QProgressBar> progressBar_;
    QPointer<QLabel> lamp_;
    UserInterface* scripted_ = nullptr;
    std::function<void(std::uint8_t)> unitModeHandler_;
    QString fileFolder_;
    // The percentage the activity text ends with, when it does.
    std::optional<double> stepPercent_;
    std::string activity_;
    int progressMax_ = 0;
    int progressPosition_ = 0;
};

// A message text as Qt shows it: the CR LF line breaks of the texts become plain line breaks.
QString DisplayText(const std::string& text);

// The boxes the dialogs show, in the user's language, made but not yet shown: the message of
// kind, the Yes/No question (No by default), and the input box. Each is at least wide enough
// for its title beside the window system's title-bar buttons.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, MessageKind kind,
                                            const std::string& text);
std::unique_ptr<QMessageBox> MakeQuestionBox(QWidget* parent, const std::string& text);
std::unique_ptr<QInputDialog> MakeInputDialog(QWidget* parent, const std::string& caption,
                                              const std::string& prompt,
                                              const std::string& defaultText);

}  // namespace velsetup
