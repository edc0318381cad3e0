/*
 * Plots the unit's speed and satellite count against a shared time axis. A timer started in the
 * constructor calls Sample every kSampleIntervalMs. Sample checks the window's link and
 * connection, adds one reading to history_ and calls redraw, which turns the kept samples into
 * points relative to now. While the link is busy nothing is sampled and the title says so. A
 * disconnected unit or a change of speed unit empties the history.
 */
#include "gui/widgets/live_plot.h"

#include <QChart>
#include <QLineSeries>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>

#include "core/settings/unit_data.h"
#include "gui/main/main_window.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

LivePlot::LivePlot(TMain& window, std::function<std::int64_t()> nowMs, QWidget* parent)
    : QChartView(parent), window_(window), nowMs_(std::move(nowMs)) {
    setObjectName(QStringLiteral("LivePlot"));
    setRenderHint(QPainter::Antialiasing);
    setMinimumHeight(160);

    auto* plot = new QChart;
    plot->setTitle(WindowText(kLivePlotTitle));
    plot->legend()->setAlignment(Qt::AlignBottom);
    plot->setMargins(QMargins(2, 2, 2, 2));
    speed_ = new QLineSeries(plot);
    speed_->setName(WindowText("Speed"));
    satellites_ = new QLineSeries(plot);
    satellites_->setName(WindowText("Satellites"));
    plot->addSeries(speed_);
    plot->addSeries(satellites_);

    auto* timeAxis = new QValueAxis(plot);
    // redraw places each sample at its age before now, so new points appear at the right edge.
    timeAxis->setRange(-60, 0);
    timeAxis->setLabelFormat(QStringLiteral("%d s"));
    timeAxis->setTickCount(7);
    speedAxis_ = new QValueAxis(plot);
    speedAxis_->setTitleText(WindowText("Speed"));
    speedAxis_->setRange(0, 10);
    satellitesAxis_ = new QValueAxis(plot);
    satellitesAxis_->setTitleText(WindowText("Satellites"));
    satellitesAxis_->setLabelFormat(QStringLiteral("%d"));
    // This range stays fixed; redraw rescales only the speed axis.
    satellitesAxis_->setRange(0, 24);
    plot->addAxis(timeAxis, Qt::AlignBottom);
    plot->addAxis(speedAxis_, Qt::AlignLeft);
    plot->addAxis(satellitesAxis_, Qt::AlignRight);
    speed_->attachAxis(timeAxis);
    speed_->attachAxis(speedAxis_);
    satellites_->attachAxis(timeAxis);
    satellites_->attachAxis(satellitesAxis_);
    setChart(plot);

    timer_ = new QTimer(this);
    timer_->setInterval(kSampleIntervalMs);
    connect(timer_, &QTimer::timeout, this, &LivePlot::Sample);
    timer_->start();
}

void LivePlot::Sample() {
    const bool busy = window_.Comms().Busy;
    // The title changes only when the busy state flips, not on every tick.
    if (busy != paused_) {
        paused_ = busy;
        chart()->setTitle(WindowText(paused_ ? kLivePlotPausedTitle : kLivePlotTitle));
    }
    if (paused_) {
        return;
    }
    // Any Connected value other than 1 empties the history and redraws the empty lists.
    if (window_.Unit().Connected != 1) {
        history_.Clear();
        redraw(nowMs_());
        return;
    }
    // The plot shows the Speed cell's value in the window's unit, named on the axis; a switch of
    // the unit starts the history afresh.
    const bool kmh = window_.SpeedUnitsKmh();
    if (!unitShown_ || *unitShown_ != kmh) {
        unitShown_ = kmh;
        history_.Clear();
        // The legend names the series; the axis names its unit (the whole caption would be cut
        // in the longer languages).
        speedAxis_->setTitleText(kmh ? QStringLiteral("km/h") : QStringLiteral("mph"));
    }
    const std::int64_t now = nowMs_();
    history_.Add(now, window_.ShownSpeed().toStdString(),
                 window_.Decoder().cell(LiveCell::Satellites));
    redraw(now);
}

void LivePlot::redraw(std::int64_t nowMs) {
    QList<QPointF> speed;
    QList<QPointF> satellites;
    double top = 10.0;
    for (const LiveSample& sample : history_.Samples()) {
        // Age in seconds as a negative x: a sample taken 1500 ms before now lands at -1.5.
        const double x = static_cast<double>(sample.atMs - nowMs) / 1000.0;
        speed.append(QPointF(x, sample.speed));
        satellites.append(QPointF(x, sample.satellites));
        // A floor of 10, else 10% headroom: a top speed of 50 gives a range of 0 to 55.
        top = std::max(top, sample.speed * 1.1);
    }
    speed_->replace(speed);
    satellites_->replace(satellites);
    speedAxis_->setRange(0, top);
}

}  // namespace velsetup
