// TCalibrateForm: the window "Analogue out calibration". "Start" sweeps the unit's analogue
// output over 51 points against the bench meter, "Upload" writes the corrections and verifies
// them at 7 voltages (shown in the calibrated-results viewer) before saving the unit's results
// file, "Cancel" stops the sweep before its next point. The grid shows each point's reading or
// correction (out-of-limit ones red) and a plot beside it follows the points as they arrive.
// The procedure itself is AnalogueCalibration (core/calibration/analogue_calibration.h).
#pragma once

#include <QDialog>
#include <memory>

#include "core/calibration/analogue_calibration.h"
#include "core/calibration/bench_meter.h"
#include "core/link/serial_port.h"
#include "gui/production/calibrated_results_form.h"
#include "gui/production/production_setup.h"
#include "gui/widgets/results_grid.h"

class QButtonGroup;
class QChart;
class QChartView;
class QGroupBox;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QValueAxis;

namespace velsetup {

class TCalibrateForm : public QDialog {
    Q_OBJECT

  public:
    // meterPort is the bench meter's port, opened when the window is shown and closed when it
    // closes (null: the meter's owner opens it).
    TCalibrateForm(ProductionWindowSetup setup, BenchMeter& meter, SerialPort* meterPort,
                   QWidget* parent = nullptr);
    ~TCalibrateForm() override;

    AnalogueCalibration& Calibration() { return *calibration_; }
    TCalibratedResultsForm& Viewer() { return *viewer_; }
    ResultsGrid* Grid() const { return ResultsGrid_; }
    CalibrationView View() const;
    // The plotted series: one point per measured point (x in volts; y the correction in counts,
    // or in the "Voltages" view the output's error in millivolts), and the out-of-limit points.
    QLineSeries* PlotSeries() const { return series_; }
    QScatterSeries* OutOfLimitSeries() const { return outOfLimit_; }

  public slots:
    void StartCalibrationBtnClick();
    void UploadCalibrationBtnClick();
    void CancelCalibrationBtnClick();
    void ViewRadioGroupClick();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    void EnableButtons(bool enabled);
    void WriteHeadings();
    void UpdateResult(int point);
    void redrawAll();
    // The plot's value of a measured point in the current view.
    double plotValue(int point) const;
    void fitPlot();
    void endIfClosing();

    ProductionWindowSetup setup_;
    SerialPort* meterPort_;
    std::unique_ptr<ResultsFiles> results_;
    std::unique_ptr<AnalogueCalibration> calibration_;
    bool closeRequested_ = false;

    ResultsGrid* ResultsGrid_ = nullptr;
    QGroupBox* ViewRadioGroup_ = nullptr;
    QButtonGroup* viewButtons_ = nullptr;
    QPushButton* StartCalibrationBtn_ = nullptr;
    QPushButton* UploadCalibrationBtn_ = nullptr;
    QPushButton* CancelCalibrationBtn_ = nullptr;
    QChartView* chartView_ = nullptr;
    QLineSeries* series_ = nullptr;
    QScatterSeries* outOfLimit_ = nullptr;
    QValueAxis* axisX_ = nullptr;
    QValueAxis* axisY_ = nullptr;
    TCalibratedResultsForm* viewer_ = nullptr;
};

}  // namespace velsetup
