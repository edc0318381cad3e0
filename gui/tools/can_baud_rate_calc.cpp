// TCANBaudRateCalc: the CAN bit-timing calculator window.
#include "gui/tools/can_baud_rate_calc.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <array>
#include <variant>

#include "core/text/texts.h"
#include "core/tools/can_timing.h"
#include "core/tools/number_text.h"
#include "gui/widgets/decimal_separator.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

namespace {

// Column captions in grid order. Each column index also picks the caption from here, the cell text
// from candidate.cells and the sort key in Calc_ButtonClick, so these three orders must stay the
// same.
constexpr std::array<const char*, 5> kHeadings = {"BTR 0", "BTR 1", "SJW", "Bit Rate",
                                                  "Sample Point"};
// The minimum width of every column but the last. With five headings, index 4 ("Sample Point")
// takes kLastColumnWidth instead.
constexpr int kColumnWidth = 75;
constexpr int kLastColumnWidth = 100;
// Item data role that holds a cell's numeric sort key; ResultItem compares this role and never the
// shown text.
constexpr int kSortKey = Qt::UserRole;

// A column is as wide as its fixed width, or as its bold heading in the widest of the four
// languages where that is wider (the window keeps one size whichever language it shows).
int ColumnWidth(const QHeaderView& header, int column) {
    const auto index = static_cast<std::size_t>(column);
    // Only the final index takes the wider fixed width: index 4 gives 4 + 1 == 5 ==
    // kHeadings.size().
    const int fixed = index + 1 == kHeadings.size() ? kLastColumnWidth : kColumnWidth;
    const int text = WidestCaption(QFontMetrics(header.font()), kHeadings[index]);
    const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
    // Header margins on both sides plus 4 px of slack are added to the text width. For example, a
    // caption 80 px wide with a margin of 3 gives 80 + 6 + 4 = 90, which beats the fixed 75.
    return std::max(fixed, text + 2 * margin + 4);
}
// Role one above the sort key, so the two never share a slot. It is true on every item of the
// highlighted row and false elsewhere, which lets sortByColumn find that row again after rows
// move.
constexpr int kHighlightMark = Qt::UserRole + 1;

// A result cell that sorts by the number it shows ("$3A", "4", "500.000", "75.00%").
class ResultItem : public QTableWidgetItem {
  public:
    // Cells are enabled and selectable but not editable, and they carry the key that operator<
    // sorts by.
    ResultItem(const QString& text, double key) : QTableWidgetItem(text) {
        setData(kSortKey, key);
        setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setTextAlignment(Qt::AlignCenter);
    }
    // Compares the stored doubles, so "$0F" sorts before "$3A" and "500.000" after "125.000" by
    // value, not by text. An item with no key reads as 0.
    bool operator<(const QTableWidgetItem& other) const override {
        return data(kSortKey).toDouble() < other.data(kSortKey).toDouble();
    }
};

}  // namespace

