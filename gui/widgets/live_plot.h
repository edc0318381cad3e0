// The Diagnostics page's live plot: speed and satellites over the last 60 s, taken from the live
// cells twice a second; paused while a sequence or request talks to the unit.
#pragma once

#include <QChartView>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/app/live_history.h"

class QLineSeries;
class QTimer;
class QValueAxis;

namespace velsetup {

class TMain;

inline constexpr const char* kLivePlotTitle = "Last 60 s";
inline constexpr const char* kLivePlotPausedTitle = "Paused while the unit is busy";

class LivePlot : public QChartView {
    Q_OBJECT

  public:
    static constexpr int kSampleIntervalMs = 500;

    // nowMs is the window's clock.
    LivePlot(TMain& window, std::function<std::int64_t()> nowMs, QWidget* parent = nullptr);

    // Takes one sample of the cells (or pauses while the link is busy) and redraws.
    void Sample();
    bool Paused() const { return paused_; }
    const LiveHistory& History() const { return history_; }
    QLineSeries* SpeedSeries() const { return speed_; }
    QLineSeries* SatellitesSeries() const { return satellites_; }

  private:
    void redraw(std::int64_t nowMs);

    TMain& window_;
    std::optional<bool> unitShown_;
    std::function<std::int64_t()> nowMs_;
    LiveHistory history_;
    bool paused_ = false;
    QLineSeries* speed_ = nullptr;
    QLineSeries* satellites_ = nullptr;
    QValueAxis* speedAxis_ = nullptr;
    QValueAxis* satellitesAxis_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace velsetup
