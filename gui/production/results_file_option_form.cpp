// The results-file question.
#include "gui/production/results_file_option_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/main/qt_user_interface.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

TSelectResultsFileOptionForm::TSelectResultsFileOptionForm(const std::string& caption,
                                                           const std::string& text,
                                                           const std::vector<std::string>& buttons,
                                                           QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("SelectResultsFileOptionForm"));
    setWindowTitle(QString::fromStdString(caption));
    setModal(true);
    auto* label = new QLabel(DisplayText(text), this);
    label->setObjectName(QStringLiteral("QuestionLabel"));
    label->setWordWrap(true);
    auto* row = new QHBoxLayout;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        auto* button = new QPushButton(QString::fromStdString(buttons[i]), this);
        button->setObjectName(QStringLiteral("OptionButton%1").arg(i + 1));
        button->setAutoDefault(false);
        // done(0) is the rejected result, so button i answers i + 1.
        const int result = static_cast<int>(i) + 1;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        row->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(row);
    // The window's captions in the user's language.
    TranslateWindow(*this, ActiveLanguage());
    // The window is at least wide enough for its title beside the title bar's buttons.
    KeepTitleWhole(*this);
}

std::optional<int> TSelectResultsFileOptionForm::Ask() {
    const int result = exec();
    if (result <= 0) {
        return std::nullopt;
    }
    return result - 1;
}

}  // namespace velsetup
