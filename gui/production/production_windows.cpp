// Opening the production windows from the main window.
#include "gui/production/production_windows.h"

#include "gui/main/main_window.h"
#include "gui/production/calibrate_form.h"
#include "gui/production/test_digital_outputs_form.h"

namespace velsetup {

ProductionPause::ProductionPause(TMain& window) : window_(window) {
    window_.SetTimerEnabled(false);
    window_.Comms().Busy = true;
    window_.Port().setDataReceivedHandler(
        [this](std::size_t count) { window_.Engine().ActivityRxChar(count); });
}

ProductionPause::~ProductionPause() {
    window_.ClearRxBuffer();
    window_.AttachLiveStream();
    window_.Comms().Busy = false;
    window_.SetTimerEnabled(true);
}

ProductionWindowSetup ProductionSetupOf(TMain& window, ProductionFolder where,
                                        std::function<std::tm()> now) {
    return ProductionWindowSetup{window.Engine(), window.Unit(), std::move(where), std::move(now)};
}

void ShowCalibrateForm(TMain& window, BenchMeter& meter, SerialPort* meterPort,
                       ProductionFolder where, std::function<std::tm()> now) {
    const ProductionPause pause(window);
    TCalibrateForm form(ProductionSetupOf(window, std::move(where), std::move(now)), meter,
                        meterPort, &window);
    form.exec();
}

void ShowTestDigitalOutputsForm(TMain& window, ProductionFolder where,
                                std::function<std::tm()> now) {
    const ProductionPause pause(window);
    TTestDigitalOutputsForm form(ProductionSetupOf(window, std::move(where), std::move(now)),
                                 &window);
    form.exec();
}

}  // namespace velsetup
