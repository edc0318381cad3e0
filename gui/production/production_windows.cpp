// Opening the production windows from the main window.
#include "gui/production/production_windows.h"

#include <QFileDialog>
#include <QFileInfo>
#include "core/settings/config_file.h"
#include "gui/main/main_window.h"

#include "gui/production/calibrate_form.h"
#include "gui/production/station_bench.h"
#include "gui/production/station_window.h"
#include "gui/production/test_digital_outputs_form.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

// The old file folder is saved in the initializer before it is replaced. The received-data handler
// only passes the byte count to ActivityRxChar, so the bytes are not decoded as the live stream.
ProductionPause::ProductionPause(TMain& window, const ProductionFolder& folder)
    : window_(window), previousFolder_(window.Ui().fileFolder()) {
    window_.Ui().setFileFolder(QString::fromStdString(Utf8FromPath(folder.folder)));
    window_.SetTimerEnabled(false);
    window_.Comms().Busy = true;
    window_.Port().setDataReceivedHandler(
        [this](std::size_t count) { window_.Engine().ActivityRxChar(count); });
}

ProductionPause::~ProductionPause() {
    // The buffer is cleared first, so bytes left over from the production exchanges are not fed to
    // the reattached live stream. The rest undoes the constructor in reverse order.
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
    // The pause is constructed from where before where is moved into the setup. Declared before
    // the form, it is destroyed after it, so the main window is restored only once the form is
    // gone.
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

void ShowStationWindow(TMain& window, TRegistryRoutines& options, ProductionFolder where,
                       std::function<std::tm()> now) {
    std::string last;
    options.ReadWriteString(kOptionStationPlan, false, OptionMode::Read, last);
    const QString lastPlan = QString::fromStdString(last);
    // The last plan when it is still there, else the production folder when it exists.
    const QString folder = QString::fromStdString(Utf8FromPath(where.folder));
    // For example, if the remembered plan was deleted, the dialog starts in the production folder
    // when that is a directory, else with an empty start.
    const QString startAt = !last.empty() && QFileInfo::exists(lastPlan) ? lastPlan
                            : QFileInfo(folder).isDir()                  ? folder
                                                                         : QString();
    const std::string title = "Open station plan";
    const std::string filter = "Station plans (*.toml);;All files (*)";
    std::optional<std::string> chosen;
    // When the UI supplies scripted dialogs, the name comes from them instead of QFileDialog, and
    // startAt is not used.
    if (UserInterface* scripted = window.Ui().scriptedDialogs()) {
        chosen = scripted->openFileName(title, filter);
    } else {
        const QString name =
            QFileDialog::getOpenFileName(&window, WindowText(title), startAt, WindowFilter(filter));
        if (!name.isEmpty()) {
            chosen = name.toStdString();
        }
    }
    if (!chosen) {
        return;
    }
    // The plan is remembered as soon as it is chosen, before loadPlan runs, so it is kept even if
    // loading fails.
    options.ReadWriteString(kOptionStationPlan, true, OptionMode::Write, *chosen);

    // The pause starts only after the choice, so the main window keeps running while the file
    // dialog is open.
    const ProductionPause pause(window, where);
    StationWindow form(&window);
    // Without a loaded plan there is no bench, but the window still opens. The stop and resume
    // lambdas refer to bench, which lives until this function returns, after exec.
    std::unique_ptr<WindowStationBench> bench;
    if (form.loadPlan(QString::fromStdString(*chosen))) {
        bench = std::make_unique<WindowStationBench>(window, *form.plan(), std::move(now));
        form.setBench(
            bench.get(), [&bench] { bench->stop(); }, [&bench] { bench->resume(); });
    }
    form.exec();
}

}  // namespace velsetup
