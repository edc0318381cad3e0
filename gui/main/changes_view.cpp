// The "Changes" view: a list of the pending edits.
#include "gui/main/changes_view.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "gui/widgets/window_language.h"

namespace velsetup {

ChangesView::ChangesView(QWidget* parent) : QDockWidget(QStringLiteral("Changes"), parent) {
    setObjectName(QStringLiteral("Changes_Dock"));
    setFeatures(QDockWidget::DockWidgetClosable);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    none_ = new QLabel(QStringLiteral("No changes"), body);
    none_->setObjectName(QStringLiteral("NoChanges_Label"));
    grid_ = new QTableWidget(0, 3, body);
    grid_->setObjectName(QStringLiteral("Changes_Grid"));
    grid_->setHorizontalHeaderLabels(
        {QStringLiteral("Setting"), QStringLiteral("Unit's value"), QStringLiteral("New value")});
    grid_->verticalHeader()->hide();
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    // Every text whole: the columns take their texts' width and the list scrolls sideways only
    // when the view is narrower (it can be made wider at its edge).
    grid_->setTextElideMode(Qt::ElideNone);
    grid_->setWordWrap(false);
    grid_->setMinimumWidth(360);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(none_);
    layout->addWidget(grid_, 1);
    setWidget(body);
    showChanges({});
}

void ChangesView::showChanges(const std::vector<SettingDifference>& changes) {
    grid_->setRowCount(static_cast<int>(changes.size()));
    int row = 0;
    for (const SettingDifference& change : changes) {
        // The page and the control on two lines, so that the view stays narrow beside the pages.
        // Each line reads in the user's language.
        QStringList lines;
        for (const QString& part :
             QString::fromStdString(change.caption).split(QStringLiteral(" / "))) {
            lines << WindowText(part);
        }
        const QString caption = lines.join(QLatin1Char('\n'));
        const QString texts[] = {caption, QString::fromStdString(change.a),
                                 QString::fromStdString(change.b)};
        for (int column = 0; column < 3; ++column) {
            auto* cell = new QTableWidgetItem(texts[column]);
            cell->setToolTip(texts[column]);
            grid_->setItem(row, column, cell);
        }
        ++row;
    }
    grid_->resizeRowsToContents();
    none_->setVisible(changes.empty());
}

}  // namespace velsetup
