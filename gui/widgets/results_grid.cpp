// The production windows' grids.
#include "gui/widgets/results_grid.h"

#include <QHeaderView>
#include <QResizeEvent>

#include "gui/widgets/window_language.h"

namespace velsetup {

ResultsGrid::ResultsGrid(int columns, int rows, int firstRowHeight, int firstColumnWidth,
                         QWidget* parent)
    : QTableWidget(rows, columns, parent),
      firstRowHeight_(firstRowHeight),
      firstColumnWidth_(firstColumnWidth) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // A minimum section size of 1 lets Share shrink rows and columns down to one pixel on a small
    // grid.
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setMinimumSectionSize(1);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every cell gets an item here, so the accessors below can use item(row, column) directly for
    // any cell in range.
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            setItem(row, column, item);
        }
    }
    shareSize();
}

void ResultsGrid::setCellText(int column, int row, const QString& text) {
    // Headings and marks such as "No data" read in the user's language; numbers stay as they are.
    item(row, column)->setText(WindowText(text));
}

QString ResultsGrid::cellText(int column, int row) const {
    return item(row, column)->text();
}

void ResultsGrid::setCellColour(int column, int row, CellColour colour) {
    QTableWidgetItem* cell = item(row, column);
    switch (colour) {
        case CellColour::Normal:
            // Clearing the role instead of setting a colour lets the cell follow the palette;
            // cellColour then reports the Base colour.
            cell->setData(Qt::BackgroundRole, QVariant());
            break;
        case CellColour::Red:
            cell->setBackground(kFailedCellColour);
            break;
        case CellColour::WindowBackground:
            cell->setBackground(palette().color(QPalette::Window));
            break;
    }
}

QColor ResultsGrid::cellColour(int column, int row) const {
    const QVariant background = item(row, column)->data(Qt::BackgroundRole);
    if (!background.isValid()) {
        return palette().color(QPalette::Base);
    }
    return background.value<QBrush>().color();
}

void ResultsGrid::resizeEvent(QResizeEvent* event) {
    // The base class handles the resize first, so shareSize reads the new viewport size.
    QTableWidget::resizeEvent(event);
    shareSize();
}

namespace {

// Sizes of count sections sharing total: a fixed first one (when first > 0), the others equal,
// the last taking what remains.
void Share(QHeaderView* header, int count, int total, int first) {
    if (count <= 0) {
        return;
    }
    int start = 0;
    if (first > 0) {
        header->resizeSection(0, first);
        total -= first;
        start = 1;
    }
    const int shared = count - start;
    if (shared <= 0) {
        return;
    }
    // For example, with four sections, total 297 and first 50, 247 remain for three: sections 1
    // and 2 get 82 each, and the last gets 247 - 164 = 83.
    const int each = std::max(1, total / shared);
    for (int i = start; i < count - 1; ++i) {
        header->resizeSection(i, each);
    }
    header->resizeSection(count - 1, std::max(1, total - each * (shared - 1)));
}

}  // namespace

void ResultsGrid::shareSize() {
    // Both sizes lose 3 pixels before sharing, as the header describes.
    const int height = viewport()->height() - 3;
    const int width = viewport()->width() - 3;
    Share(verticalHeader(), rowCount(), height, firstRowHeight_);
    Share(horizontalHeader(), columnCount(), width, firstColumnWidth_);
}

}  // namespace velsetup
