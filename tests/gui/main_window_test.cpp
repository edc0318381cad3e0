// The main window against the simulated unit: the commands, the tick, the questions, the queued
// request of the space bar, the configuration files and the live cells.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <fstream>

#include "core/link/crc.h"
#include "core/link/zemo_comms.h"
#include "main_window_fixture.h"

namespace velsetup::test {
namespace {

using Messages = std::vector<RecordedMessage>;

// Before any connect the pages are hidden and the write, disconnect and configuration controls are
// off, yet the port panel already reads OPEN because open() chooses the simulated unit by default.
TEST_F(MainWindowTest, StartsWithHiddenPagesAndTheTabsInOrder) {
    open();
    const std::vector<std::pair<const char*, const char*>> expected = {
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
        {"Test_TabSheet", "Test "}};  // shown only in production mode
    // The count is asserted first so the loop below never indexes past the expected list.
    ASSERT_EQ(pages()->count(), static_cast<int>(expected.size()));
    for (int i = 0; i < pages()->count(); ++i) {
        EXPECT_EQ(pages()->widget(i)->objectName().toStdString(), expected[i].first);
        EXPECT_EQ(pages()->tabText(i).toStdString(), expected[i].second);
        // Exactly two tabs are expected hidden here: index 2 (RS232) and index 10 (Test, a
        // non-production window); for example i = 2 gives false and i = 3 gives true.
        EXPECT_EQ(pages()->isTabVisible(i), i != 2 && i != 10) << expected[i].second;
    }
    EXPECT_FALSE(pages()->isVisible());
    EXPECT_FALSE(action("Apply_Item")->isEnabled());
    EXPECT_FALSE(window->DisconnectEnabled());
    EXPECT_FALSE(action("Disconnect_Item")->isVisible());
    EXPECT_FALSE(action("ConfigMenu")->isEnabled());
    EXPECT_EQ(window->PortPanelText(), QStringLiteral("Simulated unit OPEN"));
    // Nothing is queued yet; ConnectFillsTheInfoPage shows this becoming 1 once TBItem6 is
    // clicked.
    EXPECT_EQ(window->PendingAction(), 0);
}

// open() only stretches Timer1's interval to an hour; the timer is not running yet and becomes
// active only after the event loop has delivered pending events.
TEST_F(MainWindowTest, StartMessageEnablesTheTimerAfterTheEventLoopRuns) {
    open();
    auto* timer = window->findChild<QTimer*>(QStringLiteral("Timer1"));
    EXPECT_FALSE(timer->isActive());
    QCoreApplication::processEvents();
    EXPECT_TRUE(timer->isActive());
}

TEST_F(MainWindowTest, ConnectFillsTheInfoPage) {
    open();
    // The click only queues the connect: the activity text appears and PendingAction becomes 1,
    // but nothing reaches the unit until tick() runs Timer1Timer.
    click("TBItem6");
    EXPECT_EQ(dialogs.activity, "Connecting please wait...");
    EXPECT_EQ(window->PendingAction(), 1);
    tick();
    // The streamed front() is evaluated only when the assertion fails, so an empty message list
    // never touches front().
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
    EXPECT_TRUE(pages()->isVisible());
    EXPECT_EQ(pages()->currentIndex(), 0);
    auto* info = window->findChild<QTableWidget*>(QStringLiteral("InfoGrid"));
    EXPECT_EQ(info->item(1, 0)->text(), QStringLiteral("Serial Number"));
    EXPECT_TRUE(info->item(1, 0)->font().bold());
    EXPECT_EQ(cell("InfoGrid", 0), QStringLiteral("Varnok-7"));
    EXPECT_EQ(cell("InfoGrid", 1), QStringLiteral("123456"));
    EXPECT_EQ(cell("InfoGrid", 2), QStringLiteral("Varnok-7 V01.02.0003"));
    EXPECT_EQ(cell("InfoGrid", 3), QStringLiteral("20"));
    // Diagnostics row 8 shows the same GPS rate as the Info page's row 3.
    EXPECT_EQ(cell("DiagnosticsGrid", 8), QStringLiteral("20"));  // GPS engine update rate
    EXPECT_FALSE(action("Apply_Item")->isEnabled());
    EXPECT_TRUE(window->DisconnectEnabled());
    EXPECT_TRUE(action("TBItem1")->isEnabled());
    EXPECT_TRUE(action("ConfigMenu")->isEnabled());
    // A finished sequence clears the activity text, the pending action and Comms().Busy, so the
    // next tick starts from rest.
    EXPECT_EQ(dialogs.activity, "");
    EXPECT_EQ(window->PendingAction(), 0);
    EXPECT_FALSE(window->Comms().Busy);
}

TEST_F(MainWindowTest, WriteSettingsSendsTheEightBlocksAndDisablesItself) {
    open();
    connectUnit();
    // The byte is written straight into UnitData, past the page widgets, so DataChanged() is
    // called by hand to mark the edit.
    UnitData().Settings[10] = 0x5A;  // a byte no page shows travels back as it is
    window->DataChanged();
    ASSERT_TRUE(action("Apply_Item")->isEnabled());
    // Clearing here keeps the connect's frames out of framesStartingWith().
    simulated->unit().clearReceivedFrames();

    click("Apply_Item");
    EXPECT_EQ(dialogs.activity, "writing settings please wait...");
    tick();

    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
    EXPECT_TRUE(dialogs.questions.empty());
    const auto writes = framesStartingWith(0x03);
    // Eight 50-byte blocks cover an image of 8 × 50 = 400 bytes; block 7 starts at address 350.
    ASSERT_EQ(writes.size(), 8u);
    const auto& image = UnitData().Settings.bytes();
    for (std::size_t block = 0; block < writes.size(); ++block) {
        const Bytes& frame = writes[block];
        // The address travels most significant byte first in frame bytes 2 to 4; block 5 gives 250
        // = 0x0000FA, so 0x00, 0x00, 0xFA.
        const std::uint32_t address = block * 50;
        // 57 bytes: two leading bytes, three address bytes, 50 data bytes and two trailing bytes.
        ASSERT_EQ(frame.size(), 2u + 3u + 50u + 2u);
        EXPECT_EQ(frame[2], (address >> 16) & 0xFF);
        EXPECT_EQ(frame[3], (address >> 8) & 0xFF);
        EXPECT_EQ(frame[4], address & 0xFF);
        // Frame bytes 5 to 54 must equal the image slice that starts at the block's address.
        EXPECT_TRUE(std::equal(frame.begin() + 5, frame.begin() + 55, image.begin() + address))
            << "block " << block;
    }
    EXPECT_EQ(simulated->unit().settingsMemory()[10], 0x5A);
    EXPECT_FALSE(action("Apply_Item")->isEnabled());
    // A successful write clears the unsaved-changes flag as well as disabling Apply_Item.
    EXPECT_FALSE(window->UnsavedChanges());
    EXPECT_TRUE(pages()->isVisible());
}

TEST_F(MainWindowTest, RefusedPageValueStopsTheWriteBeforeAnyByteIsSent) {
    open();
    // The bad identifier is planted before connecting, so the connect loads it into the CAN page,
    // where the write's check refuses it.
    giveUnitAnOutOfRangeIdentifier();
    connectUnit();
    window->DataChanged();
    simulated->unit().clearReceivedFrames();
    click("Apply_Item");
    tick();
    EXPECT_EQ(dialogs.messages,
              (Messages{{MessageKind::Error, "Message 7 Identifier is outside of valid range"}}));
    // The refusal comes before any frame at all, including the reads a write performs (see
    // ConnectThenWriteWithinOnePeriodCarriesOutOnlyTheWrite).
    EXPECT_TRUE(simulated->unit().receivedFrames().empty());
    EXPECT_TRUE(window->SequenceFailed());
    // The edit stays pending: Apply_Item remains enabled and the pages stay shown.
    EXPECT_TRUE(action("Apply_Item")->isEnabled());
    EXPECT_TRUE(pages()->isVisible());
}

TEST_F(MainWindowTest, ConnectWithUnsavedChangesAsksAndNoKeepsEverything) {
    open();
    connectUnit();
    UnitData().Settings[10] = 0x77;
    window->DataChanged();
    const TSettingsImage before = UnitData().Settings;
    simulated->unit().clearReceivedFrames();
    // Scripted answers are consumed in order; false answers No to the unsaved-changes question.
    dialogs.yesNoAnswers = {false};

    click("TBItem6");
    tick();

    EXPECT_EQ(dialogs.questions,
              std::vector<std::string>{"Changes have not been saved, Do you want to read out "
                                       "settings without saving changes?"});
    EXPECT_TRUE(dialogs.messages.empty());
    // After No the connect is abandoned before any byte reaches the unit.
    EXPECT_TRUE(simulated->unit().receivedFrames().empty());
    EXPECT_TRUE(UnitData().Settings == before);
    EXPECT_TRUE(action("Apply_Item")->isEnabled());
    EXPECT_TRUE(pages()->isVisible());
    EXPECT_EQ(UnitData().Connected, 1);
    // The refused connect leaves the window connected, with no pending action.
    EXPECT_EQ(window->PendingAction(), 0);
}

TEST_F(MainWindowTest, ConnectWithUnsavedChangesAndYesReadsAgain) {
    open();
    connectUnit();
    UnitData().Settings[10] = 0x77;
    window->DataChanged();
    dialogs.yesNoAnswers = {true};
    click("TBItem6");
    tick();
    EXPECT_EQ(dialogs.questions.size(), 1u);
    // Yes re-reads the unit, so byte 10 goes back to the unit's own value and Apply_Item turns off
    // because a read is not an edit.
    EXPECT_EQ(UnitData().Settings[10], simulated->unit().settingsMemory()[10]);
    EXPECT_FALSE(action("Apply_Item")->isEnabled());
}

TEST_F(MainWindowTest, ConnectWithoutAPortAsksForOneAndWorksOnceChosen) {
    WindowOptions options;
    options.startSimulated = false;
    open(options);
    // With startSimulated false and no machine ports, no port is open at start.
    EXPECT_EQ(window->PortPanelText(), QStringLiteral("No port CLOSED"));
    click("TBItem6");
    tick();
    EXPECT_EQ(dialogs.messages, (Messages{{MessageKind::Information, "Please select a COM Port"}}));
    // Neither the device line nor the simulated unit (created by default but not chosen) received
    // any bytes.
    EXPECT_TRUE(device.pc().written().empty());
    EXPECT_TRUE(simulated->unit().receivedFrames().empty());
    EXPECT_EQ(window->PendingAction(), 0);
    // Timer1 keeps running after the refusal, so later ticks still happen.
    EXPECT_TRUE(window->findChild<QTimer*>(QStringLiteral("Timer1"))->isActive());

    // A queued request is dropped the same way, and later ticks still work.
    window->QueueStartFinishRequest();
    // Cleared so the next comparison sees only this tick's message.
    dialogs.messages.clear();
    tick();
    EXPECT_EQ(dialogs.messages, (Messages{{MessageKind::Information, "Please select a COM Port"}}));
    // The dropped request no longer counts as pending and leaves Comms idle.
    EXPECT_FALSE(window->DataToSend().Pending);
    EXPECT_FALSE(window->Comms().Busy);

    dialogs.messages.clear();
    // Choosing the simulated item opens it, after which connectUnit() succeeds.
    window->PortMenu().SimulatedItem()->trigger();
    EXPECT_EQ(window->PortPanelText(), QStringLiteral("Simulated unit OPEN"));
    connectUnit();
}

TEST_F(MainWindowTest, CloseWhileBusyOnlyStopsTheBaudRateSearch) {
    WindowOptions options;
    options.unit.baudRate = 4800;  // not the port's rate: the search has to go on to 4800
    open(options);
    bool visibleAfterClose = false;
    // Scheduled on the virtual clock, this fires 2 s into the connect's baud-rate search, while
    // the tick is still running the sequence.
    time.scheduleAtUs(time.nowUs() + 2'000'000, [&] {
        click("Close_Item");
        // Read inside the callback: a Close during a sequence leaves the window shown.
        visibleAfterClose = window->isVisible();
    });

    click("TBItem6");
    tick();

    EXPECT_TRUE(visibleAfterClose);
    EXPECT_FALSE(window->DisconnectEnabled());
    EXPECT_TRUE(window->isVisible());
    // Close while busy sets the stop request, and the sequence ends as failed.
    EXPECT_TRUE(window->StopRequested());
    EXPECT_TRUE(window->SequenceFailed());
    EXPECT_FALSE(window->Comms().Busy);
    // rfind(prefix, 0) == 0 is a prefix test; exactly one "Detect Baud Rate :" text may appear in
    // the activity history.
    const auto searches = std::count_if(
        dialogs.activityHistory.begin(), dialogs.activityHistory.end(),
        [](const std::string& text) { return text.rfind("Detect Baud Rate :", 0) == 0; });
    EXPECT_EQ(searches, 1);
    // No frame ever reached the unit, and the window stays disconnected with the pages hidden.
    EXPECT_TRUE(simulated->unit().receivedFrames().empty());
    EXPECT_EQ(UnitData().Connected, 0);
    EXPECT_FALSE(pages()->isVisible());

    // A second Close, with no sequence running, does hide the window.
    click("Close_Item");
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, ThePortCannotBeSwitchedWhileASequenceRuns) {
    WindowOptions options;
    PortEntry entry;
    entry.device = "/dev/ttyUSB0";
    entry.systemName = "ttyUSB0";
    options.ports = {entry};
    open(options);
    // At 50 ms of virtual time the connect is still running; the port item triggered then must not
    // take effect, so the simulated unit stays chosen and the device line stays closed.
    time.scheduleAtUs(time.nowUs() + 50'000,
                      [&] { window->PortMenu().PortActions().at(0)->trigger(); });
    connectUnit();
    EXPECT_TRUE(window->PortMenu().SimulatedChosen());
    EXPECT_FALSE(device.pc().isOpen());
}

TEST_F(MainWindowTest, ConnectThenWriteWithinOnePeriodCarriesOutOnlyTheWrite) {
    open();
    connectUnit();
    window->DataChanged();
    simulated->unit().clearReceivedFrames();
    // Connect and write are both queued before one tick; only the write runs, and no
    // unsaved-changes question is asked.
    click("TBItem6");
    click("Apply_Item");
    tick();
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(framesStartingWith(0x03).size(), 8u);
    // Only the write's own reads (the unit's image kept as a backup, then read back), none of a
    // connect's: no firmware version (25 bytes at address 0).
    const auto reads = framesStartingWith(0x04);
    // 16 reads = 8 blocks for the backup plus 8 blocks read back.
    EXPECT_EQ(reads.size(), 16u);
    for (const auto& frame : reads) {
        // The size guard makes a short frame compare 0 against 50 and fail instead of reading past
        // its end.
        EXPECT_EQ(frame.size() > 5 ? frame[5] : 0, 50) << "only 50-byte image blocks are read";
    }
}

// The fixture connects first, so the pages and the Lap Beacon sub-pages (PageControl2) exist and
// are shown.
class LapBeaconSpaceBar : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        open();
        connectUnit();
        subPages = window->findChild<QTabWidget*>(QStringLiteral("PageControl2"));
        ASSERT_NE(subPages, nullptr);
    }
    // The edit is parented to the page, which then owns it; focusing it sends the key click to it.
    QLineEdit* editOn(QWidget* page) {
        auto* edit = new QLineEdit(page);
        edit->show();
        edit->setFocus();
        return edit;
    }
    QTabWidget* subPages = nullptr;
};

