// TMain: the main window, its commands and the host of the setup sequences.
#include "gui/main/main_window.h"

#include "gui/main/live_view.h"
#include "gui/main/main_menus.h"
#include "gui/pages/settings_pages_widget.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <ctime>

#include "core/files/atomic_file.h"
#include "core/link/commands.h"
#include "core/link/constants.h"
#include "core/link/diagnostics.h"
#include "core/link/port_naming.h"
#include "core/settings/config_file.h"
#include "core/settings/settings_validation.h"
#include "core/settings/split_file.h"
#include "core/text/texts.h"
#include "core/ui/recording_ui.h"
#include "gui/main/changes_view.h"
#include "gui/pages/page_widgets.h"
#include "gui/production/production_options_dialog.h"
#include "gui/production/production_windows.h"
#include "gui/shell/window_shell.h"
#include "gui/tools/can_baud_rate_calc.h"
#include "gui/widgets/cv_com_port.h"
#include "gui/widgets/decimal_separator.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

namespace {

// The option "Connect at start" (a boolean, off when missing).
constexpr std::string_view kOptionConnectAtStart = "ConnectAtStart";

constexpr int kPortPanelWidth = 80;
constexpr int kProgressPanelWidth = 100;
constexpr int kActivityPanelWidth = 50;

// The settings pages of PageControl1, in tab order.
struct PageDef {
    const char* name;
    const char* caption;
};
constexpr std::array<PageDef, 11> kPages = {{
    {"Diagnostics_TabSheet", "Diagnostics"},
    {"CAN_TabSheet", "CAN"},
    {"RS232_TabSheet", "RS232"},
    {"AnalogueOut_TabSheet", "Analogue Out"},
    {"DigitalOut_TabSheet", "Digital Out"},
    {"DigitalIn_TabSheet", "Digital In"},
    {"LapBeacon_TabSheet", "Lap Beacon"},
    {"GPS_TabSheet", "GPS"},
    {"SerialOutput_TabSheet", "Serial Output"},
    {"Info_TabSheet", "Info"},
    {"Test_TabSheet", "Test "},
}};
constexpr int kTestTab = static_cast<int>(SettingsTab::Test);

// A status bar panel as wide as its text, and never narrower than its panel width.
class PanelLabel : public QLabel {
  public:
    PanelLabel(int width, QWidget* parent) : QLabel(parent), width_(width) {}
    QSize sizeHint() const override { return QLabel::sizeHint().expandedTo(QSize(width_, 0)); }

  private:
    int width_;
};

}  // namespace

