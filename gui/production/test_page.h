// TestPage: the controls of the test tab Test_TabSheet. Its handlers only fill the main window's
// queued request (the next tick sends it); the log diagMemo shows the page model's lines, the
// smooth level sets the averaging of the diagnostics, and "Coldstart" carries the cold start.
#pragma once

#include <QObject>
#include <functional>
#include <string>

#include "core/link/comms_state.h"
#include "core/link/test_requests.h"
#include "core/settings/page_model.h"
#include "core/ui/user_interface.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace velsetup {

class TNumericalEdit;

class TestPage : public QObject {
    Q_OBJECT

  public:
    struct Setup {
        // The tab the controls are built into.
        QWidget* page = nullptr;
        SettingsPageModel* model = nullptr;
        TDataToSend* dataToSend = nullptr;
        TComms* comms = nullptr;
        UserInterface* ui = nullptr;
        // Shows a handler's activity text (empty: unchanged) after it queued its request.
        std::function<void(const std::string&)> queued;
        // The cold-start action of the main window.
        std::function<void()> coldStart;
    };

    explicit TestPage(Setup setup);

    // Shows the page model's parts of this tab (the log and the "Test Inputs" box).
    void ModelChanged();
    // The mode list's items, in the active language.
    void RetranslateModes();
    // The mode list shows the mode the unit is in (TComms::UnitMode; "Not known" when no mode
    // was set since its port opened), except while a mode the user chose waits to be sent.
    void ShowUnitMode();

    // ---- handlers ----
    void SetOPValue(int tag);
    void TestCANClick(int tag);
    void Mode_ComboBoxChange();
    void TestInput_CheckBoxClick();
    void ClearTest_BTNClick();
    void NumericalEdit1Change();
    // Sets both output edits to "0" (after the unit was put into another mode).
    void ResetOutputs();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build(QWidget* page);
    void untickTestInputs();

    SettingsPageModel& model_;
    TDataToSend& dataToSend_;
    TComms& comms_;
    UserInterface& ui_;
    std::function<void(const std::string&)> queued_;
    std::function<void()> coldStart_;

    QLineEdit* diagAnalogueOut_ = nullptr;
    QLineEdit* diagDigitalOut_ = nullptr;
    QPushButton* diagAnalogueOutSet_ = nullptr;
    QPushButton* diagDigitalOutSet_ = nullptr;
    QComboBox* Mode_ComboBox_ = nullptr;
    QCheckBox* TestInput_CheckBox_ = nullptr;
    QPlainTextEdit* diagMemo_ = nullptr;
    TNumericalEdit* NumericalEdit1_ = nullptr;
};

}  // namespace velsetup
