// Opening the production windows from the main window.
#include "gui/production/production_windows.h"

#include "core/settings/config_file.h"
#include "gui/main/main_window.h"
#include "gui/production/calibrate_form.h"
#include "gui/production/test_digital_outputs_form.h"

namespace velsetup {

ProductionPause::ProductionPause(TMain& window, const ProductionFolder& folder)
    : window_(window), previousFolder_(window.Ui().fileFolder()) {
    window_.Ui().setFileFolder(QString::fromStdString(Utf8FromPath(folder.folder)));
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
    window_.Ui().setFileFolder(previousFolder_);
}

ProductionWindowSetup ProductionSetupOf(TMain& window, ProductionFolder where,
                                        std::function<std::tm()> now) {
    return ProductionWindowSetup{window.Engine(), window.Unit(), std::move(where), std::move(now)};
}

void ShowCalibrateForm(TMain& window, BenchMeter& meter, SerialPort* meterPort,
                       ProductionFolder where, std::function<std::tm()> now) {
    const ProductionPause pause(window, where);
    TCalibrateForm form(ProductionSetupOf(window, std::move(where), std::move(now)), meter,
                        meterPort, &window);
    form.exec();
}

void ShowTestDigitalOutputsForm(TMain& window, ProductionFolder where,
                                std::function<std::tm()> now) {
    const ProductionPause pause(window, where);
    TTestDigitalOutputsForm form(ProductionSetupOf(window, std::move(where), std::move(now)),
                                 &window);
    form.exec();
}

}  // namespace velsetup