TMain::TMain(MainWindowSetup setup, QWidget* parent)
    : QMainWindow(parent),
      clock_(*setup.clock),
      pump_(*setup.pump),
      logFolder_(std::move(setup.logFolder)),
      resolveLogFolder_(std::move(setup.resolveLogFolder)),
      now_(std::move(setup.now)),
      routines_(*setup.options),
      devicePort_(*setup.devicePort),
      simulatedPort_(setup.simulatedPort),
      port_(*setup.devicePort),
      unitPort_(port_, *setup.pump),
      decoder_(*setup.clock, ProgramDecimalSeparator()),
      production_(setup.production) {
    setObjectName(QStringLiteral("TMain"));
    setWindowTitle(QString::fromLatin1(kApplicationTitle));

    // The options the program keeps; each missing one is written with its default.
    options_ = LoadOptions(routines_, kHostPortNaming);
    SetLanguage(LanguageFromNumber(options_.language));
    (void)UseQtTranslations(ActiveLanguage());  // Qt's dialog buttons in the same language
    const std::int32_t baud = BaudRateFromOption(options_.baudRate);
    devicePort_.setBaudRate(baud);
    devicePort_.setDeviceName(ChosenDevice(options_, kHostPortNaming));
    if (simulatedPort_ != nullptr) {
        simulatedPort_->setBaudRate(baud);
    }

    menus_ = new MainMenus(*this);
    buildPages();
    buildStatusBar();

    ui_ = std::make_unique<QtUserInterface>(this, activityPanel_, progressBar_, portPanel_);
    ui_->setScriptedDialogs(setup.scriptedDialogs);
    engine_ = std::make_unique<TZEMO_Comms>(unitPort_, clock_, pump_, *ui_, comms_);
    gyroCalibration_ = std::make_unique<GyroCalibration>(*engine_, UnitData());

    // The bench meter's port menu sits in the analogue calibration submenu; the calibration
    // window opens the port itself.
    simulatedCounterPort_ = setup.simulatedCounterPort;
    if (setup.meterDevicePort != nullptr) {
        meterPort_ = std::make_unique<SwitchedPort>(*setup.meterDevicePort);
        meter_ = std::make_unique<TTTi1906Form>(*meterPort_, clock_, pump_);
        CVCOMPort1_ =
            new TCVCOMPort(*meterPort_, *setup.meterDevicePort, setup.simulatedMeterPort, clock_,
                           pump_, routines_, setup.listPorts, setup.checkPort, this);
        CVCOMPort1_->setAutoOpen(false);
        CVCOMPort1_->CreateCOMMenu(menus_->analogueOutputCalMenu());
    }
    menus_->analogueOutCalItem()->setEnabled(meter_ != nullptr);

    portMenu_ = new ComPortMenu(port_, devicePort_, simulatedPort_, clock_, pump_, routines_,
                                options_.allowVirtualPorts, std::move(setup.listPorts),
                                std::move(setup.checkPort), this);
    portMenu_->setBusyCheck([this] { return comms_.Busy; });
    connect(portMenu_, &ComPortMenu::portChanged, this, &TMain::updatePortPanel);
    port_.setOpenCloseHandler([this](bool open) {
        if (!open) {
            // What comes on the port next may be another unit, in any mode.
            comms_.UnitMode = 0;
            if (testPage_ != nullptr) {
                testPage_->ShowUnitMode();
            }
        }
        updatePortPanel();
    });
    if (setup.startSimulated && simulatedPort_ != nullptr) {
        portMenu_->SelectSimulated();
    }

    driver_ = new MainDriver(*this);

    AttachLiveStream();

    // Creation, in order: no action pending, the first page active, the page-change rule once,
    // the speed unit from the options (the driver posts its start message).
    model_.decimalSeparator = ProgramDecimalSeparator();
    // The test page's tab is shown only in production mode, and the production entries with it.
    model_.TestTabVisible = production_;
    PageControl1_->setTabVisible(kTestTab, production_);
    updateProductionEntries();
    PageControl1_->setCurrentIndex(0);
    PageControl1Change();
    ApplySpeedUnitsOption(model_, options_.speedUnits);

    // The controls of the settings pages; they show the model and report edits.
    SettingsPagesWidget::Setup pagesSetup;
    pagesSetup.pageControl = PageControl1_;
    pagesSetup.model = &model_;
    pagesSetup.unit = &UnitData();
    pagesSetup.ui = ui_.get();
    pagesSetup.dataChanged = [this] { DataChanged(); };
    pagesSetup.editCanTiming = CanCalculator();
    TestPage::Setup testSetup;
    testSetup.page = PageControl1_->widget(kTestTab);
    testSetup.model = &model_;
    testSetup.dataToSend = &dataToSend_;
    testSetup.comms = &comms_;
    testSetup.ui = ui_.get();
    testSetup.queued = [this](const std::string& activity) {
        if (!activity.empty()) {
            ui_->setActivityText(activity);
        }
    };
    testSetup.coldStart = [this] { ColdStart_BtnClick(); };
    testPage_ = new TestPage(std::move(testSetup));
    // The test page shows the mode the unit accepted last, also while a production window that
    // switched it is open over the window.
    ui_->setUnitModeHandler([this](std::uint8_t) { testPage_->ShowUnitMode(); });
    connect(this, &TMain::TestOutputsReset, testPage_, &TestPage::ResetOutputs);
    setPages(new SettingsPagesWidget(std::move(pagesSetup)));  // shows the model

    buildChangesView();
    updateApplyItem();
    SetDisconnectEnabled(false);
    updatePortPanel();
    qApp->installEventFilter(this);
    new WindowShell(*this, clock_);  // Abort, Help, About, live plot, readable layout
}

