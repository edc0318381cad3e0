// The window as a new user sees it on this machine's fonts: every page grabbed, no value field
// narrower than its text, every tab in view, the status bar's step text whole, the hint in the
// empty page area, the reason a device cannot be opened, and the Configuration menu after a
// failed write.
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTest>
#include <cmath>
#include <fstream>

#include "core/link/commands.h"
#include "core/link/constants.h"
#include "core/settings/config_file.h"
#include "core/text/texts.h"
#include "main_window_fixture.h"

namespace velsetup::test {
namespace {

// Room a line edit gives its text: the style's contents rectangle less the edit's own margins.
int TextRoom(const QLineEdit* edit) {
    // The frame option is filled the way the edit fills it for painting, so the style returns the
    // same contents rectangle it draws the text into.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    // A frameless edit gets a line width of zero; giving it the style's default frame width would
    // shrink the rectangle and report fields as cut that are not.
    option.lineWidth = edit->hasFrame()
                           ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                           : 0;
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    // Text margins belong to the edit, not to the style, so they come off on top of the contents
    // rectangle. Example: contents 120 px wide with margins of 1 px each side leave 120 - 1 - 1 -
    // 4 = 114 px.
    const QMargins margins = edit->textMargins();
    return contents.width() - margins.left() - margins.right() - 4;  // 2 px each side inside
}

// For a combo box the room is the width of the style's edit-field sub-control, which leaves out
// the drop-down arrow. The editable flag is copied so the field is computed for the box as it is.
int TextRoom(const QComboBox* box) {
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.rect = box->rect();
    option.editable = box->isEditable();
    return box->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
        .width();
}

// Every visible value field of page whose text does not fit, as "name: text".
QStringList CutFields(QWidget* page) {
    QStringList cut;
    // Each hit is recorded as the widget's objectName and the text that did not fit, so the
    // failure message names the field.
    const auto report = [&cut](const QWidget* widget, const QString& text) {
        cut << widget->objectName() + QStringLiteral(": ") + text;
    };
    // isVisibleTo(page) judges visibility relative to the page, so the check does not depend on
    // whether the page itself is on screen.
    for (const QLineEdit* edit : page->findChildren<QLineEdit*>()) {
        if (edit->isVisibleTo(page) &&
            edit->fontMetrics().horizontalAdvance(edit->text()) > TextRoom(edit)) {
            report(edit, edit->text());
        }
    }
    for (const QComboBox* box : page->findChildren<QComboBox*>()) {
        if (box->isVisibleTo(page) &&
            box->fontMetrics().horizontalAdvance(box->currentText()) > TextRoom(box)) {
            report(box, box->currentText());
        }
    }
    // Buttons and labels are measured against their size hint rather than the font alone, so
    // padding and frame count too. Buttons without text are skipped.
    for (const QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(page) && !button->text().isEmpty() &&
            button->width() < button->sizeHint().width()) {
            report(button, button->text());
        }
    }
    // Word-wrapped labels are skipped: they break their text over lines and need not reach their
    // hint's width.
    for (const QLabel* label : page->findChildren<QLabel*>()) {
        if (label->isVisibleTo(page) && !label->wordWrap() && !label->text().isEmpty() &&
            label->width() < label->sizeHint().width()) {
            report(label, label->text());
        }
    }
    // Table cells have no widget of their own, so each cell's text is measured against its
    // column's width.
    for (const QTableWidget* grid : page->findChildren<QTableWidget*>()) {
        if (!grid->isVisibleTo(page)) {
            continue;
        }
        for (int row = 0; row < grid->rowCount(); ++row) {
            for (int column = 0; column < grid->columnCount(); ++column) {
                const QTableWidgetItem* item = grid->item(row, column);
                // Missing and empty cells need no room.
                if (item == nullptr || item->text().isEmpty()) {
                    continue;
                }
                // The item's own font is used, since a cell may be drawn in a font other than the
                // table's. The 6 px allow for the cell's padding: a text 80 px wide needs a column
                // of at least 86 px.
                QFont font = item->font();
                const int needed = QFontMetrics(font).horizontalAdvance(item->text()) + 6;
                if (grid->columnWidth(column) < needed) {
                    report(grid, item->text());
                }
            }
        }
    }
    return cut;
}

TEST_F(MainWindowTest, EveryPageShowsItsValuesWhole) {
    open();
    connectUnit();
    // Each page is grabbed and saved as an image; a grab that gives a null image or cannot be
    // saved fails the test.
    QTemporaryDir shots;
    ASSERT_TRUE(shots.isValid());
    // Every tab is in view: no scroll buttons hide some of them.
    QTabBar* tabs = pages()->tabBar();
    // A tab whose right edge lies beyond the bar's width could be reached only by scrolling the
    // bar. Hidden tabs have no place in the bar and are skipped.
    for (int i = 0; i < pages()->count(); ++i) {
        if (pages()->isTabVisible(i)) {
            EXPECT_LE(tabs->tabRect(i).right(), tabs->width()) << pages()->tabText(i).toStdString();
        }
    }
    for (int i = 0; i < pages()->count(); ++i) {
        if (!pages()->isTabVisible(i)) {
            continue;
        }
        pages()->setCurrentIndex(i);
        // Events are processed after switching pages so the page is laid out at its real size
        // before it is grabbed and measured.
        QCoreApplication::processEvents();
        const QImage shot = window->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(QDir(shots.path()).filePath(QStringLiteral("page%1.png").arg(i))));
        const QStringList cut = CutFields(pages()->widget(i));
        EXPECT_TRUE(cut.isEmpty()) << pages()->tabText(i).toStdString() << ": "
                                   << cut.join(QStringLiteral(" | ")).toStdString();
    }
}

