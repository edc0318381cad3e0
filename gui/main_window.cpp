// TMain: the main window, its timer-driven driver and its commands.
#include "gui/main_window.h"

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
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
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
#include "gui/can_baud_rate_calc.h"
#include "gui/cv_com_port.h"
#include "gui/decimal_separator.h"
#include "gui/pages/page_widgets.h"
#include "gui/production_options_dialog.h"
#include "gui/production_windows.h"
#include "gui/window_shell.h"

namespace velsetup {

namespace {

// Pixel widths of the status bar's panels. The progress bar is set to kProgressPanelWidth less 4,
// that is 96 pixels, while the port and activity labels use these values only as minimum widths.
constexpr int kPortPanelWidth = 80;
constexpr int kProgressPanelWidth = 100;
constexpr int kActivityPanelWidth = 50;

// The settings pages of PageControl1, in tab order.
struct PageDef {
    // The object name given to the page widget. Other code finds pages by it: eventFilter compares
    // the current page's name with "LapBeacon_TabSheet".
    const char* name;
    const char* caption;
};
// A page's position here is its tab index. buildPages hides index 2 and takes widgets 0, 6 and 9
// by number. PageControl1Change casts the current index straight to SettingsTab, so this order
// must match that enum.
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
// The Test tab's index comes from the SettingsTab enum. It has to equal the position of
// "Test_TabSheet" in kPages, the last of the 11 entries.
constexpr int kTestTab = static_cast<int>(SettingsTab::Test);

// Builds a read-only, unselectable two-column table that fills the page: headings go in column 0
// and values in column 1. A new vertical layout is installed on the page, so this is meant for a
// page that has none yet.
QTableWidget* MakeGrid(const char* name, int rows, QWidget* page) {
    auto* grid = new QTableWidget(rows, 2, page);
    grid->setObjectName(QString::fromLatin1(name));
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid->verticalHeader()->setDefaultSectionSize(22);
    // Every cell gets an item now. This lets WriteHeading, WriteCell and setLiveCell call item()
    // later without checking for null.
    for (int row = 0; row < rows; ++row) {
        grid->setItem(row, 0, new QTableWidgetItem);
        grid->setItem(row, 1, new QTableWidgetItem);
    }
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(grid);
    return grid;
}

void WriteHeading(QTableWidget* grid, int row, std::string_view text) {
    QTableWidgetItem* item = grid->item(row, 0);
    // The item's own font is copied and only its weight is changed, so any other font attributes
    // stay as they were.
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
    item->setTextAlignment(Qt::AlignCenter);
    // Headings come as HTML fragments that centre and embolden their caption; the item's font
    // and alignment do that here, so only the caption's text is shown.
    const QString html = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The HTML is reduced to plain text and surrounding whitespace is trimmed, so only the
    // caption's words remain in the cell.
    item->setText(QTextDocumentFragment::fromHtml(html).toPlainText().trimmed());
}

void WriteCell(QTableWidget* grid, int row, const std::string& text) {
    // Writes only the value column. The row must lie within the grid, because item() would be null
    // outside it.
    grid->item(row, 1)->setText(QString::fromStdString(text));
}

// Keeps only the low eight bits: 0x104 (260) gives 0x04. This is how the request's frame and reply
// lengths are narrowed to the byte sizes SendCommandEx takes.
std::uint8_t LowByte(std::int32_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

// Every pointer taken with * from setup must be non-null: clock, pump, options and devicePort.
// simulatedPort and meterDevicePort may be null and are checked before use. port_ starts on the
// device line, and unitPort_ is built over port_ and the pump.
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
    // The language is chosen before any menu is built, so every Text() caption in buildToolbar and
    // buildProductionMenus comes out in that language.
    SetLanguage(LanguageFromNumber(options_.language));
    // Both lines get the same baud rate, so switching between the device and the simulated unit
    // keeps the rate.
    const std::int32_t baud = BaudRateFromOption(options_.baudRate);
    devicePort_.setBaudRate(baud);
    devicePort_.setDeviceName(ChosenDevice(options_, kHostPortNaming));
    if (simulatedPort_ != nullptr) {
        simulatedPort_->setBaudRate(baud);
    }

    // The order is fixed. buildStatusBar creates the panels handed to QtUserInterface.
    // buildToolbar creates AnalogueOutputCalMenu_, which the meter menu uses below. buildPages
    // creates PageControl1_, which almost everything after relies on.
    buildToolbar();
    buildPages();
    buildStatusBar();

    ui_ = std::make_unique<QtUserInterface>(this, activityPanel_, progressBar_, portPanel_);
    ui_->setScriptedDialogs(setup.scriptedDialogs);
    // The engine talks through unitPort_, which sits on port_. A change of line inside port_
    // therefore reaches the engine without rebuilding it. gyroCalibration_ in turn needs the
    // engine, so it comes after.
    engine_ = std::make_unique<TZEMO_Comms>(unitPort_, clock_, pump_, *ui_, comms_);
    gyroCalibration_ = std::make_unique<GyroCalibration>(*engine_, UnitData());

    // The bench meter's port menu sits in the analogue calibration submenu; the calibration
    // window opens the port itself.
    if (setup.meterDevicePort != nullptr) {
        // The meter gets its own switched port over its device line. TCVCOMPort receives that
        // switched port together with the device and simulated meter lines it switches between.
        meterPort_ = std::make_unique<SwitchedPort>(*setup.meterDevicePort);
        meter_ = std::make_unique<TTTi1906Form>(*meterPort_, clock_, pump_);
        CVCOMPort1_ =
            new TCVCOMPort(*meterPort_, *setup.meterDevicePort, setup.simulatedMeterPort, clock_,
                           pump_, routines_, setup.listPorts, setup.checkPort, this);
        CVCOMPort1_->setAutoOpen(false);
        CVCOMPort1_->CreateCOMMenu(AnalogueOutputCalMenu_);
    }
    // Without a meter, the calibrate entry stays disabled. AnalogueOutCalItemClick also returns
    // early when meter_ is null.
    AnalogueOutCalItem_->setEnabled(meter_ != nullptr);

    portMenu_ = new ComPortMenu(port_, devicePort_, simulatedPort_, clock_, pump_, routines_,
                                options_.allowVirtualPorts, std::move(setup.listPorts),
                                std::move(setup.checkPort), this);
    // Gives the port menu a way to read comms_.Busy at the moment it needs to.
    portMenu_->setBusyCheck([this] { return comms_.Busy; });
    connect(portMenu_, &ComPortMenu::portChanged, this, &TMain::updatePortPanel);
    // Every open or close of the line in use, including the close reported when a line is
    // attached, refreshes the port panel.
    port_.setOpenCloseHandler([this](bool) { updatePortPanel(); });
    // The simulated unit is selected only when it was asked for and a simulated line actually
    // exists.
    if (setup.startSimulated && simulatedPort_ != nullptr) {
        portMenu_->SelectSimulated();
    }

    // Timer1 is only configured here. It is started later through a queued call, once the event
    // loop is running.
    Timer1_ = new QTimer(this);
    Timer1_->setObjectName(QStringLiteral("Timer1"));
    Timer1_->setInterval(kTimerIntervalMs);
    connect(Timer1_, &QTimer::timeout, this, &TMain::Timer1Timer);

    // The live-data time-out runs from creation; a timer looks at it often.
    // Every parsed sentence or record writes the cells again, so cells emptied when the pages
    // were filled show the stream's values at once, not only when those values change.
    decoder_.setCellHandler([this](LiveCell cell) { setLiveCell(cell); });
    // After each parsed sentence or record, all kLiveCellCount cells are rewritten from the
    // decoder, not only the ones that changed.
    decoder_.setParsedHandler([this] {
        for (std::size_t i = 0; i < kLiveCellCount; ++i) {
            setLiveCell(static_cast<LiveCell>(i));
        }
    });
    // Unlike Timer1, the live poll timer starts at once.
    liveTimer_ = new QTimer(this);
    liveTimer_->setObjectName(QStringLiteral("NMEATimeout"));
    liveTimer_->setInterval(kLivePollIntervalMs);
    connect(liveTimer_, &QTimer::timeout, this, &TMain::PollLiveData);
    liveTimer_->start();
    // Port data is routed into the decoder from now on. ExecuteQueuedRequest swaps this handler
    // out during an exchange and calls this method again afterwards.
    AttachLiveStream();

    // Creation, in order: no action pending, the first page active, the page-change rule once,
    // the start message posted (so the first tick comes after the event loop has started), the
    // speed unit from the options.
    pendingAction_ = 0;
    // The model's separator is used by ReadSplitFile when it formats positions for the pages.
    model_.decimalSeparator = ProgramDecimalSeparator();
    // The test page's tab is shown only in production mode, and the production entries with it.
    model_.TestTabVisible = production_;
    // The tab's visibility is set first because updateProductionEntries reads it back through
    // isTabVisible.
    PageControl1_->setTabVisible(kTestTab, production_);
    updateProductionEntries();
    PageControl1_->setCurrentIndex(0);
    // Called explicitly because setCurrentIndex(0) emits no currentChanged when the tab widget is
    // already on index 0.
    PageControl1Change();
    QMetaObject::invokeMethod(
        this, [this] { Timer1_->start(); }, Qt::QueuedConnection);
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
    // A queued test request shows its activity text only when there is some. An empty string
    // leaves the activity panel as it is.
    testSetup.queued = [this](const std::string& activity) {
        if (!activity.empty()) {
            ui_->setActivityText(activity);
        }
    };
    testSetup.coldStart = [this] { ColdStart_BtnClick(); };
    testPage_ = new TestPage(std::move(testSetup));
    // ExecuteQueuedRequest emits TestOutputsReset after an accepted SetMode request, so the test
    // page can clear its outputs.
    connect(this, &TMain::TestOutputsReset, testPage_, &TestPage::ResetOutputs);
    setPages(new SettingsPagesWidget(std::move(pagesSetup)));  // shows the model

    // Starting state: Write Settings is enabled only if unsaved_ is set and the pages are shown,
    // and Disconnect is disabled.
    updateApplyItem();
    SetDisconnectEnabled(false);
    updatePortPanel();
    // Filtering the whole application lets the space bar be caught in any widget of this window.
    // The destructor removes the filter.
    qApp->installEventFilter(this);
    new WindowShell(*this, clock_);  // Abort, Help, About, live plot, readable layout
}

TMain::~TMain() {
    qApp->removeEventFilter(this);
    // The meter's port menu closes the meter's port, which the window's members own.
    delete CVCOMPort1_;
    CVCOMPort1_ = nullptr;
    // Both handlers capture this. Clearing them before the close keeps the close, or any late
    // data, from calling back into a window that is being destroyed.
    port_.setDataReceivedHandler({});
    port_.setOpenCloseHandler({});
    port_.close();
}

void TMain::setPages(SettingsPages* pages) {
    // Stores the pages and refreshes every widget from the model at once.
    pages_ = pages;
    showModel();
}

// ---------------------------------------------------------------------------------------------
// Components

void TMain::buildToolbar() {
    TBToolbar2_ = new QToolBar(QStringLiteral("Toolbar"), this);
    TBToolbar2_->setObjectName(QStringLiteral("TBToolbar2"));
    TBToolbar2_->setMovable(false);
    TBToolbar2_->setFloatable(false);
    TBToolbar2_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    TBToolbar2_->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, TBToolbar2_);

