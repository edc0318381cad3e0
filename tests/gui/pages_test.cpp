// The settings page widgets on a page model driven as the main window drives it: filling every
// tab from a unit's factory settings, edits reported to the window and stored in the image,
// collecting with its messages, the CAN grid's keys and editor, the "Other" CAN bit timing and
// the speed-unit switch.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/settings/page_rules.h"
#include "core/settings/settings_validation.h"
#include "core/ui/recording_ui.h"
#include "gui/pages/settings_pages_widget.h"
#include "gui/widgets/decimal_separator.h"
#include "sim/unit_config.h"
#include "sim/unit_memory.h"

namespace velsetup {
namespace {

using Messages = std::vector<RecordedMessage>;

// The tabs of the main window's page control, with the Lap Beacon page's sub-pages, as the
// window makes them.
std::unique_ptr<QTabWidget> MakePageControl() {
    // The page widgets are searched for by object name below, so these names must match the ones
    // the widgets are placed under. Each page is parented to tabs, which owns and deletes them.
    auto tabs = std::make_unique<QTabWidget>();
    tabs->setObjectName(QStringLiteral("PageControl1"));
    for (const char* name :
         {"Diagnostics_TabSheet", "CAN_TabSheet", "RS232_TabSheet", "AnalogueOut_TabSheet",
          "DigitalOut_TabSheet", "DigitalIn_TabSheet", "LapBeacon_TabSheet", "GPS_TabSheet",
          "SerialOutput_TabSheet", "Info_TabSheet"}) {
        auto* page = new QWidget(tabs.get());
        page->setObjectName(QString::fromLatin1(name));
        tabs->addTab(page, QString::fromLatin1(name));
    }
    // Index 6 is LapBeacon_TabSheet in the list above. It holds a nested tab widget, PageControl2,
    // with the start/finish and finish sub-pages.
    QWidget* lapBeacon = tabs->widget(6);
    auto* layout = new QVBoxLayout(lapBeacon);
    auto* subPages = new QTabWidget(lapBeacon);
    subPages->setObjectName(QStringLiteral("PageControl2"));
    for (const char* name : {"StartFinish_TabSheet", "Finish_TabSheet"}) {
        auto* page = new QWidget(subPages);
        page->setObjectName(QString::fromLatin1(name));
        subPages->addTab(page, QString::fromLatin1(name));
    }
    layout->addWidget(subPages);
    return tabs;
}

// A unit as the read sequence leaves it, with the simulated unit's factory settings image.
TUnitData FactoryUnit() {
    // A default-constructed config gives the simulated unit's factory values. The settings image
    // is built from its default memory.
    const sim::UnitConfig config;
    TUnitData unit;
    unit.UnitType = "Varnok-7";
    unit.SerialNumber = "123456";
    unit.FirmwareVersion = "Varnok-7 V01.02.0003";
    unit.FirmwareMajor = 1;
    unit.FirmwareMinor = 2;
    unit.FirmwareBuild = 3;
    unit.GpsVersion = "20";
    unit.GpsEngineType = config.gpsEngineType;
    unit.DgpsCapabilities = config.dgpsModes;
    unit.NmeaMaxRate = config.nmeaMaxRate;
    unit.Connected = 1;
    unit.Settings = TSettingsImage(sim::DefaultSettingsMemory(config));
    return unit;
}

// The page control with the pages on it; helpers are public for the tables of cases.
class PagesWidgetTest : public ::testing::Test {
  public:
    void SetUp() override {
        // The separator is fixed both program-wide and in the model, so numbers show as "125.00"
        // whatever the test machine's locale.
        SetProgramDecimalSeparator('.');
        tabs = MakePageControl();
        model.decimalSeparator = '.';
        SettingsPagesWidget::Setup setup;
        setup.pageControl = tabs.get();
        setup.model = &model;
        setup.unit = &unit;
        setup.ui = &ui;
        // Each report of a user edit bumps the counter, so tests can tell edits from plain
        // showing.
        setup.dataChanged = [this] { ++edits; };
        // Stands in for the bit-timing editor dialog. It records the pair the editor was opened
        // with and returns chosenPair as the user's choice.
        setup.editCanTiming = [this](std::uint8_t btr0, std::uint8_t btr1) {
            editorCalls.emplace_back(btr0, btr1);
            return chosenPair;
        };
        // The widget is built with new and never deleted here; destroying tabs frees it.
        pages = new SettingsPagesWidget(std::move(setup));
        // The page control is shown so that widgets have real visibility while the tests click and
        // type.
        tabs->show();
    }
    void TearDown() override {
        // Destroying the page control also destroys the pages widget, and this happens before the
        // separator is put back.
        tabs.reset();
        SetProgramDecimalSeparator('\0');
    }

