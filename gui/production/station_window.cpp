/*
 * A dialog that loads a station plan, runs units through it on a bench and shows each step's
 * state, the unit's verdict and the running counts. start() runs the whole run in place through
 * runUnits(): the bench is wrapped so the window's Stop also ends the run, the runner's events
 * update the labels and the table as they arrive, and the totals returned set the closing line.
 * Stop, closing and Escape only request a stop while a run is under way, and the window stays open
 * until runUnits() has returned. The accessors at the end read back what the window shows.
 */
#include "gui/production/station_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/app/version_info.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

namespace {

// A line of the station ("connect the next unit", "step 2 of 4: test-can") in the user's
// language; the step's name stays as the plan names it.
QString StationLineText(const QString& line) {
    // Captures number, total and name; for example "step 2 of 4: test-can" gives "2", "4" and
    // "test-can", so only the template is translated and the name is left as the plan gives it.
    // Any other line is translated whole.
    static const QRegularExpression step(QStringLiteral("^step (\\d+) of (\\d+): (.*)$"));
    const QRegularExpressionMatch match = step.match(line);
    if (match.hasMatch()) {
        return WindowText("step %1 of %2: %3")
            .arg(match.captured(1), match.captured(2), match.captured(3));
    }
    return WindowText(line);
}

// The window's Stop ends the run like Ctrl-C ends the command's.
class StoppableBench : public station::StationBench {
  public:
    // The flag is held by reference, so a Stop pressed during the run is seen on the next check;
    // the flag has to outlive the wrapper.
    StoppableBench(station::StationBench& inner, const bool& stop) : inner_(inner), stop_(stop) {}
    std::optional<station::UnitIdentity> connect(std::string& error) override {
        return inner_.connect(error);
    }
    void runStep(station::StepKind kind, const station::UnitIdentity& unit,
                 station::StepResult& result) override {
        inner_.runStep(kind, unit, result);
    }
    bool returnToNormal() override { return inner_.returnToNormal(); }
    void waitMs(int ms) override { inner_.waitMs(ms); }
    // Stopped when either the window or the wrapped bench asks for it; every other call is passed
    // through unchanged.
    bool stopRequested() const override { return stop_ || inner_.stopRequested(); }
    std::int64_t nowMs() const override { return inner_.nowMs(); }

  private:
    station::StationBench& inner_;
    const bool& stop_;
};

}  // namespace

StationWindow::StationWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("StationWindow"));
    setWindowTitle(QStringLiteral("Production run"));
    // Room for the steps of a whole plan and the verdict, within a 1024 x 600 screen.
    resize(720, 520);
    auto* layout = new QVBoxLayout(this);
    planLabel_ = new QLabel(QStringLiteral("No plan loaded"), this);
    planLabel_->setObjectName(QStringLiteral("PlanLabel"));
    planLabel_->setWordWrap(true);
    unitLabel_ = new QLabel(this);
    unitLabel_->setObjectName(QStringLiteral("UnitLabel"));
    // Starts with no rows; loadPlan() adds one per plan step.
    steps_ = new QTableWidget(0, 3, this);
    steps_->setObjectName(QStringLiteral("StepsGrid"));
    steps_->setHorizontalHeaderLabels(
        {QStringLiteral("Step"), QStringLiteral("State"), QStringLiteral("Message")});
    steps_->horizontalHeader()->setStretchLastSection(true);
    steps_->verticalHeader()->setDefaultSectionSize(steps_->fontMetrics().height() + 6);
    steps_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    steps_->setSelectionMode(QAbstractItemView::NoSelection);
    steps_->setColumnWidth(0, 190);
    steps_->setColumnWidth(1, 90);
    verdict_ = new QLabel(this);
    verdict_->setObjectName(QStringLiteral("VerdictLabel"));
    verdict_->setAlignment(Qt::AlignCenter);
    QFont big = verdict_->font();
    big.setPointSize(48);
    big.setBold(true);
    verdict_->setFont(big);
    // Tall enough for one line of the 48-point verdict, so showing or clearing it does not move
    // the rows below.
    verdict_->setMinimumHeight(QFontMetrics(big).height() + 8);
    counts_ = new QLabel(this);
    counts_->setObjectName(QStringLiteral("CountsLabel"));
    record_ = new QLabel(this);
    record_->setObjectName(QStringLiteral("RecordLabel"));
    // The record's path can be selected and copied.
    record_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QHBoxLayout;
    auto* unitsLabel = new QLabel(WindowText("Units (0: until Stop):"), this);
    units_ = new QSpinBox(this);
    units_->setObjectName(QStringLiteral("UnitsSpin"));
    // Zero means no limit, as the label says; the value goes straight to runUnits().
    units_->setRange(0, 1000000);
    unitsLabel->setBuddy(units_);
    start_ = new QPushButton(WindowText("Start"), this);
    start_->setObjectName(QStringLiteral("StartBtn"));
    stop_ = new QPushButton(WindowText("Stop"), this);
    stop_->setObjectName(QStringLiteral("StopBtn"));
    close_ = new QPushButton(WindowText("Close"), this);
    close_->setObjectName(QStringLiteral("CloseBtn"));
    // With auto-default off, pressing Enter in the dialog does not press one of these buttons.
    start_->setAutoDefault(false);
    stop_->setAutoDefault(false);
    close_->setAutoDefault(false);
    connect(start_, &QPushButton::clicked, this, [this] { start(); });
    connect(stop_, &QPushButton::clicked, this, [this] { stop(); });
    connect(close_, &QPushButton::clicked, this, [this] { close(); });
    buttons->addWidget(unitsLabel);
    buttons->addWidget(units_);
    buttons->addStretch(1);
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    buttons->addWidget(close_);

    layout->addWidget(planLabel_);
    layout->addWidget(unitLabel_);
    layout->addWidget(steps_, 1);
    layout->addWidget(verdict_);
    layout->addWidget(counts_);
    layout->addWidget(record_);
    layout->addLayout(buttons);
    // The counts and button states are set before translation, so their captions are translated
    // too.
    showCounts();
    updateButtons();
    // The window's captions in the user's language.
    TranslateWindow(*this, ActiveLanguage());
    // The window is at least wide enough for its title beside the title bar's buttons.
    KeepTitleWhole(*this);
}