TEST_F(LapBeaconSpaceBar, QueuesTheStartFinishRequestAndTypesNothing) {
    pages()->setCurrentWidget(window->findChild<QWidget*>(QStringLiteral("LapBeacon_TabSheet")));
    QLineEdit* edit = editOn(subPages->widget(0));
    QTest::keyClick(edit, Qt::Key_Space);

    // The space is consumed as a request, not typed into the edit.
    EXPECT_EQ(edit->text(), QString());
    const TDataToSend& queued = window->DataToSend();
    EXPECT_TRUE(queued.Pending);
    // Parameter 0x00 selects the start/finish line; FinishSubPageSetsTheFinishLine sends 0x01 from
    // sub-page 1.
    EXPECT_EQ(queued.Parameters, Bytes{0x00});
    EXPECT_TRUE(queued.ReportInDialog);

    simulated->unit().clearReceivedFrames();
    tick();
    ASSERT_EQ(simulated->unit().receivedFrames().size(), 1u);
    // The header is group, frame length and command: group 0x20, command 0x08 and one parameter
    // give length 6, as four parameters give 9 in QueuedRequestTest and none give 5 for the cold
    // start.
    EXPECT_EQ(simulated->unit().receivedFrames()[0], BuildFrame({0x20, 0x06, 0x08}, Bytes{0x00}));
    EXPECT_EQ(dialogs.messages,
              (Messages{{MessageKind::Information, "Start / finish line set OK"}}));
    // After the tick the request is no longer pending and Comms is idle.
    EXPECT_FALSE(window->DataToSend().Pending);
    EXPECT_FALSE(window->Comms().Busy);
}