TMain::~TMain() {
    qApp->removeEventFilter(this);
    // The meter's port menu closes the meter's port, which the window's members own.
    delete CVCOMPort1_;
    CVCOMPort1_ = nullptr;
    port_.setDataReceivedHandler({});
    port_.setOpenCloseHandler({});
    port_.close();
}

void TMain::setPages(SettingsPages* pages) {
    pages_ = pages;
    showModel();
}

// ---------------------------------------------------------------------------------------------
// Components

void TMain::updateProductionEntries() {
    menus_->showProductionEntries(PageControl1_->isTabVisible(kTestTab), production_);
}

void TMain::buildPages() {
    PageControl1_ = new QTabWidget(this);
    PageControl1_->setObjectName(QStringLiteral("PageControl1"));
    for (const auto& def : kPages) {
        auto* page = new QWidget(PageControl1_);
        page->setObjectName(QString::fromLatin1(def.name));
        PageControl1_->addTab(page, QString::fromLatin1(def.caption));
    }
    // The RS232 tab is empty and never shown.
    PageControl1_->setTabVisible(2, false);
    PageControl1_->setTabText(kTestTab, QString::fromStdString(Text("Test_TabSheet")));
    PageControl1_->setTabVisible(kTestTab, false);

    liveView_ = new LiveView(*PageControl1_, decoder_, this);

    // The Lap Beacon page's sub-pages decide which line the space bar sets.
    QWidget* lapBeacon = PageControl1_->widget(6);
    auto* lapLayout = new QVBoxLayout(lapBeacon);
    lapLayout->setContentsMargins(4, 4, 4, 4);
    auto* subPages = new QTabWidget(lapBeacon);
    subPages->setObjectName(QStringLiteral("PageControl2"));
    auto* startFinish = new QWidget(subPages);
    startFinish->setObjectName(QStringLiteral("StartFinish_TabSheet"));
    auto* finish = new QWidget(subPages);
    finish->setObjectName(QStringLiteral("Finish_TabSheet"));
    subPages->addTab(startFinish, QStringLiteral("Start/Finish"));
    subPages->addTab(finish, QStringLiteral("Finish"));
    lapLayout->addWidget(subPages);

    connect(PageControl1_, &QTabWidget::currentChanged, this, &TMain::PageControl1Change);

    // The panel that stands in for the pages while a local gyro calibration runs.
    LocalGyroCal_Panel_ = new QWidget(this);
    LocalGyroCal_Panel_->setObjectName(QStringLiteral("LocalGyroCal_Panel"));
    auto* panelLayout = new QVBoxLayout(LocalGyroCal_Panel_);
    auto* panelLabel = new QLabel(QString::fromLatin1(kLocalGyroPanelText), LocalGyroCal_Panel_);
    panelLabel->setObjectName(QStringLiteral("LocalGyroCal_Label"));
    panelLabel->setAlignment(Qt::AlignCenter);
    LocalGyroCal_ProgressBar_ = new QProgressBar(LocalGyroCal_Panel_);
    LocalGyroCal_ProgressBar_->setObjectName(QStringLiteral("LocalGyroCal_ProgressBar"));
    LocalGyroCal_ProgressBar_->setRange(0, kLocalGyroCalibrationCount);
    LocalGyroCal_ProgressBar_->setValue(0);
    panelLayout->addStretch(1);
    panelLayout->addWidget(panelLabel);
    panelLayout->addWidget(LocalGyroCal_ProgressBar_);
    panelLayout->addStretch(1);
    LocalGyroCal_Panel_->hide();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PageControl1_);
    layout->addWidget(LocalGyroCal_Panel_);
    // On a screen smaller than the pages (1024x600 with a title bar), the pages scroll inside
    // the window instead of pushing the window and its status bar off the screen.
    pagesScroll_ = new QScrollArea(this);
    pagesScroll_->setObjectName(QStringLiteral("Pages_ScrollArea"));
    pagesScroll_->setFrameShape(QFrame::NoFrame);
    pagesScroll_->setWidgetResizable(true);
    pagesScroll_->setWidget(central);
    setCentralWidget(pagesScroll_);
}

