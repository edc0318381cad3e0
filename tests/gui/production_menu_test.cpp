// The production windows opened from the main window's production entries: the items, the
// simulated meter chosen in the meter's port menu, a whole sweep in the modal calibration
// window, and the driver paused while a window is open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QTimer>

#include "gui/production/calibrate_form.h"
#include "gui/production/test_digital_outputs_form.h"
#include "gui/widgets/cv_com_port.h"
#include "production_window_fixture.h"

namespace velsetup::test {
namespace {

class ProductionMenuTest : public ProductionWindowTest {
  protected:
    // The production window with the simulated meter; the window's start message has run (the
    // driver runs).
    void openProduction() {
        openConnected({}, true);
        QCoreApplication::processEvents();
        ASSERT_TRUE(timer1()->isActive());
    }
    QTimer* timer1() const { return window->findChild<QTimer*>(QStringLiteral("Timer1")); }

    // Runs script on the modal window of type W once the item has opened it, then closes it.
    template <typename W, typename F>
    void whenOpened(F script) {
        QTimer::singleShot(0, [this, script] {
            auto* form = qobject_cast<W*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            timerRanWhileOpen = timer1()->isActive();
            script(*form);
            form->close();
        });
    }

    bool timerRanWhileOpen = true;
};

TEST_F(ProductionMenuTest, ProductionEntriesOfferTheWindowsAndTheMeterPort) {
    openConnected({}, true);
    auto* menu = window->findChild<QMenu*>(QStringLiteral("AnalogueOutputCalMenu"));
    ASSERT_NE(menu, nullptr);
    QStringList captions;
    for (QAction* item : menu->actions()) {
        captions << (item->menu() != nullptr ? QStringLiteral("submenu ") + item->text()
                                             : item->text());
    }
    EXPECT_EQ(captions, (QStringList{"Calibrate", "Load Calibration Data",
                                     "Clear Current Calibration", "submenu COMPort"}));
    EXPECT_TRUE(action("TestDigitalOut_Item")->isVisible());
    EXPECT_EQ(action("TestDigitalOut_Item")->text(), "Test Digital Outputs");
    EXPECT_TRUE(action("ProductionOptions_Item")->isVisible());
    EXPECT_NE(window->MeterPortMenu()->SimulatedItem(), nullptr);
}

TEST_F(ProductionMenuTest, StandardWindowHidesTheProductionWindows) {
    openConnected();
    EXPECT_FALSE(action("TestDigitalOut_Item")->isVisible());
    EXPECT_FALSE(action("ProductionOptions_Item")->isVisible());
}

TEST_F(ProductionMenuTest, CalibrateSweepsTheSimulatedMeterWhileTheDriverIsPaused) {
    openProduction();
    window->MeterPortMenu()->SelectSimulated();
    ASSERT_TRUE(window->MeterPortMenu()->SimulatedChosen());
    int measured = 0;
    whenOpened<TCalibrateForm>([&](TCalibrateForm& form) {
        EXPECT_EQ(form.windowTitle(), "Analogue out calibration");
        EXPECT_TRUE(meterLine.port().isOpen());
        button(form, "StartCalibrationBtn")->click();
        for (int i = 0; i < kCalibrationPoints; ++i) {
            measured += form.Calibration().valid(i) ? 1 : 0;
        }
    });
    click("AnalogueOutCalItem");
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().front();
    EXPECT_EQ(measured, 51);
    EXPECT_FALSE(timerRanWhileOpen);
    // Closing the window closes the meter's port and starts the driver again.
    EXPECT_FALSE(meterLine.port().isOpen());
    EXPECT_TRUE(timer1()->isActive());
    EXPECT_FALSE(window->Comms().Busy);
}

// The test page behind the calibration window follows the unit into test mode, and keeps
// showing it once the window is closed (the unit stays in test mode).
TEST_F(ProductionMenuTest, TheTestPageBehindTheCalibrationWindowShowsTheUnitsMode) {
    openProduction();
    window->MeterPortMenu()->SelectSimulated();
    pages()->setCurrentIndex(10);
    auto* combo = window->findChild<QComboBox*>(QStringLiteral("Mode_ComboBox"));
    ASSERT_NE(combo, nullptr);
    QString before;
    QString during;
    whenOpened<TCalibrateForm>([&](TCalibrateForm& form) {
        before = combo->currentIndex() < 0 ? combo->placeholderText() : combo->currentText();
        button(form, "StartCalibrationBtn")->click();
        during = combo->currentText();
    });
    click("AnalogueOutCalItem");
    EXPECT_EQ(before, QStringLiteral("Not known"));
    EXPECT_EQ(during, QStringLiteral("Test"));
    EXPECT_EQ(simulated->unit().mode(), 3);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Test"));
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("TestInput_CheckBox"))->isEnabled());
}

TEST_F(ProductionMenuTest, TestDigitalOutputsRunsInItsWindow) {
    openProduction();
    for (const char* entry : {"1", "752.5", "1500", "2500", "7500", "10000"}) {
        dialogs.inputAnswers.push_back(std::string(entry));
    }
    dialogs.yesNoAnswers.push_back(false);
    QString shown;
    whenOpened<TTestDigitalOutputsForm>([&](TTestDigitalOutputsForm& form) {
        EXPECT_EQ(form.windowTitle(), "Test Digital Outputs");
        button(form, "StartBtn")->click();
        shown = form.Grid()->cellText(1, 2);
    });
    click("TestDigitalOut_Item");
    EXPECT_EQ(shown, "752.5");
    EXPECT_EQ(dialogs.questions, (std::vector<std::string>{"Save to file?"}));
    EXPECT_FALSE(timerRanWhileOpen);
}

}  // namespace
}  // namespace velsetup::test