TEST_F(LapBeaconSpaceBar, FinishSubPageSetsTheFinishLine) {
    pages()->setCurrentWidget(window->findChild<QWidget*>(QStringLiteral("LapBeacon_TabSheet")));
    subPages->setCurrentIndex(1);
    QLineEdit* edit = editOn(subPages->widget(1));
    QTest::keyClick(edit, Qt::Key_Space);
    EXPECT_EQ(edit->text(), QString());
    simulated->unit().clearReceivedFrames();
    tick();
    ASSERT_EQ(simulated->unit().receivedFrames().size(), 1u);
    EXPECT_EQ(simulated->unit().receivedFrames()[0], BuildFrame({0x20, 0x06, 0x08}, Bytes{0x01}));
    EXPECT_EQ(dialogs.messages, (Messages{{MessageKind::Information, "Finish line set OK"}}));
}

TEST_F(LapBeaconSpaceBar, RefusalShowsTheFailureText) {
    // The fault is set on test command 0x08, the same command the space bar sends.
    simulated->unit().injectFault(sim::CommandId::Test(0x08), {sim::FaultKind::Refusal, 1});
    pages()->setCurrentWidget(window->findChild<QWidget*>(QStringLiteral("LapBeacon_TabSheet")));
    QTest::keyClick(editOn(subPages->widget(0)), Qt::Key_Space);
    tick();
    ASSERT_FALSE(dialogs.messages.empty());
    // The failure text is reported as Information, the same kind as the success text.
    EXPECT_EQ(dialogs.messages.back(),
              (RecordedMessage{MessageKind::Information,
                               "An error occurred setting start / finish line\r\nPlease ensure "
                               "velocity is greater than 5 km/h"}));
}

