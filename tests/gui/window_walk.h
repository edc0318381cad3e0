// Every window and dialog of the program shown in one language on a 1024x600 screen (the main
// window in normal and production mode with each page and sub-page, the Changes view and the
// live plot; About, the production options, the calibration and its results, the digital output
// test, the results-file question, the production run window, the CAN calculator, the message
// boxes and the input box), and the two looks at each of them: captions cut short, and captions
// left in English under another language.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLegendMarker>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <QValueAxis>
#include <functional>
#include <string>

#include "core/calibration/production_texts.h"
#include "core/link/test_requests.h"
#include "core/text/texts.h"
#include "gui/main/qt_user_interface.h"
#include "gui/production/calibrate_form.h"
#include "gui/production/calibrated_results_form.h"
#include "gui/production/production_options_dialog.h"
#include "gui/production/results_file_option_form.h"
#include "gui/production/station_window.h"
#include "gui/production/test_digital_outputs_form.h"
#include "gui/shell/about_form.h"
#include "gui/tools/can_baud_rate_calc.h"
#include "gui/widgets/com_port_menu.h"
#include "gui/widgets/window_language.h"
#include "production_window_fixture.h"

namespace velsetup::test {

inline constexpr int kWalkScreenWidth = 1024;
inline constexpr int kWalkScreenHeight = 600;
inline constexpr int kWalkTitleBarHeight = 30;
// Where the unit keeps its analogue output mode (4 bytes, 0: speed).
inline constexpr std::size_t kAnalogueOutModeAddress = 208;
// What a window manager's title bar takes beside the title: the icon, the three buttons and
// their margins.
inline constexpr int kTitleBarRoom = 140;

inline const char* LanguageName(Language language) {
    switch (language) {
        case Language::French:
            return "French";
        case Language::German:
            return "German";
        case Language::Italian:
            return "Italian";
        case Language::English:
            break;
    }
    return "English";
}

// "name: "text"" of a widget, for the failure message.
inline QString Named(const QObject* object, const QString& text) {
    const QString name = object->objectName().isEmpty()
                             ? QString::fromLatin1(object->metaObject()->className())
                             : object->objectName();
    return name + QStringLiteral(": \"") + text + QLatin1Char('"');
}

// A caption without its mnemonic marks.
inline QString PlainCaption(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text.trimmed();
}

inline bool HasLetters(const QString& text) {
    for (const QChar c : text) {
        if (c.isLetter()) {
            return true;
        }
    }
    return false;
}

inline bool Shown(const QWidget* widget, const QWidget& root) {
    return widget == &root || widget->isVisibleTo(&root);
}

// Every heading of a grid, horizontal and vertical, that its section does not show whole; and
// every heading cell (a bold cell, as the settings grids draw their row headings) or value cell
// narrower than its text.
inline void CutGridTexts(const QTableView& grid, QStringList& cut) {
    const QAbstractItemModel* model = grid.model();
    if (model == nullptr) {
        return;
    }
    const auto headers = {std::pair{grid.horizontalHeader(), Qt::Horizontal},
                          std::pair{grid.verticalHeader(), Qt::Vertical}};
    for (const auto& [header, orientation] : headers) {
        if (header == nullptr || header->isHidden()) {
            continue;
        }
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        const int count = orientation == Qt::Horizontal ? model->columnCount() : model->rowCount();
        for (int section = 0; section < count; ++section) {
            if (header->isSectionHidden(section)) {
                continue;
            }
            const QString text = model->headerData(section, orientation).toString();
            if (!HasLetters(text)) {
                continue;
            }
            QFont font = header->font();
            const QVariant itemFont = model->headerData(section, orientation, Qt::FontRole);
            if (itemFont.isValid()) {
                font = itemFont.value<QFont>();
            }
            const QSize needed = QFontMetrics(font).size(0, text) + QSize(2 * margin, 0);
            const bool fits = orientation == Qt::Horizontal
                                  ? header->sectionSize(section) >= needed.width() &&
                                        header->height() >= needed.height()
                                  : header->width() >= needed.width() &&
                                        header->sectionSize(section) >= needed.height();
            if (!fits) {
                cut << Named(&grid, text) + QStringLiteral(" (heading)");
            }
        }
    }
    for (int row = 0; row < model->rowCount(); ++row) {
        if (grid.isRowHidden(row)) {
            continue;
        }
        for (int column = 0; column < model->columnCount(); ++column) {
            if (grid.isColumnHidden(column) || grid.columnSpan(row, column) != 1) {
                continue;
            }
            const QModelIndex index = model->index(row, column);
            const QString text = index.data().toString();
            if (!HasLetters(text)) {
                continue;
            }
            QFont font = grid.font();
            if (const QVariant itemFont = index.data(Qt::FontRole); itemFont.isValid()) {
                font = itemFont.value<QFont>();
            }
            const QSize needed = QFontMetrics(font).size(0, text) + QSize(6, 0);
            if (grid.columnWidth(column) < needed.width() ||
                grid.rowHeight(row) < needed.height()) {
                cut << Named(&grid, text) + QStringLiteral(" (cell)");
            }
        }
    }
}

// Every caption of root that does not fit: labels, buttons, group titles, tabs, grid headings
// and the window's title, as "name: "text"" (a text shortened with an ellipsis counts as cut).
// A window larger than the screen counts too.
inline QStringList CutCaptions(QWidget& root) {
    QStringList cut;
    const auto elided = [](const QString& text) { return text.contains(QChar(0x2026)); };
    if (root.isWindow()) {
        if (root.width() > kWalkScreenWidth ||
            root.height() + kWalkTitleBarHeight > kWalkScreenHeight) {
            cut << Named(&root, root.windowTitle()) +
                       QStringLiteral(" (window %1x%2)").arg(root.width()).arg(root.height());
        }
        QFont titleFont = QApplication::font();
        titleFont.setBold(true);
        if (QFontMetrics(titleFont).horizontalAdvance(root.windowTitle()) + kTitleBarRoom >
            root.width()) {
            cut << Named(&root, root.windowTitle()) + QStringLiteral(" (title)");
        }
    }
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        const QString text = label->text();
        if (!Shown(label, root) || !HasLetters(text) || label->textFormat() == Qt::RichText) {
            continue;
        }
        // A word-wrapped label needs its height for its width; any other its whole width.
        const bool fits = label->wordWrap()
                              ? label->height() >= label->heightForWidth(label->width())
                              : label->width() >= label->sizeHint().width() &&
                                    label->height() >= label->minimumSizeHint().height();
        if (!fits || elided(text)) {
            cut << Named(label, text);
        }
    }
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        const QString text = button->text();
        if (!Shown(button, root) || !HasLetters(text)) {
            continue;
        }
        // A toolbar's buttons that do not fit go into its overflow, which the window fit test
        // looks at; a tab bar's close buttons have no text.
        if (button->width() < button->sizeHint().width() || elided(text)) {
            cut << Named(button, PlainCaption(text));
        }
    }
    for (const QGroupBox* group : root.findChildren<QGroupBox*>()) {
        if (Shown(group, root) && HasLetters(group->title()) &&
            group->width() < group->minimumSizeHint().width()) {
            cut << Named(group, group->title()) + QStringLiteral(" (group)");
        }
    }
    for (const QTabBar* bar : root.findChildren<QTabBar*>()) {
        if (!Shown(bar, root)) {
            continue;
        }
        const int room = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i)) {
                continue;
            }
            const QString text = PlainCaption(bar->tabText(i));
            const QRect tab = bar->tabRect(i);
            if (tab.right() >= bar->width() ||
                tab.width() < bar->fontMetrics().horizontalAdvance(text) + room / 2) {
                cut << Named(bar, text) + QStringLiteral(" (tab)");
            }
        }
    }
    for (const QTableView* grid : root.findChildren<QTableView*>()) {
        if (Shown(grid, root)) {
            CutGridTexts(*grid, cut);
        }
    }
    cut.removeDuplicates();
    return cut;
}