    // Connect, Write Settings and Disconnect only schedule an action. Timer1Timer carries it out
    // on its next tick.
    TBItem6_ = TBToolbar2_->addAction(QStringLiteral("Connect"), this, &TMain::TBItem6Click);
    TBItem6_->setObjectName(QStringLiteral("TBItem6"));
    Apply_Item_ =
        TBToolbar2_->addAction(QStringLiteral("Write Settings"), this, &TMain::Apply_ItemClick);
    Apply_Item_->setObjectName(QStringLiteral("Apply_Item"));
    Disconnect_Item_ =
        TBToolbar2_->addAction(QStringLiteral("Disconnect"), this, &TMain::Disconnect_ItemClick);
    Disconnect_Item_->setObjectName(QStringLiteral("Disconnect_Item"));
    // updateProductionEntries shows this entry again in production mode.
    Disconnect_Item_->setVisible(false);  // a production entry

    Options_Menu_ = new QMenu(QStringLiteral("Options"), this);
    Options_Menu_->setObjectName(QStringLiteral("Options_Menu"));
    Options_Menu_->menuAction()->setObjectName(QStringLiteral("Options_Menu"));
    TBItem1_ = Options_Menu_->addAction(QStringLiteral("ColdStart"), this, &TMain::TBItem1Click);
    TBItem1_->setObjectName(QStringLiteral("TBItem1"));
    // From here on, showModel drives this entry from model_.TBItem1Enabled.
    TBItem1_->setEnabled(false);  // enabled once a unit's settings are shown