    // What the window does: run a rule on the model, then let the pages show it.
    void show(bool connected) {
        ShowSettings(connected, model, unit);
        pages->ModelChanged();
    }
    bool collect() {
        // CollectSettings writes into unit.Settings and reports through ui. ModelChanged then
        // shows what collecting wrote back into the model, such as a "$"-prefixed identifier.
        const bool ok = CollectSettings(model, unit.Settings, ui).ok;
        pages->ModelChanged();
        return ok;
    }
    void switchSpeedUnit(SpeedUnitItem item) {
        (void)OnSpeedUnitClick(model, unit.Settings, item);
        pages->ModelChanged();
    }

    template <typename T>
    T* find(const char* name) const {
        // A missing name records a test failure naming it, then returns null.
        auto* found = tabs->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* edit) const { return find<QLineEdit>(edit)->text(); }
    QString selected(const char* combo) const { return find<QComboBox>(combo)->currentText(); }
    bool checked(const char* item) const { return find<QAction>(item)->isChecked(); }
    // isHidden looks only at the widget's own hide flag. A panel on a tab that is not current
    // therefore still counts as shown.
    bool shown(const char* panel) const { return !find<QWidget>(panel)->isHidden(); }
    QStringList items(const char* combo) const {
        QStringList list;
        auto* box = find<QComboBox>(combo);
        for (int i = 0; i < box->count(); ++i) {
            list << box->itemText(i);
        }
        return list;
    }
    // The checked button of a radio group, or "" when none is.
    QString radio(const char* group) const {
        // Returns an empty string when no button in the group is checked.
        for (auto* button : find<QWidget>(group)->findChildren<QRadioButton*>()) {
            if (button->isChecked()) {
                return button->text();
            }
        }
        return {};
    }
    QRadioButton* radioButton(const char* group, const char* caption) const {
        // Captions must match exactly; a missing caption records a failure and returns null.
        for (auto* button : find<QWidget>(group)->findChildren<QRadioButton*>()) {
            if (button->text() == QString::fromLatin1(caption)) {
                return button;
            }
        }
        ADD_FAILURE() << group << " has no item " << caption;
        return nullptr;
    }
    QTableWidgetItem* canCell(int row, int column) const {
        // Row 0 is the header row and column 0 holds the message names, so message n sits in row
        // n. Its model entry is CANGrid[n-1]: row 3 is CANGrid[2].
        return find<QTableWidget>("CANGrid")->item(row, column);
    }
    // Opens the identifier cell of a message for typing, with its text selected.
    QLineEdit* editIdentifier(int n) {
        // Index 1 is the CAN tab. It is made current so the grid can open an editor in the
        // identifier column.
        tabs->setCurrentIndex(1);
        auto* grid = find<QTableWidget>("CANGrid");
        grid->setCurrentItem(grid->item(n, 1));
        grid->editItem(grid->item(n, 1));
        // The open cell editor is found as a QLineEdit child of the grid. Selecting all means
        // typed keys replace the old identifier.
        auto* editor = grid->findChild<QLineEdit*>();
        EXPECT_NE(editor, nullptr);
        if (editor != nullptr) {
            editor->selectAll();
        }
        return editor;
    }

