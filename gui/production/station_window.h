// The production run window: loads a station plan, shows the current unit's steps with their
// state (waiting, running, passed, failed), a large PASS or FAIL for the unit, and counts the
// units done, passed and failed. It runs the same station code as the command line's station;
// the steps are run by the bench it is given.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

#include "core/station/station_plan.h"
#include "core/station/station_runner.h"

class QLabel;
class QPushButton;
class QSpinBox;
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
    // Stops after the step under way (the window's Stop); the stop handler cuts the step short.
    void stop();
    // The bench "Start" runs units on, with the units to run (0: until Stop); the stop handler
    // is called on Stop, the start handler before each run. Without a bench (or without a plan)
    // Start is not offered.
    void setBench(station::StationBench* bench, std::function<void()> stopHandler = {},
                  std::function<void()> startHandler = {});
    bool running() const { return running_; }

    const std::optional<station::StationPlan>& plan() const { return plan_; }
    // What the window shows, for the operator and for tests.
    QString stepState(int row) const;
    QString verdictText() const;
    QString countsText() const;
    QString planText() const;
    QString unitText() const;
    // The failed step's error line (empty while none failed).
    QString stepDetail(int row) const;

  signals:
    // A unit's run ended: its serial number and verdict ("passed", "failed at step test-can").
    void unitFinished(const QString& serialNumber, const QString& verdict,
                      const QString& recordFile);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    void showStep(std::size_t index, const station::StepResult& step);
    void showCounts();
    void start();
    void updateButtons();

    std::optional<station::StationPlan> plan_;
    bool stopRequested_ = false;
    bool running_ = false;
    station::StationBench* bench_ = nullptr;
    std::function<void()> stopHandler_;
    std::function<void()> startHandler_;
    int done_ = 0;
    int passed_ = 0;
    int failed_ = 0;
    QLabel* planLabel_ = nullptr;
    QLabel* unitLabel_ = nullptr;
    QTableWidget* steps_ = nullptr;
    QLabel* verdict_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* record_ = nullptr;
    QSpinBox* units_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace velsetup
