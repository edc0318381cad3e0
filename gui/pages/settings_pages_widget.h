// SettingsPagesWidget: the controls of the settings tabs CAN, Analogue Out, Digital Out, Digital
// In, Lap Beacon, GPS and Serial Output. The widgets show the window's page model; every change
// the user makes goes through the page rule of its control (or is stored in the model when the
// control has none), the widgets are then refreshed from the model, and an edit is reported to
// the window (which enables Write Settings).
#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/settings/page_model.h"
#include "core/settings/page_rules.h"
#include "core/settings/unit_data.h"
#include "core/ui/user_interface.h"
#include "gui/pages/settings_pages.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace velsetup {

class TNumericalEdit;
class TRadioGroup;

class SettingsPagesWidget : public QObject, public SettingsPages {
    Q_OBJECT

  public:
    // What the pages need from the window that holds them.
    struct Setup {
        // PageControl1; its pages are found by name ("CAN_TabSheet", "AnalogueOut_TabSheet",
        // "DigitalOut_TabSheet", "DigitalIn_TabSheet", "LapBeacon_TabSheet" with its sub-pages
        // "StartFinish_TabSheet" and "Finish_TabSheet", "GPS_TabSheet", "SerialOutput_TabSheet").
        QTabWidget* pageControl = nullptr;
        // The window's page model: the widgets show it and keep it in step with the user.
        SettingsPageModel* model = nullptr;
        // The unit record whose image the immediate rules change.
        TUnitData* unit = nullptr;
        // Shows the leap-second help.
        UserInterface* ui = nullptr;
        // Called after every edit: enables Write Settings.
        std::function<void()> dataChanged;
        // Lets the user pick a CAN bit-timing pair (the calculator window); gets the current
        // pair, returns the pair to keep. Empty: "Other" keeps the pair.
        CanTimingEditor editCanTiming;
    };

    // Builds the controls into the pages and shows the model. The object is a child of the
    // page control and lives as long as it.
    explicit SettingsPagesWidget(Setup setup);

    // ---- SettingsPages ----
    void ModelChanged() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* page(const char* name);
    void buildCanPage();
    void buildAnalogueOutPage();
    void buildDigitalOutPage();
    void buildDigitalInPage();
    void buildLapBeaconPage();
    void buildGpsPage();
    void buildSerialOutputPage();

    // Runs a rule on the model and the image, shows the result and reports an edit.
    template <typename Rule>
    void apply(Rule&& rule);
    // A control without a rule of its own: stores its state and reports an edit.
    template <typename Store>
    void store(Store&& storeInModel);
    // Copies the model into every widget; their signals are ignored meanwhile.
    void showModel();
    void showCanGrid();
    bool pagesAlive() const;
    void canGridItemChanged(QTableWidgetItem* item);
    void canGridEditorOpened(QLineEdit* editor, const QModelIndex& index);
    void canGridEditorClosed();
    bool canGridEditorOpen() const;
    void reportEdit();

    TSettingsImage& image() { return unit_.Settings; }

    QTabWidget& pageControl_;
    TUnitData& unit_;
    UserInterface& ui_;
    std::function<void()> dataChanged_;
    CanTimingEditor editCanTiming_;
    SettingsPageModel& model_;
    bool updating_ = false;
    // The pages built on; a page the window has already destroyed is never touched.
    std::vector<QPointer<QWidget>> builtPages_;

    // CAN
    QTableWidget* CANGrid_ = nullptr;
    // The identifier cell's editor while one is open, and its message row (1-7).
    QPointer<QLineEdit> canGridEditor_;
    int canGridEditorRow_ = 0;
    QMenu* TBSubmenuItem1_ = nullptr;
    QMenu* TBSubmenuItem2_ = nullptr;
    QActionGroup* canBaudGroup_ = nullptr;
    std::array<QAction*, 5> canBaudItems_{};  // in CanBaudItem order
    QAction* CANActiveTermination_ = nullptr;
    QAction* CANDelay_ = nullptr;
    // Analogue Out
    TRadioGroup* AnalogueOut_RadioGroup_ = nullptr;
    QWidget* aoVelocity_Panel_ = nullptr;
    QWidget* aoLapBeaconPanel_ = nullptr;
    QWidget* aoLat_Panel_ = nullptr;
    QWidget* aoLong_Panel_ = nullptr;
    QLabel* Label1_ = nullptr;
    TNumericalEdit* aoVoltsperKmh_ = nullptr;
    TNumericalEdit* aoPulseDuration_ = nullptr;
    QCheckBox* aoPolarity_ = nullptr;
    QComboBox* aoLatAccRange_ = nullptr;
    QComboBox* aoLongAccRange_ = nullptr;
    // Digital Out and In
    TRadioGroup* DigitalOut_RadioGroup_ = nullptr;
    QWidget* doVelocity_Panel_ = nullptr;
    QWidget* doLapBeaconPanel_ = nullptr;
    TNumericalEdit* doPPM_ = nullptr;
    TNumericalEdit* doPulseDuration_ = nullptr;
    QCheckBox* doPolarity_ = nullptr;
    TRadioGroup* DigitalIn_RadioGroup_ = nullptr;
    // Lap Beacon
    TNumericalEdit* doLatStart_ = nullptr;
    TNumericalEdit* doLongStart_ = nullptr;
    TNumericalEdit* doHeadingStart_ = nullptr;
    TNumericalEdit* doLatFinish_ = nullptr;
    TNumericalEdit* doLongFinish_ = nullptr;
    TNumericalEdit* doHeadingFinish_ = nullptr;
    TNumericalEdit* doWidth_ = nullptr;
    QPushButton* ClearStartFinish_ = nullptr;
    QPushButton* ClearFinish_ = nullptr;
    // GPS
    QComboBox* GPSSpeed_ComboBox_ = nullptr;
    QWidget* SMI_Panel_ = nullptr;
    QComboBox* SMILevel_ComboBox_ = nullptr;
    QComboBox* DGPSMode_ComboBox_ = nullptr;
    QWidget* GPSLeapSecond_Panel_ = nullptr;
    TNumericalEdit* GPSLeadSecond_Edit_ = nullptr;
    QPushButton* BitBtn1_ = nullptr;
    QWidget* MinSpeed_Panel_ = nullptr;
    TNumericalEdit* MinSpeedEdit_ = nullptr;
    QLabel* Label40_ = nullptr;
    // Serial Output
    TRadioGroup* SerialOutput_RadioGroup_ = nullptr;
    QMenu* serialBaudMenu_ = nullptr;
    QActionGroup* serialBaudGroup_ = nullptr;
    std::vector<QAction*> serialBaudItems_;  // SerialBaudRate0 last
    QWidget* NMEA_GroupBox_ = nullptr;
    QComboBox* NMEAUpdateRate_ComboBox_ = nullptr;
    std::array<QCheckBox*, 8> nmeaBoxes_{};  // in NmeaSentence order
};

}  // namespace velsetup