TEST_F(LapBeaconSpaceBar, OtherPagesKeepTheSpaceBar) {
    // On page 0 the space bar keeps its normal meaning: the edit gets the space and nothing is
    // queued.
    pages()->setCurrentIndex(0);
    QLineEdit* edit = editOn(pages()->widget(0));
    QTest::keyClick(edit, Qt::Key_Space);
    EXPECT_EQ(edit->text(), QStringLiteral(" "));
    EXPECT_FALSE(window->DataToSend().Pending);
}

TEST_F(MainWindowTest, SaveThenLoadConfigurationRoundTripsTheImage) {
    open();
    connectUnit();
    // The image is first rebuilt from the pages, so what is saved equals what a write would send.
    ASSERT_TRUE(window->CollectSettings());  // the image as the pages would write it
    // CR and LF bytes placed inside the image check that the saved file keeps them as data.
    UnitData().Settings[0] = 0x0D;  // line-end bytes inside the image do not disturb the file
    UnitData().Settings[1] = 0x0A;
    const TSettingsImage saved = UnitData().Settings;

    // The answer names unit.txt, yet the file checked afterwards is unit.sscfg.
    dialogs.fileAnswers = {path("unit.txt").toStdString()};
    click("SaveConfigMenu");
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Configuration saved"});
    QFile file(path("unit.sscfg"));
    ASSERT_TRUE(file.exists());
    EXPECT_EQ(file.size(), 464);
    EXPECT_FALSE(action("Apply_Item")->isEnabled());

    // Flipping the first block's byte 5 and the last byte, 399, makes the load prove it restores
    // the whole image.
    UnitData().Settings[5] ^= 0xFF;
    UnitData().Settings[399] ^= 0xFF;
    dialogs.fileAnswers = {path("unit.sscfg").toStdString()};
    click("LoadConfigFile");
    EXPECT_EQ(dialogs.texts(),
              (std::vector<std::string>{"Configuration saved", "Configuration loaded"}));
    EXPECT_TRUE(UnitData().Settings == saved);
    // A loaded configuration counts as an edit: Apply_Item is enabled.
    EXPECT_TRUE(action("Apply_Item")->isEnabled());
    EXPECT_TRUE(pages()->isVisible());
}

