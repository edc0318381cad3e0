// The main window on a 1024x600 screen, in each language and in both modes: the whole window
// (a 30 px title bar included) fits, the status bar is whole, Abort, Help and Close are toolbar
// buttons beside the main items (never in the toolbar's overflow), and in production mode every
// production entry is in the menu bar's "Production" menu.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <string>

#include "core/text/texts.h"
#include "gui/widgets/window_language.h"
#include "main_window_fixture.h"

namespace velsetup::test {
namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 600;
constexpr int kTitleBarHeight = 30;

struct FitCase {
    Language language;
    bool production;
    const char* name;
};

class WindowFitTest : public MainWindowTest, public ::testing::WithParamInterface<FitCase> {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        before_ = ActiveLanguage();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        SetLanguage(before_);
        (void)UseQtTranslations(before_);
    }

    // The connected window made as large as the screen leaves room for.
    void openOnSmallScreen() {
        // The user's language, as the options remember it.
        {
            QtOptionStore options(optionsFile());
            options.createKey();
            options.writeInteger("Language", static_cast<int>(GetParam().language));
        }
        WindowOptions options;
        options.production = GetParam().production;
        open(options);
        connectUnit();
        window->resize(kScreenWidth, kScreenHeight - kTitleBarHeight);
        QCoreApplication::processEvents();
    }

    // The names of the visible commands of menu and its submenus.
    static QStringList reachable(const QMenu& menu) {
        QStringList names;
        for (QAction* item : menu.actions()) {
            if (!item->isVisible() || item->isSeparator()) {
                continue;
            }
            names << item->objectName();
            if (item->menu() != nullptr) {
                names << reachable(*item->menu());
            }
        }
        return names;
    }

  private:
    Language before_ = Language::English;
};

TEST_P(WindowFitTest, WindowFitsTheScreenWithItsStatusBar) {
    openOnSmallScreen();
    // The window takes the size it is given: its smallest size fits the screen.
    EXPECT_EQ(window->size(), QSize(kScreenWidth, kScreenHeight - kTitleBarHeight))
        << "smallest size " << window->minimumSize().width() << "x"
        << window->minimumSize().height();
    const QStatusBar* status = window->statusBar();
    ASSERT_TRUE(status->isVisible());
    EXPECT_LE(status->geometry().bottom(), window->height() - 1);
    EXPECT_GE(status->height(), status->sizeHint().height());
    // It can still be made larger.
    window->resize(kScreenWidth + 200, kScreenHeight + 100);
    EXPECT_EQ(window->size(), QSize(kScreenWidth + 200, kScreenHeight + 100));
}

