// Showing page model values in Qt widgets.
#include "gui/pages/page_widgets.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidgetItem>
#include <QToolBar>
#include <QToolButton>

#include "gui/widgets/numerical_edit.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

namespace {

// A heading is its text wrapped in exactly these two markers, with nothing before the first or
// after the second; IsHeading and HeadingText both depend on this pair.
constexpr std::string_view kHeadingStart = "<p align=\"center\"><b>";
constexpr std::string_view kHeadingEnd = "</b></p>";

// The length check makes sure the two markers cannot overlap, so both prefix and suffix must fit.
// A string made of just the two markers still counts as a heading, with empty inner text.
bool IsHeading(std::string_view text) {
    return text.size() >= kHeadingStart.size() + kHeadingEnd.size() &&
           text.substr(0, kHeadingStart.size()) == kHeadingStart &&
           text.substr(text.size() - kHeadingEnd.size()) == kHeadingEnd;
}

}  // namespace

void ShowText(QLineEdit* edit, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    // QLineEdit emits textChanged on any setText, so skipping equal text also keeps change
    // handlers from running for no change.
    if (edit->text() != shown) {
        edit->setText(shown);
    }
}

void ShowChoice(QComboBox* combo, const ChoiceControl& control) {
    // The list counts as the same only if the item count matches and every shown text and item
    // code match pairwise. The loop stops at the first difference.
    bool same = combo->count() == static_cast<int>(control.items.size());
    for (int i = 0; same && i < combo->count(); ++i) {
        const ChoiceItem& item = control.items[static_cast<std::size_t>(i)];
        same =
            combo->itemText(i) == WindowText(item.text) && combo->itemData(i).toInt() == item.code;
    }
    // Rebuilding only on a difference leaves an open popup and the list undisturbed when the model
    // holds the same items.
    if (!same) {
        combo->clear();
        for (const ChoiceItem& item : control.items) {
            combo->addItem(WindowText(item.text), item.code);
        }
    }
    // clear() and addItem can move the current index on their own, so the index is always set from
    // the control afterwards. -1 leaves no item shown.
    combo->setCurrentIndex(control.hasSelection() ? control.itemIndex : -1);
}

// For example, a centred bold "Tx" heading gives "Tx", while a plain "Message 1" comes back
// unchanged.
QString HeadingText(std::string_view heading) {
    if (IsHeading(heading)) {
        heading = heading.substr(kHeadingStart.size(),
                                 heading.size() - kHeadingStart.size() - kHeadingEnd.size());
    }
    // The text is decoded as UTF-8 using the view's data and size, because a string_view need not
    // end in a null character.
    return QString::fromUtf8(heading.data(), static_cast<qsizetype>(heading.size()));
}

void ShowHeading(QTableWidgetItem* item, std::string_view heading) {
    // Headings read in the user's language.
    const QString text = WindowText(HeadingText(heading));
    if (item->text() != text) {
        item->setText(text);
    }
    // The font is set again only when its boldness differs from the heading kind, so a repeated
    // show changes nothing.
    QFont font = item->font();
    if (font.bold() != IsHeading(heading)) {
        font.setBold(IsHeading(heading));
        item->setFont(font);
    }
    // Alignment is set on every call, so a cell that stops being a heading returns to left
    // alignment.
    item->setTextAlignment(IsHeading(heading) ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
}

// The menu is parented to the toolbar, so Qt deletes it together with the toolbar.
QMenu* AddToolBarMenu(QToolBar* toolbar, const char* name, const QString& caption) {
    auto* menu = new QMenu(caption, toolbar);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    toolbar->addAction(menu->menuAction());
    // widgetForAction gives the button the toolbar made for the action. InstantPopup opens the
    // menu as soon as the button is pressed, with no separate arrow part.
    if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(menu->menuAction()))) {
        button->setPopupMode(QToolButton::InstantPopup);
    }
    return menu;
}

// The parent owns the new edit under Qt's parent rule. The key switches apply from the start,
// before any text is shown.
TNumericalEdit* MakeNumericalEdit(const char* objectName, NumberKeys keys, QWidget* parent) {
    auto* edit = new TNumericalEdit(parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->SetAllowDecimalSeparator(keys.decimalSeparator);
    edit->SetAllowNegative(keys.negative);
    return edit;
}

}  // namespace velsetup