TEST_F(MainWindowTest, LoadSplitFileStoresBothLinesAsAnEdit) {
    open();
    connectUnit();
    const QString name = path("circuit.dsf");
    {
        std::ofstream out(name.toStdString(), std::ios::binary);
        // Going by the expectations below, each gate is longitude A, latitude A, longitude B,
        // latitude B as integers where 6000000 is 1.0 degree, so 309000000 / 6000000 = 51.5
        // degrees.
        out << "[Start Finish]\r\n6000000 309000000 -6000000 309000000\r\n"
               "[Finish]\r\n0 0 0 0\r\n";
    }
    dialogs.fileAnswers = {name.toStdString()};
    click("LoadSplitFile");
    EXPECT_TRUE(dialogs.messages.empty());
    const TGateLine start = UnitData().Settings.StartLine();
    // The factor is pi / 180: the gate is stored in radians.
    EXPECT_DOUBLE_EQ(start.LongitudeA, 1.0 * 0.017453292519943295769);
    EXPECT_DOUBLE_EQ(start.LatitudeA, 51.5 * 0.017453292519943295769);
    EXPECT_DOUBLE_EQ(start.LongitudeB, -1.0 * 0.017453292519943295769);
    // The page model's text is formatted from the stored radians with the '.' separator set in
    // SetUp.
    EXPECT_EQ(window->PageModel().doLongStart, PositionLongitudeText(start.LongitudeA, '.'));
    EXPECT_EQ(window->PageModel().doLatStart, PositionLatitudeText(start.LatitudeA, '.'));
    EXPECT_TRUE(action("Apply_Item")->isEnabled());

    const QString invalid = path("broken.spl");
    { std::ofstream(invalid.toStdString()) << "[start finish]\r\n1 2 3 4\r\n"; }
    const TGateLine finishBefore = UnitData().Settings.FinishLine();
    dialogs.fileAnswers = {invalid.toStdString()};
    click("LoadSplitFile");
    // This file is rejected with an Information message, and the finish line below stays as it
    // was.
    EXPECT_EQ(dialogs.messages,
              (Messages{{MessageKind::Information,
                         "An error occurred whilst loading split information, the file is "
                         "invalid"}}));
    EXPECT_TRUE(UnitData().Settings.FinishLine() == finishBefore);
}

TEST_F(MainWindowTest, LiveCellsFollowTheStreamAndShowPlaceholdersWhenItStops) {
    open();
    // The simulated stream already runs before the connection.
    time.runMs(1000);  // the stream runs before the connection as well
    connectUnit();
    time.runMs(1000);
    window->PollLiveData();
    // Satellites are shown with two digits: 9 becomes "09".
    EXPECT_EQ(cell("DiagnosticsGrid", 0), QStringLiteral("09"));
    EXPECT_FALSE(cell("DiagnosticsGrid", 1).isEmpty());
    EXPECT_TRUE(cell("DiagnosticsGrid", 2).endsWith(QStringLiteral(" N")));
    EXPECT_TRUE(cell("DiagnosticsGrid", 3).endsWith(QStringLiteral(" W")));

    // No live data during a sequence: the cells are not fed from reply bytes.
    simulated->unit().setQuiet(true);
    // After 10.1 s with no stream, the next poll resets rows 0 to 4 to placeholders.
    time.runMs(10'100);
    window->PollLiveData();
    // One placeholder each for satellites, time, latitude, longitude and speed; the speed
    // placeholder carries no unit.
    const std::vector<QString> placeholders = {QStringLiteral("00"), QStringLiteral("00:00:00.00"),
                                               QString::fromUtf8("00\u00B000.00000 N"),
                                               QString::fromUtf8("000\u00B000.00000 E"),
                                               QStringLiteral("0.00")};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(cell("DiagnosticsGrid", row), placeholders[static_cast<std::size_t>(row)]) << row;
    }
}