// A text root shows: a caption (titles, labels, buttons, tabs, headings, commands, plot titles)
// or a value (grid cells that are not headings, combo box items).
struct ShownText {
    QString text;
    bool caption;
    QString widget;  // the objectName of the widget that shows it
    bool operator==(const ShownText&) const = default;
};

// Every text root shows now: its title, labels, buttons, group titles, tabs, commands, grid
// headings and cells, combo box items, and the titles and series of its plots.
inline QList<ShownText> ShownTexts(QWidget& root) {
    QList<ShownText> texts;
    QString name;
    const auto add = [&texts, &name](const QString& text, bool caption = true) {
        const QString plain = PlainCaption(text);
        if (HasLetters(plain) && !texts.contains(ShownText{plain, caption, name})) {
            texts.push_back({plain, caption, name});
        }
    };
    if (root.isWindow()) {
        add(root.windowTitle());
    }
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        if (!Shown(widget, root)) {
            continue;
        }
        name = widget->objectName();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            add(label->textFormat() == Qt::RichText ? QString() : label->text());
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            add(button->text());
        } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
            add(group->title());
        } else if (const auto* dock = qobject_cast<const QDockWidget*>(widget)) {
            add(dock->windowTitle());
        } else if (const auto* bar = qobject_cast<const QTabBar*>(widget)) {
            for (int i = 0; i < bar->count(); ++i) {
                if (bar->isTabVisible(i)) {
                    add(bar->tabText(i));
                }
            }
        } else if (const auto* box = qobject_cast<const QComboBox*>(widget)) {
            for (int i = 0; i < box->count(); ++i) {
                add(box->itemText(i), false);
            }
        } else if (const auto* grid = qobject_cast<const QTableView*>(widget)) {
            const QAbstractItemModel* model = grid->model();
            for (int column = 0; column < model->columnCount(); ++column) {
                add(model->headerData(column, Qt::Horizontal).toString());
            }
            for (int row = 0; row < model->rowCount(); ++row) {
                add(model->headerData(row, Qt::Vertical).toString());
                for (int column = 0; column < model->columnCount(); ++column) {
                    const QModelIndex index = model->index(row, column);
                    const QVariant font = index.data(Qt::FontRole);
                    const bool heading = font.isValid() && font.value<QFont>().bold();
                    add(index.data().toString(), heading);
                }
            }
        } else if (const auto* plot = qobject_cast<const QChartView*>(widget)) {
            QChart* chart = plot->chart();
            add(chart->title());
            for (QAbstractAxis* axis : chart->axes()) {
                add(axis->titleText());
            }
            for (QAbstractSeries* series : chart->series()) {
                add(series->name());
            }
        }
    }
    for (const QAction* action : root.findChildren<QAction*>()) {
        if (action->isVisible() && !action->isSeparator()) {
            name = action->objectName();
            add(action->text());
        }
    }
    return texts;
}