void StationWindow::setBench(station::StationBench* bench, std::function<void()> stopHandler,
                             std::function<void()> startHandler) {
    bench_ = bench;
    stopHandler_ = std::move(stopHandler);
    startHandler_ = std::move(startHandler);
    updateButtons();
}

void StationWindow::updateButtons() {
    // Start needs a bench and a checked plan; Stop works only during a run.
    start_->setEnabled(!running_ && bench_ != nullptr && plan_.has_value());
    units_->setEnabled(!running_);
    stop_->setEnabled(running_);
    // The unit's link is the run's until it has stopped: the window stays open meanwhile.
    close_->setEnabled(!running_);
}

void StationWindow::stop() {
    // Set even when no run is under way; runUnits() clears it when a run starts, so an earlier
    // press does not end the next run.
    stopRequested_ = true;
    if (running_) {
        unitLabel_->setText(WindowText("Stopping..."));
        if (stopHandler_) {
            stopHandler_();
        }
    }
}

void StationWindow::start() {
    // Repeats the button's conditions for calls that do not come through the button.
    if (running_ || bench_ == nullptr || !plan_) {
        return;
    }
    running_ = true;
    updateButtons();
    if (startHandler_) {
        startHandler_();
    }
    // Returns only when the run has ended, so the buttons stay in their running state until then.
    const station::StationTotals totals = runUnits(*bench_, units_->value());
    running_ = false;
    updateButtons();
    // An error in the totals takes precedence over a stop, and a stop over the unit count; one
    // unit gets its own singular line.
    if (!totals.error.empty()) {
        unitLabel_->setText(QString::fromStdString(totals.error));
    } else if (totals.cancelled) {
        unitLabel_->setText(totals.cancelledSerial.empty()
                                ? WindowText("Stopped; no unit was under way")
                                : WindowText("Stopped; unit %1 was cut short")
                                      .arg(QString::fromStdString(totals.cancelledSerial)));
    } else {
        unitLabel_->setText(totals.done == 1
                                ? WindowText("Run ended after 1 unit")
                                : WindowText("Run ended after %1 units").arg(totals.done));
    }
}