TEST_F(MainWindowTest, SpeedUnitsFollowTheItemsAndTheOption) {
    open();
    EXPECT_TRUE(window->SpeedUnitsKmh());
    // A fresh QSettings each call reads what is on disk, not a cached value.
    auto stored = [this] {
        return QSettings(optionsFile(), QSettings::IniFormat)
            .value(QStringLiteral("Options/Speed Units"))
            .toString();
    };
    EXPECT_EQ(stored(), QStringLiteral("kmh"));
    click("mph");
    EXPECT_FALSE(window->SpeedUnitsKmh());
    EXPECT_EQ(stored(), QStringLiteral("mph"));
    EXPECT_TRUE(window->UnsavedChanges());
    // Clicking the checked mph item unchecks both items, but SpeedUnitsKmh() still reports mph and
    // the stored option stays "mph".
    click("mph");  // unchecks it: mph stays in force
    EXPECT_FALSE(action("kmh")->isChecked());
    EXPECT_FALSE(action("mph")->isChecked());
    EXPECT_EQ(stored(), QStringLiteral("mph"));
    click("kmh");
    EXPECT_TRUE(window->SpeedUnitsKmh());
    EXPECT_EQ(stored(), QStringLiteral("kmh"));

    click("mph");
    // The window goes first because it was given a pointer to the simulated unit's port; the next
    // open() then reloads the stored "mph".
    window.reset();
    simulated.reset();
    open();
    EXPECT_TRUE(action("mph")->isChecked());
}

TEST_F(MainWindowTest, ColdStartIsSentByTheNextTick) {
    open();
    connectUnit();
    simulated->unit().clearReceivedFrames();
    click("TBItem1");
    // Like the connect, the cold start is only queued by the click and sent on the next tick.
    EXPECT_EQ(dialogs.activity, "Performing coldstart please wait...");
    tick();
    ASSERT_EQ(simulated->unit().receivedFrames().size(), 1u);
    // Group 0x07, command 0x01 and no parameters give frame length 5.
    EXPECT_EQ(simulated->unit().receivedFrames()[0], BuildFrame({0x07, 0x05, 0x01}));
    EXPECT_FALSE(window->Comms().Busy);
}

TEST_F(MainWindowTest, PortMenuListsThePortsAndRemembersTheChoice) {
    WindowOptions options;
    options.startSimulated = false;
    for (const char* name : {"ttyUSB0", "ttyUSB1"}) {
        PortEntry entry;
        entry.device = std::string("/dev/") + name;
        entry.systemName = name;
        options.ports.push_back(entry);
    }
    // checkPort returns EBUSY for this path, so its menu item is disabled.
    busyPorts = {"/dev/ttyUSB1"};
    open(options);
    ComPortMenu& menu = window->PortMenu();
    ASSERT_NE(menu.Menu(), nullptr);
    // The port menu is the Options menu's first item.
    EXPECT_EQ(window->findChild<QMenu*>(QStringLiteral("Options_Menu"))->actions().first(),
              menu.Menu()->menuAction());
    ASSERT_EQ(menu.PortActions().size(), 2u);
    EXPECT_EQ(menu.PortActions()[0]->text(), QStringLiteral("ttyUSB0"));
    EXPECT_TRUE(menu.PortActions()[0]->isEnabled());
    EXPECT_FALSE(menu.PortActions()[1]->isEnabled());  // another program holds it

    menu.PortActions()[0]->trigger();
    EXPECT_EQ(device.pc().deviceName(), "/dev/ttyUSB0");
    EXPECT_TRUE(device.pc().isOpen());
    EXPECT_EQ(window->PortPanelText(), QStringLiteral("ttyUSB0 OPEN"));
    // The choice is stored as the full device path under Options/CommDevice.
    EXPECT_EQ(QSettings(optionsFile(), QSettings::IniFormat)
                  .value(QStringLiteral("Options/CommDevice"))
                  .toString(),
              QStringLiteral("/dev/ttyUSB0"));

    menu.SimulatedItem()->trigger();
    // Switching to the simulated unit closes the device line.
    EXPECT_FALSE(device.pc().isOpen());
    EXPECT_EQ(window->PortPanelText(), QStringLiteral("Simulated unit OPEN"));
    connectUnit();
}

}  // namespace
}  // namespace velsetup::test