    SpeedUnits_Menu_ = Options_Menu_->addMenu(QStringLiteral("Speed Units"));
    SpeedUnits_Menu_->setObjectName(QStringLiteral("SpeedUnits_Menu"));
    // The check marks follow the page model's rule (checking one unchecks the other; clicking
    // the checked one unchecks it, leaving mph in force).
    kmh_ = SpeedUnits_Menu_->addAction(QStringLiteral("km/h"), this, &TMain::kmhClick);
    kmh_->setObjectName(QStringLiteral("kmh"));
    kmh_->setCheckable(true);
    mph_ = SpeedUnits_Menu_->addAction(QStringLiteral("mph"), this, &TMain::mphClick);
    mph_->setObjectName(QStringLiteral("mph"));
    mph_->setCheckable(true);

    // Writing reads the unit's settings first (kept as a backup beside the logs) and, while
    // this is checked, reads them back after writing and compares before the unit reloads.
    VerifyWrite_Item_ = Options_Menu_->addAction(QStringLiteral("Verify Writes"));
    VerifyWrite_Item_->setObjectName(QStringLiteral("VerifyWrite_Item"));
    VerifyWrite_Item_->setCheckable(true);
    // WriteSafetyOfWindow reads the check state each time a write starts, so changing it affects
    // the next write.
    VerifyWrite_Item_->setChecked(true);

    ConfigMenu_ = Options_Menu_->addMenu(QStringLiteral("Configuration"));
    ConfigMenu_->setObjectName(QStringLiteral("ConfigMenu"));
    ConfigMenu_->menuAction()->setObjectName(QStringLiteral("ConfigMenu"));
    LoadConfigFile_ =
        ConfigMenu_->addAction(QStringLiteral("Load"), this, &TMain::LoadConfigFileClick);
    LoadConfigFile_->setObjectName(QStringLiteral("LoadConfigFile"));
    SaveConfigMenu_ =
        ConfigMenu_->addAction(QStringLiteral("Save"), this, &TMain::SaveConfigMenuClick);
    SaveConfigMenu_->setObjectName(QStringLiteral("SaveConfigMenu"));
    LoadSplitFile_ =
        ConfigMenu_->addAction(QStringLiteral("Load Split File"), this, &TMain::ReadSplitFile);
    LoadSplitFile_->setObjectName(QStringLiteral("LoadSplitFile"));

    // Hidden by default, like Disconnect. Production mode shows it.
    LoadCalData_Item_ = TBToolbar2_->addAction(QString::fromStdString(Text("LoadCalData_Item")),
                                               this, &TMain::LoadCalData_ItemClick);
    LoadCalData_Item_->setObjectName(QStringLiteral("LoadCalData_Item"));
    LoadCalData_Item_->setVisible(false);  // a production entry
    // The production entries are built here so that, in toolbar order, they sit between the
    // calibration-data entry and the Options button.
    buildProductionMenus();

    TBToolbar2_->addAction(Options_Menu_->menuAction());
    if (auto* button =
            qobject_cast<QToolButton*>(TBToolbar2_->widgetForAction(Options_Menu_->menuAction()))) {
        // With InstantPopup, one click on the Options button opens its menu, rather than only a
        // click on the arrow.
        button->setPopupMode(QToolButton::InstantPopup);
    }

