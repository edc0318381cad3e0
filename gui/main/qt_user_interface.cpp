// The user-interface port over Qt's dialogs and the main window's status bar.
#include "gui/main/qt_user_interface.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <algorithm>

#include "gui/production/results_file_option_form.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

// The text first goes through WindowText for the user's language, then its line breaks are made
// plain.
QString DisplayText(const std::string& text) {
    // The window's own fixed texts are shown in the user's language.
    QString shown = WindowText(text.c_str());
    // Each CR LF pair becomes one line break, so "Port closed\r\nTry again" shows as two lines.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

// The kind picks both the icon and the translated title. The box is returned unshown with a single
// Ok button and belongs to the caller.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, MessageKind kind,
                                            const std::string& text) {
    QMessageBox::Icon icon = QMessageBox::Information;
    const char* title = "Information";
    // Information, and any kind not listed, keeps the information icon and title set above.
    switch (kind) {
        case MessageKind::Error:
            icon = QMessageBox::Critical;
            title = "Error";
            break;
        case MessageKind::Warning:
            icon = QMessageBox::Warning;
            title = "Warning";
            break;
        case MessageKind::Information:
            break;
    }
    auto box = std::make_unique<QMessageBox>(icon, WindowText(title), DisplayText(text),
                                             QMessageBox::Ok, parent);
    // Its own sizing leaves only 50 px beside the title.
    KeepTitleWhole(*box);
    return box;
}

// The title is the translated "Confirm" and the box offers Yes and No.
std::unique_ptr<QMessageBox> MakeQuestionBox(QWidget* parent, const std::string& text) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, WindowText("Confirm"),
                                             DisplayText(text), QMessageBox::Yes | QMessageBox::No,
                                             parent);
    // Pressing Enter without choosing answers No.
    box->setDefaultButton(QMessageBox::No);
    KeepTitleWhole(*box);
    return box;
}

// The caption is translated and the prompt goes through DisplayText, but the default text is put
// in the edit exactly as given.
std::unique_ptr<QInputDialog> MakeInputDialog(QWidget* parent, const std::string& caption,
                                              const std::string& prompt,
                                              const std::string& defaultText) {
    auto dialog = std::make_unique<QInputDialog>(parent);
    dialog->setWindowTitle(WindowText(caption.c_str()));
    dialog->setLabelText(DisplayText(prompt));
    dialog->setTextValue(QString::fromStdString(defaultText));
    // The dialog's layout sets its smallest size from its contents: the prompt keeps the room
    // of the title.
    if (auto* label = dialog->findChild<QLabel*>()) {
        label->setMinimumWidth(TitleBarWidth(dialog->windowTitle()));
    }
    return dialog;
}

QtUserInterface::QtUserInterface(QWidget* parent, QLabel* activity, QProgressBar* progress,
                                 QLabel* lamp)
    : parent_(parent), activityLabel_(activity), progressBar_(progress), lamp_(lamp) {
    // With progressMax_ still 0, this starts the bar empty on a 0 to 1 range.
    applyProgress();
}

// A scripted port answers instead of the box. The box is modal and is destroyed as soon as exec
// returns.
void QtUserInterface::showMessage(MessageKind kind, const std::string& text) {
    if (scripted_ != nullptr) {
        scripted_->showMessage(kind, text);
        return;
    }
    MakeMessageBox(parent_, kind, text)->exec();
}

// Only Yes gives true; No, Escape or closing the box all count as No.
bool QtUserInterface::askYesNo(const std::string& text) {
    if (scripted_ != nullptr) {
        return scripted_->askYesNo(text);
    }
    return MakeQuestionBox(parent_, text)->exec() == QMessageBox::Yes;
}

std::optional<int> QtUserInterface::askChoice(const std::string& caption, const std::string& text,
                                              const std::vector<std::string>& buttons) {
    if (scripted_ != nullptr) {
        return scripted_->askChoice(caption, text, buttons);
    }
    TSelectResultsFileOptionForm form(caption, text, buttons, parent_);
    return form.Ask();
}