void StationWindow::closeEvent(QCloseEvent* event) {
    // A run under way holds the unit's link: closing asks it to stop first.
    if (running_) {
        stop();
        // Ignoring the event keeps the window open; it can be closed once the run has stopped.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void StationWindow::reject() {
    // Escape during a run also just requests a stop.
    if (running_) {
        stop();
        return;
    }
    QDialog::reject();
}

bool StationWindow::loadPlan(const QString& file) {
    std::string error;
    plan_ = station::ReadStationPlan(file.toStdString(), error);
    if (plan_) {
        // A plan that reads but fails the check is discarded, and the check's message is shown in
        // place of the plan name.
        error = station::CheckStationPlan(*plan_);
        if (!error.empty()) {
            plan_.reset();
        }
    }
    // The old rows go in either case, so a failed load leaves an empty table.
    steps_->setRowCount(0);
    if (!plan_) {
        planLabel_->setText(QString::fromStdString(error));
        updateButtons();
        return false;
    }
    planLabel_->setText(QString::fromStdString(plan_->name));
    steps_->setRowCount(static_cast<int>(plan_->steps.size()));
    for (std::size_t i = 0; i < plan_->steps.size(); ++i) {
        const int row = static_cast<int>(i);
        steps_->setItem(row, 0,
                        new QTableWidgetItem(QString::fromStdString(
                            std::string(station::StepName(plan_->steps[i])))));
        steps_->setItem(row, 1, new QTableWidgetItem(WindowText("waiting")));
        steps_->setItem(row, 2, new QTableWidgetItem);
    }
    updateButtons();
    return true;
}

void StationWindow::showStep(std::size_t index, const station::StepResult& step) {
    // An index with no row is skipped; only Failed is shown in red.
    if (QTableWidgetItem* item = steps_->item(static_cast<int>(index), 1)) {
        item->setText(WindowText(station::StepOutcomeText(step.outcome)));
        item->setForeground(step.outcome == station::StepOutcome::Failed ? QColor(Qt::red)
                                                                         : QColor(Qt::black));
    }
    if (QTableWidgetItem* item = steps_->item(static_cast<int>(index), 2)) {
        // The whole line on hovering: a path in it may be wider than the column.
        item->setText(QString::fromStdString(step.error));
        item->setToolTip(item->text());
    }
}

void StationWindow::showCounts() {
    const QString format = WindowText("Units done:") + QStringLiteral(" %1   ") +
                           WindowText("Passed:") + QStringLiteral(" %2   ") +
                           WindowText("Failed:") + QStringLiteral(" %3");
    // For example done 3, passed 2 and failed 1 give "Units done: 3   Passed: 2   Failed: 1".
    counts_->setText(format.arg(done_).arg(passed_).arg(failed_));
}

station::StationTotals StationWindow::runUnits(station::StationBench& bench, int maxUnits) {
    if (!plan_) {
        return {};
    }
    // Clears a Stop pressed before this run.
    stopRequested_ = false;
    StoppableBench stoppable(bench, stopRequested_);
    station::StationEvents events;
    // The unit under way, shown with each step it is at.
    auto current = std::make_shared<QString>();
    events.info = [this, current](const std::string& text) {
        const QString line = StationLineText(QString::fromStdString(text));
        unitLabel_->setText(
            current->isEmpty()
                ? line
                : (WindowText("Unit %1") + QStringLiteral(": %2")).arg(*current, line));
    };
    events.unitStarted = [this, current](const station::UnitIdentity& unit) {
        *current = QString::fromStdString(unit.serialNumber);
        unitLabel_->setText(WindowText("Unit %1").arg(*current));
        verdict_->clear();
        // Every row is put back to waiting for the new unit.
        for (int row = 0; row < steps_->rowCount(); ++row) {
            if (QTableWidgetItem* item = steps_->item(row, 1)) {
                item->setText(WindowText("waiting"));
                item->setForeground(QColor(Qt::black));
            }
            if (QTableWidgetItem* item = steps_->item(row, 2)) {
                item->setText(QString());
            }
        }
    };
    events.stepChanged = [this](std::size_t index, const station::StepResult& step) {
        showStep(index, step);
    };
    events.unitDone = [this, current](const station::UnitRecord& record,
                                      const std::filesystem::path& file) {
        current->clear();
        // Each step is shown again from the record, so the table matches what was recorded.
        for (std::size_t i = 0; i < record.steps.size(); ++i) {
            showStep(i, record.steps[i]);
        }
        record_->setText(file.empty()
                             ? QString()
                             : WindowText("Record: %1").arg(QString::fromStdString(file.string())));
        unitLabel_->setText((WindowText("Unit %1") + QStringLiteral(": %2"))
                                .arg(QString::fromStdString(record.unit.serialNumber),
                                     QString::fromStdString(VerdictText(record))));
        // The guard emits unitFinished on every way out of this handler, the cancelled return
        // included.
        const auto finished = qScopeGuard([&] {
            emit unitFinished(QString::fromStdString(record.unit.serialNumber),
                              QString::fromStdString(VerdictText(record)),
                              QString::fromStdString(file.string()));
        });
        const bool pass = record.verdict == station::UnitVerdict::Passed;
        // A cancelled unit gets no colour and is not counted.
        if (record.verdict == station::UnitVerdict::Cancelled) {
            verdict_->setText(WindowText("CANCELLED"));
            verdict_->setStyleSheet(QString());
            return;
        }
        verdict_->setText(pass ? WindowText("PASS") : WindowText("FAIL"));
        verdict_->setStyleSheet(pass ? QStringLiteral("color: white; background: green")
                                     : QStringLiteral("color: white; background: red"));
        // The counts are members and are never reset here, so they keep adding up across runs.
        ++done_;
        (pass ? passed_ : failed_) += 1;
        showCounts();
    };
    station::StationRunner runner(stoppable, *plan_, std::string(ProgramVersion()), events);
    // Blocks until the runner stops at maxUnits or on a stop request.
    return runner.run(maxUnits);
}

QString StationWindow::stepState(int row) const {
    // A row outside the table gives an empty text.
    const QTableWidgetItem* item = steps_->item(row, 1);
    return item != nullptr ? item->text() : QString();
}

QString StationWindow::verdictText() const {
    return verdict_->text();
}

QString StationWindow::countsText() const {
    return counts_->text();
}

QString StationWindow::planText() const {
    return planLabel_->text();
}

QString StationWindow::unitText() const {
    return unitLabel_->text();
}

QString StationWindow::stepDetail(int row) const {
    // The same for the message column.
    const QTableWidgetItem* item = steps_->item(row, 2);
    return item != nullptr ? item->text() : QString();
}

}  // namespace velsetup