// Widgets are built first and Reset runs only once Grid_ and Clock_Edit_ exist, because it uses
// both. Translation comes last, so it sees every caption.
TCANBaudRateCalc::TCANBaudRateCalc(UserInterface& ui, QWidget* parent) : QDialog(parent), ui_(ui) {
    setObjectName(QStringLiteral("TCANBaudRateCalc"));
    setWindowTitle(QStringLiteral("CAN Baud Rate Calculator"));
    setModal(true);

    auto* toolbar = new QToolBar(this);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Calculate fills the grid. Close rejects, which leaves btr0_/btr1_ as setPair left them,
    // since chooseRow is the only path that changes them and accepts.
    Calc_Button_ =
        toolbar->addAction(QStringLiteral("Calculate"), this, &TCANBaudRateCalc::Calc_ButtonClick);
    Calc_Button_->setObjectName(QStringLiteral("Calc_Button"));
    Close_Button_ = toolbar->addAction(QStringLiteral("Close"), this, &QDialog::reject);
    Close_Button_->setObjectName(QStringLiteral("Close_Button"));

    freq_edit_ = new QLineEdit(QStringLiteral("0"), this);
    freq_edit_->setObjectName(QStringLiteral("freq_edit"));
    Tolerance_edit_ = new QLineEdit(QStringLiteral("0.0"), this);
    Tolerance_edit_->setObjectName(QStringLiteral("Tolerance_edit"));
    // Read-only and hidden below, yet its text, set by Reset, is still the clock that
    // FindCanTimings and BitRateText read.
    Clock_Edit_ = new QLineEdit(this);
    Clock_Edit_->setObjectName(QStringLiteral("Clock_Edit"));
    Clock_Edit_->setReadOnly(true);
    auto* clockLabel = new QLabel(QStringLiteral("Clock MHz"), this);
    // Enter in either edit calculates.
    connect(freq_edit_, &QLineEdit::returnPressed, this, &TCANBaudRateCalc::Calc_ButtonClick);
    connect(Tolerance_edit_, &QLineEdit::returnPressed, this, &TCANBaudRateCalc::Calc_ButtonClick);

    Samples_RadioGroup_ = new QGroupBox(QStringLiteral("Samples"), this);
    Samples_RadioGroup_->setObjectName(QStringLiteral("Samples_RadioGroup"));
    auto* samplesLayout = new QHBoxLayout(Samples_RadioGroup_);
    for (const char* caption : {"1", "3"}) {
        auto* button = new QRadioButton(QString::fromLatin1(caption), Samples_RadioGroup_);
        samplesLayout->addWidget(button);
        // The choice of samples does not enter the calculation; choosing clears the results.
        connect(button, &QRadioButton::clicked, this, &TCANBaudRateCalc::Reset);
    }
    Samples_RadioGroup_->findChildren<QRadioButton*>().constFirst()->setChecked(true);

    Grid_ = new QTableWidget(0, static_cast<int>(kHeadings.size()), this);
    Grid_->setObjectName(QStringLiteral("Grid"));
    Grid_->verticalHeader()->hide();
    Grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The grid keeps no selection; the chosen row is shown only by the background colours that
    // highlightRow paints.
    Grid_->setSelectionMode(QAbstractItemView::NoSelection);
    QFont headingFont = Grid_->horizontalHeader()->font();
    headingFont.setBold(true);
    Grid_->horizontalHeader()->setFont(headingFont);
    // Headings emit sectionClicked for sortByColumn. The grid's built-in sorting is not enabled,
    // so no indicator is shown and the order changes only through sortByColumn.
    Grid_->horizontalHeader()->setSectionsClickable(true);
    Grid_->horizontalHeader()->setSortIndicatorShown(false);
    for (int column = 0; column < Grid_->columnCount(); ++column) {
        auto* heading =
            new QTableWidgetItem(QString::fromLatin1(kHeadings[static_cast<std::size_t>(column)]));
        heading->setTextAlignment(Qt::AlignCenter);
        Grid_->setHorizontalHeaderItem(column, heading);
        // The width is measured after the bold font is set, so the bold caption is what must fit.
        Grid_->setColumnWidth(column, ColumnWidth(*Grid_->horizontalHeader(), column));
    }
    // Lets eventFilter catch Return/Enter on the grid and turn them into choosing the highlighted
    // row.
    Grid_->installEventFilter(this);
    connect(Grid_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TCANBaudRateCalc::sortByColumn);
    // A heading click only sorts: the grid's own column selection would make its first row the
    // current one, which the highlight follows and Enter would then choose.
    QObject::disconnect(Grid_->horizontalHeader(), SIGNAL(sectionPressed(int)), Grid_,
                        SLOT(selectColumn(int)));
    QObject::disconnect(Grid_->horizontalHeader(), SIGNAL(sectionEntered(int)), Grid_,
                        SLOT(_q_selectColumn(int)));
    // A click, or the keyboard moving the current cell, highlights a row; only a double-click, or
    // Enter through eventFilter, chooses it.
    connect(Grid_, &QTableWidget::cellClicked, this, [this](int row, int) { highlightRow(row); });
    connect(Grid_, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { highlightRow(row); });
    connect(Grid_, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { chooseRow(row); });

    Select_Label_ =
        new QLabel(QStringLiteral("To select a baud rate double click on grid row"), this);
    Select_Label_->setObjectName(QStringLiteral("Select_Label"));
    // Shown by Calc_ButtonClick only after at least one row was filled.
    Select_Label_->hide();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Required Frequency (kbit/sec)"), freq_edit_);
    form->addRow(QStringLiteral("Tolerance %"), Tolerance_edit_);
    form->addRow(clockLabel, Clock_Edit_);
    clockLabel->hide();
    Clock_Edit_->hide();
    auto* inputs = new QHBoxLayout;
    inputs->addLayout(form);
    inputs->addWidget(Samples_RadioGroup_);

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(toolbar);
    layout->addLayout(inputs);
    layout->addWidget(Grid_);
    layout->addWidget(Select_Label_);
    // The initial width is the sum of the column widths plus 40 px for frame and scroll bar room;
    // the height is fixed at 360.
    int gridWidth = 0;
    for (int column = 0; column < Grid_->columnCount(); ++column) {
        gridWidth += Grid_->columnWidth(column);
    }
    resize(gridWidth + 40, 360);

    Reset();
    // The window's captions in the user's language.
    TranslateWindow(*this, ActiveLanguage());
}

