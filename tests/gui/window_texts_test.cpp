// Every text the window shows in English, French, German and Italian: the tables are complete,
// every caption of the window and the CAN calculator has an entry, and a German user sees German.
#include <QTabWidget>

#include "core/text/texts.h"
#include "gui/tools/can_baud_rate_calc.h"
#include "gui/widgets/window_language.h"
#include "main_window_fixture.h"

namespace velsetup::test {
namespace {

// Goes through all seven text tables and records "id (language)" for every entry whose text in any
// of the four languages is null or empty. One failure then lists every gap, not just the first.
TEST(WindowTexts, NoIdentifierMissesALanguage) {
    std::vector<std::string> missing;
    for (const auto& table : {kLinkTexts, kSequenceTexts, kSettingsTexts, kCalibrationTexts,
                              kToolTexts, kTestPageTexts, kWindowTexts}) {
        for (const TextEntry& entry : table) {
            const std::pair<const char*, const char*> languages[] = {{"English", entry.english},
                                                                     {"French", entry.french},
                                                                     {"German", entry.german},
                                                                     {"Italian", entry.italian}};
            for (const auto& [language, text] : languages) {
                // The null check comes first, so an empty text is only read through a non-null
                // pointer.
                if (text == nullptr || *text == '\0') {
                    missing.push_back(std::string(entry.id) + " (" + language + ")");
                }
            }
        }
    }
    // Joins the gaps one per line for the failure message; with no gaps the list stays empty and
    // the expectation passes.
    std::string list;
    for (const auto& id : missing) {
        list += id + "\n";
    }
    EXPECT_TRUE(missing.empty()) << "identifiers missing a language:\n" << list;
}

TEST_F(MainWindowTest, EveryCaptionOfTheWindowHasItsTexts) {
    open();
    // Captions are gathered before connecting and again on each visible tab after connectUnit, so
    // both states of the window are covered and hidden tabs are skipped.
    QStringList missing = CaptionsWithoutText(*window);
    connectUnit();
    for (int i = 0; i < pages()->count(); ++i) {
        if (pages()->isTabVisible(i)) {
            pages()->setCurrentIndex(i);
            missing += CaptionsWithoutText(*window);
        }
    }
    // The CAN calculator is built over the window and its captions are added to the same list.
    TCANBaudRateCalc calculator(dialogs, window.get());
    missing += CaptionsWithoutText(calculator);
    // A caption missing on several pages is reported once.
    missing.removeDuplicates();
    EXPECT_TRUE(missing.isEmpty())
        << "captions without texts: " << missing.join(QStringLiteral(" | ")).toStdString();
}

// A file dialog's kinds of file read in the user's language; their patterns stay as they are.
TEST(WindowFilterTest, NamesTheKindsInTheUsersLanguage) {
    const Language before = ActiveLanguage();
    SetLanguage(Language::German);
    const QString plans = WindowFilter("Station plans (*.toml);;All files (*)");
    const QString config = WindowFilter("Configuration File (*.sscfg)");
    const QString unknown = WindowFilter("Firmware (*.bin)");
    // The saved language is restored before the checks, so later tests start in the language they
    // had.
    SetLanguage(before);
    EXPECT_EQ(plans, QStringLiteral("Stationspläne (*.toml);;Alle Dateien (*)"));
    EXPECT_EQ(config, QStringLiteral("Konfigurationsdatei (*.sscfg)"));
    EXPECT_EQ(unknown, QStringLiteral("Firmware (*.bin)"));
}

TEST_F(MainWindowTest, AGermanUserSeesGermanCaptions) {
    {
        // The scope closes the option store before open(), which starts the window after the
        // Language option is written.
        QtOptionStore options(optionsFile());
        ASSERT_TRUE(options.createKey());
        ASSERT_TRUE(options.writeInteger("Language", 3));
    }
    open();
    EXPECT_EQ(action("TBItem6")->text(), QStringLiteral("Verbinden"));
    EXPECT_EQ(action("Close_Item")->text(), QStringLiteral("Schließen"));
    connectUnit();
    EXPECT_EQ(pages()->tabText(0), QStringLiteral("Diagnose"));
    auto* grid = window->findChild<QTableWidget*>(QStringLiteral("DiagnosticsGrid"));
    EXPECT_EQ(grid->item(4, 0)->text(), QStringLiteral("Geschwindigkeit"));
    // Resets the language to English so the tests that follow start in English.
    SetLanguage(Language::English);
}

}  // namespace
}  // namespace velsetup::test
