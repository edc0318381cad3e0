// The analogue output calibration window.
#include "gui/production/calibrate_form.h"

#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "core/calibration/production_texts.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

namespace {

// The heading row's height and the heading column's width, in pixels, for the results grid; the
// column width also goes into the minimum-width sum below.
constexpr int kFirstRowHeight = 30;
constexpr int kFirstColumnWidth = 40;

// Creates a button owned by parent with a Latin-1 caption and an object name, and appends it to
// the layout.
QPushButton* AddButton(QLayout* layout, const char* name, const char* caption, QWidget* parent) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    layout->addWidget(button);
    return button;
}

}  // namespace

TCalibrateForm::TCalibrateForm(ProductionWindowSetup setup, BenchMeter& meter,
                               SerialPort* meterPort, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)), meterPort_(meterPort) {
    setObjectName(QStringLiteral("CalibrateForm"));
    setWindowTitle(QString::fromLatin1(kCalibrateCaption));

    ResultsGrid_ =
        new ResultsGrid(kGridColumns, kGridRows, kFirstRowHeight, kFirstColumnWidth, this);
    ResultsGrid_->setObjectName(QStringLiteral("ResultsGrid"));
    // The next statement can only raise the width above 480. For example, with 6 columns, a widest
    // "No data" caption of 60 px and a 1 px frame it gives 40 + 5 * (60 + 12) + 2 = 402, so the
    // 480 floor wins.
    ResultsGrid_->setMinimumSize(480, 300);
    // Each point's column is wide enough for "No data" in every language.
    ResultsGrid_->setMinimumWidth(std::max(
        480,
        kFirstColumnWidth +
            (kGridColumns - 1) * (WidestCaption(ResultsGrid_->fontMetrics(), kNoDataText) + 12) +
            2 * ResultsGrid_->frameWidth()));

    ViewRadioGroup_ = new QGroupBox(QStringLiteral("View"), this);
    ViewRadioGroup_->setObjectName(QStringLiteral("ViewRadioGroup"));
    viewButtons_ = new QButtonGroup(ViewRadioGroup_);
    auto* viewLayout = new QHBoxLayout(ViewRadioGroup_);
    // The button ids are the indexes 0 and 1, and View() and the setChecked below compare them
    // with CalibrationView values, so this order has to follow the enum's order.
    const char* const kViews[] = {"Voltages", "Corrections"};
    for (int index = 0; index < 2; ++index) {
        auto* item = new QRadioButton(QString::fromLatin1(kViews[index]), ViewRadioGroup_);
        item->setObjectName(QStringLiteral("ViewRadioGroup_Item%1").arg(index));
        viewButtons_->addButton(item, index);
        viewLayout->addWidget(item);
    }
    // Starts in the Voltages view. View() also maps an unchecked group (checkedId -1) to Voltages.
    viewButtons_->button(static_cast<int>(CalibrationView::Voltages))->setChecked(true);
    // idClicked fires only on user clicks; the slot redraws the grid and plot in the newly chosen
    // view.
    connect(viewButtons_, &QButtonGroup::idClicked, this, &TCalibrateForm::ViewRadioGroupClick);

    auto* buttons = new QHBoxLayout;
    StartCalibrationBtn_ = AddButton(buttons, "StartCalibrationBtn", "Start", this);
    UploadCalibrationBtn_ = AddButton(buttons, "UploadCalibrationBtn", "Upload", this);
    CancelCalibrationBtn_ = AddButton(buttons, "CancelCalibrationBtn", "Cancel", this);
    connect(StartCalibrationBtn_, &QPushButton::clicked, this,
            &TCalibrateForm::StartCalibrationBtnClick);
    connect(UploadCalibrationBtn_, &QPushButton::clicked, this,
            &TCalibrateForm::UploadCalibrationBtnClick);
    connect(CancelCalibrationBtn_, &QPushButton::clicked, this,
            &TCalibrateForm::CancelCalibrationBtnClick);

    // The plot beside the grid.
    auto* chart = new QChart;
    chart->legend()->hide();
    // Both series are children of the chart, and the chart view created below takes ownership of
    // the chart.
    series_ = new QLineSeries(chart);
    series_->setObjectName(QStringLiteral("CalibrationSeries"));
    outOfLimit_ = new QScatterSeries(chart);
    outOfLimit_->setObjectName(QStringLiteral("OutOfLimitSeries"));
    outOfLimit_->setColor(kFailedCellColour);
    outOfLimit_->setMarkerSize(8);
    chart->addSeries(series_);
    chart->addSeries(outOfLimit_);
    axisX_ = new QValueAxis(chart);
    // X runs from 0 to 5 V with six ticks (0, 1, ... 5). A point n plots at n / 10 V, so point 50
    // sits at the right edge.
    axisX_->setRange(0.0, 5.0);
    axisX_->setTitleText(WindowText("Output (V)"));
    axisX_->setLabelFormat(QStringLiteral("%.1f"));
    axisX_->setTickCount(6);
    axisY_ = new QValueAxis(chart);
    chart->addAxis(axisX_, Qt::AlignBottom);
    chart->addAxis(axisY_, Qt::AlignLeft);
    // attachAxis needs the series and the axes already added to the chart, which is why this loop
    // comes after addSeries and addAxis.
    for (QAbstractSeries* s :
         {static_cast<QAbstractSeries*>(series_), static_cast<QAbstractSeries*>(outOfLimit_)}) {
        s->attachAxis(axisX_);
        s->attachAxis(axisY_);
    }
    chartView_ = new QChartView(chart, this);
    chartView_->setObjectName(QStringLiteral("CalibrationChart"));
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setMinimumSize(300, 300);  // the window fits a 1024 px screen beside the grid

    auto* left = new QVBoxLayout;
    left->addWidget(ResultsGrid_, 1);
    left->addWidget(ViewRadioGroup_);
    left->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    // The grid column and the chart share the width 3 : 2.
    layout->addLayout(left, 3);
    layout->addWidget(chartView_, 2);

    viewer_ = new TCalibratedResultsForm(this);

    // The results files must exist before the calibration is built, because it is given *results_.
    // Since calibration_ is declared after results_, it is destroyed first.
    results_ =
        std::make_unique<ResultsFiles>(setup_.comms.ui(), setup_.unit, setup_.where, setup_.now);
    // These callbacks are how the procedure drives the window: button enabling, a cleared sweep
    // (full redraw), single measured points, and the viewer's visibility, headings, readings and
    // OK button.
    AnalogueCalibrationEvents events;
    events.enableButtons = [this](bool enabled) { EnableButtons(enabled); };
    events.sweepCleared = [this] { redrawAll(); };
    events.pointMeasured = [this](int point) { UpdateResult(point); };
    events.viewerShown = [this](bool shown) { viewer_->setVisible(shown); };
    events.viewerCleared = [this] { viewer_->WriteHeadings(); };
    events.verificationMeasured = [this](int k) {
        // The reading's text and failed flag are fetched back from the calibration by the
        // verification index k.
        viewer_->SetReading(
            k, QString::fromStdString(ViewerReadingText(calibration_->verificationReading(k))),
            calibration_->verificationFailed(k));
    };
    events.viewerOkEnabled = [this](bool enabled) { viewer_->SetOkEnabled(enabled); };
    calibration_ =
        std::make_unique<AnalogueCalibration>(setup_.comms, meter, *results_, std::move(events));

    // Needs calibration_ and both series in place: redrawAll asks the calibration for each point's
    // text and colour.
    WriteHeadings();
    redrawAll();
    // The window's captions in the user's language.
    TranslateWindow(*this, ActiveLanguage());
}