void TMain::buildChangesView() {
    changes_ = new ChangesView(this);
    addDockWidget(Qt::RightDockWidgetArea, changes_);
    changes_->hide();
    // Opened from the Options menu; the item's caption (in the window's language) names the view.
    Changes_Item_ = menus_->optionsMenu()->addAction(QStringLiteral("Changes"));
    Changes_Item_->setObjectName(QStringLiteral("Changes_Item"));
    Changes_Item_->setCheckable(true);
    connect(Changes_Item_, &QAction::toggled, this, [this](bool shown) {
        changes_->setVisible(shown);
        updateChanges();
    });
    connect(Changes_Item_, &QAction::changed, changes_,
            [this] { changes_->setWindowTitle(Changes_Item_->text()); });
    connect(changes_, &QDockWidget::visibilityChanged, this, [this](bool) {
        if (changes_->isHidden()) {
            Changes_Item_->setChecked(false);
        }
    });
}

std::vector<SettingDifference> TMain::PendingChanges() const {
    if (!unitShown_ || !pagesShown()) {
        return {};
    }
    // What Write Settings would send: the pages collected into a copy, showing nothing.
    TUnitData pending = UnitData();
    SettingsPageModel pages = model_;
    RecordingUi quiet;
    (void)velsetup::CollectSettings(pages, pending.Settings, quiet);
    return DiffSettings(*unitShown_, pending, SpeedInKmh(model_), model_.decimalSeparator);
}

void TMain::updateChanges() {
    if (changes_ != nullptr && changes_->isVisible()) {
        changes_->showChanges(PendingChanges());
    }
}

void TMain::ShowSettings(bool connected) {
    // Shown after an exchange with the unit: these are the unit's own settings, which the
    // Changes view compares the pages with.
    if (connected) {
        unitShown_ = UnitData();
    } else {
        unitShown_.reset();
    }
    showSettings(connected);
}

void TMain::ShowLoadedSettings() {
    showSettings(true);
}

void TMain::growToContents() {
    // The size that shows the pages without scrolling, as far as the screen has room for it
    // (a title bar's height is kept free where the window system adds one).
    constexpr int kTitleBarRoom = 30;
    const QSize whole = sizeHint();
    const QSize inner = pagesScroll_->widget()->sizeHint();
    QSize wanted(std::max(whole.width(), inner.width()),
                 whole.height() - pagesScroll_->sizeHint().height() + inner.height());
    if (const QScreen* shown = screen()) {
        const QSize room = shown->availableGeometry().size() - QSize(0, kTitleBarRoom);
        wanted = wanted.boundedTo(room);
    }
    resize(size().expandedTo(wanted));
}

void TMain::buildStatusBar() {
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    setStatusBar(bar);

    portPanel_ = new PanelLabel(kPortPanelWidth, bar);
    portPanel_->setObjectName(QStringLiteral("PortPanel"));
    // The port's name stays whole when the line about the last write takes room beside it.
    portPanel_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    progressBar_ = new QProgressBar(bar);
    progressBar_->setObjectName(QStringLiteral("ProgressBar"));
    progressBar_->setFixedWidth(kProgressPanelWidth - 4);
    progressBar_->setTextVisible(false);
    activityPanel_ = new QLabel(bar);
    activityPanel_->setObjectName(QStringLiteral("ActivityPanel"));
    activityPanel_->setMinimumWidth(kActivityPanelWidth);
    bar->addWidget(portPanel_);
    bar->addWidget(progressBar_);
    bar->addWidget(activityPanel_, 1);
    writeResult_ = new QLabel(bar);
    writeResult_->setObjectName(QStringLiteral("WriteResult_Label"));
    bar->addPermanentWidget(writeResult_);
    writeResult_->hide();
}

void TMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!menusBuilt_) {
        menusBuilt_ = true;
        portMenu_->BuildMenus(menus_->optionsMenu());
    }
}

// ---------------------------------------------------------------------------------------------
// Commands: each writes its text, runs pending events once and records the action.

void TMain::TBItem6Click() {
    driver_->schedule(MainAction::Connect, "Connecting please wait...");
}

void TMain::Apply_ItemClick() {
    driver_->schedule(MainAction::WriteSettings, "writing settings please wait...");
}

void TMain::Disconnect_ItemClick() {
    driver_->schedule(MainAction::Disconnect, "Disconnecting please wait...");
}

void TMain::TBItem1Click() {
    // The Options item clicks the test page's "Coldstart" button.
    if (auto* button = findChild<QPushButton*>(QStringLiteral("ColdStart_Btn"))) {
        button->click();
    } else {
        ColdStart_BtnClick();
    }
}

void TMain::ColdStart_BtnClick() {
    driver_->schedule(MainAction::ColdStart, "Performing coldstart please wait...");
}

void TMain::LoadCalData_ItemClick() {
    driver_->schedule(MainAction::LoadGyroCalibration, "Calibration please wait...");
}

void TMain::AnalogueOutLoadCalItemClick() {
    driver_->schedule(MainAction::LoadAnalogueCalibration,
                      "Analogue output calibration, please wait...");
}

void TMain::AnalogueOutClearCalItemClick() {
    driver_->schedule(MainAction::ClearAnalogueCalibration,
                      "Analogue output calibration, please wait...");
}

void TMain::AnalogueOutCalItemClick() {
    if (meter_ == nullptr) {
        return;
    }
    ShowCalibrateForm(*this, *meter_, meterPort_.get(), CurrentProductionFolder(routines_), now_);
}

void TMain::TestDigitalOut_ItemClick() {
    ShowTestDigitalOutputsForm(*this, CurrentProductionFolder(routines_), now_);
}

void TMain::ProductionOptions_ItemClick() {
    EditProductionOptions(this, routines_);
}

void TMain::ProductionRun_ItemClick() {
    ShowStationWindow(*this, routines_, CurrentProductionFolder(routines_), now_);
}

void TMain::LCCalibrateItemClick() {
    startLocalGyroCalibration(LocalGyroCommand::Calibrate);
}

void TMain::LCClearItemClick() {
    startLocalGyroCalibration(LocalGyroCommand::Clear);
}

// ---------------------------------------------------------------------------------------------
// Local gyro calibration

bool TMain::LocalGyroCalibrationRunning() const {
    return !LocalGyroCal_Panel_->isHidden();
}

void TMain::startLocalGyroCalibration(LocalGyroCommand command) {
    menus_->toolbar()->setEnabled(false);
    menus_->productionMenu()->setEnabled(false);
    LocalGyroCal_ProgressBar_->setMaximum(kLocalGyroCalibrationCount);
    LocalGyroCal_ProgressBar_->setValue(0);
    QueueLocalGyroCalibration(dataToSend_, command);
}

void TMain::advanceLocalGyroCalibration(const Bytes& reply) {
    if (!LocalGyroCalibrationRunning()) {
        LocalGyroCal_Panel_->show();
        PageControl1_->hide();
        return;
    }
    const LocalGyroStatus status = ReadLocalGyroStatus(reply);
    if (!status.complete) {
        LocalGyroCal_ProgressBar_->setValue(status.position);
        return;
    }
    // The unit counts the last few hundred itself: the calibration is done, and the bar says so.
    LocalGyroCal_ProgressBar_->setValue(LocalGyroCal_ProgressBar_->maximum());
    ui_->showMessage(MessageKind::Information, kLocalGyroCompleteText);
    endLocalGyroCalibration();
}