namespace velsetup::test {
namespace {

class QueuedRequestTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        open();
        connectUnit();
        // The unit's test mode: no live stream between the replies.
        simulated->unit().setQuiet(true);
        // Running 300 ms before clearing keeps the connect's frames and anything sent meanwhile
        // out of the counts.
        time.runMs(300);
        simulated->unit().clearReceivedFrames();
    }
    // The test-input request: diagnostic mask 0x401F, most significant byte first.
    void queueTestInput() {
        TDataToSend& r = window->DataToSend();
        r.GroupByte = 0x20;
        r.Command = 0x05;
        // Frame length 9 = 5 + the four parameter bytes.
        r.FrameLength = 9;
        r.ReplyLength = 4;
        // 0x401F as four bytes, most significant first.
        r.Parameters = {0x00, 0x00, 0x40, 0x1F};
        r.ReportInDialog = true;
        r.OkText[0] = "inputs on";
        // Pending is set last; the next tick sends the request.
        r.Pending = true;
    }
};

TEST_F(QueuedRequestTest, AcceptedTestInputStartsTheDiagnosticsPoll) {
    queueTestInput();
    tick();
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"inputs on"});
    EXPECT_TRUE(window->DiagnosticsPolling());
    const auto& frames = simulated->unit().receivedFrames();
    // Accepting the test input starts the poll at once, so one tick yields both frames.
    ASSERT_EQ(frames.size(), 2u);  // the request, then the first poll of the same tick
    EXPECT_EQ(frames[0], BuildFrame({0x20, 0x09, 0x05}, Bytes{0x00, 0x00, 0x40, 0x1F}));
    // The poll is command 0x04 with no parameters, hence length 5.
    EXPECT_EQ(frames[1], BuildFrame({0x20, 0x05, 0x04}));
    EXPECT_EQ(window->Comms().Diagnostics.Satellites, 9);
    EXPECT_FALSE(window->DataToSend().Pending);
    // The OK text is cleared once reported, so a later request does not reuse it.
    EXPECT_TRUE(window->DataToSend().OkText[0].empty());

    // A lost poll shows nothing; the next tick polls again.
    simulated->unit().injectFault(sim::CommandId::Test(0x04), {sim::FaultKind::Silence, 1});
    window->Comms().Diagnostics.Satellites = 0;
    tick();
    EXPECT_EQ(window->Comms().Diagnostics.Satellites, 0);
    tick();
    EXPECT_EQ(window->Comms().Diagnostics.Satellites, 9);
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"inputs on"});
    // 2 + 1 + 1 = the request and first poll, the lost poll, the successful poll.
    EXPECT_EQ(framesStartingWith(0x20).size(), 2u + 1u + 1u);

    // Only the Diagnostics page is polled; showing the pages again ends the polling.
    pages()->setCurrentIndex(1);
    const auto before = framesStartingWith(0x20).size();
    // Away from the Diagnostics page a tick sends no poll, although DiagnosticsPolling() stays
    // true until ShowSettings(true).
    tick();
    EXPECT_EQ(framesStartingWith(0x20).size(), before);
    window->ShowSettings(true);
    EXPECT_FALSE(window->DiagnosticsPolling());
}

TEST_F(QueuedRequestTest, ResultBytesAreReportedOneLineEach) {
    std::vector<std::string> lines;
    // Result lines arrive through the TestLogLine signal, one per result byte.
    QObject::connect(window.get(), &TMain::TestLogLine,
                     [&](const QString& line) { lines.push_back(line.toStdString()); });
    auto queueCanTest = [this] {
        TDataToSend& r = window->DataToSend();
        r.Command = 0x03;  // CAN test: transmit and receive results
        r.FrameLength = 5;
        r.ReplyLength = 6;
        // Two results, each with its own OK and failure text.
        r.ResultCount = 2;
        r.OkText = {"tx ok", "rx ok"};
        r.FailText = {"tx failed", "rx failed"};
        r.Pending = true;
    };
    queueCanTest();
    tick();
    EXPECT_EQ(lines, (std::vector<std::string>{"tx ok", "rx ok"}));

    // With the CAN test silenced, both results report their failure text, and no dialog message is
    // shown.
    simulated->unit().injectFault(sim::CommandId::Test(0x03), {sim::FaultKind::Silence, 3});
    queueCanTest();
    tick();
    EXPECT_EQ(lines, (std::vector<std::string>{"tx ok", "rx ok", "tx failed", "rx failed"}));
    EXPECT_TRUE(dialogs.messages.empty());
}

// The main window with its page widgets against the simulated unit's factory settings.
class MainWindowPagesTest : public MainWindowTest {
  protected:
    template <typename T>
    T* find(const char* name) const {
        // Missing widgets are reported by name but the null pointer is still returned.
        auto* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* name) const { return find<QLineEdit>(name)->text(); }
    // Gives the first checked radio button's text in the group, or an empty string when none is
    // checked.
    QString checkedRadio(const char* group) const {
        for (auto* button : find<QWidget>(group)->findChildren<QRadioButton*>()) {
            if (button->isChecked()) {
                return button->text();
            }
        }
        return {};
    }
};

