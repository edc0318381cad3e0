// The production options dialog: what it shows from the options, and what OK and Cancel leave
// in them.
#include "gui/production/production_options_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "core/calibration/production_options.h"
#include "core/link/option_store.h"
#include "core/text/texts.h"
#include "gui/widgets/window_language.h"

namespace velsetup {
namespace {

// Runs edit on the modal dialog once it is shown.
template <typename F>
void WhenShown(F edit) {
    // singleShot with a zero delay queues the lambda until the event loop runs again, which
    // happens inside the dialog's own modal loop, so WhenShown must be called before the call that
    // opens the dialog. The lambda holds a copy of edit, so anything edit captures by reference
    // must outlive the dialog.
    QTimer::singleShot(0, [edit] {
        // activeModalWidget is the dialog only while it is open; the cast gives null if nothing
        // modal is shown or the modal widget is of another type.
        auto* dialog = qobject_cast<ProductionOptionsDialog*>(QApplication::activeModalWidget());
        // On failure ASSERT_NE returns from this lambda alone, so edit is not run.
        ASSERT_NE(dialog, nullptr);
        // edit must close the dialog (reject or a button click), or EditProductionOptions does not
        // return.
        edit(*dialog);
    });
}

// Looks the child up by object name and returns null when no line edit has it; the callers
// dereference the result directly.
QLineEdit* Edit(QDialog& dialog, const char* name) {
    return dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
}

TEST(ProductionOptionsDialogTest, ShowsDefaultFolderAndNoPrefixWhenNothingIsStored) {
    // An empty store, so the dialog falls back to its defaults for both values.
    MemoryOptionStore store;
    TRegistryRoutines options(store);
    QString folder;
    QString prefix;
    WhenShown([&](ProductionOptionsDialog& dialog) {
        folder = Edit(dialog, "ResultsFolder_Edit")->text();
        prefix = Edit(dialog, "Prefix_Edit")->text();
        dialog.reject();
    });
    // A rejected dialog makes EditProductionOptions return false.
    EXPECT_FALSE(EditProductionOptions(nullptr, options));
    // Compared as filesystem paths, so the shown text is checked against DocumentsFolder joined
    // with the default folder name.
    EXPECT_EQ(std::filesystem::path(folder.toStdU16String()),
              DocumentsFolder() / "Calibration Results");
    EXPECT_EQ(prefix, "");
    // Cancelling writes nothing to the store, not even the defaults that were shown.
    EXPECT_EQ(store.writeCount(), 0);
}

// One row per answer; name becomes the test's name suffix through the naming lambda below.
struct AnswerCase {
    const char* name;
    QDialogButtonBox::StandardButton button;
    const char* storedFolder;
    const char* storedPrefix;
};

class ProductionOptionsAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ProductionOptionsAnswer, StoresTheEditsOnlyOnOk) {
    MemoryOptionStore store;
    // Both keys are stored before the options are built, so the dialog starts from these values
    // and not from the defaults.
    store.put("ResultsFolder", std::string("/srv/results"));
    store.put("ResultsPrefix", std::string("A-"));
    TRegistryRoutines options(store);
    QString shownFolder;
    WhenShown([&](ProductionOptionsDialog& dialog) {
        shownFolder = Edit(dialog, "ResultsFolder_Edit")->text();
        // Both fields are changed before the click, so the OK case has new values to store and the
        // Cancel case has edits to throw away.
        Edit(dialog, "ResultsFolder_Edit")->setText(QStringLiteral("/srv/line2"));
        Edit(dialog, "Prefix_Edit")->setText(QStringLiteral("L2-"));
        // GetParam().button picks Ok or Cancel from the box named Buttons.
        dialog.findChild<QDialogButtonBox*>(QStringLiteral("Buttons"))
            ->button(GetParam().button)
            ->click();
    });
    // The result is true only when OK was clicked.
    EXPECT_EQ(EditProductionOptions(nullptr, options), GetParam().button == QDialogButtonBox::Ok);
    EXPECT_EQ(shownFolder, "/srv/results");
    // The options are read back from the store; because both keys hold values, the documents path
    // given here is not what the expected results come from.
    const ProductionFolder now = LoadProductionFolder(options, "/home/user/Documents");
    EXPECT_EQ(now.folder, GetParam().storedFolder);
    EXPECT_EQ(now.prefix, GetParam().storedPrefix);
}

// The naming lambda turns each row's name into the test name, e.g. OkStoresBoth.
INSTANTIATE_TEST_SUITE_P(
    Answers, ProductionOptionsAnswer,
    ::testing::Values(AnswerCase{"OkStoresBoth", QDialogButtonBox::Ok, "/srv/line2", "L2-"},
                      AnswerCase{"CancelKeepsStored", QDialogButtonBox::Cancel, "/srv/results",
                                 "A-"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// The dialog's captions follow the user's language, as the main window's do.
TEST(ProductionOptionsDialogTest, AGermanUserSeesGermanCaptions) {
    // The language is restored as soon as the dialog is built, so the German captions checked
    // below must have been set at construction; restoring also keeps later tests in the previous
    // language.
    const Language before = ActiveLanguage();
    SetLanguage(Language::German);
    ProductionOptionsDialog dialog(ProductionFolder{"/srv/results", "A-"});
    SetLanguage(before);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Produktionsoptionen"));
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("Browse_Btn"))->text(),
              QStringLiteral("Durchsuchen..."));
    QStringList labels;
    // Every QLabel child is collected, whatever its object name, and the joined list is printed if
    // an expected caption is missing.
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        labels << label->text();
    }
    EXPECT_TRUE(labels.contains(QStringLiteral("Ergebnisordner")))
        << labels.join(u'|').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("Dateinamen-Präfix")))
        << labels.join(u'|').toStdString();
}

}  // namespace
}  // namespace velsetup