// Names, units and marks that read the same in every language.
inline const QStringList& SameInEveryLanguage() {
    static const QStringList names = {
        QStringLiteral("Velsetup"), QStringLiteral("CAN"),  QStringLiteral("GPS"),
        QStringLiteral("RS232"),    QStringLiteral("km/h"), QStringLiteral("mph"),
        QStringLiteral("Hz"),       QStringLiteral("V"),    QStringLiteral("mV"),
        QStringLiteral("ms"),       QStringLiteral("s"),    QStringLiteral("OK"),
        QStringLiteral("NMEA"),     QStringLiteral("Info"), QStringLiteral("USB"),
        QStringLiteral("ID"),       QStringLiteral("Xtd"),  QStringLiteral("TTi1906")};
    return names;
}

// Widgets that show names and numbers, not captions: the About window's lines of the system,
// the copyright and the telephone number.
inline const QStringList& DataWidgets() {
    static const QStringList names = {QStringLiteral("WinVer_Label"),
                                      QStringLiteral("Notice_Label"),
                                      QStringLiteral("Telephone_Label")};
    return names;
}

// Qt's own English texts (standard buttons), which Qt's translations replace.
inline const QStringList& QtEnglishTexts() {
    static const QStringList texts = {QStringLiteral("Yes"),    QStringLiteral("No"),
                                      QStringLiteral("Cancel"), QStringLiteral("Close"),
                                      QStringLiteral("Apply"),  QStringLiteral("Open"),
                                      QStringLiteral("Save")};
    return texts;
}

