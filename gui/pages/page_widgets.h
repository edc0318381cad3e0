// Small helpers that show parts of the page model in Qt widgets: edit texts, drop-down lists,
// grid headings, and the numeric edits of the pages with their key switches.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "core/settings/page_model.h"

class QComboBox;
class QLineEdit;
class QMenu;
class QToolBar;
class QTableWidgetItem;
class QWidget;

namespace velsetup {

class TNumericalEdit;

// Sets the text only when it differs, so the caret of an edit being typed in stays where it is.
void ShowText(QLineEdit* edit, const std::string& text);

// Rebuilds the list when its items differ from the ones shown (each item carries its code as
// item data) and selects the control's item (none when it has no selection).
void ShowChoice(QComboBox* combo, const ChoiceControl& control);

// The text a grid cell shows for a heading of the form <p align="center"><b>text</b></p>: the
// inner text; any other text is shown as it is.
QString HeadingText(std::string_view heading);
// Shows a heading in a cell: its inner text, bold and centred when it is such a heading.
void ShowHeading(QTableWidgetItem* item, std::string_view heading);

// A submenu on a toolbar that opens on a click; the menu and its action carry the name.
QMenu* AddToolBarMenu(QToolBar* toolbar, const char* name, const QString& caption);

// Switches of a numeric edit.
struct NumberKeys {
    bool decimalSeparator = true;
    bool negative = true;
};
TNumericalEdit* MakeNumericalEdit(const char* objectName, NumberKeys keys, QWidget* parent);

}  // namespace velsetup
