// The grids of the production windows: a fixed number of rows and columns that share the grid's
// size (the first row and the first column may have their own fixed size), and the colours of
// their cells.
#pragma once

#include <QColor>
#include <QTableWidget>

#include "core/calibration/analogue_calibration.h"

namespace velsetup {

class ResultsGrid : public QTableWidget {
    Q_OBJECT

  public:
    // A grid of columns x rows. A first row height or first column width of 0 lets that row or
    // column share the space like the others. Every cell has an item, not editable.
    ResultsGrid(int columns, int rows, int firstRowHeight, int firstColumnWidth,
                QWidget* parent = nullptr);

    void setCellText(int column, int row, const QString& text);
    QString cellText(int column, int row) const;
    // Red, the window's background, or the grid's own colour (Normal).
    void setCellColour(int column, int row, CellColour colour);
    // The colour a cell shows now.
    QColor cellColour(int column, int row) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The height less the first row's height and 3 pixels is shared equally by the other rows,
    // the last row taking what remains; the width among the columns in the same way.
    void shareSize();

    int firstRowHeight_;
    int firstColumnWidth_;
};

// The colour of a failed reading.
inline const QColor kFailedCellColour{Qt::red};

}  // namespace velsetup
