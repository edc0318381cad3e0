// The "Changes" view beside the pages: every pending edit as its caption, the unit's value and
// the new value, in the units the pages show. It compares the unit's settings as last read from
// the unit with what Write Settings would send (the pages collected without showing anything),
// so a loaded configuration file and a speed-unit switch show as the changes they make. It is
// there to look at only: the write asks nothing more.
#pragma once

#include <QDockWidget>

#include "core/settings/setting_names.h"

class QTableWidget;
class QLabel;

namespace velsetup {

class ChangesView : public QDockWidget {
    Q_OBJECT

  public:
    explicit ChangesView(QWidget* parent);

    // Shows the differences (an empty list: nothing pending).
    void showChanges(const std::vector<SettingDifference>& changes);
    QTableWidget* grid() const { return grid_; }

  private:
    QTableWidget* grid_ = nullptr;
    QLabel* none_ = nullptr;
};

}  // namespace velsetup