TCalibrateForm::~TCalibrateForm() = default;

CalibrationView TCalibrateForm::View() const {
    return viewButtons_->checkedId() == static_cast<int>(CalibrationView::Corrections)
               ? CalibrationView::Corrections
               : CalibrationView::Voltages;
}

void TCalibrateForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // With a null port nothing is opened here, and a port that is already open is left as it is.
    if (meterPort_ != nullptr && !meterPort_->isOpen()) {
        // A port that does not open shows up as the meter's silence when "Start" is pressed.
        (void)meterPort_->open();
    }
}

void TCalibrateForm::closeEvent(QCloseEvent* event) {
    // The sweep and the verification run inside this window's handlers: the window closes when
    // they have ended (a sweep stops at its next point).
    if (calibration_->busy()) {
        // The flag makes endIfClosing, run once Start or Upload has returned, call reject() to
        // finish the close; ignoring the event keeps the window open meanwhile.
        closeRequested_ = true;
        calibration_->Cancel();
        event->ignore();
        return;
    }
    viewer_->hide();
    if (meterPort_ != nullptr) {
        meterPort_->close();
    }
    QDialog::closeEvent(event);
}

// Esc comes here too, with the same deferral as closeEvent. When idle it hides the viewer and
// closes the meter port before the dialog ends.
void TCalibrateForm::reject() {
    if (calibration_->busy()) {
        closeRequested_ = true;
        calibration_->Cancel();
        return;
    }
    viewer_->hide();
    if (meterPort_ != nullptr) {
        meterPort_->close();
    }
    QDialog::reject();
}

