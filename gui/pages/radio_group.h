// TRadioGroup: a titled box of radio buttons, one per item of a choice, of which at most one is
// selected. A user click on another item reports its index; setting the selection does not.
#pragma once

#include <QGroupBox>
#include <QString>
#include <vector>

#include "core/settings/page_model.h"

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

namespace velsetup {

class TRadioGroup : public QGroupBox {
    Q_OBJECT

  public:
    // The buttons are named objectName + "_" + index once the items are set.
    TRadioGroup(const QString& objectName, const QString& caption, QWidget* parent = nullptr);

    // Rebuilds the buttons when the item texts differ from the ones shown.
    void SetItems(const std::vector<ChoiceItem>& items);
    // Selects the item (-1 or an index past the items: none).
    void SetItemIndex(int index);
    // The selected item, -1 when none.
    int ItemIndex() const;
    int Count() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* Button(int index) const;

  signals:
    // The user selected the item of index (a click on the selected item reports nothing).
    void Click(int index);

  private:
    QButtonGroup* group_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    std::vector<QRadioButton*> buttons_;
    int shownIndex_ = -1;
};

}  // namespace velsetup