TEST_F(MainWindowPagesTest, ConnectFillsEveryPageFromTheUnitsImage) {
    open();
    connectUnit();
    auto* can = find<QTableWidget>("CANGrid");
    EXPECT_EQ(can->item(1, 1)->text(), QStringLiteral("00000301"));
    EXPECT_TRUE(action("CAN_500k")->isChecked());
    EXPECT_EQ(checkedRadio("AnalogueOut_RadioGroup"), QStringLiteral("Lateral Acceleration"));
    EXPECT_EQ(checkedRadio("DigitalOut_RadioGroup"), QStringLiteral("Lap Beacon"));
    EXPECT_EQ(text("doPPM"), QStringLiteral("125.00"));
    EXPECT_EQ(checkedRadio("DigitalIn_RadioGroup"), QStringLiteral("Brake Trigger"));
    EXPECT_EQ(text("doLatStart"), QString::fromUtf8("52\u00B004.344586 N"));
    EXPECT_EQ(find<QComboBox>("GPSSpeed_ComboBox")->currentText(), QStringLiteral("20"));
    EXPECT_EQ(text("MinSpeedEdit"), QStringLiteral("9.00"));
    EXPECT_EQ(checkedRadio("SerialOutput_RadioGroup"), QStringLiteral("NMEA"));
    EXPECT_TRUE(action("SerialBaudRate115200")->isChecked());
    EXPECT_EQ(cell("InfoGrid", 1), QStringLiteral("123456"));
    // Filling the pages from the unit does not count as an edit.
    EXPECT_FALSE(action("Apply_Item")->isEnabled()) << "showing the pages is not an edit";
}

TEST_F(MainWindowPagesTest, AnEditEnablesWriteSettingsAndTheWriteCarriesIt) {
    open();
    connectUnit();
    auto* ppm = find<QLineEdit>("doPPM");
    ppm->selectAll();
    // Real key clicks go through the page widget, so the edit is noticed without a DataChanged()
    // call.
    QTest::keyClicks(ppm, "200");
    EXPECT_TRUE(action("Apply_Item")->isEnabled());
    EXPECT_TRUE(window->UnsavedChanges());
    click("Apply_Item");
    tick();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
    float ppmInUnit = 0;
    // The PPM float sits at byte 192 of the unit's memory; memcpy reads it in host byte order
    // without an aliasing cast.
    std::memcpy(&ppmInUnit, simulated->unit().settingsMemory().data() + 192, 4);
    EXPECT_EQ(ppmInUnit, 200.0f);
    EXPECT_FALSE(action("Apply_Item")->isEnabled());
}

TEST_F(MainWindowPagesTest, ResetPagesAfterAFailedConnectAreNeverWritten) {
    open();
    connectUnit();
    auto* ppm = find<QLineEdit>("doPPM");
    ppm->selectAll();
    QTest::keyClicks(ppm, "200");
    ASSERT_TRUE(window->UnsavedChanges());
    // The unit stops answering; the user reads again and accepts losing the edit.
    simulated->unit().injectFault(sim::CommandId::Plain(0x12),
                                  sim::UnitFault{sim::FaultKind::Silence, 1000, 0});
    dialogs.yesNoAnswers = {true};
    click("TBItem6");
    tick();
    EXPECT_TRUE(window->SequenceFailed());
    EXPECT_FALSE(pages()->isVisible());
    // After the failed connect the pages are reset and Apply_Item is off; clicking it anyway sends
    // no write frame.
    EXPECT_FALSE(action("Apply_Item")->isEnabled()) << "reset pages offer nothing to write";
    click("Apply_Item");
    tick();
    EXPECT_TRUE(framesStartingWith(0x03).empty());
    // Once the unit answers again, the pages show its settings, not the reset values.
    simulated->unit().clearFaults();
    // Scripted Yes in case the unsaved-changes question is asked again.
    dialogs.yesNoAnswers = {true};
    click("TBItem6");
    tick();
    EXPECT_TRUE(pages()->isVisible());
    // The pages show the unit's 125.00, neither the lost 200 nor the reset values, and still no
    // write was sent.
    EXPECT_EQ(text("doPPM"), QStringLiteral("125.00"));
    EXPECT_TRUE(framesStartingWith(0x03).empty());
}

TEST_F(MainWindowPagesTest, SwitchingToMphReadsTheMinimumSpeedInMph) {
    open();
    connectUnit();
    auto* minimum = find<QLineEdit>("MinSpeedEdit");
    minimum->selectAll();
    QTest::keyClicks(minimum, "36.00");
    click("mph");
    // The typed 36.00 is read as mph once mph is chosen: 36 × 1.609344 = 57.94 km/h, ÷ 3.6 =
    // 16.09, the stored minimum speed.
    EXPECT_FLOAT_EQ(UnitData().Settings.MinimumSpeed(), static_cast<float>(36 * 1.609344 / 3.6));
    EXPECT_TRUE(action("Apply_Item")->isEnabled());
}

}  // namespace
}  // namespace velsetup::test
