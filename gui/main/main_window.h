// TMain: the main window. It composes the toolbar and menus (MainMenus), the driver of all unit
// work (MainDriver) and the live view of the Diagnostics and Info grids (LiveView) around the
// settings pages, holds the unit's link and the page model, and is the host of the setup
// sequences.
#pragma once

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/calibration/gyro_calibration.h"
#include "core/calibration/tti1906.h"
#include "core/link/clock.h"
#include "core/link/comms_state.h"
#include "core/link/live_stream.h"
#include "core/link/option_store.h"
#include "core/link/registry_routines.h"
#include "core/link/test_requests.h"
#include "core/link/unit_port.h"
#include "core/link/zemo_comms.h"
#include "core/sequences/logger_setup.h"
#include "core/sequences/sequence_host.h"
#include "core/settings/page_model.h"
#include "core/settings/page_rules.h"
#include "core/settings/setting_names.h"
#include "core/settings/unit_data.h"
#include "gui/main/main_driver.h"
#include "gui/main/qt_user_interface.h"
#include "gui/main/switched_port.h"
#include "gui/pages/settings_pages.h"
#include "gui/production/test_page.h"
#include "gui/widgets/com_port_menu.h"

class QAction;
class QPushButton;
class QLabel;
class QMenu;
class QProgressBar;
class QScrollArea;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolBar;

namespace velsetup {

class TCVCOMPort;
class MainMenus;
class ChangesView;
class LiveView;

// What the main window works with. Clock and pump time every wait of the link (the real clock
// and Qt's event loop in the program, a virtual time in tests).
struct MainWindowSetup {
    Clock* clock = nullptr;
    EventPump* pump = nullptr;
    // The per-user options key.
    OptionStore* options = nullptr;
    // The machine's serial port for the unit.
    SerialPort* devicePort = nullptr;
    // The built-in simulated unit's line; null: the "COM Port" menu does not offer it.
    SerialPort* simulatedPort = nullptr;
    // Start with the simulated unit chosen instead of the stored port.
    bool startSimulated = false;
    // The machine's serial port for the bench meter (null: no meter, "Calibrate" is disabled)
    // and the built-in simulated meter's line (null: the meter's port menu does not offer it).
    SerialPort* meterDevicePort = nullptr;
    SerialPort* simulatedMeterPort = nullptr;
    // The built-in simulated frequency counter's line (null: a production run cannot use the
    // counter "simulated").
    SerialPort* simulatedCounterPort = nullptr;
    // Production mode: the test page and the production menu entries are shown.
    bool production = false;
    PortLister listPorts;
    PortProbe checkPort;
    // Dialogs are answered by this port instead of Qt's dialogs (tests).
    UserInterface* scriptedDialogs = nullptr;
    // Folder of the setup logs; empty: no logs. resolveLogFolder, when set, chooses the folder
    // afresh at the start of each sequence instead.
    std::filesystem::path logFolder;
    std::function<std::filesystem::path()> resolveLogFolder;
    // The wall-clock time of a log's header.
    std::function<std::tm()> now;
};

inline constexpr const char* kApplicationTitle = "Corvane - ZEMOSpeedSensor";

class TMain : public QMainWindow, public SequenceHost {
    Q_OBJECT

  public:
    explicit TMain(MainWindowSetup setup, QWidget* parent = nullptr);
    ~TMain() override;

    // The settings page widgets, which show the page model and keep it in step with the user's
    // edits; null until they exist. The window does not own them.
    void setPages(SettingsPages* pages);
    // What the settings pages show; the rules of core/settings/page_rules.h work on it.
    SettingsPageModel& PageModel() { return model_; }