std::optional<std::string> QtUserInterface::inputBox(const std::string& caption,
                                                     const std::string& prompt,
                                                     const std::string& defaultText) {
    if (scripted_ != nullptr) {
        return scripted_->inputBox(caption, prompt, defaultText);
    }
    const std::unique_ptr<QInputDialog> dialog =
        MakeInputDialog(parent_, caption, prompt, defaultText);
    // Cancel or closing the dialog gives nullopt, while an accepted empty edit gives an empty
    // string.
    if (dialog->exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog->textValue().toStdString();
}

std::optional<std::string> QtUserInterface::openFileName(const std::string& title,
                                                         const std::string& filter) {
    if (scripted_ != nullptr) {
        return scripted_->openFileName(title, filter);
    }
    // The open dialog starts in Qt's own choice of folder, not in fileFolder_.
    const QString name =
        QFileDialog::getOpenFileName(parent_, WindowText(title), QString(), WindowFilter(filter));
    // An empty name means the user cancelled.
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return name.toStdString();
}

std::optional<std::string> QtUserInterface::saveFileName(const std::string& title,
                                                         const std::string& filter,
                                                         const std::string& defaultExtension) {
    if (scripted_ != nullptr) {
        return scripted_->saveFileName(title, filter, defaultExtension);
    }
    // The save dialog starts in fileFolder_, which is empty unless a production window has set it.
    QFileDialog dialog(parent_, WindowText(title), fileFolder_, WindowFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The dialog does not ask before replacing an existing file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    QString suffix = QString::fromStdString(defaultExtension);
    // Qt wants the suffix without its dot, so ".csv" becomes "csv", and a typed name without an
    // extension then gets ".csv".
    if (suffix.startsWith(QLatin1Char('.'))) {
        suffix.remove(0, 1);
    }
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // Only the first selected file is returned.
    return dialog.selectedFiles().constFirst().toStdString();
}

// The label is updated and the bar redrawn before the scripted port hears of the text.
void QtUserInterface::setActivityText(const std::string& text) {
    activity_ = text;
    if (activityLabel_) {
        activityLabel_->setText(QString::fromStdString(text));
    }
    // A step that counts its own percentage ("Reading EEPROM 87.50%") shows it on the bar too,
    // so the bar and the text never disagree; other steps show the sequence's progress.
    stepPercent_.reset();
    // The pattern needs the number directly before a final "%", with an optional decimal part
    // after "." or ",". Text with "%" elsewhere leaves stepPercent_ empty.
    static const QRegularExpression percent(QStringLiteral("(\\d+(?:[.,]\\d+)?)%$"));
    const QRegularExpressionMatch match = percent.match(QString::fromStdString(text).trimmed());
    if (match.hasMatch()) {
        QString number = match.captured(1);
        number.replace(QLatin1Char(','), QLatin1Char('.'));
        stepPercent_ = number.toDouble();
    }
    applyProgress();
    if (scripted_ != nullptr) {
        scripted_->setActivityText(text);
    }
}

void QtUserInterface::setActivityLamp(bool on) {
    if (lamp_) {
        // When off, the style sheet is cleared and the lamp takes its default look.
        lamp_->setStyleSheet(on ? QStringLiteral("color: green;") : QString());
    }
    if (scripted_ != nullptr) {
        scripted_->setActivityLamp(on);
    }
}

void QtUserInterface::setProgressMax(int maximum) {
    progressMax_ = maximum;
    applyProgress();
    if (scripted_ != nullptr) {
        scripted_->setProgressMax(maximum);
    }
}

void QtUserInterface::setProgressPosition(int position) {
    progressPosition_ = position;
    applyProgress();
    if (scripted_ != nullptr) {
        scripted_->setProgressPosition(position);
    }
}

// Stepping past the maximum only shows a full bar, since applyProgress clamps the position.
void QtUserInterface::stepProgress() {
    ++progressPosition_;
    applyProgress();
    if (scripted_ != nullptr) {
        scripted_->stepProgress();
    }
}

void QtUserInterface::showUnitMode(std::uint8_t mode) {
    if (unitModeHandler_) {
        unitModeHandler_(mode);
    }
    if (scripted_ != nullptr) {
        scripted_->showUnitMode(mode);
    }
}

// A trailing percentage shows on a 0 to 10000 range, so 87.5% gives 8750 and 150% clamps to 10000.
// Otherwise, a maximum of 20 with position 25 shows 20.
void QtUserInterface::applyProgress() {
    if (!progressBar_) {
        return;
    }
    // The step's percentage is used only while a maximum is set. With a maximum of 0, even "…50%"
    // leaves the bar empty.
    if (stepPercent_ && progressMax_ > 0) {
        progressBar_->setRange(0, 10000);
        progressBar_->setValue(std::clamp(static_cast<int>(*stepPercent_ * 100.0 + 0.5), 0, 10000));
        return;
    }
    // A range of 0 to 0 would make Qt's bar run its busy animation; an empty bar is meant.
    if (progressMax_ <= 0) {
        progressBar_->setRange(0, 1);
        progressBar_->setValue(0);
        return;
    }
    progressBar_->setRange(0, progressMax_);
    progressBar_->setValue(std::clamp(progressPosition_, 0, progressMax_));
}

}  // namespace velsetup