// Every text of root under language that is a text of the English tables (or one of Qt's own
// English button texts) not meant in that language too, and every caption the tables do not
// know at all: what was left in English. A text made
// of an English caption and more (such as "Simulated unit OPEN") counts when the caption stands
// in it as whole words.
inline QStringList EnglishLeftovers(QWidget& root, Language language) {
    // The captions of this language, and the English ones that differ from them.
    QSet<QString> own;
    QStringList english = QtEnglishTexts();
    for (const auto& table : {kLinkTexts, kSequenceTexts, kSettingsTexts, kCalibrationTexts,
                              kToolTexts, kTestPageTexts, kWindowTexts}) {
        for (const TextEntry& entry : table) {
            own.insert(PlainCaption(QString::fromStdString(Text(entry.id, language))));
        }
    }
    for (const auto& table : {kLinkTexts, kSequenceTexts, kSettingsTexts, kCalibrationTexts,
                              kToolTexts, kTestPageTexts, kWindowTexts}) {
        for (const TextEntry& entry : table) {
            const QString text = PlainCaption(QString::fromUtf8(entry.english));
            if (!own.contains(text) && !SameInEveryLanguage().contains(text)) {
                english << text;
            }
        }
    }
    // Qt's own button texts in this language, as Qt's translations have them (the same as the
    // English in some languages, such as the Italian "No").
    QTranslator qt;
    const QString code = language == Language::French   ? QStringLiteral("fr")
                         : language == Language::German ? QStringLiteral("de")
                                                        : QStringLiteral("it");
    if (language != Language::English &&
        qt.load(QStringLiteral("qtbase_") + code,
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        for (const char* button :
             {"&Yes", "&No", "OK", "Cancel", "Close", "Apply", "Open", "Save"}) {
            const QString text = qt.translate("QPlatformTheme", button);
            if (!text.isEmpty()) {
                own.insert(PlainCaption(text));
            }
        }
    }
    english.removeDuplicates();
    QSet<QString> known;
    for (const auto& table : {kLinkTexts, kSequenceTexts, kSettingsTexts, kCalibrationTexts,
                              kToolTexts, kTestPageTexts, kWindowTexts}) {
        for (const TextEntry& entry : table) {
            known.insert(PlainCaption(QString::fromUtf8(entry.english)));
        }
    }
    QStringList left;
    QList<ShownText> shown;
    for (const ShownText& each : ShownTexts(root)) {
        // A text of several lines (a caption of page and control) is looked at line by line.
        const QStringList lines = each.text.split(QLatin1Char('\n'));
        if (lines.size() > 1) {
            for (const QString& line : lines) {
                if (HasLetters(line)) {
                    shown.push_back({line.trimmed(), each.caption, each.widget});
                }
            }
        } else {
            shown.push_back(each);
        }
    }
    for (const auto& [text, caption, widget] : shown) {
        if (own.contains(text) || SameInEveryLanguage().contains(text) ||
            DataWidgets().contains(widget)) {
            continue;
        }
        const QString named = widget + QStringLiteral(": \"") + text + QLatin1Char('"');
        // A caption the tables do not know was never translated, unless it is made of a
        // translated caption and numbers or names ("Simuliertes Gerät OFFEN").
        const bool composed = std::any_of(own.begin(), own.end(), [&text](const QString& part) {
            return part.size() >= 4 && text.contains(part);
        });
        if (caption && !known.contains(text) && !composed) {
            left << named + QStringLiteral(" (no texts)");
            continue;
        }
        for (const QString& caption : english) {
            const bool whole = text == caption;
            // A caption as whole words of a longer text; one-word captions only when they are
            // written in capitals as the window's states are ("OPEN").
            const bool part =
                !whole && (caption.contains(QLatin1Char(' ')) || caption == caption.toUpper()) &&
                caption.size() >= 4 &&
                text.contains(QRegularExpression(QStringLiteral("(^|\\W)") +
                                                 QRegularExpression::escape(caption) +
                                                 QStringLiteral("($|\\W)")));
            if (whole || part) {
                left << named;
                break;
            }
        }
    }
    return left;
}

// Opens every window and dialog of the program in the language of the test's parameter and
// hands each to visit with the place it was found ("main window / CAN", "Confirm box").
class WindowWalkTest : public ProductionWindowTest, public ::testing::WithParamInterface<Language> {
  protected:
    using Visit = std::function<void(QWidget& window, const QString& where)>;

    void SetUp() override {
        ProductionWindowTest::SetUp();
        before_ = ActiveLanguage();
    }
    void TearDown() override {
        ProductionWindowTest::TearDown();
        SetLanguage(before_);
        (void)UseQtTranslations(before_);
    }

    void walkEveryWindow(const Visit& visit) {
        walkMainWindow(false, visit);
        walkDialogs(visit);
        walkMainWindow(true, visit);
        walkProductionWindows(visit);
        walkLocalGyroCalibration(visit);
    }

    // The production window while a local gyro calibration runs (its panel stands in for the
    // pages), and the message at its end.
    void walkLocalGyroCalibration(const Visit& visit) {
        click("LCCalibrateItem");
        tick();
        settle();
        visit(*window, QStringLiteral("production window during local gyro calibration"));
        std::unique_ptr<QMessageBox> box =
            MakeMessageBox(window.get(), MessageKind::Information, kLocalGyroCompleteText);
        box->show();
        settle();
        visit(*box, QStringLiteral("local gyro calibration complete"));
    }

    // The main window as large as the screen: before the first Connect, then each page and
    // sub-page, with the Changes view open.
    void walkMainWindow(bool production, const Visit& visit) {
        window.reset();
        {
            QtOptionStore options(optionsFile());
            options.createKey();
            options.writeInteger("Language", static_cast<int>(GetParam()));
        }
        WindowOptions options;
        options.production = production;
        options.simulatedMeter = production ? &meterLine.port() : nullptr;
        open(options);
        if (!production) {
            // The unit's analogue output shows speed: its page shows the speed scale and the
            // Diagnostics grid the maximum speed at 5 V (the other walk keeps the unit's lateral
            // acceleration).
            Bytes& memory = simulated->unit().settingsMemory();
            std::fill_n(memory.begin() + kAnalogueOutModeAddress, 4, std::uint8_t{0});
        }
        const QString mode =
            production ? QStringLiteral("production window") : QStringLiteral("main window");
        fitScreen();
        visit(*window, mode + QStringLiteral(" before Connect"));
        connectUnit();
        // The Changes view open with one pending edit in it.
        if (!action("Changes_Item")->isChecked()) {
            action("Changes_Item")->trigger();
        }
        auto* minimumSpeed = window->findChild<QLineEdit*>(QStringLiteral("MinSpeedEdit"));
        minimumSpeed->selectAll();
        QTest::keyClicks(minimumSpeed, QStringLiteral("18"));
        QTabWidget* tabs = pages();
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i)) {
                continue;
            }
            tabs->setCurrentIndex(i);
            fitScreen();
            const QString where = mode + QStringLiteral(" / ") + tabs->tabText(i);
            visit(*window, where);
            // The sub-pages of the page.
            for (QTabWidget* sub : tabs->widget(i)->findChildren<QTabWidget*>()) {
                for (int j = 0; j < sub->count(); ++j) {
                    if (sub->isTabVisible(j) && j != sub->currentIndex()) {
                        sub->setCurrentIndex(j);
                        fitScreen();
                        visit(*window, where + QStringLiteral(" / ") + sub->tabText(j));
                    }
                }
            }
        }
    }

    // The windows and boxes of the main window in normal mode.
    void walkDialogs(const Visit& visit) {
        {
            TAboutForm* about = ShowAbout(window.get(), window->windowTitle());
            settle();
            visit(*about, QStringLiteral("About"));
            about->close();
            delete about;
        }
        {
            TCANBaudRateCalc calculator(dialogs, window.get());
            showDialog(calculator);
            visit(calculator, QStringLiteral("CAN calculator"));
            calculator.findChild<QLineEdit*>(QStringLiteral("freq_edit"))
                ->setText(QStringLiteral("500"));
            calculator.Calc_ButtonClick();
            settle();
            visit(calculator, QStringLiteral("CAN calculator with results"));
        }
        {
            ProductionOptionsDialog options({path("results").toStdString(), "P-"}, window.get());
            showDialog(options);
            visit(options, QStringLiteral("production options"));
        }
        const std::pair<MessageKind, const char*> messages[] = {
            {MessageKind::Information, "IDS_BAUDRATESET"},
            {MessageKind::Error, "IDS_W_SELECT_PORT"},
            {MessageKind::Warning, "IDS_W_SELECT_PORT"}};
        for (const auto& [kind, id] : messages) {
            std::unique_ptr<QMessageBox> box = MakeMessageBox(window.get(), kind, Text(id));
            box->show();
            settle();
            visit(*box, box->windowTitle() + QStringLiteral(" box: ") + QString::fromLatin1(id));
        }
        const std::pair<const char*, const char*> inputs[] = {
            {kOtherDeviceCaption, kOtherDevicePrompt},
            {"Analogue output calibration", "Enter data in hex no spaces eg $01$FF..."}};
        for (const auto& [caption, prompt] : inputs) {
            std::unique_ptr<QInputDialog> input =
                MakeInputDialog(window.get(), caption, prompt, "/dev/ttyUSB0");
            showDialog(*input);
            visit(*input, QStringLiteral("input box: ") + QString::fromLatin1(caption));
        }
        for (const char* id : {"IDS_CLOSE_UNSAVED", "IDS_W_READ_UNSAVED"}) {
            std::unique_ptr<QMessageBox> box = MakeQuestionBox(window.get(), Text(id));
            box->show();
            settle();
            visit(*box, box->windowTitle() + QStringLiteral(" box: ") + QString::fromLatin1(id));
        }
    }

    // The production windows over the main window in production mode.
    void walkProductionWindows(const Visit& visit) {
        {
            ProductionPause pause(*window);
            TCalibrateForm form(setup(), meter, &meterLine.port(), window.get());
            showDialog(form);
            visit(form, QStringLiteral("calibration"));
            TCalibratedResultsForm& viewer = form.Viewer();
            viewer.WriteHeadings();
            showDialog(viewer);
            visit(viewer, QStringLiteral("calibrated results"));
        }
        {
            ProductionPause pause(*window);
            TTestDigitalOutputsForm form(setup(), window.get());
            showDialog(form);
            visit(form, QStringLiteral("digital output test"));
        }
        {
            TSelectResultsFileOptionForm form(
                kResultsOptionsCaption, kResultsOptionsText,
                {kOverwriteButtonText, kCreateNewButtonText, kCancelButtonText}, window.get());
            showDialog(form);
            visit(form, QStringLiteral("results file options"));
        }
        {
            std::unique_ptr<QInputDialog> input =
                MakeInputDialog(window.get(), kInputFrequencyCaption, kInputFrequencyPrompt, "");
            showDialog(*input);
            visit(*input, QStringLiteral("input frequency"));
        }
        {
            StationWindow station(window.get());
            showDialog(station);
            visit(station, QStringLiteral("production run"));
            // With a plan loaded (its name the same in every language): its steps and their states.
            const QString plan = path("walk-plan.toml");
            QFile file(plan);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(
                    "name = \"Velsetup\"\nsteps = [\"test-can\", \"test-eeprom\"]\n"
                    "[results]\nfolder = \"results\"\nrecords = \"records\"\n");
                file.close();
            }
            EXPECT_TRUE(station.loadPlan(plan));
            visit(station, QStringLiteral("production run with a plan"));
        }
    }

    // The main window as large as the screen (a page that asks for more room grows the window
    // only as far as the screen goes).
    void fitScreen() {
        settle();
        window->resize(kWalkScreenWidth, kWalkScreenHeight - kWalkTitleBarHeight);
        settle();
    }

    // A dialog shown at the size it asks for, as the window system would show it.
    static void showDialog(QWidget& dialog) {
        dialog.show();
        settle();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // With VELSETUP_TEST_SHOTS naming a folder, each window visited is saved there as a PNG
    // ("German - main window - CAN.png") for a person to look at.
    void saveShot(QWidget& shown, const QString& place) const {
        const QString folder = qEnvironmentVariable("VELSETUP_TEST_SHOTS");
        if (folder.isEmpty()) {
            return;
        }
        QString name =
            QString::fromLatin1(LanguageName(GetParam())) + QStringLiteral(" - ") + place;
        name.replace(QRegularExpression(QStringLiteral("[^\\w .-]+"),
                                        QRegularExpression::UseUnicodePropertiesOption),
                     QStringLiteral("-"));
        (void)shown.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    QString where(const QString& place) const {
        return place + QStringLiteral(" (") + QString::fromLatin1(LanguageName(GetParam())) +
               QLatin1Char(')');
    }

  private:
    Language before_ = Language::English;
};

inline std::string LanguageTestName(const ::testing::TestParamInfo<Language>& info) {
    return LanguageName(info.param);
}

}  // namespace velsetup::test