    // ---- state ----
    std::uint8_t PendingAction() const;
    bool SequenceFailed() const { return sequenceFailed_; }
    bool DiagnosticsPolling() const { return model_.DiagnosticsPolling; }
    // The unsaved-changes flag: set by any edit, cleared by a tick whose work succeeded.
    bool UnsavedChanges() const { return unsaved_; }
    // Disconnect is offered exactly while a unit is connected (the item itself is hidden).
    bool DisconnectEnabled() const { return disconnectEnabled_; }
    bool SpeedUnitsKmh() const;
    // Production mode: the test page and the production entries are offered.
    bool Production() const { return production_; }
    // The bench meter's port menu (CVCOMPort1) and driver; null without a meter port.
    TCVCOMPort* MeterPortMenu() const { return CVCOMPort1_; }
    TTTi1906Form* Meter() const { return meter_.get(); }
    SerialPort* SimulatedCounterPort() const { return simulatedCounterPort_; }
    // The local gyro calibration's panel is shown (the pages are hidden meanwhile).
    bool LocalGyroCalibrationRunning() const;
    TestPage* Tests() { return testPage_; }
    TDataToSend& DataToSend() { return dataToSend_; }
    TComms& Comms() { return comms_; }
    TZEMO_Comms& Engine() { return *engine_; }
    QtUserInterface& Ui() { return *ui_; }
    SwitchedPort& Port() { return port_; }
    ComPortMenu& PortMenu() { return *portMenu_; }
    LiveStreamDecoder& Decoder() { return decoder_; }
    TUnitData& Unit() { return UnitData(); }
    // The link's clock and event pump, and the driver of the window's unit work (the production
    // run drives the link through them).
    Clock& LinkClock() { return clock_; }
    EventPump& LinkPump() { return pump_; }
    MainDriver& Driver() { return *driver_; }
    // The status bar's port panel.
    QString PortPanelText() const;
    // The Diagnostics page's Speed cell as shown, in the window's speed unit ("54.00 km/h").
    QString ShownSpeed() const;
    // The status bar's line about the last write: written (and verified), with the backup's name.
    void ShowWriteResult(bool verified, const std::filesystem::path& backup);
    QString WriteResultText() const;
    // The next work takes the line away (the step texts get their room back).
    void hideWriteResult();
    // The option "Connect at start": connect once the window is up, and under production mode
    // to a unit swapped in on the unit's USB port.
    bool ConnectAtStart();
    void SetConnectAtStart(bool on);

  public slots:
    // One tick of the main loop.
    void Timer1Timer();
    // Sends the queued request and reports its outcome.
    void ExecuteQueuedRequest();
    // Any edit of the pages: enables Write Settings.
    void DataChanged();
    // Runs the live-data time-out when it is due.
    void PollLiveData();
    // Window size, diagnostics selection and the Configuration submenu for the active page.
    void PageControl1Change();
    // ---- commands ----
    void TBItem6Click();     // Connect
    void Apply_ItemClick();  // Write Settings
    void Disconnect_ItemClick();
    void TBItem1Click();  // ColdStart: clicks the test page's "Coldstart"
    void ColdStart_BtnClick();
    // ---- production entries ----
    void LoadCalData_ItemClick();  // Load Gyro Calibration Data
    void AnalogueOutLoadCalItemClick();
    void AnalogueOutClearCalItemClick();
    void LCCalibrateItemClick();
    // The production windows (the driver is paused while they are open) and the results
    // folder and prefix.
    void AnalogueOutCalItemClick();
    void TestDigitalOut_ItemClick();
    void ProductionOptions_ItemClick();
    void ProductionRun_ItemClick();
    void LCClearItemClick();
    void Close_ItemClick();
    void kmhClick();
    void mphClick();
    void LoadConfigFileClick();
    void SaveConfigMenuClick();
    void ReadSplitFile();

  public:
    // Collects the pages into the settings image (the collectors show their messages); a failure
    // sets SequenceFailed.
    bool CollectSettings();
    // The calculator as the editor of the CAN "Other" item.
    CanTimingEditor CanCalculator();
    // Queues the start/finish line request of the space bar on the Lap Beacon page.
    void QueueStartFinishRequest();