void TMain::endLocalGyroCalibration() {
    menus_->toolbar()->setEnabled(true);
    menus_->productionMenu()->setEnabled(true);
    LocalGyroCal_Panel_->hide();
    // The pages come back as the page model has them (hidden when no unit's settings are shown).
    PageControl1_->setVisible(model_.PageControl1.visible);
    menus_->coldStartItem()->setEnabled(true);
}

void TMain::Close_ItemClick() {
    if (comms_.Busy) {
        stopRequested_ = true;
        return;
    }
    close();
}

void TMain::closeEvent(QCloseEvent* event) {
    // A running sequence cannot be left half-done: closing only asks it to stop.
    if (comms_.Busy) {
        stopRequested_ = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool TMain::ConnectAtStart() {
    return routines_.ReadWriteBool(kOptionConnectAtStart, false, OptionMode::Read, false);
}

void TMain::SetConnectAtStart(bool on) {
    (void)routines_.ReadWriteBool(kOptionConnectAtStart, true, OptionMode::Write, on);
}

bool TMain::SpeedUnitsKmh() const {
    return SpeedInKmh(model_);
}

void TMain::kmhClick() {
    speedUnitClick(SpeedUnitItem::kmh);
}

void TMain::mphClick() {
    speedUnitClick(SpeedUnitItem::mph);
}

void TMain::speedUnitClick(SpeedUnitItem item) {
    const SpeedUnitSwitch change = OnSpeedUnitClick(model_, UnitData().Settings, item);
    std::string value = change.speedUnitsOption;
    routines_.ReadWriteString(kOptionSpeedUnits, false, OptionMode::Write, value);
    showModel();
    if (change.dataChanged) {
        DataChanged();
    }
}

void TMain::DataChanged() {
    unsaved_ = true;
    updateApplyItem();
    updateChanges();
}

// ---------------------------------------------------------------------------------------------
// The main loop

void TMain::testLogLine(const std::string& line) {
    model_.diagMemo.push_back(line);
    if (testPage_ != nullptr) {
        testPage_->ModelChanged();
    }
    emit TestLogLine(QString::fromStdString(line));
}

void TMain::QueueStartFinishRequest() {
    const auto* subPages = findChild<QTabWidget*>(QStringLiteral("PageControl2"));
    const bool startFinish =
        subPages != nullptr && subPages->currentWidget() != nullptr &&
        subPages->currentWidget()->objectName() == QStringLiteral("StartFinish_TabSheet");
    const std::string& lineBreak = Constants().LineBreak;
    TDataToSend& r = dataToSend_;
    r.GroupByte = kZemoCommands.TestGroup;
    r.Command = kZemoCommands.SetStartFinish;
    r.FrameLength = 6;
    r.ReplyLength = 4;
    r.ResultCount = 0;
    r.Parameters = Bytes{static_cast<std::uint8_t>(startFinish ? 0x00 : 0x01)};
    r.OkText = {startFinish ? "Start / finish line set OK" : "Finish line set OK", ""};
    r.FailText = {std::string(startFinish ? "An error occurred setting start / finish line"
                                          : "An error occurred setting finish line") +
                      lineBreak + "Please ensure velocity is greater than 5 km/h",
                  ""};
    r.ShowErrors = true;
    r.ReportInDialog = true;
    r.Pending = true;
}

bool TMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // Only keys typed into this window: a dialog shown over it keeps its space bar.
        if (key->key() == Qt::Key_Space && widget != nullptr && widget->window() == this &&
            PageControl1_->isVisible() && PageControl1_->currentWidget() != nullptr &&
            PageControl1_->currentWidget()->objectName() == QStringLiteral("LapBeacon_TabSheet")) {
            QueueStartFinishRequest();
            return true;  // the blank reaches no control
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Pages

bool TMain::pagesShown() const {
    return model_.PageControl1.visible && !LocalGyroCalibrationRunning();
}

void TMain::showSettings(bool connected) {
    const bool unsaved = unsaved_;
    velsetup::ShowSettings(connected, model_, UnitData());
    if (connected) {
        // The live cells start empty and fill from the stream.
        liveView_->clearLiveCells();
    }
    showModel();
    // Filling the pages never counts as an edit.
    unsaved_ = unsaved;
    updateApplyItem();
}

void TMain::showModel() {
    PageControl1_->setVisible(pagesShown());
    {
        const QSignalBlocker blocker(PageControl1_);
        const int active = static_cast<int>(model_.PageControl1.activePage);
        if (active < PageControl1_->count()) {
            PageControl1_->setCurrentIndex(active);
        }
    }
    // The layouts decide the smallest size that shows every value whole on the fonts in use; the
    // user may make the window larger.
    setMinimumSize(minimumSizeHint());
    growToContents();
    menus_->coldStartItem()->setEnabled(model_.TBItem1Enabled);
    updateConfigMenu();
    menus_->kmhItem()->setChecked(model_.kmh);
    menus_->mphItem()->setChecked(model_.mph);
    liveView_->setSpeedUnitKmh(SpeedInKmh(model_));
    liveView_->showModel(model_);
    updateApplyItem();
    if (pages_ != nullptr) {
        pages_->ModelChanged();
    }
    if (testPage_ != nullptr) {
        testPage_->ModelChanged();
    }
    updateChanges();
}

void TMain::PageControl1Change() {
    setUpdatesEnabled(false);
    OnPageControlChange(model_, static_cast<SettingsTab>(PageControl1_->currentIndex()));
    showModel();
    setUpdatesEnabled(true);
}

bool TMain::CollectSettings() {
    const CollectResult result = velsetup::CollectSettings(model_, UnitData().Settings, *ui_);
    if (!result) {
        sequenceFailed_ = true;
    }
    showModel();  // collecting may have rewritten CAN identifier cells
    return result.ok;
}

CanTimingEditor TMain::CanCalculator() {
    return MakeCanTimingEditor(this, *ui_);
}

void TMain::updateConfigMenu() {
    // After a failed write the edits are not lost: they can still be saved to a file.
    menus_->configMenu()->menuAction()->setEnabled(model_.ConfigMenuEnabled ||
                                                   (unsaved_ && sequenceFailed_));
}

void TMain::updateApplyItem() {
    // Write Settings is offered only while the pages show the settings it would write.
    menus_->applyItem()->setEnabled(unsaved_ && pagesShown());
}

void TMain::SetApplyEnabled(bool enabled) {
    unsaved_ = enabled;
    updateApplyItem();
}

void TMain::SetDisconnectEnabled(bool enabled) {
    disconnectEnabled_ = enabled;
    menus_->disconnectItem()->setEnabled(enabled);
}

void TMain::SetTimerEnabled(bool enabled) {
    driver_->setTimerEnabled(enabled);
}

// ---------------------------------------------------------------------------------------------
// Port and live data

void TMain::AttachLiveStream() {
    port_.setDataReceivedHandler([this](std::size_t) { decoder_.ComRxChar(port_); });
}

std::string TMain::PortLabel() const {
    std::string label = portMenu_->PortLabel();
    if (label.empty()) {
        label = kHostPortNaming == PortNaming::Windows ? "COM 0" : "No port";
    }
    return label;
}

void TMain::ForgetPort() {
    portMenu_->ForgetPort();
}

void TMain::ShowWriteResult(bool verified, const std::filesystem::path& backup) {
    QString text =
        QString::fromStdString(Text(verified ? "IDS_W_WRITTEN_VERIFIED" : "IDS_W_WRITTEN"));
    if (!backup.empty()) {
        text += QStringLiteral("; ") + QString::fromStdString(Text("IDS_W_BACKUP_KEPT")) +
                QLatin1Char(' ') + QString::fromStdString(Utf8FromPath(backup.filename()));
        writeResult_->setToolTip(QString::fromStdString(Utf8FromPath(backup)));
    }
    writeResult_->setText(text);
    // No step runs while the line shows: the room the step texts keep goes to the line, and the
    // window widens for it where the screen has room.
    if (!writeResult_->isVisible()) {
        activityMinimumWidth_ = activityPanel_->minimumWidth();
    }
    activityPanel_->setMinimumWidth(0);
    writeResult_->show();
    growToContents();
}

void TMain::hideWriteResult() {
    if (writeResult_->isVisible()) {
        writeResult_->hide();
        activityPanel_->setMinimumWidth(activityMinimumWidth_);
    }
}

QString TMain::WriteResultText() const {
    return writeResult_->isVisible() ? writeResult_->text() : QString();
}

QString TMain::ShownSpeed() const {
    return liveView_->shownSpeed();
}

QString TMain::PortPanelText() const {
    return portPanel_->text();
}

void TMain::updatePortPanel() {
    if (portPanel_ == nullptr || portMenu_ == nullptr) {
        return;
    }
    portPanel_->setText(WindowText(PortLabel().c_str()) + QLatin1Char(' ') +
                        WindowText(port_.isOpen() ? "OPEN" : "CLOSED"));
}

void TMain::PollLiveData() {
    liveView_->poll();
}

void TMain::Timer1Timer() {
    driver_->Timer1Timer();
}

void TMain::ExecuteQueuedRequest() {
    driver_->ExecuteQueuedRequest();
}

std::uint8_t TMain::PendingAction() const {
    return driver_->PendingAction();
}

// ---------------------------------------------------------------------------------------------
// Files

void TMain::SaveConfigMenuClick() {
    // While the pages are hidden after a failed write, the image still holds the edits collected
    // for that write: it is saved as it is (the hidden pages hold reset values).
    if (pagesShown() && !CollectSettings()) {
        return;
    }
    (void)SaveConfiguration(*ui_, UnitData().Settings);
}

void TMain::LoadConfigFileClick() {
    if (LoadConfiguration(*ui_, UnitData().Settings) == ConfigCommandResult::Done) {
        ShowLoadedSettings();
        DataChanged();
    }
}

void TMain::ReadSplitFile() {
    const auto name = ui_->openFileName("Load Split File", "Split File (*.spl *.dsf)");
    if (!name) {
        return;
    }
    const SplitFileResult result = ReadSplitFileAt(PathFromUtf8(*name), ProgramDecimalSeparator());
    switch (result.status) {
        case SplitFileStatus::NoExtension:
            return;
        case SplitFileStatus::InvalidFile:
            ui_->showMessage(MessageKind::Information, result.message);
            return;
        case SplitFileStatus::BadData:
        case SplitFileStatus::CannotOpen:
            ui_->showMessage(MessageKind::Error, result.message);
            return;
        case SplitFileStatus::Loaded:
            break;
    }
    const auto line = [](const SplitLine& l) { return TGateLine{l[0], l[1], l[2], l[3]}; };
    TSettingsImage& image = UnitData().Settings;
    image.SetStartLine(line(result.startLine));
    image.SetFinishLine(line(result.finishLine));
    const char separator = model_.decimalSeparator;
    model_.doLatStart = PositionLatitudeText(image.StartLine().LatitudeA, separator);
    model_.doLongStart = PositionLongitudeText(image.StartLine().LongitudeA, separator);
    model_.doLatFinish = PositionLatitudeText(image.FinishLine().LatitudeA, separator);
    model_.doLongFinish = PositionLongitudeText(image.FinishLine().LongitudeA, separator);
    showModel();
    DataChanged();
}

}  // namespace velsetup
