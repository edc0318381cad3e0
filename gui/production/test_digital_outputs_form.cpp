// The digital output test window.
#include "gui/production/test_digital_outputs_form.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/calibration/production_texts.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

namespace {
// Height of the grid's heading row and width of its heading column, passed to ResultsGrid below.
constexpr int kFirstRowHeight = 30;
constexpr int kFirstColumnWidth = 80;
}  // namespace

// The grid has two rows (frequency set, then the operator's entry) and one column per test
// frequency, plus the heading column 0; frequency k is shown in column k + 1.
TTestDigitalOutputsForm::TTestDigitalOutputsForm(ProductionWindowSetup setup, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)) {
    setObjectName(QStringLiteral("TestDigitalOutputsForm"));
    setWindowTitle(QString::fromLatin1(kTestDigitalOutputsCaption));
    ResultsGrid_ =
        new ResultsGrid(2, kTestFrequencyCount + 1, kFirstRowHeight, kFirstColumnWidth, this);
    ResultsGrid_->setObjectName(QStringLiteral("ResultsGrid"));
    ResultsGrid_->setMinimumSize(240, 240);
    StartBtn_ = new QPushButton(QStringLiteral("Start"), this);
    StartBtn_->setObjectName(QStringLiteral("StartBtn"));
    CancelBtn_ = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
    connect(StartBtn_, &QPushButton::clicked, this, &TTestDigitalOutputsForm::StartBtnClick);
    connect(CancelBtn_, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(StartBtn_);
    buttons->addWidget(CancelBtn_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ResultsGrid_, 1);
    layout->addLayout(buttons);

    // results_ is made before test_ because DigitalOutputTest takes it by reference, and the
    // unique_ptr members keep both alive as long as the window.
    results_ =
        std::make_unique<ResultsFiles>(setup_.comms.ui(), setup_.unit, setup_.where, setup_.now);
    // The test reports back only through these callbacks: Start's enabled state, a full clear, and
    // the row-1 cell for one frequency index.
    DigitalOutputTestEvents events;
    events.startEnabled = [this](bool enabled) { StartBtn_->setEnabled(enabled); };
    events.cleared = [this] { ClearResults(); };
    events.frequencyEntered = [this](int index) { ShowEntry(index); };
    test_ = std::make_unique<DigitalOutputTest>(setup_.comms, *results_, std::move(events));
    // Fills the headings and frequencies once, before any test has run.
    ClearResults();
    // The window's captions in the user's language.
    TranslateWindow(*this, ActiveLanguage());
    // The window is at least wide enough for its title beside the title bar's buttons.
    KeepTitleWhole(*this);
}

TTestDigitalOutputsForm::~TTestDigitalOutputsForm() = default;

// Restores both row headings and every frequency in row 0, and blanks and uncolours every entry in
// row 1.
void TTestDigitalOutputsForm::ClearResults() {
    ResultsGrid_->setCellText(0, 0, QString::fromStdString(FrequencyHeadingText(0)));
    ResultsGrid_->setCellText(1, 0, QString::fromStdString(FrequencyHeadingText(1)));
    for (int k = 0; k < kTestFrequencyCount; ++k) {
        const double hz = kTestFrequencies.at(static_cast<std::size_t>(k));
        ResultsGrid_->setCellText(0, k + 1, QString::fromStdString(FrequencyText(hz)));
        ResultsGrid_->setCellText(1, k + 1, QString());
        ResultsGrid_->setCellColour(1, k + 1, CellColour::Normal);
    }
}

// index is the test's frequency index, so the cell is one column to its right; text and red come
// from the test, e.g. index 0 goes to column 1.
void TTestDigitalOutputsForm::ShowEntry(int index) {
    ResultsGrid_->setCellText(1, index + 1, QString::fromStdString(test_->cellText(index)));
    ResultsGrid_->setCellColour(1, index + 1,
                                test_->red(index) ? CellColour::Red : CellColour::Normal);
}

// A click that arrives while a test is already running is ignored.
void TTestDigitalOutputsForm::StartBtnClick() {
    if (test_->running()) {
        return;
    }
    // Start runs the whole test before it returns, so outcome_ holds its final result.
    outcome_ = test_->Start();
    // A close asked for during the run was only recorded; it is carried out now that the test has
    // ended.
    if (closeRequested_) {
        closeRequested_ = false;
        reject();
    }
}

// While the test runs, the close is refused and noted; StartBtnClick closes the window once Start
// returns.
void TTestDigitalOutputsForm::closeEvent(QCloseEvent* event) {
    // The test runs inside this window's handler: the window closes when it has ended.
    if (test_->running()) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape and other rejects are deferred in the same way as closeEvent while the test runs.
void TTestDigitalOutputsForm::reject() {
    if (test_->running()) {
        closeRequested_ = true;
        return;
    }
    QDialog::reject();
}

}  // namespace velsetup
