// Opening the production windows from the main window: each runs modally while the main
// window's driver is paused and the unit's replies go to the window's own exchanges.
//
//     ShowCalibrateForm(window, meter, &meterPort, where, now);   // "Calibrate"
//     ShowTestDigitalOutputsForm(window, where, now);             // "Test Digital Outputs"
//     ShowStationWindow(window, options, where, now);             // "Production run..."
#pragma once

#include <QString>
#include <ctime>
#include <functional>

#include "core/calibration/bench_meter.h"
#include "core/calibration/results_file.h"
#include "core/link/registry_routines.h"
#include "core/link/serial_port.h"
#include "gui/production/production_setup.h"

namespace velsetup {

class TMain;

// While it lives, the main window's timer is stopped, the link counts as busy (no port change,
// no tick work) and the unit's bytes are left to the production window's exchanges instead of
// the live-stream decoder. Afterwards the live stream and the timer run again.
class ProductionPause {
  public:
    // folder: where "Create new results file" starts (the production folder).
    explicit ProductionPause(TMain& window, const ProductionFolder& folder = {});
    ~ProductionPause();
    ProductionPause(const ProductionPause&) = delete;
    ProductionPause& operator=(const ProductionPause&) = delete;

  private:
    TMain& window_;
    QString previousFolder_;
};

// The setup of a production window opened from the main window.
ProductionWindowSetup ProductionSetupOf(TMain& window, ProductionFolder where,
                                        std::function<std::tm()> now);

// "Calibrate": the analogue output calibration window, modal; meterPort is opened when it shows
// and closed when it closes.
void ShowCalibrateForm(TMain& window, BenchMeter& meter, SerialPort* meterPort,
                       ProductionFolder where, std::function<std::tm()> now);

// "Test Digital Outputs": the digital output test window, modal.
void ShowTestDigitalOutputsForm(TMain& window, ProductionFolder where,
                                std::function<std::tm()> now);

// The option holding the last station plan the production run opened.
inline constexpr std::string_view kOptionStationPlan = "StationPlan";

// "Production run...": asks for a station plan (starting at the last one, else in the
// production folder), remembers it and opens the production run window on it, modal. Its units
// run on the main window's link; nothing else uses the link while the window is open.
void ShowStationWindow(TMain& window, TRegistryRoutines& options, ProductionFolder where,
                       std::function<std::tm()> now);

}  // namespace velsetup
