#include "gui/production/station_window.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/app/version_info.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

namespace {

// The window's Stop ends the run like Ctrl-C ends the command's.
class StoppableBench : public station::StationBench {
  public:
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
    bool stopRequested() const override { return stop_ || inner_.stopRequested(); }
    std::int64_t nowMs() const override { return inner_.nowMs(); }

  private:
    station::StationBench& inner_;
    const bool& stop_;
};

}  // namespace

StationWindow::StationWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Production run"));
    auto* layout = new QVBoxLayout(this);
    planLabel_ = new QLabel(QStringLiteral("No plan loaded"), this);
    unitLabel_ = new QLabel(this);
    steps_ = new QTableWidget(0, 2, this);
    steps_->setHorizontalHeaderLabels({QStringLiteral("Step"), QStringLiteral("State")});
    steps_->horizontalHeader()->setStretchLastSection(true);
    steps_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    verdict_ = new QLabel(this);
    verdict_->setAlignment(Qt::AlignCenter);
    QFont big = verdict_->font();
    big.setPointSize(48);
    big.setBold(true);
    verdict_->setFont(big);
    counts_ = new QLabel(this);
    stop_ = new QPushButton(QStringLiteral("Stop"), this);
    connect(stop_, &QPushButton::clicked, this, [this] { stop(); });
    layout->addWidget(planLabel_);
    layout->addWidget(unitLabel_);
    layout->addWidget(steps_);
    layout->addWidget(verdict_);
    layout->addWidget(counts_);
    layout->addWidget(stop_);
    showCounts();
    // The window's captions in the user's language.
    TranslateWindow(*this, ActiveLanguage());
    // The window is at least wide enough for its title beside the title bar's buttons.
    KeepTitleWhole(*this);
}

bool StationWindow::loadPlan(const QString& file) {
    std::string error;
    plan_ = station::ReadStationPlan(file.toStdString(), error);
    if (plan_) {
        error = station::CheckStationPlan(*plan_);
        if (!error.empty()) {
            plan_.reset();
        }
    }
    steps_->setRowCount(0);
    if (!plan_) {
        planLabel_->setText(QString::fromStdString(error));
        return false;
    }
    planLabel_->setText(QString::fromStdString(plan_->name));
    steps_->setRowCount(static_cast<int>(plan_->steps.size()));
    for (std::size_t i = 0; i < plan_->steps.size(); ++i) {
        const int row = static_cast<int>(i);
        steps_->setItem(row, 0,
                        new QTableWidgetItem(QString::fromStdString(
                            std::string(station::StepName(plan_->steps[i])))));
        steps_->setItem(row, 1, new QTableWidgetItem(QStringLiteral("waiting")));
    }
    return true;
}

void StationWindow::showStep(std::size_t index, const station::StepResult& step) {
    if (QTableWidgetItem* item = steps_->item(static_cast<int>(index), 1)) {
        item->setText(QString::fromLatin1(station::StepOutcomeText(step.outcome)));
        item->setForeground(step.outcome == station::StepOutcome::Failed ? QColor(Qt::red)
                                                                         : QColor(Qt::black));
    }
}

void StationWindow::showCounts() {
    const QString format = WindowText("Units done:") + QStringLiteral(" %1   ") +
                           WindowText("Passed:") + QStringLiteral(" %2   ") +
                           WindowText("Failed:") + QStringLiteral(" %3");
    counts_->setText(format.arg(done_).arg(passed_).arg(failed_));
}

station::StationTotals StationWindow::runUnits(station::StationBench& bench, int maxUnits) {
    if (!plan_) {
        return {};
    }
    stopRequested_ = false;
    StoppableBench stoppable(bench, stopRequested_);
    station::StationEvents events;
    events.info = [this](const std::string& text) {
        unitLabel_->setText(QString::fromStdString(text));
    };
    events.unitStarted = [this](const station::UnitIdentity& unit) {
        unitLabel_->setText(
            QStringLiteral("Unit %1").arg(QString::fromStdString(unit.serialNumber)));
        verdict_->clear();
        for (int row = 0; row < steps_->rowCount(); ++row) {
            if (QTableWidgetItem* item = steps_->item(row, 1)) {
                item->setText(QStringLiteral("waiting"));
                item->setForeground(QColor(Qt::black));
            }
        }
    };
    events.stepChanged = [this](std::size_t index, const station::StepResult& step) {
        showStep(index, step);
    };
    events.unitDone = [this](const station::UnitRecord& record, const std::filesystem::path&) {
        for (std::size_t i = 0; i < record.steps.size(); ++i) {
            showStep(i, record.steps[i]);
        }
        const bool pass = record.verdict == station::UnitVerdict::Passed;
        if (record.verdict == station::UnitVerdict::Cancelled) {
            verdict_->setText(QStringLiteral("CANCELLED"));
            verdict_->setStyleSheet(QString());
            return;
        }
        verdict_->setText(pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
        verdict_->setStyleSheet(pass ? QStringLiteral("color: white; background: green")
                                     : QStringLiteral("color: white; background: red"));
        ++done_;
        (pass ? passed_ : failed_) += 1;
        showCounts();
    };
    station::StationRunner runner(stoppable, *plan_, std::string(ProgramVersion()), events);
    return runner.run(maxUnits);
}

QString StationWindow::stepState(int row) const {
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

}  // namespace velsetup