// Only stores the pair; the frequency edit shows its rate once showEvent calls BitRateText.
void TCANBaudRateCalc::setPair(std::uint8_t btr0, std::uint8_t btr1) {
    btr0_ = btr0;
    btr1_ = btr1;
}

// Clearing the rows also forgets the highlight and the sort column, so the next heading click
// sorts ascending. The last column goes back to its computed width, and the clock text is
// rewritten with the current decimal separator.
void TCANBaudRateCalc::Reset() {
    Grid_->setRowCount(0);
    highlighted_ = -1;
    sortColumn_ = -1;
    const int last = Grid_->columnCount() - 1;
    Grid_->setColumnWidth(last, ColumnWidth(*Grid_->horizontalHeader(), last));
    Clock_Edit_->setText(QString::fromStdString(CanClockText(ProgramDecimalSeparator())));
}

std::string TCANBaudRateCalc::BitRateText() {
    const char separator = ProgramDecimalSeparator();
    double clockMHz = kCanClockMHz;
    // On a failed read the default is restored, so any value ReadDecimal left behind is not used.
    if (!ReadDecimal(Clock_Edit_->text().toStdString(), separator, clockMHz)) {
        clockMHz = kCanClockMHz;
    }
    // Side effect: the decoded rate replaces whatever the user typed in the frequency edit.
    const std::string text = velsetup::BitRateText(btr0_, btr1_, clockMHz, separator);
    freq_edit_->setText(QString::fromStdString(text));
    return text;
}

// Runs after the base show, so every time the window appears the frequency edit starts with the
// rate of the pair given to setPair.
void TCANBaudRateCalc::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    (void)BitRateText();
}

// Colours only the edit's Base role, its text background. clearInputMark undoes this by restoring
// the application palette for that widget.
void TCANBaudRateCalc::markInput(QLineEdit* edit, const QColor& colour) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, colour);
    edit->setPalette(palette);
}

void TCANBaudRateCalc::clearInputMark(QLineEdit* edit) {
    edit->setPalette(QApplication::palette(edit));
}

// Order matters: Reset empties the grid and rewrites the clock, and the marks are cleared before
// the inputs are read, so only this run's fault stays coloured. The result is either an input
// error naming one field or a list of candidates.
void TCANBaudRateCalc::Calc_ButtonClick() {
    Select_Label_->hide();
    Reset();
    for (QLineEdit* edit : {Clock_Edit_, freq_edit_, Tolerance_edit_}) {
        clearInputMark(edit);
    }
    const auto result =
        FindCanTimings(Clock_Edit_->text().toStdString(), freq_edit_->text().toStdString(),
                       Tolerance_edit_->text().toStdString(), ProgramDecimalSeparator());
    if (const auto* error = std::get_if<CanTimingInputError>(&result)) {
        // The error's field selects the edit to paint red; any field that is neither Clock nor
        // Frequency falls to the tolerance edit.
        QLineEdit* field = error->field == CanTimingInput::Clock       ? Clock_Edit_
                           : error->field == CanTimingInput::Frequency ? freq_edit_
                                                                       : Tolerance_edit_;
        markInput(field, QColor(kNotANumber));
        return;
    }
    const auto& candidates = std::get<std::vector<CanTimingCandidate>>(result);
    // The inputs were valid but nothing fits within the tolerance, so the frequency edit is
    // painted kNoResult and the grid stays empty.
    if (candidates.empty()) {
        markInput(freq_edit_, QColor(kNoResult));
        return;
    }
    Grid_->setRowCount(static_cast<int>(candidates.size()));
    for (int row = 0; row < Grid_->rowCount(); ++row) {
        const auto& candidate = candidates[static_cast<std::size_t>(row)];
        const std::array<double, 5> keys = {double(candidate.btr0), double(candidate.btr1),
                                            double(candidate.sjw), candidate.rateKbit,
                                            candidate.samplePointPercent};
        for (int column = 0; column < 5; ++column) {
            auto* item = new ResultItem(
                QString::fromStdString(candidate.cells[static_cast<std::size_t>(column)]),
                keys[static_cast<std::size_t>(column)]);
            // Rows start white; after the first highlightRow, rows that are not highlighted take
            // the window colour instead.
            item->setBackground(Qt::white);
            Grid_->setItem(row, column, item);
        }
    }
    Select_Label_->show();
}

