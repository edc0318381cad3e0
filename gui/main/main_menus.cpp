// The main window's toolbar and menus.
#include "gui/main/main_menus.h"

#include <QAction>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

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
    // The production entries live in the menu bar's "Production" menu, which nothing hides; the
    // toolbar repeats them after Close only as far as they fit, so the main commands, Abort, Help
    // and Close never move into the toolbar's overflow.
    Production_Menu_ = window.menuBar()->addMenu(QStringLiteral("Production"));
    Production_Menu_->setObjectName(QStringLiteral("Production_Menu"));
    Production_Menu_->menuAction()->setObjectName(QStringLiteral("Production_Menu"));
    window.menuBar()->setObjectName(QStringLiteral("MenuBar1"));
    window.menuBar()->hide();  // shown in production mode only

    Disconnect_Item_ = Production_Menu_->addAction(QStringLiteral("Disconnect"), &window,
                                                   &TMain::Disconnect_ItemClick);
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

    LoadCalData_Item_ = Production_Menu_->addAction(
        QString::fromStdString(Text("LoadCalData_Item")), &window, &TMain::LoadCalData_ItemClick);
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

    productionSeparator_ = TBToolbar2_->addSeparator();
    productionSeparator_->setVisible(false);
    for (QAction* entry :
         {Disconnect_Item_, LoadCalData_Item_, AnalogueOutputCalMenu_->menuAction(),
          TestDigitalOut_Item_, LocalGyroCalMenu_->menuAction()}) {
        addProductionButton(entry);
    }
    TBToolbar2_->installEventFilter(this);
}

void MainMenus::addProductionButton(QAction* entry) {
    auto* button = new QAction(entry->text(), TBToolbar2_);
    button->setObjectName(entry->objectName() + QStringLiteral("_Button"));
    button->setVisible(false);
    if (entry->menu() == nullptr) {
        connect(button, &QAction::triggered, entry, &QAction::trigger);
    }
    // The button follows its entry's caption (language) and state.
    connect(entry, &QAction::changed, button, [this, entry, button] {
        button->setText(entry->text());
        button->setEnabled(entry->isEnabled());
        fitProductionButtons();
    });
    TBToolbar2_->addAction(button);
    if (QMenu* menu = entry->menu()) {
        // A submenu's button opens it below itself and shows the drop-down arrow as Options and
        // Help do. The menu is given to the button, not to its command, which would take the
        // menu away from the Production menu.
        if (auto* tool = qobject_cast<QToolButton*>(TBToolbar2_->widgetForAction(button))) {
            tool->setMenu(menu);
            tool->setPopupMode(QToolButton::InstantPopup);
        }
    }
    productionButtons_.push_back({entry, button});
}

bool MainMenus::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TBToolbar2_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        fitProductionButtons();
    }
    return QObject::eventFilter(watched, event);
}

void MainMenus::fitProductionButtons() {
    if (fitting_) {
        return;
    }
    fitting_ = true;
    const int spacing = TBToolbar2_->layout() != nullptr ? TBToolbar2_->layout()->spacing() : 0;
    const QMargins margins =
        TBToolbar2_->layout() != nullptr ? TBToolbar2_->layout()->contentsMargins() : QMargins{};
    const auto widthOf = [this, spacing](QAction* action) {
        QWidget* widget = TBToolbar2_->widgetForAction(action);
        return widget != nullptr ? widget->sizeHint().width() + spacing : 0;
    };
    // The main items, Abort, Help and Close take their room first; a spare margin keeps the
    // toolbar clear of its overflow button.
    int used = margins.left() + margins.right() + 2 * spacing + 4;
    for (QAction* action : TBToolbar2_->actions()) {
        const bool production = action == productionSeparator_ ||
                                std::any_of(productionButtons_.begin(), productionButtons_.end(),
                                            [action](const auto& p) { return p.button == action; });
        if (!production && action->isVisible()) {
            used += widthOf(action);
        }
    }
    const int available = TBToolbar2_->width();
    bool anyShown = false;
    bool full = false;
    for (const ProductionButton& entry : productionButtons_) {
        bool show = false;
        if (entry.entry->isVisible() && !full) {
            const int needed =
                widthOf(entry.button) + (anyShown ? 0 : widthOf(productionSeparator_));
            if (used + needed <= available) {
                used += needed;
                show = true;
            } else {
                full = true;  // the entries keep their order: none after one that did not fit
            }
        }
        entry.button->setVisible(show);
        anyShown = anyShown || show;
    }
    productionSeparator_->setVisible(anyShown);
    fitting_ = false;
}

QList<QAction*> MainMenus::productionButtons() const {
    QList<QAction*> buttons;
    for (const ProductionButton& entry : productionButtons_) {
        buttons << entry.button;
    }
    return buttons;
}

namespace {

QAction* AddItem(QMenu* menu, const char* name, TMain* window, void (TMain::*handler)()) {
    QAction* item = menu->addAction(QString::fromStdString(Text(name)), window, handler);
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

QMenu* AddSubMenu(QMenu* parent, const char* name, const QString& caption) {
    QMenu* menu = parent->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    return menu;
}

}  // namespace

void MainMenus::buildProductionMenus(TMain& window) {
    AnalogueOutputCalMenu_ = AddSubMenu(Production_Menu_, "AnalogueOutputCalMenu",
                                        QString::fromStdString(Text("AnalogueOutputCalMenu")));
    AnalogueOutCalItem_ = AddItem(AnalogueOutputCalMenu_, "AnalogueOutCalItem", &window,
                                  &TMain::AnalogueOutCalItemClick);
    AnalogueOutLoadCalItem_ = AddItem(AnalogueOutputCalMenu_, "AnalogueOutLoadCalItem", &window,
                                      &TMain::AnalogueOutLoadCalItemClick);
    AnalogueOutClearCalItem_ = AddItem(AnalogueOutputCalMenu_, "AnalogueOutClearCalItem", &window,
                                       &TMain::AnalogueOutClearCalItemClick);

    TestDigitalOut_Item_ =
        Production_Menu_->addAction(QString::fromStdString(Text("TestDigitalOut_Item")), &window,
                                    &TMain::TestDigitalOut_ItemClick);
    TestDigitalOut_Item_->setObjectName(QStringLiteral("TestDigitalOut_Item"));
    ProductionOptions_Item_ = Options_Menu_->addAction(
        QStringLiteral("Production Options..."), &window, &TMain::ProductionOptions_ItemClick);
    ProductionOptions_Item_->setObjectName(QStringLiteral("ProductionOptions_Item"));
    Production_Menu_->addAction(ProductionOptions_Item_);
    // A unit's whole production in one run, unit after unit, by a station plan.
    ProductionRun_Item_ = Production_Menu_->addAction(QStringLiteral("Production run..."), &window,
                                                      &TMain::ProductionRun_ItemClick);
    ProductionRun_Item_->setObjectName(QStringLiteral("ProductionRun_Item"));
    ProductionRun_Item_->setVisible(false);  // a production entry

    LocalGyroCalMenu_ = AddSubMenu(Production_Menu_, "LocalGyroCalMenu",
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
    ProductionRun_Item_->setVisible(production);
    Disconnect_Item_->setVisible(production);
    if (auto* window = qobject_cast<QMainWindow*>(parent())) {
        window->menuBar()->setVisible(production);
    }
    fitProductionButtons();
}

}  // namespace velsetup
