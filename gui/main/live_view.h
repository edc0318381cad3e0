// The main window's live view: the Diagnostics and Info grids. The unit's live stream fills the
// Diagnostics page's live cells as sentences and records arrive (a timer runs the stream's
// time-out); the rest of both grids shows the page model.
#pragma once

#include <QObject>

#include "core/link/live_stream.h"
#include "core/settings/page_model.h"

class QTabWidget;
class QTableWidget;
class QTimer;

namespace velsetup {

// "km/h" or "mph".
QString SpeedUnitName(bool kmh);

class LiveView : public QObject {
    Q_OBJECT

  public:
    static constexpr int kLivePollIntervalMs = 100;

    // Puts the grids on the Diagnostics and Info tabs of pages and shows decoder's cells.
    LiveView(QTabWidget& pages, LiveStreamDecoder& decoder, QObject* parent);

    // Shows the grids' part of the model (headings, and the cells the stream does not fill).
    void showModel(const SettingsPageModel& model);
    // Empties the live cells; they fill from the stream again.
    void clearLiveCells();
    // Runs the live-data time-out when it is due.
    void poll();
    // The window's speed unit: the Speed cell shows km/h or mph, named beside the value.
    void setSpeedUnitKmh(bool kmh);
    // The Speed cell as shown ("54,00 km/h"), which the live plot reads.
    QString shownSpeed() const;
    // The text a live cell shows for the decoder's cell: every number with the program's decimal
    // separator, the speed in the window's unit.
    QString shownText(LiveCell cell) const;

  private:
    void setLiveCell(LiveCell cell);

    LiveStreamDecoder& decoder_;
    bool kmh_ = true;
    QTableWidget* DiagnosticsGrid_ = nullptr;
    QTableWidget* InfoGrid_ = nullptr;
    QTimer* liveTimer_ = nullptr;
};

}  // namespace velsetup
