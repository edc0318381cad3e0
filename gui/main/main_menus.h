// The main window's toolbar and menus: Connect, Write Settings, Disconnect, the Options menu
// (ColdStart, Speed Units, Verify Writes, Configuration, Production Options...), the production
// entries and Close. Each item calls the window's command of the same name; which items are
// offered follows the window's mode and its active page.
#pragma once

#include <QList>
#include <QObject>
#include <vector>

class QAction;
class QEvent;
class QMenu;
class QToolBar;

namespace velsetup {

class TMain;

class MainMenus : public QObject {
    Q_OBJECT

  public:
    // Builds the toolbar into window, its items calling window's commands.
    explicit MainMenus(TMain& window);

    // Shows the production entries: the test page's entries exactly while its tab is shown,
    // and production mode's items.
    void showProductionEntries(bool testTabShown, bool production);

    QToolBar* toolbar() const { return TBToolbar2_; }
    QMenu* optionsMenu() const { return Options_Menu_; }
    QMenu* configMenu() const { return ConfigMenu_; }
    QMenu* analogueOutputCalMenu() const { return AnalogueOutputCalMenu_; }
    QAction* connectItem() const { return TBItem6_; }
    QAction* applyItem() const { return Apply_Item_; }
    QAction* disconnectItem() const { return Disconnect_Item_; }
    QAction* closeItem() const { return Close_Item_; }
    QAction* coldStartItem() const { return TBItem1_; }
    QAction* kmhItem() const { return kmh_; }
    QAction* mphItem() const { return mph_; }
    QAction* verifyWriteItem() const { return VerifyWrite_Item_; }
    QAction* connectAtStartItem() const { return ConnectAtStart_Item_; }
    QAction* analogueOutCalItem() const { return AnalogueOutCalItem_; }
    QMenu* productionMenu() const { return Production_Menu_; }
    // The toolbar's repeats of the production entries, in their order.
    QList<QAction*> productionButtons() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildProductionMenus(TMain& window);
    void addProductionButton(QAction* entry);
    // Shows the toolbar's production buttons, in order, as far as they fit beside the main items.
    void fitProductionButtons();

    struct ProductionButton {
        QAction* entry;
        QAction* button;
    };
    std::vector<ProductionButton> productionButtons_;
    QAction* productionSeparator_ = nullptr;
    bool fitting_ = false;
    QMenu* Production_Menu_ = nullptr;

    QToolBar* TBToolbar2_ = nullptr;
    QAction* TBItem6_ = nullptr;
    QAction* Apply_Item_ = nullptr;
    QAction* Disconnect_Item_ = nullptr;
    QAction* Close_Item_ = nullptr;
    QMenu* Options_Menu_ = nullptr;
    QAction* VerifyWrite_Item_ = nullptr;
    QAction* ConnectAtStart_Item_ = nullptr;
    QAction* TBItem1_ = nullptr;
    QMenu* SpeedUnits_Menu_ = nullptr;
    QAction* kmh_ = nullptr;
    QAction* mph_ = nullptr;
    QMenu* ConfigMenu_ = nullptr;
    QAction* LoadCalData_Item_ = nullptr;
    QMenu* AnalogueOutputCalMenu_ = nullptr;
    QAction* AnalogueOutCalItem_ = nullptr;
    QAction* AnalogueOutLoadCalItem_ = nullptr;
    QAction* AnalogueOutClearCalItem_ = nullptr;
    QAction* TestDigitalOut_Item_ = nullptr;
    QAction* ProductionOptions_Item_ = nullptr;
    QAction* ProductionRun_Item_ = nullptr;
    QMenu* LocalGyroCalMenu_ = nullptr;
    QAction* LCCalibrateItem_ = nullptr;
    QAction* LCClearItem_ = nullptr;
    QAction* LoadConfigFile_ = nullptr;
    QAction* SaveConfigMenu_ = nullptr;
    QAction* LoadSplitFile_ = nullptr;
};

}  // namespace velsetup
