// The Diagnostics page's live cells: one speed unit (the window's), named beside the value, and
// one decimal separator on the screen, whichever way the unit streams.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>

#include "gui/production/production_windows.h"
#include "main_window_fixture.h"
#include "sim/live_data.h"

namespace velsetup::test {
namespace {

sim::UnitFix Fix54Kmh() {
    sim::UnitFix fix;
    fix.latitudeDeg = 52.0725;
    fix.longitudeDeg = -1.0150;
    fix.speedKmh = 54.0;
    fix.satellites = 9;
    fix.utcHundredths = 12 * 360000 + 3456;
    return fix;
}

void FeedText(LiveStreamDecoder& decoder, const std::string& text) {
    decoder.Feed(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

struct SpeedCase {
    const char* name;
    char separator;
    bool kmh;
    const char* shown;
};

class LiveSpeed : public MainWindowTest, public ::testing::WithParamInterface<SpeedCase> {};

// Sentences give knots (29.16), records km/h (54.00): the cell and the plot must not alternate.
TEST_P(LiveSpeed, SentencesAndRecordsShowTheSameSpeedInTheWindowsUnit) {
    const SpeedCase& c = GetParam();
    SetProgramDecimalSeparator(c.separator);
    open();
    connectUnit();
    if (!c.kmh) {
        click("mph");
    }
    ASSERT_EQ(window->SpeedUnitsKmh(), c.kmh);
    window->Decoder().setDecimalSeparator(c.separator);
    LiveStreamDecoder& decoder = window->Decoder();
    const sim::UnitFix fix = Fix54Kmh();

    FeedText(decoder, sim::RmcSentence(fix));
    const QString fromSentence = cell("DiagnosticsGrid", 4);
    decoder.Feed(sim::BinaryRecord(fix));
    const QString fromRecord = cell("DiagnosticsGrid", 4);
    FeedText(decoder, sim::VtgSentence(fix));
    const QString fromVtg = cell("DiagnosticsGrid", 4);

    EXPECT_EQ(fromSentence, QString::fromUtf8(c.shown));
    EXPECT_EQ(fromRecord, QString::fromUtf8(c.shown));
    EXPECT_EQ(fromVtg, QString::fromUtf8(c.shown));
    EXPECT_EQ(window->ShownSpeed(), QString::fromUtf8(c.shown));
    // Every live cell uses the one separator.
    const QChar other = c.separator == ',' ? QLatin1Char('.') : QLatin1Char(',');
    for (int row = 0; row <= 4; ++row) {
        EXPECT_FALSE(cell("DiagnosticsGrid", row).contains(other))
            << row << " " << cell("DiagnosticsGrid", row).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Units, LiveSpeed,
                         ::testing::Values(SpeedCase{"KmhPoint", '.', true, "54.00 km/h"},
                                           SpeedCase{"KmhComma", ',', true, "54,00 km/h"},
                                           SpeedCase{"MphPoint", '.', false, "33.56 mph"},
                                           SpeedCase{"MphComma", ',', false, "33,56 mph"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velsetup::test

namespace velsetup::test {
namespace {

// "Create new results file" is asked while a production window is open: its dialog starts in the
// production folder, and the window's other file dialogs are back to their own choice after.
TEST_F(MainWindowTest, ProductionWindowsStartTheSaveDialogInTheProductionFolder) {
    WindowOptions options;
    options.production = true;
    open(options);
    {
        const ProductionPause pause(*window, ProductionFolder{"/srv/results", "SN"});
        EXPECT_EQ(window->Ui().fileFolder(), QStringLiteral("/srv/results"));
    }
    EXPECT_TRUE(window->Ui().fileFolder().isEmpty());
}

// The save dialog itself, as the user gets it: it shows the production folder.
TEST_F(MainWindowTest, TheCreateNewResultsFileDialogShowsTheProductionFolder) {
    WindowOptions options;
    options.production = true;
    open(options);
    QTemporaryDir results;
    ASSERT_TRUE(results.isValid());
    window->Ui().setScriptedDialogs(nullptr);
    QString shown;
    QTimer::singleShot(0, [&shown] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = dialog->directory().absolutePath();
        dialog->reject();
    });
    {
        const ProductionPause pause(*window, ProductionFolder{results.path().toStdString(), "SN"});
        EXPECT_EQ(window->Ui().saveFileName("Create new results file", "Text (*.txt)", "txt"),
                  std::nullopt);
    }
    window->Ui().setScriptedDialogs(&dialogs);
    EXPECT_EQ(shown, QDir(results.path()).absolutePath());
}

}  // namespace
}  // namespace velsetup::test