    // ---- SequenceHost ----
    void ShowSettings(bool connected) override;
    // Shows settings loaded from a file: the Changes view keeps comparing with the unit's.
    void ShowLoadedSettings();
    // The edits Write Settings would make, against the unit's settings as last read.
    std::vector<SettingDifference> PendingChanges() const;
    void SetApplyEnabled(bool enabled) override;
    void SetDisconnectEnabled(bool enabled) override;
    bool StopRequested() const override { return stopRequested_; }
    void SetStopRequested(bool requested) override { stopRequested_ = requested; }
    void SetSequenceFailed(bool failed) override { sequenceFailed_ = failed; }
    void SetTimerEnabled(bool enabled) override;
    void AttachLiveStream() override;
    void ClearRxBuffer() override { decoder_.ClearRxBuffer(); }
    std::string PortLabel() const override;
    void ForgetPort() override;

  signals:
    // A line for the test page's log (requests reported there rather than in dialogs).
    void TestLogLine(const QString& line);
    // The unit went back to its normal mode from the test page: the test page's output edits
    // read 0 again.
    void TestOutputsReset();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // The driver carries out the window's work on the window's link, model and dialogs.
    friend class MainDriver;

    void buildPages();
    void buildStatusBar();
    void updateApplyItem();
    void updateConfigMenu();
    // Shows the main window's parts of the page model, then lets the page widgets show theirs.
    void showModel();
    // Makes the window as large as its pages want, within the screen.
    void growToContents();
    void showSettings(bool connected);
    void buildChangesView();
    void updateChanges();
    void speedUnitClick(SpeedUnitItem item);
    void updatePortPanel();
    // Shows the production entries exactly while the test page's tab is shown.
    void updateProductionEntries();
    void testLogLine(const std::string& line);
    // Local gyro calibration: an accepted reply shows the panel or moves its progress on; the
    // end gives the pages and the toolbar back.
    void startLocalGyroCalibration(LocalGyroCommand command);
    void advanceLocalGyroCalibration(const Bytes& reply);
    void endLocalGyroCalibration();
    bool pagesShown() const;

    Clock& clock_;
    EventPump& pump_;
    std::filesystem::path logFolder_;
    std::function<std::filesystem::path()> resolveLogFolder_;
    std::function<std::tm()> now_;
    TRegistryRoutines routines_;
    Options options_;
    SerialPort& devicePort_;
    SerialPort* simulatedPort_;
    SwitchedPort port_;
    velsetup::UnitPort unitPort_;
    TComms comms_;
    LiveStreamDecoder decoder_;
    std::unique_ptr<QtUserInterface> ui_;
    std::unique_ptr<TZEMO_Comms> engine_;
    ComPortMenu* portMenu_ = nullptr;
    SettingsPages* pages_ = nullptr;
    SettingsPageModel model_;
    TestPage* testPage_ = nullptr;
    std::unique_ptr<GyroCalibration> gyroCalibration_;
    bool production_ = false;

    // Window state.
    bool stopRequested_ = false;
    bool sequenceFailed_ = false;
    bool unsaved_ = false;
    bool disconnectEnabled_ = false;
    bool menusBuilt_ = false;
    TDataToSend dataToSend_;

    // Components.
    MainMenus* menus_ = nullptr;
    QScrollArea* pagesScroll_ = nullptr;
    ChangesView* changes_ = nullptr;
    QAction* Changes_Item_ = nullptr;
    std::optional<TUnitData> unitShown_;  // the unit's settings as last read from it
    MainDriver* driver_ = nullptr;
    LiveView* liveView_ = nullptr;
    std::unique_ptr<SwitchedPort> meterPort_;
    std::unique_ptr<TTTi1906Form> meter_;
    SerialPort* simulatedCounterPort_ = nullptr;
    TCVCOMPort* CVCOMPort1_ = nullptr;
    QWidget* LocalGyroCal_Panel_ = nullptr;
    QProgressBar* LocalGyroCal_ProgressBar_ = nullptr;
    QTabWidget* PageControl1_ = nullptr;
    QLabel* portPanel_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* activityPanel_ = nullptr;
    QLabel* writeResult_ = nullptr;
    int activityMinimumWidth_ = 0;
};

}  // namespace velsetup
