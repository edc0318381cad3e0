// TRadioGroup: radio buttons of one choice in a titled box.
#include "gui/pages/radio_group.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/widgets/window_language.h"

namespace velsetup {

TRadioGroup::TRadioGroup(const QString& objectName, const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)), layout_(new QVBoxLayout(this)) {
    setObjectName(objectName);
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this, [this](int index) {
        if (index == shownIndex_) {
            return;  // the selected item clicked again: nothing changes
        }
        shownIndex_ = index;
        emit Click(index);
    });
}

void TRadioGroup::SetItems(const std::vector<ChoiceItem>& items) {
    bool same = items.size() == buttons_.size();
    for (std::size_t i = 0; same && i < items.size(); ++i) {
        // The items are shown in the user's language: a German item is the same item as its
        // English text, and is not made again in English.
        same = buttons_[i]->text() == WindowText(items[i].text);
    }
    if (same) {
        return;
    }
    for (QRadioButton* button : buttons_) {
        group_->removeButton(button);
        delete button;
    }
    buttons_.clear();
    shownIndex_ = -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(WindowText(items[i].text), this);
        button->setObjectName(objectName() + QStringLiteral("_%1").arg(i));
        group_->addButton(button, static_cast<int>(i));
        layout_->addWidget(button);
        buttons_.push_back(button);
    }
}

void TRadioGroup::SetItemIndex(int index) {
    if (index < 0 || index >= Count()) {
        index = -1;
    }
    if (index == ItemIndex() && index == shownIndex_) {
        return;
    }
    shownIndex_ = index;
    if (index < 0) {
        // An exclusive group keeps one button checked; none is selected only with the rule
        // lifted for a moment.
        group_->setExclusive(false);
        for (QRadioButton* button : buttons_) {
            button->setChecked(false);
        }
        group_->setExclusive(true);
        return;
    }
    buttons_[static_cast<std::size_t>(index)]->setChecked(true);
}

int TRadioGroup::ItemIndex() const {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i]->isChecked()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QRadioButton* TRadioGroup::Button(int index) const {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return buttons_[static_cast<std::size_t>(index)];
}

}  // namespace velsetup