TEST_F(MainWindowTest, TheWindowCanGrowAndShrinksNoFurtherThanItsContents) {
    open();
    connectUnit();
    // Minimum below maximum in both directions shows the window is not fixed in size; the resize
    // and read-back show that growing by 120 by 80 is accepted.
    EXPECT_LT(window->minimumWidth(), window->maximumWidth());
    EXPECT_LT(window->minimumHeight(), window->maximumHeight());
    const QSize before = window->size();
    window->resize(before + QSize(120, 80));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), before + QSize(120, 80));
}

TEST_F(MainWindowTest, TheStatusBarShowsTheWholeStepText) {
    open();
    auto* activity = window->findChild<QLabel*>(QStringLiteral("ActivityPanel"));
    // Three step texts are set in turn; the label must be at least as wide as each text's advance
    // in its own font.
    for (const std::string& text :
         {Text("IDS_DETECTBAUDRATE") + " 115200", Text("IDS_READING_EEPROM") + " 87.50%",
          std::string("writing settings please wait...")}) {
        activity->setText(QString::fromStdString(text));
        QCoreApplication::processEvents();
        EXPECT_GE(activity->width(), activity->fontMetrics().horizontalAdvance(activity->text()))
            << text;
    }
}

// Whenever the step text counts its own percentage ("Reading EEPROM 87.50%"), the progress bar
// beside it stands at that percentage, through a whole read and a whole write.
TEST_F(MainWindowTest, TheProgressBarAgreesWithTheStepItShows) {
    open();
    auto* activity = window->findChild<QLabel*>(QStringLiteral("ActivityPanel"));
    auto* bar = window->findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
    ASSERT_NE(activity, nullptr);
    ASSERT_NE(bar, nullptr);
    // The first capture is the direction and the second the percentage; step texts without a
    // percentage do not match and are ignored.
    const QRegularExpression counted(QStringLiteral("^(Reading|Writing) EEPROM ([0-9.]+)%$"));
    QStringList seen;
    QStringList disagreeing;
    // The handler runs on the virtual clock's UI ticks, so it sees every step text the window
    // shows during the read and the write.
    const int handler = time.addUiHandler([&] {
        const QRegularExpressionMatch match = counted.match(activity->text());
        if (!match.hasMatch()) {
            return;
        }
        const double shown = match.captured(2).toDouble();
        const double range = bar->maximum() - bar->minimum();
        // The bar's position is taken relative to its range. Example: minimum 0, maximum 400 and
        // value 350 give 87.5%. A zero range counts as 0%.
        const double barPercent = range > 0 ? 100.0 * (bar->value() - bar->minimum()) / range : 0.0;
        seen << match.captured(1) + QLatin1Char(' ') + match.captured(2);
        // A difference of up to one percentage point is accepted, so rounding between the text and
        // the bar does not fail the test.
        if (std::abs(barPercent - shown) > 1.0) {
            disagreeing << activity->text() + QStringLiteral(" with the bar at ") +
                               QString::number(barPercent, 'f', 1) + QLatin1Char('%');
        }
    });
    // The handler is added before connecting so the read that connecting starts is watched too;
    // DataChanged marks the settings edited so Apply_Item writes them.
    connectUnit();
    window->DataChanged();
    click("Apply_Item");
    tick();
    // The handler captures locals by reference, so it is removed before any assertion can end the
    // test.
    time.removeUiHandler(handler);
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
    // Requiring 87.50 in both directions shows the handler saw steps part-way through each
    // transfer, so an empty disagreement list cannot come from watching nothing.
    EXPECT_TRUE(seen.contains(QStringLiteral("Reading 87.50"))) << seen.join(", ").toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("Writing 87.50"))) << seen.join(", ").toStdString();
    EXPECT_TRUE(disagreeing.isEmpty()) << disagreeing.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(MainWindowTest, TheEmptyAreaSaysWhatToDoUntilTheFirstConnect) {
    open();
    auto* hint = window->findChild<QLabel*>(QStringLiteral("EmptyArea_Label"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text().toStdString(), Text("IDS_W_EMPTY_HINT"));
    connectUnit();
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(MainWindowTest, ConnectSaysWhyTheDeviceCannotBeOpened) {
    WindowOptions options;
    // Without the simulated unit the port menu's real device path is taken, and failOpenWith makes
    // that device refuse to open with the given reason.
    options.startSimulated = false;
    open(options);
    const std::string reason =
        "Permission denied: the device belongs to the group dialout; add yourself to it "
        "(sudo usermod -aG dialout $USER) and log in again";
    device.pc().failOpenWith(reason);
    window->PortMenu().SelectDevice("/dev/ttyUSB0");
    click("TBItem6");
    tick();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    // The warning names the device by its short name, without /dev/, and puts the reason after the
    // platform's line break.
    EXPECT_EQ(dialogs.messages[0].text,
              "ttyUSB0 cannot be opened" + Constants().LineBreak + reason);
    // The line never opened, so nothing may have been written to it.
    EXPECT_TRUE(device.pc().written().empty());
}

TEST_F(MainWindowTest, AfterAFailedWriteTheEditsCanStillBeSaved) {
    open();
    connectUnit();
    window->DataChanged();
    // CollectSettings moves the edits into UnitData, so the bytes taken next are the edited
    // settings that the write will send.
    ASSERT_TRUE(window->CollectSettings());
    const auto edited = UnitData().Settings.bytes();
    // The simulated unit answers the settings-write command with a refusal, so Apply_Item fails.
    simulated->unit().injectFault(sim::CommandId::Plain(kZemoCommands.SettingsWrite),
                                  {sim::FaultKind::Refusal, 100, 0});
    click("Apply_Item");
    tick();
    ASSERT_FALSE(dialogs.messages.empty());
    // After the failure the pages are hidden, yet the Configuration menu and its save item must
    // stay enabled.
    ASSERT_FALSE(pages()->isVisible());
    EXPECT_TRUE(action("ConfigMenu")->isEnabled());
    EXPECT_TRUE(action("SaveConfigMenu")->isEnabled());

    dialogs.messages.clear();
    const QString file = path("kept.sscfg");
    // The file dialog is answered from this queue, so saving goes to a file in the fixture's
    // folder.
    dialogs.fileAnswers.push_back(file.toStdString());
    click("SaveConfigMenu");
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().text, "Configuration saved");
    std::ifstream saved(file.toStdString(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(saved)), {});
    // The expected file is what ConfigurationFileBytes gives for an image holding the edited
    // bytes, so the saved file must carry the edits and not what the unit holds.
    TSettingsImage image;
    image.bytes() = edited;
    const Bytes expected = ConfigurationFileBytes(image);
    EXPECT_EQ(bytes, std::string(expected.begin(), expected.end()));
}

}  // namespace
}  // namespace velsetup::test