TEST_P(WindowFitTest, AbortHelpAndCloseAreToolbarButtons) {
    openOnSmallScreen();
    auto* toolbar = window->findChild<QToolBar*>(QStringLiteral("TBToolbar2"));
    ASSERT_NE(toolbar, nullptr);
    for (const char* name :
         {"TBItem6", "Apply_Item", "Options_Menu", "Abort_Item", "Help_Menu", "Close_Item"}) {
        QWidget* button = toolbar->widgetForAction(action(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->isVisible()) << name;
        EXPECT_TRUE(toolbar->rect().contains(button->geometry())) << name;
    }
    // Nothing falls into the toolbar's overflow.
    for (const QToolButton* button : toolbar->findChildren<QToolButton*>()) {
        if (button->objectName() == QLatin1String("qt_toolbar_ext_button")) {
            EXPECT_FALSE(button->isVisible());
        }
    }
}

TEST_P(WindowFitTest, ProductionEntriesAreInTheProductionMenu) {
    openOnSmallScreen();
    QMenuBar* bar = window->menuBar();
    auto* menu = window->findChild<QMenu*>(QStringLiteral("Production_Menu"));
    ASSERT_NE(menu, nullptr);
    if (!GetParam().production) {
        EXPECT_FALSE(bar->isVisible());
        return;
    }
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(menu->title(), QString::fromStdString(Text("IDS_W_PRODUCTION", GetParam().language)));
    EXPECT_TRUE(bar->actions().contains(menu->menuAction()));
    const QStringList names = reachable(*menu);
    for (const char* entry :
         {"Disconnect_Item", "LoadCalData_Item", "AnalogueOutputCalMenu", "AnalogueOutCalItem",
          "AnalogueOutLoadCalItem", "AnalogueOutClearCalItem", "TestDigitalOut_Item",
          "LocalGyroCalMenu", "LCCalibrateItem", "LCClearItem", "ProductionOptions_Item",
          "ProductionRun_Item"}) {
        EXPECT_TRUE(names.contains(QString::fromLatin1(entry))) << entry;
    }
    // The toolbar repeats the entries only as far as they fit, in their order.
    auto* toolbar = window->findChild<QToolBar*>(QStringLiteral("TBToolbar2"));
    bool hiddenSeen = false;
    for (const char* entry :
         {"Disconnect_Item_Button", "LoadCalData_Item_Button", "AnalogueOutputCalMenu_Button",
          "TestDigitalOut_Item_Button", "LocalGyroCalMenu_Button"}) {
        QAction* button = action(entry);
        ASSERT_NE(button, nullptr);
        if (button->isVisible()) {
            EXPECT_FALSE(hiddenSeen) << entry;
            EXPECT_TRUE(toolbar->rect().contains(toolbar->widgetForAction(button)->geometry()))
                << entry;
        } else {
            hiddenSeen = true;
        }
    }
}

// The toolbar copies of the production submenus open them and look like Options and Help:
// a drop-down arrow beside the caption. On a screen wide enough every copy is on the toolbar.
using ProductionToolbarTest = WindowFitTest;

TEST_P(ProductionToolbarTest, SubmenuButtonsOpenTheirMenuAndShowTheArrow) {
    openOnSmallScreen();
    window->resize(1900, 900);
    QCoreApplication::processEvents();
    auto* toolbar = window->findChild<QToolBar*>(QStringLiteral("TBToolbar2"));
    // The same caption on a plain button of the toolbar: what the button would look like
    // without the arrow.
    const auto plainLook = [toolbar](const QToolButton& button) {
        QToolButton plain(toolbar);
        plain.setAutoRaise(button.autoRaise());
        plain.setToolButtonStyle(button.toolButtonStyle());
        plain.setText(button.text());
        plain.resize(button.size());
        return plain.grab().toImage();
    };
    for (const char* name : {"AnalogueOutputCalMenu", "LocalGyroCalMenu"}) {
        const QString buttonName = QString::fromLatin1(name) + QStringLiteral("_Button");
        QAction* copy = action(buttonName.toLatin1().constData());
        ASSERT_TRUE(copy->isVisible()) << name;
        auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(copy));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->menu(), window->findChild<QMenu*>(QString::fromLatin1(name))) << name;
        EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup) << name;
        EXPECT_NE(button->grab().toImage(), plainLook(*button)) << name << ": no arrow drawn";
        // The menu is still the Production menu's.
        EXPECT_TRUE(
            window->findChild<QMenu*>(QStringLiteral("Production_Menu"))
                ->actions()
                .contains(window->findChild<QMenu*>(QString::fromLatin1(name))->menuAction()))
            << name;
    }
    // Entries without a submenu stay plain buttons.
    auto* digital =
        qobject_cast<QToolButton*>(toolbar->widgetForAction(action("TestDigitalOut_Item_Button")));
    ASSERT_NE(digital, nullptr);
    EXPECT_EQ(digital->menu(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndModes, WindowFitTest,
                         ::testing::Values(FitCase{Language::English, false, "English"},
                                           FitCase{Language::French, false, "French"},
                                           FitCase{Language::German, false, "German"},
                                           FitCase{Language::Italian, false, "Italian"},
                                           FitCase{Language::English, true, "EnglishProduction"},
                                           FitCase{Language::French, true, "FrenchProduction"},
                                           FitCase{Language::German, true, "GermanProduction"},
                                           FitCase{Language::Italian, true, "ItalianProduction"}),
                         [](const ::testing::TestParamInfo<FitCase>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Languages, ProductionToolbarTest,
                         ::testing::Values(FitCase{Language::English, true, "English"},
                                           FitCase{Language::French, true, "French"},
                                           FitCase{Language::German, true, "German"},
                                           FitCase{Language::Italian, true, "Italian"}),
                         [](const ::testing::TestParamInfo<FitCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velsetup::test
