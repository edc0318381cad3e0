// Every window and dialog of the program on a 1024x600 screen in the four languages: no caption
// is cut short (labels, buttons, group titles, tabs, grid headings, window titles), and under
// French, German and Italian no caption is left in English.
#include <gtest/gtest.h>

#include <QRadioButton>

#include "window_walk.h"

namespace velsetup::test {
namespace {

using WindowCaptionsTest = WindowWalkTest;

TEST_P(WindowCaptionsTest, NoCaptionIsCut) {
    walkEveryWindow([this](QWidget& shown, const QString& place) {
        saveShot(shown, place);
        const QStringList cut = CutCaptions(shown);
        EXPECT_TRUE(cut.isEmpty())
            << where(place).toStdString() << ": " << cut.join(QStringLiteral(" | ")).toStdString();
    });
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowCaptionsTest,
                         ::testing::Values(Language::English, Language::French, Language::German,
                                           Language::Italian),
                         LanguageTestName);

using WindowLanguageTest = WindowWalkTest;

TEST_P(WindowLanguageTest, NoCaptionIsLeftInEnglish) {
    walkEveryWindow([this](QWidget& shown, const QString& place) {
        const QStringList left = EnglishLeftovers(shown, GetParam());
        EXPECT_TRUE(left.isEmpty())
            << where(place).toStdString() << ": " << left.join(QStringLiteral(" | ")).toStdString();
    });
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowLanguageTest,
                         ::testing::Values(Language::French, Language::German, Language::Italian),
                         LanguageTestName);

// A click on a radio item of a page under German: the page's items stay German (they used to
// come back in English until the next change of page).
class RadioItemLanguageTest : public MainWindowTest,
                              public ::testing::WithParamInterface<const char*> {
  protected:
    void TearDown() override {
        MainWindowTest::TearDown();
        SetLanguage(Language::English);
        (void)UseQtTranslations(Language::English);
    }
    static std::string captions(const QWidget& group) {
        QStringList texts;
        for (const QRadioButton* item : group.findChildren<QRadioButton*>()) {
            texts << item->text();
        }
        return texts.join(QStringLiteral(" | ")).toStdString();
    }
};

TEST_P(RadioItemLanguageTest, ItemsStayInTheUsersLanguageAfterAClick) {
    {
        QtOptionStore options(optionsFile());
        ASSERT_TRUE(options.createKey());
        ASSERT_TRUE(options.writeInteger("Language", static_cast<int>(Language::German)));
    }
    open();
    connectUnit();
    auto* group = window->findChild<QWidget*>(QString::fromLatin1(GetParam()));
    ASSERT_NE(group, nullptr);
    for (int i = 0; i < pages()->count(); ++i) {
        if (pages()->widget(i)->isAncestorOf(group)) {
            pages()->setCurrentIndex(i);
        }
    }
    QCoreApplication::processEvents();
    ASSERT_TRUE(group->isVisible());
    const std::string before = captions(*group);
    ASSERT_GE(group->findChildren<QRadioButton*>().size(), 2);
    ASSERT_TRUE(EnglishLeftovers(*group, Language::German).isEmpty());
    for (QRadioButton* item : group->findChildren<QRadioButton*>()) {
        if (!item->isChecked() && item->isVisible()) {
            item->click();
            QCoreApplication::processEvents();
            break;
        }
    }
    EXPECT_EQ(captions(*group), before);
    const QStringList left = EnglishLeftovers(*group, Language::German);
    EXPECT_TRUE(left.isEmpty()) << left.join(QStringLiteral(" | ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pages, RadioItemLanguageTest,
                         ::testing::Values("AnalogueOut_RadioGroup", "DigitalOut_RadioGroup",
                                           "DigitalIn_RadioGroup", "SerialOutput_RadioGroup"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
}  // namespace velsetup::test