    SettingsPageModel model;
    // Each fixture starts from a freshly built factory unit.
    TUnitData unit = FactoryUnit();
    RecordingUi ui;
    int edits = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> editorCalls;
    // The pair the editor stub returns. The "Other" timing test checks that both bytes are stored.
    std::pair<std::uint8_t, std::uint8_t> chosenPair{0x3A, 0xD7};
    std::unique_ptr<QTabWidget> tabs;
    SettingsPagesWidget* pages = nullptr;  // owned by the page control
};

// --- Showing ------------------------------------------------------------------------------

TEST_F(PagesWidgetTest, ShowFillsEveryTabFromTheFactorySettings) {
    show(true);

    // CAN: identifiers and flags, the named bit timing, termination; the delay item is offered
    // only for GPS engine "100".
    EXPECT_EQ(canCell(0, 1)->text(), QStringLiteral("Identifier"));
    EXPECT_EQ(canCell(1, 0)->text(), QStringLiteral("Message 1"));
    EXPECT_EQ(canCell(1, 1)->text(), QStringLiteral("00000301"));
    EXPECT_EQ(canCell(1, 2)->checkState(), Qt::Unchecked);
    EXPECT_EQ(canCell(1, 3)->checkState(), Qt::Checked);
    EXPECT_EQ(canCell(5, 1)->text(), QStringLiteral("01ABCDEF"));
    EXPECT_EQ(canCell(5, 2)->checkState(), Qt::Checked);
    EXPECT_EQ(canCell(5, 3)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(checked("CAN_500k"));
    EXPECT_FALSE(checked("UserBaudRate_Item"));
    EXPECT_TRUE(checked("CANActiveTermination"));
    EXPECT_EQ(find<QAction>("CANActiveTermination")->text(),
              QStringLiteral("Active Termination ON"));
    EXPECT_FALSE(find<QAction>("CANDelay")->isVisible());

    // Analogue Out: lateral acceleration at +/- 2 g, with only its panel shown.
    EXPECT_EQ(radio("AnalogueOut_RadioGroup"), QStringLiteral("Lateral Acceleration"));
    EXPECT_EQ(selected("aoLatAccRange"), QStringLiteral("+/- 2 G"));
    EXPECT_TRUE(shown("aoLat_Panel"));
    EXPECT_FALSE(shown("aoVelocity_Panel"));
    EXPECT_FALSE(shown("aoLapBeaconPanel"));
    EXPECT_FALSE(shown("aoLong_Panel"));
    EXPECT_EQ(text("aoPulseDuration"), QStringLiteral("500"));
    EXPECT_FALSE(find<QCheckBox>("aoPolarity")->isChecked());

    // Digital Out and In.
    EXPECT_EQ(radio("DigitalOut_RadioGroup"), QStringLiteral("Lap Beacon"));
    // The pulses-per-metre figure is shown with two decimals.
    EXPECT_EQ(text("doPPM"), QStringLiteral("125.00"));
    EXPECT_EQ(text("doPulseDuration"), QStringLiteral("250"));
    EXPECT_TRUE(find<QCheckBox>("doPolarity")->isChecked());
    EXPECT_TRUE(shown("doLapBeaconPanel"));
    EXPECT_FALSE(shown("doVelocity_Panel"));
    EXPECT_EQ(radio("DigitalIn_RadioGroup"), QStringLiteral("Brake Trigger"));

    // Lap Beacon: point A of each line, west of Greenwich, and the gate width.
    EXPECT_EQ(text("doLatStart"), QString::fromUtf8("52\u00B004.344586 N"));
    EXPECT_EQ(text("doLongStart"), QString::fromUtf8("1\u00B000.851556 W"));
    EXPECT_EQ(text("doLatFinish"), QString::fromUtf8("52\u00B004.217390 N"));
    EXPECT_EQ(text("doLongFinish"), QString::fromUtf8("1\u00B000.676231 W"));
    EXPECT_TRUE(find<QLineEdit>("doLatStart")->isReadOnly());
    EXPECT_EQ(text("doWidth"), QStringLiteral("15.5"));

    // GPS.
    EXPECT_EQ(items("GPSSpeed_ComboBox"), QStringList({"20", "10", "5", "1"}));
    EXPECT_EQ(selected("GPSSpeed_ComboBox"), QStringLiteral("20"));
    EXPECT_EQ(selected("SMILevel_ComboBox"), QStringLiteral("Medium"));
    EXPECT_EQ(items("DGPSMode_ComboBox"), QStringList({"NONE", "SBAS", "RTCM", "Corvane 2cm"}));
    EXPECT_EQ(selected("DGPSMode_ComboBox"), QStringLiteral("SBAS"));
    EXPECT_EQ(text("GPSLeadSecond_Edit"), QStringLiteral("18"));
    EXPECT_TRUE(shown("GPSLeapSecond_Panel"));
    EXPECT_TRUE(shown("MinSpeed_Panel"));
    EXPECT_EQ(text("MinSpeedEdit"), QStringLiteral("9.00"));
    EXPECT_EQ(find<QLabel>("Label40")->text(), QStringLiteral("km/h"));

    // Serial Output: NMEA with the first sent sentence's rate, and the unit's line rate.
    EXPECT_EQ(find<QWidget>("SerialOutput_RadioGroup")->findChildren<QRadioButton*>().size(), 3);
    EXPECT_EQ(radio("SerialOutput_RadioGroup"), QStringLiteral("NMEA"));
    EXPECT_TRUE(shown("NMEA_GroupBox"));
    EXPECT_EQ(selected("NMEAUpdateRate_ComboBox"), QStringLiteral("10"));
    const std::vector<std::pair<const char*, bool>> boxes = {
        {"NMEA_GGA", true}, {"NMEA_GLL", false}, {"NMEA_GSA", true}, {"NMEA_GST", false},
        {"NMEA_GSV", true}, {"NMEA_RMC", true},  {"NMEA_VTG", true}, {"NMEA_ZDA", true}};
    for (const auto& [name, ticked] : boxes) {
        // The streamed name shows which box failed.
        EXPECT_EQ(find<QCheckBox>(name)->isChecked(), ticked) << name;
    }
    EXPECT_TRUE(checked("SerialBaudRate115200"));
    EXPECT_FALSE(checked("SerialBaudRate0"));

    EXPECT_EQ(edits, 0) << "showing is never an edit";
}

TEST_F(PagesWidgetTest, ResetClearsThePagesAndNothingShownCountsAsAnEdit) {
    show(true);
    // Choosing a different CAN speed is one edit. The count is then reset so only what follows is
    // measured.
    find<QAction>("CAN_1MB")->trigger();
    ASSERT_EQ(edits, 1);
    edits = 0;

    // Showing with connected false empties the grid and returns the radio groups and edits to
    // their defaults, such as Speed, Lap Pulse and "10", with no edit reported.
    show(false);
    EXPECT_EQ(canCell(0, 1)->text(), QString());
    EXPECT_EQ(canCell(1, 0)->text(), QString());
    EXPECT_EQ(canCell(1, 1)->text(), QString());
    EXPECT_EQ(canCell(1, 3)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(checked("CAN_500k"));
    EXPECT_EQ(radio("AnalogueOut_RadioGroup"), QStringLiteral("Speed"));
    EXPECT_TRUE(shown("aoVelocity_Panel"));
    EXPECT_EQ(text("aoVoltsperKmh"), QStringLiteral("10"));
    EXPECT_EQ(radio("DigitalOut_RadioGroup"), QStringLiteral("Speed"));
    EXPECT_EQ(text("doPPM"), QStringLiteral("10"));
    EXPECT_EQ(radio("DigitalIn_RadioGroup"), QStringLiteral("Lap Pulse"));

    // Showing again and then switching units must still report no edit.
    show(true);
    switchSpeedUnit(SpeedUnitItem::mph);
    EXPECT_EQ(edits, 0) << "the window reports the switch itself";
}

// --- Edits --------------------------------------------------------------------------------

struct EditCase {
    const char* what;
    std::function<void(PagesWidgetTest&)> edit;
    std::function<void(PagesWidgetTest&)> check;
};

TEST_F(PagesWidgetTest, EachControlReportsAnEditAndStoresWhatItStoresAtOnce) {
    const std::vector<EditCase> cases = {
        {"typing a pulses-per-metre figure",
         [](PagesWidgetTest& t) {
             auto* edit = t.find<QLineEdit>("doPPM");
             edit->selectAll();
             // The 'x' is refused by the numeric edit, so the text and the model both hold "37.5".
             QTest::keyClicks(edit, "37x.5");
         },
         [](PagesWidgetTest& t) {
             EXPECT_EQ(t.text("doPPM"), QStringLiteral("37.5"));
             EXPECT_EQ(t.model.doPPM, "37.5");
         }},
        {"analogue output set to Speed replaces an unusable maximum",
         [](PagesWidgetTest& t) { t.radioButton("AnalogueOut_RadioGroup", "Speed")->click(); },
         [](PagesWidgetTest& t) {
             EXPECT_TRUE(t.shown("aoVelocity_Panel"));
             EXPECT_FALSE(t.shown("aoLat_Panel"));
             EXPECT_EQ(t.text("aoVoltsperKmh"), QStringLiteral("400.0"));
         }},
        {"GPS rate chosen",
         [](PagesWidgetTest& t) { t.find<QComboBox>("GPSSpeed_ComboBox")->setCurrentIndex(1); },
         [](PagesWidgetTest& t) { EXPECT_EQ(t.unit.Settings.GpsUpdateRate(), 10.0f); }},
        {"NMEA sentence ticked", [](PagesWidgetTest& t) { t.find<QCheckBox>("NMEA_GLL")->click(); },
         [](PagesWidgetTest& t) { EXPECT_EQ(t.unit.Settings.NmeaRate(NmeaSentence::GLL), 10.0f); }},
        {"serial output set to Corvane",
         [](PagesWidgetTest& t) { t.radioButton("SerialOutput_RadioGroup", "Corvane")->click(); },
         [](PagesWidgetTest& t) {
             // The mode value is stored at once, and the NMEA box is hidden once NMEA is no longer
             // the output.
             EXPECT_EQ(t.unit.Settings.SerialOutMode(), 0x00010000u);
             EXPECT_FALSE(t.shown("NMEA_GroupBox"));
         }},
        {"serial speed chosen",
         [](PagesWidgetTest& t) { t.find<QAction>("SerialBaudRate9600")->trigger(); },
         [](PagesWidgetTest& t) {
             EXPECT_EQ(t.unit.Settings.SerialOutBaudRate(), 9600);
             EXPECT_TRUE(t.checked("SerialBaudRate9600"));
             EXPECT_FALSE(t.checked("SerialBaudRate115200"));
         }},
        {"termination switched off",
         [](PagesWidgetTest& t) { t.find<QAction>("CANActiveTermination")->trigger(); },
         [](PagesWidgetTest& t) {
             // The action both stores 0 and recaptions itself to read OFF.
             EXPECT_EQ(t.unit.Settings.CanTermination(), 0);
             EXPECT_FALSE(t.checked("CANActiveTermination"));
             EXPECT_EQ(t.find<QAction>("CANActiveTermination")->text(),
                       QStringLiteral("Active Termination OFF"));
         }},
        {"Tx box of a CAN message unticked",
         [](PagesWidgetTest& t) { t.canCell(2, 3)->setCheckState(Qt::Unchecked); },
         [](PagesWidgetTest& t) { EXPECT_FALSE(t.model.CANGrid[1].tx); }},
        {"start/finish line cleared",
         [](PagesWidgetTest& t) { t.find<QPushButton>("ClearStartFinish")->click(); },
         [](PagesWidgetTest& t) {
             EXPECT_EQ(t.text("doLatStart"), QStringLiteral("0"));
             EXPECT_EQ(t.unit.Settings.StartLine(), TGateLine{});
             EXPECT_NE(t.unit.Settings.FinishLine(), TGateLine{});
         }},
        {"minimum speed typed",
         [](PagesWidgetTest& t) {
             auto* edit = t.find<QLineEdit>("MinSpeedEdit");
             edit->selectAll();
             QTest::keyClicks(edit, "18");
         },
         [](PagesWidgetTest& t) {
             // 18 typed in km/h is stored as 18/3.6 = 5, so the image holds the speed in metres
             // per second.
             EXPECT_EQ(t.unit.Settings.MinimumSpeed(), static_cast<float>(18 / 3.6));
         }},
    };
    for (const EditCase& c : cases) {
        // Each case gets a fresh factory unit and a fresh show, so no case sees another's edits.
        // The count restarts at zero. EXPECT_GE allows for an action that reports more than once.
        unit = FactoryUnit();
        show(true);
        edits = 0;
        c.edit(*this);
        EXPECT_GE(edits, 1) << c.what;
        c.check(*this);
    }
}

TEST_F(PagesWidgetTest, OtherCanTimingComesFromTheEditorAndTheMenuRecaptionsIt) {
    show(true);
    // The editor is opened with the timing currently in the image, 0x3A/0xC5. The pair it returns,
    // 0x3A/0xD7, is stored, and the Other item is checked and recaptioned with the resulting rate.
    find<QAction>("UserBaudRate_Item")->trigger();
    ASSERT_EQ(editorCalls.size(), 1u);
    EXPECT_EQ(editorCalls[0], (std::pair<std::uint8_t, std::uint8_t>{0x3A, 0xC5}));
    EXPECT_EQ(unit.Settings.CanTiming0(), 0x3A);
    EXPECT_EQ(unit.Settings.CanTiming1(), 0xD7);
    EXPECT_TRUE(checked("UserBaudRate_Item"));
    EXPECT_FALSE(checked("CAN_500k"));
    EXPECT_EQ(find<QAction>("UserBaudRate_Item")->text(), QStringLiteral("Other - 125.000 KBit"));
    EXPECT_EQ(edits, 1);

    // A named speed writes its own timing byte.
    find<QAction>("CAN_250K")->trigger();
    EXPECT_EQ(unit.Settings.CanTiming1(), 0xCB);
    // Just before the menu opens, the Other item loses its rate caption because a named speed is
    // now in use.
    emit find<QMenu>("TBSubmenuItem1")->aboutToShow();
    EXPECT_EQ(find<QAction>("UserBaudRate_Item")->text(), QStringLiteral("Other"));
    EXPECT_EQ(edits, 2) << "opening the menu is not an edit";
}

TEST_F(PagesWidgetTest, LeapSecondHelpIsAnInformationMessage) {
    show(true);
    // The help button shows the leap-second text as an information message and is not an edit.
    find<QPushButton>("BitBtn1")->click();
    EXPECT_EQ(ui.messages, (Messages{{MessageKind::Information, LeapSecondHelpText()}}));
    EXPECT_EQ(edits, 0);
}

// --- CAN grid keys ------------------------------------------------------------------------

TEST_F(PagesWidgetTest, IdentifierCellsTakeHexDigitsOnlyInCapitals) {
    show(true);
    QLineEdit* editor = editIdentifier(3);
    ASSERT_NE(editor, nullptr);
    // Only '7' and 'f' pass, and 'f' comes out as 'F'. 'x', '$', 'g' and '-' are refused, so two
    // keys mean two edits, and the model is updated at each key.
    QTest::keyClicks(editor, "7fx$g-");
    EXPECT_EQ(editor->text(), QStringLiteral("7F"));
    EXPECT_EQ(edits, 2) << "each key that passes is an edit";
    EXPECT_EQ(model.CANGrid[2].identifier, "7F") << "the model follows the typing";
    // Backspace is an edit too, leaving "7". Return commits the editor to the cell.
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(edits, 3);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the cell takes the text after the key
    EXPECT_EQ(canCell(3, 1)->text(), QStringLiteral("7"));
    EXPECT_EQ(model.CANGrid[2].identifier, "7");
}

TEST_F(PagesWidgetTest, AbandonedTypingLeavesTheCellAndTheModelAsTheyWere) {
    show(true);
    QLineEdit* editor = editIdentifier(3);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "12");
    ASSERT_EQ(model.CANGrid[2].identifier, "12");
    // Escape abandons the editor: the cell keeps its value, and the model, which followed the
    // typing to "12", is put back to "00000310".
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(canCell(3, 1)->text(), QStringLiteral("00000310"));
    EXPECT_EQ(model.CANGrid[2].identifier, "00000310");
    canCell(7, 1)->setText(QStringLiteral("7FF"));  // the factory value is out of range
    // With message 7 made valid, collecting succeeds. The masked identifier of message 3 shows the
    // abandoned typing never reached the image.
    EXPECT_TRUE(collect());
    EXPECT_EQ(unit.Settings.CanMessageId(3) & 0x3FFFFFFFu, 0x310u);
}

// --- Collecting ---------------------------------------------------------------------------

TEST_F(PagesWidgetTest, CollectorFailureShowsItsMessageAndStoresNothing) {
    show(true);
    // 0x800 is outside the range that message 3 accepts, so collecting stops with that message's
    // error.
    canCell(3, 1)->setText(QStringLiteral("800"));
    const TSettingsImage before = unit.Settings;
    ui.messages.clear();

    EXPECT_FALSE(collect());
    EXPECT_EQ(ui.messages, (Messages{{MessageKind::Error, CanIdentifierOutOfRangeText(3)}}));
    EXPECT_EQ(ui.messages[0].text, "Message 3 Identifier is outside of valid range");
    // A failed collect leaves the image exactly as it was.
    EXPECT_EQ(unit.Settings, before);
    EXPECT_EQ(canCell(3, 1)->text(), QStringLiteral("$800")) << "the cell keeps what was read";
}

TEST_F(PagesWidgetTest, EmptiedLeapSecondStopsSilently) {
    show(true);
    // Message 7 is made valid first so that the emptied leap second is the only reason to stop.
    // Otherwise the factory identifier would stop collecting with an error message.
    canCell(7, 1)->setText(QStringLiteral("7FF"));
    find<QLineEdit>("GPSLeadSecond_Edit")->clear();
    ui.messages.clear();
    // An empty leap-second field fails with no message at all, and the stored 18 is kept.
    EXPECT_FALSE(collect());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(unit.Settings.GpsLeapSecond(), 18);
}

TEST_F(PagesWidgetTest, CollectReadsTheTextsIncludingACellStillBeingTyped) {
    show(true);
    // Message 7's identifier is being retyped when Write Settings is pressed.
    QLineEdit* editor = editIdentifier(7);
    ASSERT_NE(editor, nullptr);
    // The editor is still open when collecting starts, and its "7FF" is what gets read.
    QTest::keyClicks(editor, "7ff");
    auto* width = find<QLineEdit>("doWidth");
    width->selectAll();
    QTest::keyClicks(width, "12.5");
    ui.messages.clear();

    EXPECT_TRUE(collect());
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
    // Message 7 takes the typed 0x7FF. Message 4 keeps its factory identifier, and the
    // pulses-per-metre figure keeps its factory 125.
    EXPECT_EQ(unit.Settings.CanMessageId(7), 0x7FFu);
    EXPECT_EQ(unit.Settings.CanMessageId(4), 0xC0012345u);
    EXPECT_EQ(unit.Settings.GateWidth(), 12.5f);
    EXPECT_EQ(unit.Settings.DigitalOutPulsesPerMetre(), 125.0f);
    EXPECT_EQ(editor->text(), QStringLiteral("$7FF")) << "the identifier read carries its $";
    // Committing the editor afterwards puts the "$7FF" that collecting wrote back into both the
    // cell and the model.
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(canCell(7, 1)->text(), QStringLiteral("$7FF"));
    EXPECT_EQ(model.CANGrid[6].identifier, "$7FF");
}

// --- Speed units --------------------------------------------------------------------------

TEST_F(PagesWidgetTest, SwitchingToMphReadsTheShownMinimumSpeedInMph) {
    // These are set before the first show so that it already reflects them. 10 m/s shows as 10*3.6
    // = 36.00 km/h.
    unit.Settings.SetMinimumSpeed(10.0f);
    unit.Settings.SetAnalogueOutMode(0);
    unit.Settings.SetAnalogueOutScale(0.0f);
    show(true);
    ASSERT_EQ(text("MinSpeedEdit"), QStringLiteral("36.00"));

    // The figure on screen is kept and reread as mph: 36 * 1.609344 / 3.6 ≈ 16.09 m/s is stored,
    // while the text stays "36.00".
    switchSpeedUnit(SpeedUnitItem::mph);
    EXPECT_EQ(unit.Settings.MinimumSpeed(), static_cast<float>(36 * 1.609344 / 3.6));
    EXPECT_EQ(text("MinSpeedEdit"), QStringLiteral("36.00"));
    EXPECT_EQ(find<QLabel>("Label40")->text(), QStringLiteral("mph"));
    EXPECT_EQ(find<QLabel>("Label1")->text(), QStringLiteral("Max mph @ 5V"));
    EXPECT_EQ(text("aoVoltsperKmh"), QStringLiteral("400.00")) << "the maximum is not converted";
    EXPECT_EQ(edits, 0) << "the window reports the switch itself";

    // Back in km/h, the same "36.00" is read as 36/3.6 = 10 m/s, which is exactly 10.0f.
    switchSpeedUnit(SpeedUnitItem::kmh);
    EXPECT_EQ(unit.Settings.MinimumSpeed(), 10.0f);
}

}  // namespace
}  // namespace velsetup
