// The main window's toolbar and menus.
#include "gui/main/main_menus.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include "core/text/texts.h"
#include "gui/main/main_window.h"
#include "gui/pages/page_widgets.h"

namespace velsetup {

MainMenus::MainMenus(TMain& window) : QObject(&window) {
    setObjectName(QStringLiteral("MainMenus"));
    TBToolbar2_ = new QToolBar(QStringLiteral("Toolbar"), &window);
    TBToolbar2_->setObjectName(QStringLiteral("TBToolbar2"));
    TBToolbar2_->setMovable(false);
    TBToolbar2_->setFloatable(false);
    TBToolbar2_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    TBToolbar2_->setContextMenuPolicy(Qt::PreventContextMenu);
    window.addToolBar(Qt::TopToolBarArea, TBToolbar2_);

    TBItem6_ = TBToolbar2_->addAction(QStringLiteral("Connect"), &window, &TMain::TBItem6Click);
    TBItem6_->setObjectName(QStringLiteral("TBItem6"));
    Apply_Item_ =
        TBToolbar2_->addAction(QStringLiteral("Write Settings"), &window, &TMain::Apply_ItemClick);
    Apply_Item_->setObjectName(QStringLiteral("Apply_Item"));
    Disconnect_Item_ =
        TBToolbar2_->addAction(QStringLiteral("Disconnect"), &window, &TMain::Disconnect_ItemClick);
    Disconnect_Item_->setObjectName(QStringLiteral("Disconnect_Item"));
    Disconnect_Item_->setVisible(false);  // a production entry

    Options_Menu_ = new QMenu(QStringLiteral("Options"), &window);
    Options_Menu_->setObjectName(QStringLiteral("Options_Menu"));
    Options_Menu_->menuAction()->setObjectName(QStringLiteral("Options_Menu"));
    TBItem1_ = Options_Menu_->addAction(QStringLiteral("ColdStart"), &window, &TMain::TBItem1Click);
    TBItem1_->setObjectName(QStringLiteral("TBItem1"));
    TBItem1_->setEnabled(false);  // enabled once a unit's settings are shown

    SpeedUnits_Menu_ = Options_Menu_->addMenu(QStringLiteral("Speed Units"));
    SpeedUnits_Menu_->setObjectName(QStringLiteral("SpeedUnits_Menu"));
    // The check marks follow the page model's rule (checking one unchecks the other; clicking
    // the checked one unchecks it, leaving mph in force).
    kmh_ = SpeedUnits_Menu_->addAction(QStringLiteral("km/h"), &window, &TMain::kmhClick);
    kmh_->setObjectName(QStringLiteral("kmh"));
    kmh_->setCheckable(true);
    mph_ = SpeedUnits_Menu_->addAction(QStringLiteral("mph"), &window, &TMain::mphClick);
    mph_->setObjectName(QStringLiteral("mph"));
    mph_->setCheckable(true);

    // Writing reads the unit's settings first (kept as a backup beside the logs) and, while
    // this is checked, reads them back after writing and compares before the unit reloads.
    VerifyWrite_Item_ = Options_Menu_->addAction(QStringLiteral("Verify Writes"));
    VerifyWrite_Item_->setObjectName(QStringLiteral("VerifyWrite_Item"));
    VerifyWrite_Item_->setCheckable(true);
    VerifyWrite_Item_->setChecked(true);

    // Connects as soon as the window is up, and in production mode to a unit swapped in on the
    // same USB port; remembered in the options.
    ConnectAtStart_Item_ = Options_Menu_->addAction(QStringLiteral("Connect at start"));
    ConnectAtStart_Item_->setObjectName(QStringLiteral("ConnectAtStart_Item"));
    ConnectAtStart_Item_->setCheckable(true);
    ConnectAtStart_Item_->setChecked(window.ConnectAtStart());
    connect(ConnectAtStart_Item_, &QAction::toggled, &window, &TMain::SetConnectAtStart);

    ConfigMenu_ = Options_Menu_->addMenu(QStringLiteral("Configuration"));
    ConfigMenu_->setObjectName(QStringLiteral("ConfigMenu"));
    ConfigMenu_->menuAction()->setObjectName(QStringLiteral("ConfigMenu"));
    LoadConfigFile_ =
        ConfigMenu_->addAction(QStringLiteral("Load"), &window, &TMain::LoadConfigFileClick);
    LoadConfigFile_->setObjectName(QStringLiteral("LoadConfigFile"));
    SaveConfigMenu_ =
        ConfigMenu_->addAction(QStringLiteral("Save"), &window, &TMain::SaveConfigMenuClick);
    SaveConfigMenu_->setObjectName(QStringLiteral("SaveConfigMenu"));
    LoadSplitFile_ =
        ConfigMenu_->addAction(QStringLiteral("Load Split File"), &window, &TMain::ReadSplitFile);
    LoadSplitFile_->setObjectName(QStringLiteral("LoadSplitFile"));

    LoadCalData_Item_ = TBToolbar2_->addAction(QString::fromStdString(Text("LoadCalData_Item")),
                                               &window, &TMain::LoadCalData_ItemClick);
    LoadCalData_Item_->setObjectName(QStringLiteral("LoadCalData_Item"));
    LoadCalData_Item_->setVisible(false);  // a production entry
    buildProductionMenus(window);

    TBToolbar2_->addAction(Options_Menu_->menuAction());
    if (auto* button =
            qobject_cast<QToolButton*>(TBToolbar2_->widgetForAction(Options_Menu_->menuAction()))) {
        button->setPopupMode(QToolButton::InstantPopup);
    }

    Close_Item_ = TBToolbar2_->addAction(QStringLiteral("Close"), &window, &TMain::Close_ItemClick);
    Close_Item_->setObjectName(QStringLiteral("Close_Item"));
}

namespace {

QAction* AddItem(QMenu* menu, const char* name, TMain* window, void (TMain::*handler)()) {
    QAction* item = menu->addAction(QString::fromStdString(Text(name)), window, handler);
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

}  // namespace

void MainMenus::buildProductionMenus(TMain& window) {
    AnalogueOutputCalMenu_ = AddToolBarMenu(TBToolbar2_, "AnalogueOutputCalMenu",
                                            QString::fromStdString(Text("AnalogueOutputCalMenu")));
    AnalogueOutCalItem_ = AddItem(AnalogueOutputCalMenu_, "AnalogueOutCalItem", &window,
                                  &TMain::AnalogueOutCalItemClick);
    AnalogueOutLoadCalItem_ = AddItem(AnalogueOutputCalMenu_, "AnalogueOutLoadCalItem", &window,
                                      &TMain::AnalogueOutLoadCalItemClick);
    AnalogueOutClearCalItem_ = AddItem(AnalogueOutputCalMenu_, "AnalogueOutClearCalItem", &window,
                                       &TMain::AnalogueOutClearCalItemClick);

    TestDigitalOut_Item_ =
        TBToolbar2_->addAction(QString::fromStdString(Text("TestDigitalOut_Item")), &window,
                               &TMain::TestDigitalOut_ItemClick);
    TestDigitalOut_Item_->setObjectName(QStringLiteral("TestDigitalOut_Item"));
    ProductionOptions_Item_ = Options_Menu_->addAction(
        QStringLiteral("Production Options..."), &window, &TMain::ProductionOptions_ItemClick);
    ProductionOptions_Item_->setObjectName(QStringLiteral("ProductionOptions_Item"));

    LocalGyroCalMenu_ = AddToolBarMenu(TBToolbar2_, "LocalGyroCalMenu",
                                       QString::fromStdString(Text("LocalGyroCalMenu")));
    LCCalibrateItem_ =
        AddItem(LocalGyroCalMenu_, "LCCalibrateItem", &window, &TMain::LCCalibrateItemClick);
    LCClearItem_ = AddItem(LocalGyroCalMenu_, "LCClearItem", &window, &TMain::LCClearItemClick);
}

void MainMenus::showProductionEntries(bool testTabShown, bool production) {
    AnalogueOutputCalMenu_->menuAction()->setVisible(testTabShown);
    LocalGyroCalMenu_->menuAction()->setVisible(testTabShown);
    TestDigitalOut_Item_->setVisible(testTabShown);
    // Production mode also offers the items the standard window keeps hidden.
    LoadCalData_Item_->setVisible(production);
    ProductionOptions_Item_->setVisible(production);
    Disconnect_Item_->setVisible(production);
}

}  // namespace velsetup
