// The production run window: loads a station plan, shows the current unit's steps with their
// state (waiting, running, passed, failed), a large PASS or FAIL for the unit, and counts the
// units done, passed and failed. It runs the same station code as the command line's station;
// the steps are run by the bench it is given.
#pragma once

#include <QDialog>
#include <memory>
#include <optional>

#include "core/station/station_plan.h"
#include "core/station/station_runner.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace velsetup {

class StationWindow : public QDialog {
    Q_OBJECT

  public:
    explicit StationWindow(QWidget* parent = nullptr);

    // Reads the plan and lists its steps; false (the reason shown) when it is refused.
    bool loadPlan(const QString& file);
    // Runs units on the bench until maxUnits are done (0: until Stop) and returns the totals.
    station::StationTotals runUnits(station::StationBench& bench, int maxUnits);
    // Stops after the step under way (the window's Stop).
    void stop() { stopRequested_ = true; }

    const std::optional<station::StationPlan>& plan() const { return plan_; }
    // What the window shows, for the operator and for tests.
    QString stepState(int row) const;
    QString verdictText() const;
    QString countsText() const;
    QString planText() const;

  private:
    void showStep(std::size_t index, const station::StepResult& step);
    void showCounts();

    std::optional<station::StationPlan> plan_;
    bool stopRequested_ = false;
    int done_ = 0;
    int passed_ = 0;
    int failed_ = 0;
    QLabel* planLabel_ = nullptr;
    QLabel* unitLabel_ = nullptr;
    QTableWidget* steps_ = nullptr;
    QLabel* verdict_ = nullptr;
    QLabel* counts_ = nullptr;
    QPushButton* stop_ = nullptr;
};

}  // namespace velsetup