    Close_Item_ = TBToolbar2_->addAction(QStringLiteral("Close"), this, &TMain::Close_ItemClick);
    Close_Item_->setObjectName(QStringLiteral("Close_Item"));
}

namespace {

// The caption is the language text looked up by name, and the object name is that name itself.
QAction* AddItem(QMenu* menu, const char* name, TMain* window, void (TMain::*handler)()) {
    QAction* item = menu->addAction(QString::fromStdString(Text(name)), window, handler);
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

}  // namespace

// These menus are always built. updateProductionEntries decides whether they are visible.
void TMain::buildProductionMenus() {
    AnalogueOutputCalMenu_ = AddToolBarMenu(TBToolbar2_, "AnalogueOutputCalMenu",
                                            QString::fromStdString(Text("AnalogueOutputCalMenu")));
    AnalogueOutCalItem_ = AddItem(AnalogueOutputCalMenu_, "AnalogueOutCalItem", this,
                                  &TMain::AnalogueOutCalItemClick);
    AnalogueOutLoadCalItem_ = AddItem(AnalogueOutputCalMenu_, "AnalogueOutLoadCalItem", this,
                                      &TMain::AnalogueOutLoadCalItemClick);
    AnalogueOutClearCalItem_ = AddItem(AnalogueOutputCalMenu_, "AnalogueOutClearCalItem", this,
                                       &TMain::AnalogueOutClearCalItemClick);

    TestDigitalOut_Item_ =
        TBToolbar2_->addAction(QString::fromStdString(Text("TestDigitalOut_Item")), this,
                               &TMain::TestDigitalOut_ItemClick);
    TestDigitalOut_Item_->setObjectName(QStringLiteral("TestDigitalOut_Item"));
    ProductionOptions_Item_ = Options_Menu_->addAction(QStringLiteral("Production Options..."),
                                                       this, &TMain::ProductionOptions_ItemClick);
    ProductionOptions_Item_->setObjectName(QStringLiteral("ProductionOptions_Item"));

    LocalGyroCalMenu_ = AddToolBarMenu(TBToolbar2_, "LocalGyroCalMenu",
                                       QString::fromStdString(Text("LocalGyroCalMenu")));
    LCCalibrateItem_ =
        AddItem(LocalGyroCalMenu_, "LCCalibrateItem", this, &TMain::LCCalibrateItemClick);
    LCClearItem_ = AddItem(LocalGyroCalMenu_, "LCClearItem", this, &TMain::LCClearItemClick);
}

void TMain::updateProductionEntries() {
    // The calibration menus and the digital-output test follow the Test tab's visibility. The
    // three entries below follow production_ directly.
    const bool shown = PageControl1_->isTabVisible(kTestTab);
    AnalogueOutputCalMenu_->menuAction()->setVisible(shown);
    LocalGyroCalMenu_->menuAction()->setVisible(shown);
    TestDigitalOut_Item_->setVisible(shown);
    // Production mode also offers the items the standard window keeps hidden.
    LoadCalData_Item_->setVisible(production_);
    ProductionOptions_Item_->setVisible(production_);
    Disconnect_Item_->setVisible(production_);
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

    // Widget 0 is the Diagnostics page and widget 9 the Info page, by their positions in kPages.
    DiagnosticsGrid_ = MakeGrid("DiagnosticsGrid", kDiagnosticsRows, PageControl1_->widget(0));
    InfoGrid_ = MakeGrid("InfoGrid", kInfoRows, PageControl1_->widget(9));
    // These fixed headings are the starting text. showModel replaces a heading only when the model
    // has a non-empty one for that row.
    for (int row = 0; row < kDiagnosticsRows; ++row) {
        WriteHeading(DiagnosticsGrid_, row, kDiagnosticsHeadings[static_cast<std::size_t>(row)]);
    }
    for (int row = 0; row < kInfoRows; ++row) {
        WriteHeading(InfoGrid_, row, kInfoHeadings[static_cast<std::size_t>(row)]);
    }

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

    // Connected only after all tabs exist, so adding the tabs does not call PageControl1Change
    // before the model and pages are ready.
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
    // The bar runs from 0 to the calibration count. startLocalGyroCalibration resets it to 0 for
    // each run.
    LocalGyroCal_ProgressBar_->setRange(0, kLocalGyroCalibrationCount);
    LocalGyroCal_ProgressBar_->setValue(0);
    panelLayout->addStretch(1);
    panelLayout->addWidget(panelLabel);
    panelLayout->addWidget(LocalGyroCal_ProgressBar_);
    panelLayout->addStretch(1);
    LocalGyroCal_Panel_->hide();

    // The pages and the calibration panel share one column. During a calibration the pages are
    // hidden and the panel is shown in their place.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PageControl1_);
    layout->addWidget(LocalGyroCal_Panel_);
    setCentralWidget(central);
}

void TMain::buildStatusBar() {
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    setStatusBar(bar);

    // The three status panels go to QtUserInterface, which writes the port, progress and activity
    // into them.
    portPanel_ = new QLabel(bar);
    portPanel_->setObjectName(QStringLiteral("PortPanel"));
    portPanel_->setMinimumWidth(kPortPanelWidth);
    progressBar_ = new QProgressBar(bar);
    progressBar_->setObjectName(QStringLiteral("ProgressBar"));
    progressBar_->setFixedWidth(kProgressPanelWidth - 4);
    progressBar_->setTextVisible(false);
    activityPanel_ = new QLabel(bar);
    activityPanel_->setObjectName(QStringLiteral("ActivityPanel"));
    activityPanel_->setMinimumWidth(kActivityPanelWidth);
    bar->addWidget(portPanel_);
    bar->addWidget(progressBar_);
    // The stretch factor of 1 gives the activity panel all the width left over.
    bar->addWidget(activityPanel_, 1);
}

void TMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The port menus are built into Options only on the first show, after every entry buildToolbar
    // added. The flag keeps a later hide and show from adding them twice.
    if (!menusBuilt_) {
        menusBuilt_ = true;
        portMenu_->BuildMenus(Options_Menu_);
    }
}

// ---------------------------------------------------------------------------------------------
// Commands: each writes its text, runs pending events once and records the action.

void TMain::schedule(MainAction action, const char* activity) {
    // The text is shown and events are pumped once so it paints before the tick. Only one action
    // can wait: a second click before the tick replaces the first.
    ui_->setActivityText(activity);
    pump_.pumpOnce();
    pendingAction_ = static_cast<std::uint8_t>(action);
}

void TMain::TBItem6Click() {
    schedule(MainAction::Connect, "Connecting please wait...");
}

void TMain::Apply_ItemClick() {
    schedule(MainAction::WriteSettings, "writing settings please wait...");
}

void TMain::Disconnect_ItemClick() {
    schedule(MainAction::Disconnect, "Disconnecting please wait...");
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
    schedule(MainAction::ColdStart, "Performing coldstart please wait...");
}

void TMain::LoadCalData_ItemClick() {
    schedule(MainAction::LoadGyroCalibration, "Calibration please wait...");
}

void TMain::AnalogueOutLoadCalItemClick() {
    schedule(MainAction::LoadAnalogueCalibration, "Analogue output calibration, please wait...");
}

void TMain::AnalogueOutClearCalItemClick() {
    schedule(MainAction::ClearAnalogueCalibration, "Analogue output calibration, please wait...");
}

void TMain::AnalogueOutCalItemClick() {
    if (meter_ == nullptr) {
        return;
    }
    // meterPort_ and meter_ are created together, so meterPort_ is non-null here.
    ShowCalibrateForm(*this, *meter_, meterPort_.get(), CurrentProductionFolder(routines_), now_);
}

void TMain::TestDigitalOut_ItemClick() {
    ShowTestDigitalOutputsForm(*this, CurrentProductionFolder(routines_), now_);
}

void TMain::ProductionOptions_ItemClick() {
    EditProductionOptions(this, routines_);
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
    // The calibration counts as running while the panel is not hidden.
    return !LocalGyroCal_Panel_->isHidden();
}

void TMain::startLocalGyroCalibration(LocalGyroCommand command) {
    // Only queues the request and locks the toolbar. The panel is not shown yet: Timer1Timer sends
    // the request, and the first accepted reply makes advanceLocalGyroCalibration switch from the
    // pages to the panel.
    TBToolbar2_->setEnabled(false);
    LocalGyroCal_ProgressBar_->setMaximum(kLocalGyroCalibrationCount);
    LocalGyroCal_ProgressBar_->setValue(0);
    QueueLocalGyroCalibration(dataToSend_, command);
}

void TMain::advanceLocalGyroCalibration(const Bytes& reply) {
    // The first accepted reply only swaps the panel in. After that, each reply to the status
    // requests Timer1Timer queues either moves the bar to the reported position or, once the
    // status reports completion, ends the run.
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
    // On completion the message is shown before the toolbar is unlocked and the pages come back.
    ui_->showMessage(MessageKind::Information, kLocalGyroCompleteText);
    endLocalGyroCalibration();
}

// Reached on completion, when a gyro request is refused, and when a gyro request is dropped
// because no port is chosen. Each of these paths unlocks the toolbar.
void TMain::endLocalGyroCalibration() {
    TBToolbar2_->setEnabled(true);
    LocalGyroCal_Panel_->hide();
    // The pages come back as the page model has them (hidden when no unit's settings are shown).
    PageControl1_->setVisible(model_.PageControl1.visible);
    TBItem1_->setEnabled(true);
}

void TMain::Close_ItemClick() {
    if (comms_.Busy) {
        // While a sequence runs, Close only sets stopRequested_. The window stays open.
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
    // OnSpeedUnitClick updates the model's check marks and works out the option text. The option
    // is written to the stored options at once. DataChanged is called only when the change reports
    // an edit to the unit's settings image.
    const SpeedUnitSwitch change = OnSpeedUnitClick(model_, UnitData().Settings, item);
    std::string value = change.speedUnitsOption;
    routines_.ReadWriteString(kOptionSpeedUnits, false, OptionMode::Write, value);
    showModel();
    if (change.dataChanged) {
        DataChanged();
    }
}

void TMain::DataChanged() {
    // An edit marks the pages as unsaved, which can enable Write Settings.
    unsaved_ = true;
    updateApplyItem();
}

// ---------------------------------------------------------------------------------------------
// The main loop

bool TMain::PortCheck() {
    // Returns true only when a port is chosen and open. On false it restarts Timer1 itself,
    // because Timer1Timer returns straight after without restarting it.
    if (portMenu_->PortChosen() && !port_.isOpen()) {
        // The chosen device was not there or not free when chosen: try again now, and when it
        // still cannot be opened, say why instead of asking for a port.
        if (!port_.open()) {
            std::string text = PortLabel() + " cannot be opened";
            if (!port_.errorText().empty()) {
                text += Constants().LineBreak + port_.errorText();
            }
            ui_->showMessage(MessageKind::Warning, text);
            updatePortPanel();
            Timer1_->start();
            return false;
        }
        updatePortPanel();
    }
    // This also covers the case where no port has been chosen at all.
    if (!portMenu_->PortChosen() || !port_.isOpen()) {
        ui_->showMessage(MessageKind::Information, kSelectPortText);
        Timer1_->start();
        return false;
    }
    return true;
}

void TMain::Timer1Timer() {
    // The timer is stopped first so that pumping events during a long step cannot start another
    // tick. Every path below restarts it, except the busy return and the PortCheck failures, where
    // PortCheck already has.
    Timer1_->stop();
    pump_.pumpOnce();
    if (comms_.Busy) {
        return;  // the work running now restarts the timer when it ends
    }

    // A cold start asks no question and runs no sequence. It only needs an open port.
    if (pendingAction_ == static_cast<std::uint8_t>(MainAction::ColdStart)) {
        pendingAction_ = 0;
        if (!PortCheck()) {
            return;
        }
        // comms_.Busy is held across the call, so any tick or Close pumped meanwhile sees the busy
        // state and backs off.
        comms_.Busy = true;
        engine_->ColdStart();
        pump_.pumpOnce();
        comms_.Busy = false;
    } else if (pendingAction_ != 0) {
        const auto action = static_cast<MainAction>(pendingAction_);
        // ReadSettings with an empty question is the default; Connect keeps that kind. An empty
        // question means the action never asks.
        SequenceKind kind = SequenceKind::ReadSettings;
        const char* question = "";
        switch (action) {
            case MainAction::Connect:
                question = kReadWithoutSavingText;
                break;
            case MainAction::WriteSettings:
                kind = SequenceKind::WriteSettings;
                break;
            case MainAction::Disconnect:
                kind = SequenceKind::Disconnect;
                question = kDisconnectWithoutSavingText;
                break;
            case MainAction::LoadGyroCalibration:
                kind = SequenceKind::LoadGyroCalibration;
                question = kLoadCalibrationWithoutSavingText;
                break;
            case MainAction::LoadAnalogueCalibration:
                kind = SequenceKind::LoadAnalogueCalibration;
                break;
            case MainAction::ClearAnalogueCalibration:
                kind = SequenceKind::ClearAnalogueCalibration;
                break;
            default:
                pendingAction_ = 0;  // no such command
                Timer1_->start();
                return;
        }
        // The question is asked only when there are unsaved edits and the action has one. Connect
        // with edits asks kReadWithoutSavingText, while WriteSettings never asks. Answering no
        // drops the action.
        if (unsaved_ && *question != '\0' && !ui_->askYesNo(question)) {
            pendingAction_ = 0;
            Timer1_->start();
            return;
        }
        // Cleared before the sequence starts, so a command clicked while the sequence runs stays
        // pending for a later tick.
        pendingAction_ = 0;
        if (!PortCheck()) {
            return;
        }
        if (action == MainAction::WriteSettings) {
            // Hidden pages hold reset values, never the unit's: nothing is written from them.
            if (pagesShown() && CollectSettings()) {
                RunSetupSequence(SequenceKind::WriteSettings);
            }
        } else {
            RunSetupSequence(kind);
        }
        // Write Settings is turned off, and unsaved_ cleared, only when no failure is recorded.
        if (!sequenceFailed_) {
            SetApplyEnabled(false);
        }
        updateConfigMenu();
        pump_.pumpOnce();
    }
    pump_.pumpOnce();

    // Each tick during a calibration queues a status request, which is sent just below.
    if (LocalGyroCalibrationRunning()) {
        QueueLocalGyroStatus(dataToSend_);
    }
    // Requests queued by the test page, the space bar or the gyro commands go out here, one per
    // tick.
    if (dataToSend_.Pending) {
        ExecuteQueuedRequest();
        pump_.pumpOnce();
    }
    ui_->setProgressMax(5);
    ui_->setProgressPosition(0);
    pump_.pumpOnce();

    // Diagnostics are polled each tick only while the pages are shown and polling has been enabled
    // by an accepted SetDiagnosticMask. The Diagnostics page must also be active or the test-input
    // box checked.
    if (pagesShown() && model_.DiagnosticsPolling) {
        if (model_.PageControl1.activePage == SettingsTab::Diagnostics ||
            model_.TestInput_CheckBox) {
            dataToSend_.GroupByte = kZemoCommands.TestGroup;
            dataToSend_.Command = kZemoCommands.ReadDiagnostics;
            dataToSend_.FrameLength = 5;
            // The reply length is the record length plus 4: a 40-byte record asks for a 44-byte
            // reply. LowByte cuts anything above 255.
            dataToSend_.ReplyLength = model_.diagnosticsRecordLength + 4;
            ExecuteQueuedRequest();
        }
    }

    ui_->setActivityText("");
    pump_.pumpOnce();
    Timer1_->start();
}

void TMain::RunSetupSequence(SequenceKind kind) {
    // A fresh settings object and TLoggerSetup are built for every run. Write safety is attached
    // only for writes.
    SequenceSettings settings;
    settings.logFolder = logFolder_;
    settings.resolveLogFolder = resolveLogFolder_;
    settings.now = now_;
    settings.gyroCalibrationWork = [this] { return gyroCalibration_->LoadGyroCalibrationFile(); };
    if (kind == SequenceKind::WriteSettings) {
        settings.writeSafety = WriteSafetyOfWindow();
    }
    TLoggerSetup setup(*engine_, UnitData(), *this, std::move(settings));
    setup.RunSetupSequence(kind);
}

// The returned object captures the Verify Writes state at the moment of the call. Its prepare
// callback gets the unit's current image and returns an empty optional to stop the write.
WriteSafety TMain::WriteSafetyOfWindow() {
    WriteSafety safety;
    safety.readBack = VerifyWrite_Item_->isChecked();
    safety.prepare = [this](const TSettingsImage& current) {
        // The pages' image is written; the unit's current one is kept beside the logs. Without a
        // folder to keep it in, the write goes on as it always did; a folder where the copy
        // cannot be made stops it.
        PreparedWrite prepared{UnitData().Settings, {}};
        // The resolver is preferred when one was given; otherwise the fixed folder is used. An
        // empty result skips the backup.
        const std::filesystem::path folder = resolveLogFolder_ ? resolveLogFolder_() : logFolder_;
        if (!folder.empty()) {
            // Without a clock the time is all zero fields. The stamp is YYYYMMDD-HHMMSS, 15
            // characters, well within 32.
            const std::tm at = now_ ? now_() : std::tm{};
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &at);
            const TUnitData& unit = UnitData();
            // The prefix character is put in front only when it is non-zero. A prefix 'V' with
            // number "1234" gives the name "Backup-V1234-" followed by the stamp.
            const std::string serial =
                (unit.SerialPrefix != '\0' ? std::string(1, unit.SerialPrefix) : std::string()) +
                unit.SerialNumber;
            std::string reason;
            const std::filesystem::path kept =
                CreateNumberedFile(folder, "Backup-" + serial + "-" + stamp, kConfigExtension,
                                   ConfigurationFileBytes(current), reason);
            // CreateNumberedFile signals failure with an empty path and puts its reason in reason.
            if (kept.empty()) {
                // A backup that was asked for and could not be made stops the write: the unit's
                // settings are never replaced without the copy the user relies on.
                ui_->showMessage(MessageKind::Error, "The unit's settings could not be kept in " +
                                                         Utf8FromPath(folder) + ": " + reason +
                                                         ". Nothing was written.");
                return std::optional<PreparedWrite>();
            }
            prepared.backupNote = "The unit's previous settings are kept in " + Utf8FromPath(kept);
        }
        return std::optional<PreparedWrite>(std::move(prepared));
    };
    return safety;
}

void TMain::ExecuteQueuedRequest() {
    TDataToSend& r = dataToSend_;
    // Busy stays set for the whole exchange. Every exit below clears it again.
    comms_.Busy = true;
    engine_->ResetAbort();  // an Abort stopped earlier work, not this request
    // With no port chosen, only Pending is cleared. The request's other fields stay as they were.
    if (!portMenu_->PortChosen()) {
        ui_->showMessage(MessageKind::Information, kSelectPortText);
        r.Pending = false;
        comms_.Busy = false;
        // A dropped gyro request must not leave the toolbar disabled.
        if (r.Command == kZemoCommands.LocalGyroCalibration) {
            endLocalGyroCalibration();
        }
        return;
    }
    ui_->setProgressMax(5);
    ui_->setProgressPosition(0);
    // The live-stream decoder would take the reply's bytes away: while the exchange runs the
    // port's data only lights the activity lamp, as during a sequence.
    port_.setDataReceivedHandler([this](std::size_t count) { engine_->ActivityRxChar(count); });
    const Bytes reply =
        engine_->SendCommandEx(r.Command, LowByte(r.FrameLength), LowByte(r.ReplyLength), 3,
                               r.ShowErrors, r.Parameters, r.GroupByte);
    // Leftover decoder bytes from before the exchange are dropped before the stream is attached
    // again, so they do not mix with the new data.
    decoder_.ClearRxBuffer();
    AttachLiveStream();
    const bool accepted = Accepted(reply);
    const bool gyroRequest = r.Command == kZemoCommands.LocalGyroCalibration;

    if (r.ReportInDialog) {
        if (!accepted) {
            // Only the first fail and OK texts are used on this path. An empty text shows no
            // message.
            if (!r.FailText[0].empty()) {
                ui_->showMessage(MessageKind::Information, r.FailText[0]);
            }
            if (gyroRequest) {
                endLocalGyroCalibration();
            }
        } else {
            if (r.Command == kZemoCommands.SetDiagnosticMask) {
                // An accepted SetDiagnosticMask is what turns on the diagnostics polling in
                // Timer1Timer.
                model_.DiagnosticsPolling = true;
            }
            if (!r.OkText[0].empty()) {
                ui_->showMessage(MessageKind::Information, r.OkText[0]);
            }
            if (gyroRequest) {
                advanceLocalGyroCalibration(reply);
            }
        }
    } else if (r.ResultCount == 0 && r.Command == kZemoCommands.ReadDiagnostics) {
        // Only a reply whose first byte is 0x01 is decoded, and that byte is skipped. Any other
        // reply leaves the previous diagnostics values in place.
        if (!reply.empty() && reply[0] == 0x01) {
            (void)DecodeDiagnostics(ByteView(reply).subspan(1), model_.diagnosticsInputMask,
                                    comms_.AveragingCount, comms_.Diagnostics);
        }
    } else {
        // Each result line goes to the test log through testLogLine.
        for (const std::string& line : ResultLines(r, reply)) {
            testLogLine(line);
        }
        // After an accepted SetMode with no result lines, the unit is put into quiet mode and the
        // test outputs are reset. A failed quiet request is logged.
        if (r.ResultCount == 0 && accepted && r.Command == kZemoCommands.SetMode) {
            if (!engine_->SetQuiet(true, true)) {
                testLogLine(kQuietFailedText);
            }
            emit TestOutputsReset();
        }
    }

    ui_->setProgressMax(0);
    ui_->setProgressPosition(0);
    comms_.Busy = false;
    // Reset also clears Pending, so the same request is not sent again on the next tick.
    r.Reset();
}

void TMain::testLogLine(const std::string& line) {
    // The line is stored in the model's memo for the test page to show, and is also emitted for
    // any other listener.
    model_.diagMemo.push_back(line);
    if (testPage_ != nullptr) {
        testPage_->ModelChanged();
    }
    emit TestLogLine(QString::fromStdString(line));
}

void TMain::QueueStartFinishRequest() {
    // If the sub-pages cannot be found, or no sub-page is current, the request is treated as the
    // Finish line.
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
    // Parameter 0 sets the start/finish line and 1 sets the finish line. The request goes out on
    // the next tick.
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
    // The pages count as shown only when the model has them visible and no gyro calibration is
    // taking their place.
    return model_.PageControl1.visible && !LocalGyroCalibrationRunning();
}

void TMain::ShowSettings(bool connected) {
    // unsaved_ is saved here and restored below, so filling the pages never enables Write Settings
    // by itself.
    const bool unsaved = unsaved_;
    velsetup::ShowSettings(connected, model_, UnitData());
    if (connected) {
        // The live cells start empty and fill from the stream.
        for (int row = 0; row <= static_cast<int>(LiveCell::Speed); ++row) {
            WriteCell(DiagnosticsGrid_, row, {});
        }
    }
    showModel();
    // Filling the pages never counts as an edit.
    unsaved_ = unsaved;
    updateApplyItem();
}

void TMain::showModel() {
    PageControl1_->setVisible(pagesShown());
    {
        // The blocker keeps setCurrentIndex from firing currentChanged, which would run
        // PageControl1Change and call showModel again.
        const QSignalBlocker blocker(PageControl1_);
        const int active = static_cast<int>(model_.PageControl1.activePage);
        // An active page beyond the tab count is ignored, and the tab stays where it is.
        if (active < PageControl1_->count()) {
            PageControl1_->setCurrentIndex(active);
        }
    }
    // The layouts decide the smallest size that shows every value whole on the fonts in use; the
    // user may make the window larger.
    setMinimumSize(minimumSizeHint());
    TBItem1_->setEnabled(model_.TBItem1Enabled);
    updateConfigMenu();
    kmh_->setChecked(model_.kmh);
    mph_->setChecked(model_.mph);
    for (int row = 0; row < kDiagnosticsRows; ++row) {
        const auto& cells = model_.DiagnosticsGrid[static_cast<std::size_t>(row)];
        // An empty model heading keeps the heading already shown in that row.
        if (!cells[0].empty()) {
            WriteHeading(DiagnosticsGrid_, row, cells[0]);
        }
        if (row > static_cast<int>(LiveCell::Speed)) {
            WriteCell(DiagnosticsGrid_, row, cells[1]);
        }
    }
    for (int row = 0; row < kInfoRows; ++row) {
        const auto& cells = model_.InfoGrid[static_cast<std::size_t>(row)];
        if (!cells[0].empty()) {
            WriteHeading(InfoGrid_, row, cells[0]);
        }
        WriteCell(InfoGrid_, row, cells[1]);
    }
    updateApplyItem();
    if (pages_ != nullptr) {
        pages_->ModelChanged();
    }
    if (testPage_ != nullptr) {
        testPage_->ModelChanged();
    }
}

void TMain::PageControl1Change() {
    // Painting is held off while the model and widgets are rebuilt, so the window repaints once at
    // the end.
    setUpdatesEnabled(false);
    // The tab index is cast straight to SettingsTab, which relies on kPages following the enum's
    // order.
    OnPageControlChange(model_, static_cast<SettingsTab>(PageControl1_->currentIndex()));
    showModel();
    setUpdatesEnabled(true);
}

bool TMain::CollectSettings() {
    // The result converts to bool for the failure test, and its ok field is returned.
    const CollectResult result = velsetup::CollectSettings(model_, UnitData().Settings, *ui_);
    if (!result) {
        sequenceFailed_ = true;
    }
    // showModel is called whether or not collecting succeeded.
    showModel();  // collecting may have rewritten CAN identifier cells
    return result.ok;
}

CanTimingEditor TMain::CanCalculator() {
    return MakeCanTimingEditor(this, *ui_);
}

void TMain::updateConfigMenu() {
    // After a failed write the edits are not lost: they can still be saved to a file.
    ConfigMenu_->menuAction()->setEnabled(model_.ConfigMenuEnabled ||
                                          (unsaved_ && sequenceFailed_));
}

void TMain::updateApplyItem() {
    // Write Settings is offered only while the pages show the settings it would write.
    Apply_Item_->setEnabled(unsaved_ && pagesShown());
}

void TMain::SetApplyEnabled(bool enabled) {
    // unsaved_ is the only state behind Write Settings: setting it here enables or disables the
    // entry through updateApplyItem.
    unsaved_ = enabled;
    updateApplyItem();
}

void TMain::SetDisconnectEnabled(bool enabled) {
    disconnectEnabled_ = enabled;
    Disconnect_Item_->setEnabled(enabled);
}

void TMain::SetTimerEnabled(bool enabled) {
    if (enabled) {
        Timer1_->start();
    } else {
        Timer1_->stop();
    }
}

// ---------------------------------------------------------------------------------------------
// Port and live data

void TMain::AttachLiveStream() {
    // On each data arrival the decoder reads the waiting bytes itself from port_. The count is not
    // used.
    port_.setDataReceivedHandler([this](std::size_t) { decoder_.ComRxChar(port_); });
}

std::string TMain::PortLabel() const {
    std::string label = portMenu_->PortLabel();
    if (label.empty()) {
        // When the menu has no label, the panel still shows a name: "COM 0" on Windows naming and
        // "No port" otherwise.
        label = kHostPortNaming == PortNaming::Windows ? "COM 0" : "No port";
    }
    return label;
}

void TMain::ForgetPort() {
    portMenu_->ForgetPort();
}

QString TMain::PortPanelText() const {
    return portPanel_->text();
}

void TMain::updatePortPanel() {
    // Does nothing until both the panel and the port menu exist.
    if (portPanel_ == nullptr || portMenu_ == nullptr) {
        return;
    }
    // The panel shows the label followed by OPEN or CLOSED, for example "No port CLOSED".
    portPanel_->setText(QString::fromStdString(PortLabel()) +
                        (port_.isOpen() ? QStringLiteral(" OPEN") : QStringLiteral(" CLOSED")));
}

void TMain::setLiveCell(LiveCell cell) {
    // The LiveCell value is the grid row, so each cell must lie below kDiagnosticsRows.
    const int row = static_cast<int>(cell);
    DiagnosticsGrid_->item(row, 1)->setText(QString::fromStdString(decoder_.cell(cell)));
}

void TMain::PollLiveData() {
    // Polling lets the decoder apply its live-data time-out even when no bytes arrive.
    decoder_.poll();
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
    // Only a completed load is shown as a connected unit's settings and marked as an edit, so it
    // can then be written.
    if (LoadConfiguration(*ui_, UnitData().Settings) == ConfigCommandResult::Done) {
        ShowSettings(true);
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
        // A name without an extension returns silently. Every other failure shows the reader's
        // message, as Information or as Error.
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
    // Each split line's four values become a gate line in the same order.
    const auto line = [](const SplitLine& l) { return TGateLine{l[0], l[1], l[2], l[3]}; };
    TSettingsImage& image = UnitData().Settings;
    image.SetStartLine(line(result.startLine));
    image.SetFinishLine(line(result.finishLine));
    const char separator = model_.decimalSeparator;
    // Only the A point of each line is shown on the pages, formatted with the model's decimal
    // separator.
    model_.doLatStart = PositionLatitudeText(image.StartLine().LatitudeA, separator);
    model_.doLongStart = PositionLongitudeText(image.StartLine().LongitudeA, separator);
    model_.doLatFinish = PositionLatitudeText(image.FinishLine().LatitudeA, separator);
    model_.doLongFinish = PositionLongitudeText(image.FinishLine().LongitudeA, separator);
    showModel();
    // The loaded lines count as an edit, which enables Write Settings while the pages are shown.
    DataChanged();
}

}  // namespace velsetup
