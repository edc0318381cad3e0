// The results-file question as the window asks it: its caption, text and buttons, and the
// answer of each button and of closing the window.
#include "gui/production/results_file_option_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "core/calibration/production_texts.h"
#include "core/calibration/results_file.h"
#include "gui/main/qt_user_interface.h"

namespace velsetup {
namespace {

// One case per way of leaving the question; name becomes the suffix of the test's name.
struct AnswerCase {
    const char* name;
    const char* button;        // objectName pressed; empty: the window is closed
    ResultsFileOption answer;  // closing the window counts as Cancel
};

class ResultsFileQuestion : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ResultsFileQuestion, AnswersWithTheButtonPressed) {
    QWidget parent;
    // The interface is built with only a parent widget; the question needs nothing else.
    QtUserInterface ui(&parent, nullptr, nullptr, nullptr);
    QString caption;
    QString text;
    QStringList buttons;
    const QString pressed = QString::fromLatin1(GetParam().button);
    // The question is modal, so SelectResultsFileOption blocks in its own event loop. The
    // zero-delay timer fires inside that loop, reads the form, then presses the button or closes
    // the window, which makes the call return.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TSelectResultsFileOptionForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        caption = form->windowTitle();
        text = form->findChild<QLabel*>(QStringLiteral("QuestionLabel"))->text();
        // The buttons are looked up as OptionButton1 to OptionButton3, so the list holds their
        // texts in that order.
        for (int i = 1; i <= 3; ++i) {
            buttons
                << form->findChild<QPushButton*>(QStringLiteral("OptionButton%1").arg(i))->text();
        }
        if (pressed.isEmpty()) {
            form->close();
        } else {
            form->findChild<QPushButton*>(pressed)->click();
        }
    });
    EXPECT_EQ(SelectResultsFileOption(ui), GetParam().answer);
    // Caption, text and buttons are checked only after the call returns, because the timer reads
    // them while the form is open.
    EXPECT_EQ(caption, "Results file options");
    EXPECT_EQ(text, "A file exists which contains this results data. What would you like to do?");
    EXPECT_EQ(buttons,
              (QStringList{"Overwrite existing data", "Create new results file", "Cancel"}));
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ResultsFileQuestion,
    ::testing::Values(AnswerCase{"Overwrite", "OptionButton1", ResultsFileOption::Overwrite},
                      AnswerCase{"CreateNew", "OptionButton2", ResultsFileOption::CreateNew},
                      AnswerCase{"Cancel", "OptionButton3", ResultsFileOption::Cancel},
                      AnswerCase{"WindowClosed", "", ResultsFileOption::Cancel}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velsetup