void TCANBaudRateCalc::highlightRow(int row) {
    // Also absorbs the -1 that currentCellChanged reports when the grid is emptied.
    if (row < 0 || row >= Grid_->rowCount()) {
        return;
    }
    const QColor normal = palette().color(QPalette::Window);
    for (int r = 0; r < Grid_->rowCount(); ++r) {
        for (int column = 0; column < Grid_->columnCount(); ++column) {
            if (QTableWidgetItem* item = Grid_->item(r, column)) {
                item->setBackground(r == row ? QColor(kHighlight) : normal);
                // Exactly one row ends up marked true, so sortByColumn can find it.
                item->setData(kHighlightMark, r == row);
            }
        }
    }
    highlighted_ = row;
}

void TCANBaudRateCalc::sortByColumn(int column) {
    // With an empty grid a click changes no sort state.
    if (Grid_->rowCount() < 1) {
        return;
    }
    // Clicking the same column flips the direction, and a new column starts ascending. For
    // example: Bit Rate gives ascending, Bit Rate again gives descending, then SJW gives
    // ascending.
    sortAscending_ = column == sortColumn_ ? !sortAscending_ : true;
    sortColumn_ = column;
    Grid_->sortItems(column, sortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    // The highlight travels with its row.
    highlighted_ = -1;
    // Scans column 0 for the mark; if no row carries it, highlighted_ stays -1.
    for (int r = 0; r < Grid_->rowCount(); ++r) {
        if (QTableWidgetItem* item = Grid_->item(r, 0);
            item && item->data(kHighlightMark).toBool()) {
            highlighted_ = r;
        }
    }
}

// The BTR cells' text is parsed back into bytes. If either fails, nothing is stored and the window
// stays open. Otherwise the pair is stored, an information message is shown and the dialog is
// accepted.
void TCANBaudRateCalc::chooseRow(int row) {
    if (row < 0 || row >= Grid_->rowCount()) {
        return;
    }
    const auto btr0 = TimingByteOf(Grid_->item(row, 0)->text().toStdString());
    const auto btr1 = TimingByteOf(Grid_->item(row, 1)->text().toStdString());
    if (!btr0 || !btr1) {
        return;
    }
    btr0_ = *btr0;
    btr1_ = *btr1;
    ui_.showMessage(MessageKind::Information, Text("IDS_BAUDRATESET"));
    accept();
}

bool TCANBaudRateCalc::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Grid_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Both Return keys are consumed even when no row is highlighted, so they never travel on
        // to the dialog. Every other event goes to the base filter.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (highlighted_ >= 0) {
                chooseRow(highlighted_);
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// exec blocks until the window closes. The pair is read back whether the user chose a row or
// closed the window. BitRateText then decodes that final pair, and its text is returned.
std::string RunCanBaudRateCalc(QWidget* parent, UserInterface& ui, std::uint8_t& btr0,
                               std::uint8_t& btr1) {
    TCANBaudRateCalc calculator(ui, parent);
    calculator.setPair(btr0, btr1);
    calculator.exec();
    btr0 = calculator.Btr0();
    btr1 = calculator.Btr1();
    return calculator.BitRateText();
}

CanTimingEditor MakeCanTimingEditor(QWidget* parent, UserInterface& ui) {
    // parent is captured by value and ui by reference, so ui must outlive the editor. The bytes
    // come in by value and go out as a new pair; the bit-rate text is dropped.
    return [parent, &ui](std::uint8_t btr0, std::uint8_t btr1) {
        (void)RunCanBaudRateCalc(parent, ui, btr0, btr1);
        return std::pair<std::uint8_t, std::uint8_t>{btr0, btr1};
    };
}

}  // namespace velsetup
