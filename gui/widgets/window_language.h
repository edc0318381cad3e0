// The window's captions in the user's language: every caption a window shows has an entry in the
// window texts table (looked up by its English text), and a window built with English captions
// is switched to the active language in one walk over its widgets.
#pragma once

#include <QString>
#include <QStringList>

#include "core/text/texts.h"

class QFontMetrics;
class QWidget;

namespace velsetup {

// Replaces every caption of root and its children (commands, menus, tabs, labels, buttons, group
// titles, grid headings, window titles) that has an entry by that entry's text in language.
void TranslateWindow(QWidget& root, Language language);

// Qt's own texts (the standard buttons of dialogs, the file dialog) in language, from the Qt
// translations the system has; English takes them away again. False when none are found.
bool UseQtTranslations(Language language);

// The captions root shows (visible widgets and commands) that have no entry: what a translator
// would leave in English.
QStringList CaptionsWithoutText(QWidget& root);

// One caption in the active language (the English text itself when it has no entry), for texts
// set while a window runs, such as a plot's axis titles.
QString WindowText(const char* english);
QString WindowText(const std::string& english);
QString WindowText(const QString& english);
// A file dialog's filter ("Configuration File (*.sscfg);;All files (*)") with each kind's name in
// the active language and its patterns as they are.
QString WindowFilter(const std::string& filter);

// The width a window needs to show title whole in a window system's title bar, beside its icon
// and its three buttons (in the bold font title bars use).
int TitleBarWidth(const QString& title);
// The width of a caption in the widest of the four languages, so that a grid or a column keeps
// one size whichever language it shows.
int WidestCaption(const QFontMetrics& metrics, const char* english);
// Keeps window at least as wide as its title needs (TitleBarWidth): an empty row of its layout
// holds the room, so the layout still sets the window's smallest size from its contents. For a
// window whose layout is a column or a grid.
void KeepTitleWhole(QWidget& window);

}  // namespace velsetup
