// Production mode of the main window: the test page's handlers on the wire and in the log, the
// production entries, and the local gyro calibration against the simulated unit's countdown.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include "core/link/test_requests.h"
#include "core/link/zemo_comms.h"
#include "main_window_fixture.h"

namespace velsetup::test {
namespace {

// Index of the test tab within the pages widget; EntriesAreShownOnlyInProductionMode checks that
// the page at this index is Test_TabSheet.
constexpr int kTestTab = 10;

class ProductionTest : public MainWindowTest {
  protected:
    // Production mode adds the production entries and the test tab; unit configures the simulated
    // unit.
    void openProduction(sim::UnitConfig unit = {}) {
        WindowOptions options;
        options.production = true;
        options.unit = unit;
        open(options);
    }
    // Connected, on the test page, with the unit quiet so only replies travel.
    void connectOnTestPage(sim::UnitConfig unit = {}) {
        // The order matters: connect, switch to the test page, then quiet the unit, then run 300
        // ms so frames already in flight finish, and only then clear the record, so testFrames
        // holds just what the test itself triggers.
        openProduction(unit);
        connectUnit();
        pages()->setCurrentIndex(kTestTab);
        simulated->unit().setQuiet(true);
        time.runMs(300);
        simulated->unit().clearReceivedFrames();
    }
    template <typename T>
    T* find(const char* name) const {
        // EXPECT rather than ASSERT, so a missing widget is reported by name and null is returned
        // to the caller.
        auto* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QStringList memo() const {
        const QString text = find<QPlainTextEdit>("diagMemo")->toPlainText();
        // Splitting an empty text would give one empty line, so an empty memo maps to an empty
        // list.
        return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
    }
    void chooseMode(const char* caption) {
        auto* combo = find<QComboBox>("Mode_ComboBox");
        // findText gives -1 for an unknown caption, which stops the test here.
        const int index = combo->findText(QString::fromLatin1(caption));
        ASSERT_GE(index, 0) << caption;
        combo->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt only emits for user choices, so it is
        // emitted by hand to run the window's mode handler.
        emit combo->activated(index);
    }
    // Frames the unit received that start with 0x20, the leading byte of every test-page frame
    // built with BuildFrame in this file.
    std::vector<Bytes> testFrames() const { return framesStartingWith(0x20); }
};

TEST_F(ProductionTest, EntriesAreShownOnlyInProductionMode) {
    const char* entries[] = {"AnalogueOutputCalMenu", "LocalGyroCalMenu", "LoadCalData_Item"};
    // The window is opened once without and once with production mode; window.reset() destroys the
    // first window before the second open.
    for (const bool production : {false, true}) {
        WindowOptions options;
        options.production = production;
        open(options);
        EXPECT_EQ(pages()->isTabVisible(kTestTab), production);
        EXPECT_EQ(pages()->widget(kTestTab)->objectName(), QStringLiteral("Test_TabSheet"));
        for (const char* name : entries) {
            EXPECT_EQ(action(name)->isVisible(), production) << name;
        }
        window.reset();
    }
}

TEST_F(ProductionTest, ProductionMenusHoldTheirCommands) {
    openProduction();
    auto captions = [this](const char* menu) {
        QStringList texts;
        for (QAction* item : find<QMenu>(menu)->actions()) {
            texts << item->text();
        }
        return texts;
    };
    EXPECT_TRUE(
        captions("AnalogueOutputCalMenu").contains(QStringLiteral("Load Calibration Data")));
    EXPECT_TRUE(
        captions("AnalogueOutputCalMenu").contains(QStringLiteral("Clear Current Calibration")));
    EXPECT_EQ(captions("LocalGyroCalMenu"),
              (QStringList{QStringLiteral("Calibrate"), QStringLiteral("Clear")}));
    EXPECT_EQ(action("LoadCalData_Item")->text(), QStringLiteral("Load Gyro Calibration Data"));
}

TEST_F(ProductionTest, EnterInTheAnalogueOutputSends2_5VAsAFloat) {
    // The whole frame is compared, command bytes and payload together.
    connectOnTestPage();
    auto* edit = find<QLineEdit>("diagAnalogueOut");
    edit->setText(QStringLiteral("2.5"));
    QTest::keyClick(edit, Qt::Key_Return);
    // The activity text appears as soon as Return is pressed, while the frame itself goes out only
    // on the next tick.
    EXPECT_EQ(dialogs.activity, "Setting output please wait...");
    tick();
    ASSERT_EQ(testFrames().size(), 1u);
    EXPECT_EQ(testFrames()[0], BuildFrame({0x20, 0x09, 0x01}, Bytes{0x00, 0x00, 0x20, 0x40}));
    EXPECT_EQ(memo(), QStringList{QStringLiteral("Analogue Output set OK")});
    // The simulated unit read back the value the window sent.
    EXPECT_FLOAT_EQ(simulated->unit().analogueOutputSetting(), 2.5f);
    EXPECT_TRUE(dialogs.messages.empty());
}

// Text that is not a number is sent as an all-zero payload and is still logged as set OK.
TEST_F(ProductionTest, DigitalOutputThatIsNotANumberSendsZeroHz) {
    connectOnTestPage();
    find<QLineEdit>("diagDigitalOut")->setText(QStringLiteral("abc"));
    find<QPushButton>("diagDigitalOutSet")->click();
    tick();
    ASSERT_EQ(testFrames().size(), 1u);
    EXPECT_EQ(testFrames()[0], BuildFrame({0x20, 0x09, 0x02}, Bytes{0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(memo(), QStringList{QStringLiteral("Digital Output set OK")});
}

TEST_F(ProductionTest, CanReplyOneThenZeroLogsTxOkAndRxFail) {
    sim::UnitConfig unit;
    // With canRxResult set to 0 the unit's single reply yields two log lines: transmit OK and
    // receive failed.
    unit.canRxResult = 0;
    connectOnTestPage(unit);
    find<QPushButton>("TestCAN")->click();
    EXPECT_EQ(dialogs.activity, "Testing CAN please wait...");
    tick();
    EXPECT_EQ(testFrames(), std::vector<Bytes>{BuildFrame({0x20, 0x05, 0x03})});
    EXPECT_EQ(memo(), (QStringList{QStringLiteral("CAN Tx OK"), QStringLiteral("CAN Rx Fail")}));

    find<QPushButton>("TestEEPROM")->click();
    tick();
    EXPECT_EQ(memo().last(), QStringLiteral("EEPROM OK"));
    // Clear empties the log at once, with no tick.
    find<QPushButton>("ClearTest_BTN")->click();
    EXPECT_TRUE(memo().isEmpty());
}

TEST_F(ProductionTest, ModeBoxEnablesTestInputsOnlyInTestModeAndSendsTheMask) {
    connectOnTestPage();
    auto* inputs = find<QCheckBox>("TestInput_CheckBox");
    // A non-zero value is set first, so the test can show that choosing Normal resets the field to
    // 0.
    find<QLineEdit>("diagAnalogueOut")->setText(QStringLiteral("1.2"));

    chooseMode("Normal");
    // Whether the inputs are enabled follows the choice at once, before the tick sends the mode.
    EXPECT_FALSE(inputs->isEnabled());
    EXPECT_EQ(dialogs.activity, "Setting Mode please wait...");
    tick();
    EXPECT_EQ(testFrames(), std::vector<Bytes>{BuildFrame({0x20, 0x06, 0x07}, Bytes{0x04})});
    EXPECT_EQ(memo(), QStringList{QStringLiteral("Mode set OK")});
    EXPECT_EQ(find<QLineEdit>("diagAnalogueOut")->text(), QStringLiteral("0"));
    // Per these assertions the unit reports mode 4 after Normal and 3 after Test.
    EXPECT_EQ(simulated->unit().mode(), 4);

    chooseMode("Test");
    EXPECT_TRUE(inputs->isEnabled());
    tick();
    EXPECT_EQ(simulated->unit().mode(), 3);
    // Cleared so that the frames after the click start with the request the checkbox sends.
    simulated->unit().clearReceivedFrames();

    // Checking the box sends its request first; polling of the inputs then follows as the second
    // frame.
    inputs->click();
    ASSERT_TRUE(inputs->isChecked());
    tick();
    const auto frames = testFrames();
    ASSERT_GE(frames.size(), 1u);
    EXPECT_EQ(frames[0], BuildFrame({0x20, 0x09, 0x05}, Bytes{0x00, 0x00, 0x7F, 0x00}));
    EXPECT_TRUE(window->DiagnosticsPolling());
    // The test page's inputs are polled with its record length (13 + 4).
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], BuildFrame({0x20, 0x05, 0x04}));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ProductionTest, ModeBoxDoesNothingWhileNoSettingsAreShown) {
    // Opened without connecting, so no settings are shown: the choice is not queued and the box
    // drops back to no selection.
    openProduction();
    pages()->setCurrentIndex(kTestTab);
    chooseMode("Test");
    EXPECT_FALSE(window->DataToSend().Pending);
    EXPECT_EQ(find<QComboBox>("Mode_ComboBox")->currentIndex(), -1);
}

// The mode list says which mode the unit is in: not known until one was set, then the one the
// unit accepted; a refused choice goes back, and a port closed (another unit may come) forgets it.
TEST_F(ProductionTest, ModeBoxShowsTheModeTheUnitIsIn) {
    connectOnTestPage();
    auto* combo = find<QComboBox>("Mode_ComboBox");
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->placeholderText(), QStringLiteral("Not known"));

    chooseMode("Test");
    EXPECT_EQ(combo->currentText(), QStringLiteral("Test"));
    pages()->setCurrentIndex(0);  // the choice waits for the tick whatever is shown meanwhile
    pages()->setCurrentIndex(kTestTab);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Test"));
    tick();
    EXPECT_EQ(simulated->unit().mode(), 3);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Test"));

    // The unit refuses the next mode command; the box then goes back to the mode the unit is still
    // in.
    simulated->unit().injectFault(sim::CommandId::Test(0x07), {sim::FaultKind::Refusal, 3});
    chooseMode("Calibration");
    tick();
    EXPECT_EQ(memo().back(), QStringLiteral("Error setting mode"));
    EXPECT_EQ(simulated->unit().mode(), 3);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Test"));

    // Closing the port clears the box back to its placeholder, since the next unit's mode is not
    // known.
    window->Port().close();
    EXPECT_EQ(combo->currentIndex(), -1);
}

TEST_F(ProductionTest, SmoothLevelSetsTheAveragingAndRefusesANonInteger) {
    openProduction();
    auto* smooth = find<QLineEdit>("NumericalEdit1");
    // The box starts at 10, and each setText applies at once to AveragingCount.
    EXPECT_EQ(smooth->text(), QStringLiteral("10"));
    smooth->setText(QStringLiteral("25"));
    EXPECT_EQ(window->Comms().AveragingCount, 25);
    smooth->setText(QStringLiteral("0"));
    // Zero is raised to 1.
    EXPECT_EQ(window->Comms().AveragingCount, 1);
    // Text that is not an integer is refused with one message, and the previous count, 1, is kept.
    smooth->setText(QStringLiteral("2x"));
    EXPECT_EQ(window->Comms().AveragingCount, 1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "'2x' is not a valid integer value");
}

TEST_F(ProductionTest, ColdstartButtonAndOptionsItemScheduleTheColdStart) {
    connectOnTestPage();
    find<QPushButton>("ColdStart_Btn")->click();
    // The button only queues the action; the frame, which starts with 0x07 and not 0x20, goes out
    // on the tick.
    EXPECT_EQ(window->PendingAction(), 2);
    EXPECT_EQ(dialogs.activity, "Performing coldstart please wait...");
    tick();
    EXPECT_EQ(framesStartingWith(0x07), std::vector<Bytes>{BuildFrame({0x07, 0x05, 0x01})});
}

class LocalGyroCalibrationTest : public ProductionTest {
  protected:
    // Lookups go through find, so a missing widget is reported by its name.
    QWidget* panel() const { return find<QWidget>("LocalGyroCal_Panel"); }
    QProgressBar* progress() const { return find<QProgressBar>("LocalGyroCal_ProgressBar"); }
    QToolBar* toolbar() const { return find<QToolBar>("TBToolbar2"); }
};

TEST_F(LocalGyroCalibrationTest, PanelFollowsTheUnitsCountdownToTheEnd) {
    connectOnTestPage();
    click("LCCalibrateItem");
    // The toolbar is disabled as soon as the item is clicked, before anything is sent.
    EXPECT_FALSE(toolbar()->isEnabled());
    // The bar's maximum equals the 30000 count that the loop below subtracts the remaining count
    // from.
    EXPECT_EQ(progress()->maximum(), 30000);
    tick();
    EXPECT_EQ(testFrames()[0], BuildFrame({0x20, 0x08, 0x09}, Bytes{0x01, 0x75, 0x30}));
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_FALSE(pages()->isVisible());
    EXPECT_EQ(find<QLabel>("LocalGyroCal_Label")->text(),
              QStringLiteral("Performing local gyro calibration please wait..."));

    // Each tick asks for the status; the progress is the count done so far (every 10 s here).
    for (int step = 0; step < 4; ++step) {
        // Advances the simulated clock by 9.8 s before each status tick.
        time.advanceUs(10'000'000 - 200'000);
        // The progress is 30000 minus the unit's remaining count, so before and after bracket the
        // value the reply can show, taken when the request is made and when the reply arrives.
        const int before = 30000 - simulated->unit().gyroCalibrationRemaining();
        simulated->unit().clearReceivedFrames();
        tick();
        const int after = 30000 - simulated->unit().gyroCalibrationRemaining();
        EXPECT_EQ(testFrames().front(), BuildFrame({0x20, 0x06, 0x09}, Bytes{0x02}));
        // 30000 − 29744 = 256, so the checks hold only while more than 256 counts remain.
        if (after < 29744) {  // the count's high byte is not yet 0
            EXPECT_GE(progress()->value(), before);
            EXPECT_LE(progress()->value(), after);
            // A lower bound that grows with the step: above 0, 9000, 18000 and then 27000.
            EXPECT_GT(progress()->value(), step * 9000);
            EXPECT_TRUE(panel()->isVisible());
        }
    }
    // By the fourth step the countdown has ended, and the completion message is shown exactly
    // once.
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Local gyro calibration complete"});
    EXPECT_EQ(progress()->value(), 30000);  // the panel was full when it said so
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_TRUE(pages()->isVisible());
    EXPECT_TRUE(toolbar()->isEnabled());
    EXPECT_TRUE(action("TBItem1")->isEnabled());

    // Finished: later ticks send no status request.
    simulated->unit().clearReceivedFrames();
    // Once the calibration is finished, later ticks send no status request.
    tick();
    EXPECT_TRUE(testFrames().empty());
}

// The unit is connected and busy calibrating: the window never says that no unit is connected.
TEST_F(LocalGyroCalibrationTest, TheWindowShowsTheCalibrationNotTheNoUnitHint) {
    connectOnTestPage();
    auto* hint = find<QLabel>("EmptyArea_Label");
    // The no-unit hint starts hidden because a unit is connected.
    ASSERT_FALSE(hint->isVisible());
    click("LCCalibrateItem");
    tick();
    ASSERT_TRUE(panel()->isVisible());
    EXPECT_FALSE(pages()->isVisible());
    EXPECT_FALSE(hint->isVisible());
    EXPECT_EQ(window->PortPanelText(), QStringLiteral("Simulated unit OPEN"));
    time.advanceUs(10'000'000);
    tick();
    EXPECT_GT(progress()->value(), 0);
    EXPECT_FALSE(hint->isVisible());
    // Runs until the panel closes, with at most four more 10 s steps.
    for (int step = 0; step < 4 && panel()->isVisible(); ++step) {
        time.advanceUs(10'000'000);
        tick();
    }
    ASSERT_FALSE(panel()->isVisible());
    EXPECT_TRUE(pages()->isVisible());
    EXPECT_FALSE(hint->isVisible());
}

// On a unit that keeps sending its live data (as it does once connected), every status reply
// is read whole: the calibration runs to its end without an error.
TEST_F(LocalGyroCalibrationTest, RunsToItsEndWhileTheUnitStreams) {
    // The unit is connected but not quieted, so its live data keeps arriving between the status
    // replies.
    openProduction();
    connectUnit();
    click("LCCalibrateItem");
    tick();
    ASSERT_TRUE(panel()->isVisible());
    // At most 400 steps of 100 ms, i.e. 40 s of simulated time, polling live data on each step and
    // stopping as soon as the panel hides.
    for (int step = 0; step < 400 && panel()->isVisible(); ++step) {
        time.runMs(100);
        window->PollLiveData();
        tick();
    }
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Local gyro calibration complete"});
    EXPECT_FALSE(panel()->isVisible());
    // The live cells kept following the stream.
    EXPECT_TRUE(window->ShownSpeed().endsWith(QStringLiteral(" km/h")));
}

// A calibration that ends after the pages went away (the unit's settings are no longer shown)
// gives the hint back, as there is nothing else to show.
TEST_F(LocalGyroCalibrationTest, TheHintComesBackWhenNeitherPanelNorPagesShow) {
    connectOnTestPage();
    click("LCCalibrateItem");
    tick();
    ASSERT_TRUE(panel()->isVisible());
    // The settings are hidden while the panel is shown; the hint stays hidden for as long as the
    // panel is visible.
    window->ShowSettings(false);
    EXPECT_FALSE(find<QLabel>("EmptyArea_Label")->isVisible());
    // The refused status request ends the calibration with neither the panel nor the pages left to
    // show.
    simulated->unit().injectFault(sim::CommandId::Test(0x09), {sim::FaultKind::Refusal, 3});
    tick();
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_FALSE(pages()->isVisible());
    EXPECT_TRUE(find<QLabel>("EmptyArea_Label")->isVisible());
}

TEST_F(LocalGyroCalibrationTest, RefusedRequestEndsTheCalibration) {
    connectOnTestPage();
    click("LCCalibrateItem");
    tick();
    ASSERT_TRUE(panel()->isVisible());
    // The next status request is refused, which ends the calibration and gives back the pages and
    // the toolbar.
    simulated->unit().injectFault(sim::CommandId::Test(0x09), {sim::FaultKind::Refusal, 3});
    tick();
    EXPECT_EQ(dialogs.texts().back(),
              "An error occurred whilst requesting local gyro calibration status");
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_TRUE(pages()->isVisible());
    EXPECT_TRUE(toolbar()->isEnabled());
}

TEST_F(LocalGyroCalibrationTest, RefusedStartNeverShowsThePanel) {
    connectOnTestPage();
    simulated->unit().injectFault(sim::CommandId::Test(0x09), {sim::FaultKind::Refusal, 3});
    // Clear uses the same command as the status request but with a different payload byte; when it
    // is refused, the panel is never shown and the toolbar stays enabled.
    click("LCClearItem");
    tick();
    EXPECT_EQ(testFrames()[0], BuildFrame({0x20, 0x06, 0x09}, Bytes{0x03}));
    EXPECT_EQ(dialogs.texts().back(), "An error occurred clearing the local gyro calibration");
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_TRUE(toolbar()->isEnabled());
}

TEST_F(LocalGyroCalibrationTest, NoPortChosenGivesTheToolbarBack) {
    WindowOptions options;
    options.production = true;
    // No simulated port is opened at start, so no port is chosen when calibration is asked for.
    options.startSimulated = false;
    open(options);
    click("LCCalibrateItem");
    tick();
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Please select a COM Port"});
    EXPECT_TRUE(toolbar()->isEnabled());
    EXPECT_FALSE(panel()->isVisible());
}

}  // namespace
}  // namespace velsetup::test
