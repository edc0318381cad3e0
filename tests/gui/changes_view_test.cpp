// The "Changes" view: the pending edits as caption, the unit's value and the new value, opened
// from the Options menu; an edit on a page, a speed-unit switch and a loaded configuration file
// each show as the changes they make against the unit, and nothing is asked more on the write.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDockWidget>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include "gui/widgets/window_language.h"
#include "main_window_fixture.h"

namespace velsetup::test {
namespace {

class ChangesViewTest : public MainWindowTest {
  protected:
    void openWithChanges() {
        open();
        connectUnit();
        action("Changes_Item")->trigger();
    }
    QDockWidget* dock() const {
        return window->findChild<QDockWidget*>(QStringLiteral("Changes_Dock"));
    }
    // The rows as "caption | unit's value | new value", the caption's two lines (page, control)
    // joined by " / ".
    QStringList rows() const {
        auto* grid = window->findChild<QTableWidget*>(QStringLiteral("Changes_Grid"));
        QStringList texts;
        for (int row = 0; row < grid->rowCount(); ++row) {
            texts << grid->item(row, 0)->text().replace('\n', QStringLiteral(" / ")) + " | " +
                         grid->item(row, 1)->text() + " | " + grid->item(row, 2)->text();
        }
        return texts;
    }
    void type(const char* name, const char* text) {
        auto* edit = window->findChild<QLineEdit*>(QString::fromLatin1(name));
        ASSERT_NE(edit, nullptr) << name;
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
};

TEST_F(ChangesViewTest, OpensFromTheOptionsMenuAndListsNothingBeforeAnEdit) {
    open();
    connectUnit();
    EXPECT_FALSE(dock()->isVisible());
    action("Changes_Item")->trigger();
    EXPECT_TRUE(dock()->isVisible());
    EXPECT_EQ(dock()->windowTitle(), QStringLiteral("Changes"));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("NoChanges_Label"))->isVisible());
}

TEST_F(ChangesViewTest, EditsShowAsTheyAreMadeAndGoWhenUndone) {
    openWithChanges();
    type("MinSpeedEdit", "18");
    EXPECT_EQ(rows(), QStringList{"GPS / Minimum Speed | 9.00 km/h | 18.00 km/h"});
    window->findChild<QCheckBox*>(QStringLiteral("NMEA_GLL"))->click();
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(rows().first(), "GPS / Minimum Speed | 9.00 km/h | 18.00 km/h");
    window->findChild<QCheckBox*>(QStringLiteral("NMEA_GLL"))->click();
    type("MinSpeedEdit", "9");
    EXPECT_TRUE(rows().isEmpty());
}

// The numbers shown stay and are read in the new unit: the stored speeds change.
// The page and the control read in the user's language.
TEST_F(ChangesViewTest, ACaptionReadsInTheUsersLanguage) {
    {
        QtOptionStore options(optionsFile());
        ASSERT_TRUE(options.createKey());
        ASSERT_TRUE(options.writeInteger("Language", 3));
    }
    openWithChanges();
    type("MinSpeedEdit", "18");
    SetLanguage(Language::English);
    EXPECT_EQ(rows(), QStringList{"GPS / Mindestgeschwindigkeit | 9.00 km/h | 18.00 km/h"});
}

TEST_F(ChangesViewTest, ASpeedUnitSwitchShowsTheSpeedsItChanges) {
    openWithChanges();
    click("mph");
    EXPECT_EQ(rows(), QStringList{"GPS / Minimum Speed | 5.59 mph | 9.00 mph"});
    click("kmh");
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(ChangesViewTest, ALoadedFileShowsWhatItChangesAgainstTheUnit) {
    openWithChanges();
    type("MinSpeedEdit", "18");
    dialogs.fileAnswers = {path("unit.txt").toStdString()};
    click("SaveConfigMenu");
    ASSERT_TRUE(QFile::exists(path("unit.sscfg")));
    type("MinSpeedEdit", "9");
    ASSERT_TRUE(rows().isEmpty());

    dialogs.fileAnswers = {path("unit.sscfg").toStdString()};
    click("LoadConfigFile");
    EXPECT_EQ(rows(), QStringList{"GPS / Minimum Speed | 9.00 km/h | 18.00 km/h"});
}

// Writing asks nothing more; once the unit holds the edits, nothing is pending.
TEST_F(ChangesViewTest, AfterAWriteNothingIsPending) {
    openWithChanges();
    type("MinSpeedEdit", "18");
    ASSERT_EQ(rows().size(), 1);
    click("Apply_Item");
    for (int i = 0; i < 20 && window->Comms().Busy; ++i) {
        tick();
    }
    tick();
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(UnitData().Settings.MinimumSpeed(), static_cast<float>(18 / 3.6));
}

}  // namespace
}  // namespace velsetup::test
