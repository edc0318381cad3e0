// The main window's live view: the Diagnostics and Info grids.
#include "gui/main/live_view.h"

#include <QHeaderView>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QVBoxLayout>

#include "core/link/constants.h"
#include "core/text/texts.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

namespace {

constexpr int kDiagnosticsTab = static_cast<int>(SettingsTab::Diagnostics);
constexpr int kInfoTab = static_cast<int>(SettingsTab::Info);

QTableWidget* MakeGrid(const char* name, int rows, QWidget* page) {
    auto* grid = new QTableWidget(rows, 2, page);
    grid->setObjectName(QString::fromLatin1(name));
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid->verticalHeader()->setDefaultSectionSize(22);
    for (int row = 0; row < rows; ++row) {
        grid->setItem(row, 0, new QTableWidgetItem);
        grid->setItem(row, 1, new QTableWidgetItem);
    }
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(grid);
    return grid;
}

void WriteHeading(QTableWidget* grid, int row, std::string_view text) {
    QTableWidgetItem* item = grid->item(row, 0);
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
    item->setTextAlignment(Qt::AlignCenter);
    // Headings come as HTML fragments that centre and embolden their caption; the item's font
    // and alignment do that here, so only the caption's text is shown.
    const QString html = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    item->setText(QTextDocumentFragment::fromHtml(html).toPlainText().trimmed());
}

// A value in the user's language: a caption ("Other", "Active Termination ON") as a whole, or a
// value made of captions around a number ("Speed 248.55 Max km/h @ 5V") part by part.
QString ValueText(const std::string& text) {
    const QString whole = QString::fromStdString(text);
    if (WindowCaption(text) != nullptr) {
        return WindowText(text);
    }
    static const QRegularExpression composed(QStringLiteral("^(.+) (-?\\d+(?:[.,]\\d+)?) (.+)$"));
    const QRegularExpressionMatch match = composed.match(whole);
    if (!match.hasMatch()) {
        return whole;
    }
    return WindowText(match.captured(1)) + QLatin1Char(' ') + match.captured(2) + QLatin1Char(' ') +
           WindowText(match.captured(3));
}

void WriteCell(QTableWidget* grid, int row, const std::string& text) {
    grid->item(row, 1)->setText(ValueText(text));
}

}  // namespace

QString SpeedUnitName(bool kmh) {
    return kmh ? QStringLiteral("km/h") : QStringLiteral("mph");
}

LiveView::LiveView(QTabWidget& pages, LiveStreamDecoder& decoder, QObject* parent)
    : QObject(parent), decoder_(decoder) {
    setObjectName(QStringLiteral("LiveView"));
    DiagnosticsGrid_ = MakeGrid("DiagnosticsGrid", kDiagnosticsRows, pages.widget(kDiagnosticsTab));
    InfoGrid_ = MakeGrid("InfoGrid", kInfoRows, pages.widget(kInfoTab));
    for (int row = 0; row < kDiagnosticsRows; ++row) {
        WriteHeading(DiagnosticsGrid_, row, kDiagnosticsHeadings[static_cast<std::size_t>(row)]);
    }
    for (int row = 0; row < kInfoRows; ++row) {
        WriteHeading(InfoGrid_, row, kInfoHeadings[static_cast<std::size_t>(row)]);
    }

    // The live-data time-out runs from creation; a timer looks at it often.
    // Every parsed sentence or record writes the cells again, so cells emptied when the pages
    // were filled show the stream's values at once, not only when those values change.
    decoder_.setCellHandler([this](LiveCell cell) { setLiveCell(cell); });
    decoder_.setParsedHandler([this] {
        for (std::size_t i = 0; i < kLiveCellCount; ++i) {
            setLiveCell(static_cast<LiveCell>(i));
        }
    });
    liveTimer_ = new QTimer(this);
    liveTimer_->setObjectName(QStringLiteral("NMEATimeout"));
    liveTimer_->setInterval(kLivePollIntervalMs);
    connect(liveTimer_, &QTimer::timeout, this, &LiveView::poll);
    liveTimer_->start();
}

void LiveView::showModel(const SettingsPageModel& model) {
    for (int row = 0; row < kDiagnosticsRows; ++row) {
        const auto& cells = model.DiagnosticsGrid[static_cast<std::size_t>(row)];
        if (!cells[0].empty()) {
            WriteHeading(DiagnosticsGrid_, row, cells[0]);
        }
        if (row > static_cast<int>(LiveCell::Speed)) {
            WriteCell(DiagnosticsGrid_, row, cells[1]);
        }
    }
    for (int row = 0; row < kInfoRows; ++row) {
        const auto& cells = model.InfoGrid[static_cast<std::size_t>(row)];
        if (!cells[0].empty()) {
            WriteHeading(InfoGrid_, row, cells[0]);
        }
        WriteCell(InfoGrid_, row, cells[1]);
    }
}

void LiveView::clearLiveCells() {
    for (int row = 0; row <= static_cast<int>(LiveCell::Speed); ++row) {
        WriteCell(DiagnosticsGrid_, row, {});
    }
}

void LiveView::setSpeedUnitKmh(bool kmh) {
    if (kmh != kmh_) {
        kmh_ = kmh;
        setLiveCell(LiveCell::Speed);
    }
}

QString LiveView::shownText(LiveCell cell) const {
    const char separator = decoder_.decimalSeparator();
    if (cell == LiveCell::Speed) {
        // Sentences give knots and records km/h: both are shown in the window's one unit.
        if (const std::optional<double> knots = decoder_.speedKnots()) {
            const double kmh = *knots * Constants().KmhPerKnot;
            const double value = kmh_ ? kmh : kmh / Constants().KmPerMile;
            QString text = QString::number(value, 'f', 2);
            text.replace(QLatin1Char('.'), QLatin1Char(separator));
            return text + QLatin1Char(' ') + SpeedUnitName(kmh_);
        }
    }
    // A sentence's numbers come with a point; one screen shows one separator.
    QString text = QString::fromStdString(decoder_.cell(cell));
    if (separator != '.') {
        text.replace(QLatin1Char('.'), QLatin1Char(separator));
    }
    return text;
}

QString LiveView::shownSpeed() const {
    return DiagnosticsGrid_->item(static_cast<int>(LiveCell::Speed), 1)->text();
}

void LiveView::setLiveCell(LiveCell cell) {
    const int row = static_cast<int>(cell);
    const QString text = shownText(cell);
    if (DiagnosticsGrid_->item(row, 1)->text() != text) {
        DiagnosticsGrid_->item(row, 1)->setText(text);
    }
}

void LiveView::poll() {
    decoder_.poll();
}

}  // namespace velsetup
