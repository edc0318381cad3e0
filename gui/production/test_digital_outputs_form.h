// TTestDigitalOutputsForm: the window "Test Digital Outputs". "Start" puts the unit in test mode,
// sets each of six frequencies on its digital output and asks the operator for the frequency the
// counter reads (an entry that is not a number is refused and asked again); entries more than
// 2 Hz off show in red, and the results can be saved to the unit's results file. "Cancel" closes
// the window. The test itself is DigitalOutputTest (core/calibration/digital_output_test.h).
#pragma once

#include <QDialog>
#include <memory>

#include "core/calibration/digital_output_test.h"
#include "gui/production/production_setup.h"
#include "gui/widgets/results_grid.h"

class QPushButton;

namespace velsetup {

class TTestDigitalOutputsForm : public QDialog {
    Q_OBJECT

  public:
    explicit TTestDigitalOutputsForm(ProductionWindowSetup setup, QWidget* parent = nullptr);
    ~TTestDigitalOutputsForm() override;

    DigitalOutputTest& Test() { return *test_; }
    ResultsGrid* Grid() const { return ResultsGrid_; }
    // What the last "Start" ended with.
    DigitalTestOutcome Outcome() const { return outcome_; }

  public slots:
    void StartBtnClick();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    void ClearResults();
    void ShowEntry(int index);

    ProductionWindowSetup setup_;
    std::unique_ptr<ResultsFiles> results_;
    std::unique_ptr<DigitalOutputTest> test_;
    DigitalTestOutcome outcome_ = DigitalTestOutcome::NotSaved;
    bool closeRequested_ = false;

    ResultsGrid* ResultsGrid_ = nullptr;
    QPushButton* StartBtn_ = nullptr;
    QPushButton* CancelBtn_ = nullptr;
};

}  // namespace velsetup