void TCalibrateForm::endIfClosing() {
    if (closeRequested_) {
        // Cleared before reject() so a call that is no longer busy closes the window instead of
        // deferring again.
        closeRequested_ = false;
        reject();
    }
}

// Start runs inside this handler, so the busy check stops a second click during the run from
// starting it again, and a close requested during the run is carried out once it returns.
void TCalibrateForm::StartCalibrationBtnClick() {
    if (calibration_->busy()) {
        return;
    }
    (void)calibration_->Start();
    endIfClosing();
}

// Same pattern as Start: ignored while busy, then a deferred close is honoured once Upload
// returns.
void TCalibrateForm::UploadCalibrationBtnClick() {
    if (calibration_->busy()) {
        return;
    }
    (void)calibration_->Upload();
    endIfClosing();
}

void TCalibrateForm::CancelCalibrationBtnClick() {
    calibration_->Cancel();
}

// Both the grid texts (pointText takes the view) and the plotted y values depend on the view, so
// everything is rebuilt.
void TCalibrateForm::ViewRadioGroupClick() {
    redrawAll();
}

// Cancel is left enabled so a running sweep can still be stopped.
void TCalibrateForm::EnableButtons(bool enabled) {
    ViewRadioGroup_->setEnabled(enabled);
    StartCalibrationBtn_->setEnabled(enabled);
    UploadCalibrationBtn_->setEnabled(enabled);
}

// Only row 0 and column 0 get texts, but every cell gets its background back from GridBackground,
// which removes earlier red cells.
void TCalibrateForm::WriteHeadings() {
    for (int row = 0; row < kGridRows; ++row) {
        for (int column = 0; column < kGridColumns; ++column) {
            const GridCell cell{column, row};
            if (row == 0 || column == 0) {
                ResultsGrid_->setCellText(column, row,
                                          QString::fromStdString(GridHeadingText(cell)));
            }
            ResultsGrid_->setCellColour(column, row, GridBackground(cell));
        }
    }
}

double TCalibrateForm::plotValue(int point) const {
    if (View() == CalibrationView::Corrections) {
        return calibration_->correction(point);
    }
    // The output's error in mV against the nominal point / 10 V. For point 25 measured at 2.5031
    // V: (2.5031 - 2.5) * 1000 = 3.1.
    return (calibration_->measured(point) - point / 10.0) * 1000.0;
}

// The cell's text and colour are always written. Only valid points are plotted, and red ones are
// added to the scatter series as well. The y axis is refitted after each added point.
void TCalibrateForm::UpdateResult(int point) {
    const GridCell cell = PointCell(point);
    ResultsGrid_->setCellText(cell.column, cell.row,
                              QString::fromStdString(calibration_->pointText(View(), point)));
    ResultsGrid_->setCellColour(cell.column, cell.row, calibration_->pointColour(point));
    if (!calibration_->valid(point)) {
        return;
    }
    const QPointF value(point / 10.0, plotValue(point));
    series_->append(value);
    if (calibration_->pointColour(point) == CellColour::Red) {
        outOfLimit_->append(value);
    }
    fitPlot();
}

void TCalibrateForm::redrawAll() {
    // The series are rebuilt from scratch, so points appended during a sweep are not doubled.
    series_->clear();
    outOfLimit_->clear();
    axisY_->setTitleText(View() == CalibrationView::Corrections ? WindowText("Correction")
                                                                : WindowText("Error (mV)"));
    for (int point = 0; point < kCalibrationPoints; ++point) {
        UpdateResult(point);
    }
    // Also covers the case where no point is valid, since UpdateResult then never reaches fitPlot.
    fitPlot();
}

// The range always spans at least -1 to 1 and every line point, plus 10 % margin. Points from -3
// to 2 give -3.5 to 2.5; an empty series gives -1.2 to 1.2. applyNiceNumbers then rounds the range
// outward.
void TCalibrateForm::fitPlot() {
    double low = -1.0;
    double high = 1.0;
    for (const QPointF& p : series_->points()) {
        low = std::min(low, p.y());
        high = std::max(high, p.y());
    }
    const double margin = (high - low) * 0.1;
    axisY_->setRange(low - margin, high + margin);
    axisY_->applyNiceNumbers();
}

}  // namespace velsetup
