// The verification readings' window.
#include "gui/production/calibrated_results_form.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "core/calibration/analogue_calibration.h"
#include "core/calibration/production_texts.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

namespace {
constexpr int kFirstColumnWidth = 40;
}  // namespace

TCalibratedResultsForm::TCalibratedResultsForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CalibratedResultsForm"));
    setWindowTitle(QString::fromLatin1(kCalibratedResultsCaption));
    // Two columns by kVerificationPoints rows: column 0 holds the voltage labels and column 1 the
    // readings. The first-row height passed is 0.
    ResultsStringGrid_ = new ResultsGrid(2, kVerificationPoints, 0, kFirstColumnWidth, this);
    ResultsStringGrid_->setObjectName(QStringLiteral("ResultsStringGrid"));
    OkButton_ = new QPushButton(QStringLiteral("OK"), this);
    OkButton_->setObjectName(QStringLiteral("OkButton"));
    // OK only hides the window, so the same viewer can be shown again for the next upload.
    connect(OkButton_, &QPushButton::clicked, this, &QWidget::hide);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ResultsStringGrid_);
    layout->addWidget(OkButton_, 0, Qt::AlignHCenter);
    resize(220, 260);
    WriteHeadings();
    // The window's captions in the user's language.
    TranslateWindow(*this, ActiveLanguage());
    // The window is at least wide enough for its title beside the title bar's buttons.
    KeepTitleWhole(*this);
}

void TCalibratedResultsForm::WriteHeadings() {
    for (int row = 0; row < kVerificationPoints; ++row) {
        ResultsStringGrid_->setCellText(0, row, QString::fromStdString(ViewerHeadingText(row)));
        ResultsStringGrid_->setCellText(1, row, QString());
        ResultsStringGrid_->setCellColour(1, row, CellColour::Normal);
    }
}

void TCalibratedResultsForm::SetReading(int row, const QString& text, bool failed) {
    ResultsStringGrid_->setCellText(1, row, text);
    // A passing reading resets the cell to Normal, so a red cell from an earlier run does not
    // linger.
    ResultsStringGrid_->setCellColour(1, row, failed ? CellColour::Red : CellColour::Normal);
}

void TCalibratedResultsForm::SetOkEnabled(bool enabled) {
    OkButton_->setEnabled(enabled);
}

}  // namespace velsetup
