// TCalibratedResultsForm: the window "Calibrated results" that shows the seven verification
// readings of an analogue output calibration as they are measured, failed ones in red. "OK" hides
// it; the calibration disables "OK" while the verification runs.
#pragma once

#include <QDialog>

#include "gui/widgets/results_grid.h"

class QPushButton;

namespace velsetup {

class TCalibratedResultsForm : public QDialog {
    Q_OBJECT

  public:
    explicit TCalibratedResultsForm(QWidget* parent = nullptr);

    // Clears the grid, writes "0.0v" .. "5.0v" into column 0 and gives the reading cells the
    // grid's colour again.
    void WriteHeadings();
    // A reading ("00.0000") in column 1 of the row of its verification voltage; red when failed.
    void SetReading(int row, const QString& text, bool failed);
    void SetOkEnabled(bool enabled);

    ResultsGrid* ResultsStringGrid() const { return ResultsStringGrid_; }
    QPushButton* OkButton() const { return OkButton_; }

  private:
    ResultsGrid* ResultsStringGrid_ = nullptr;
    QPushButton* OkButton_ = nullptr;
};

}  // namespace velsetup
