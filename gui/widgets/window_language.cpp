/*
 * Switches a widget tree's English captions to another language and measures captions so layouts
 * fit every language. ForEachCaption is the single walk over a tree's window title, commands, tab
 * texts, plain-text labels, buttons, group titles, table headings and bold cells; it hands each
 * caption with a setter to a visitor. TranslateWindow writes replacements through that setter,
 * while CaptionsWithoutText only collects captions that have no entry. Every lookup goes through
 * WindowCaption with the English text, and Text(entry->id, language) supplies the replacement.
 * UseQtTranslations keeps at most one Qt translator installed, in a function-local static.
 */
#include "gui/widgets/window_language.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include <QAbstractButton>
#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <functional>

namespace velsetup {

bool UseQtTranslations(Language language) {
    // This holds the translator installed by the previous call. It is removed and freed first, so
    // switching languages never stacks two Qt translations, and choosing English leaves none
    // installed.
    static QTranslator* installed = nullptr;
    if (installed != nullptr) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    const char* code = nullptr;
    switch (language) {
        case Language::French:
            code = "fr";
            break;
        case Language::German:
            code = "de";
            break;
        case Language::Italian:
            code = "it";
            break;
        // English needs no file, because Qt's built-in texts are English and the old translator
        // has already been removed.
        case Language::English:
            return true;
    }
    auto translator = std::make_unique<QTranslator>();
    // This loads a file such as qtbase_de from Qt's translations directory. On failure the
    // unique_ptr frees the translator, and none stays installed.
    if (!translator->load(QStringLiteral("qtbase_") + QString::fromLatin1(code),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    // Ownership passes to the static, which only the next call releases.
    installed = translator.release();
    QCoreApplication::installTranslator(installed);
    return true;
}

namespace {

// Walks every caption of the tree; visibleOnly skips hidden widgets and commands.
void ForEachCaption(
    QWidget& root, bool visibleOnly,
    const std::function<void(const QString&, const std::function<void(const QString&)>&)>& visit) {
    // The root itself always counts as shown. isVisibleTo asks whether a widget would be visible
    // once root is, so a root that is not yet shown does not hide its whole tree from a
    // visibleOnly walk.
    const auto shown = [visibleOnly, &root](QWidget* widget) {
        return !visibleOnly || widget->isVisibleTo(&root) || widget == &root;
    };
    // Only a top-level widget's title appears in a title bar, and an empty title has nothing to
    // translate.
    if (root.isWindow() && !root.windowTitle().isEmpty()) {
        visit(root.windowTitle(), [&root](const QString& text) { root.setWindowTitle(text); });
    }
    // findChildren searches recursively, so commands of nested menus and toolbars are included.
    for (QAction* action : root.findChildren<QAction*>()) {
        if (visibleOnly && !action->isVisible()) {
            continue;
        }
        visit(action->text(), [action](const QString& text) { action->setText(text); });
    }
    for (QTabWidget* tabs : root.findChildren<QTabWidget*>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (visibleOnly && !tabs->isTabVisible(i)) {
                continue;
            }
            visit(tabs->tabText(i), [tabs, i](const QString& text) { tabs->setTabText(i, text); });
        }
    }
    for (QLabel* label : root.findChildren<QLabel*>()) {
        // The status bar's panels show states composed at run time (port, step), not captions.
        if (label->objectName() == QLatin1String("PortPanel") ||
            label->objectName() == QLatin1String("ActivityPanel") ||
            label->objectName() == QLatin1String("PortMoved_Label")) {
            continue;
        }
        // Rich-text labels are skipped because their text carries markup rather than a plain
        // caption that could match an entry.
        if (shown(label) && label->textFormat() != Qt::RichText) {
            visit(label->text(), [label](const QString& text) { label->setText(text); });
        }
    }
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        // A tool button shows its command's caption, which is translated as the command.
        const auto* tool = qobject_cast<QToolButton*>(button);
        if (shown(button) && (tool == nullptr || tool->defaultAction() == nullptr)) {
            visit(button->text(), [button](const QString& text) { button->setText(text); });
        }
    }
    for (QGroupBox* group : root.findChildren<QGroupBox*>()) {
        if (shown(group)) {
            visit(group->title(), [group](const QString& text) { group->setTitle(text); });
        }
    }
    for (QTableWidget* grid : root.findChildren<QTableWidget*>()) {
        if (!shown(grid)) {
            continue;
        }
        // Column headings are visited whatever their font; only body cells need to be bold to
        // count.
        for (int column = 0; column < grid->columnCount(); ++column) {
            if (QTableWidgetItem* heading = grid->horizontalHeaderItem(column)) {
                visit(heading->text(), [heading](const QString& text) { heading->setText(text); });
            }
        }
        // Row headings: bold cells.
        for (int row = 0; row < grid->rowCount(); ++row) {
            for (int column = 0; column < grid->columnCount(); ++column) {
                QTableWidgetItem* item = grid->item(row, column);
                if (item != nullptr && item->font().bold()) {
                    visit(item->text(), [item](const QString& text) { item->setText(text); });
                }
            }
        }
    }
}

// A text counts as a caption when it has at least one letter, so empty texts, "..." or "12.5" are
// never reported as missing, while "COM3" is.
bool IsCaption(const QString& text) {
    for (const QChar c : text) {
        if (c.isLetter()) {
            return true;
        }
    }
    return false;
}

// Surrounding spaces are trimmed before the lookup, so " Port: " and "Port:" share one entry. The
// setter then replaces the whole text, spaces included.
const TextEntry* EntryOf(const QString& caption) {
    return WindowCaption(caption.trimmed().toStdString());
}

}  // namespace

// Every caption is visited, hidden ones too, so widgets shown later already appear translated.
void TranslateWindow(QWidget& root, Language language) {
    if (language == Language::English) {
        return;
    }
    ForEachCaption(root, false, [language](const QString& caption, const auto& set) {
        if (const TextEntry* entry = EntryOf(caption)) {
            set(QString::fromStdString(Text(entry->id, language)));
        }
    });
}

// Unlike EntryOf, this does not trim the text, and it falls back to the English text when no entry
// matches.
QString WindowText(const char* english) {
    const TextEntry* entry = WindowCaption(english);
    return QString::fromStdString(entry != nullptr ? Text(entry->id, ActiveLanguage())
                                                   : std::string(english));
}

// For example, a title 300 pixels wide in the bold application font gives 440.
int TitleBarWidth(const QString& title) {
    // The icon, the three buttons and their margins.
    constexpr int kTitleBarRoom = 140;
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarRoom;
}

QString WindowText(const std::string& english) {
    return WindowText(english.c_str());
}

// This looks up the untrimmed text like the const char* overload, but returns the QString as given
// when no entry exists.
QString WindowText(const QString& english) {
    const TextEntry* entry = WindowCaption(english.toStdString());
    return entry != nullptr ? QString::fromStdString(Text(entry->id, ActiveLanguage())) : english;
}

// Each ";;"-separated kind is split at its last " (". For example, "All files (*)" looks up "All
// files" and appends " (*)" unchanged. A kind with no " (", or one starting with it at position 0,
// is kept whole.
QString WindowFilter(const std::string& filter) {
    QStringList kinds = QString::fromStdString(filter).split(QStringLiteral(";;"));
    for (QString& kind : kinds) {
        const qsizetype patterns = kind.lastIndexOf(QStringLiteral(" ("));
        if (patterns > 0) {
            kind = WindowText(kind.left(patterns)) + kind.mid(patterns);
        }
    }
    return kinds.join(QStringLiteral(";;"));
}

// This starts from the English width and takes the maximum over the three translations. A caption
// with no entry measures only its English text.
int WidestCaption(const QFontMetrics& metrics, const char* english) {
    int width = metrics.horizontalAdvance(QString::fromUtf8(english));
    if (const TextEntry* entry = WindowCaption(english)) {
        for (const Language language : {Language::French, Language::German, Language::Italian}) {
            width = std::max(width, metrics.horizontalAdvance(
                                        QString::fromStdString(Text(entry->id, language))));
        }
    }
    return width;
}

// The spacer's width is the title width minus the layout's left and right margins, because the
// layout adds those around its items. In a grid it spans all columns in a new bottom row; in
// another layout it is appended last. Either way the layout takes ownership of the spacer.
void KeepTitleWhole(QWidget& window) {
    QLayout* layout = window.layout();
    if (layout == nullptr) {
        return;
    }
    const QMargins margins = layout->contentsMargins();
    auto* room =
        new QSpacerItem(TitleBarWidth(window.windowTitle()) - margins.left() - margins.right(), 0,
                        QSizePolicy::Minimum, QSizePolicy::Minimum);
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        grid->addItem(room, grid->rowCount(), 0, 1, grid->columnCount());
    } else {
        layout->addItem(room);
    }
}

// Only visible captions are walked, and each missing caption is listed once, in the order of the
// walk.
QStringList CaptionsWithoutText(QWidget& root) {
    QStringList missing;
    ForEachCaption(root, true, [&missing](const QString& caption, const auto&) {
        if (IsCaption(caption) && EntryOf(caption) == nullptr && !missing.contains(caption)) {
            missing << caption;
        }
    });
    return missing;
}

}  // namespace velsetup
