// The program's shell around the main window: the splash window's fade, the single-instance
// guard handing a later start's arguments to the running copy, and the question before closing
// with unsaved edits.
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <thread>

#include "core/settings/config_file.h"
#include "core/text/texts.h"
#include "gui/main/simulated_line.h"
#include "gui/shell/check_prev_inst.h"
#include "gui/shell/splash_screen.h"
#include "gui/shell/start_arguments.h"
#include "main_window_fixture.h"

namespace velsetup::test {
namespace {

// The simulated unit's time keeps pace with the wall clock also while a handler of its line
// runs the event loop for long (a production window opened from there waits for the meter).
TEST(RealTimeDriver, KeepsTheTimeGoingWhileAHandlerRunsTheEventLoop) {
    sim::VirtualTime time;
    RealTimeDriver driver(time);
    bool entered = false;
    std::int64_t advancedUs = -1;
    // The handler keeps the event loop running until 50,000 µs of virtual time have passed.
    // entered stops the handler from running its loop a second time if the events it processes
    // call it again.
    const int handler = time.addUiHandler([&] {
        if (entered) {
            return;
        }
        entered = true;
        const std::int64_t startUs = time.nowUs();
        // A 20-second wall-clock limit on each loop makes a stalled clock fail the test instead of
        // hanging it.
        const QDeadlineTimer deadline(20000);
        while (time.nowUs() - startUs < 50'000 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        advancedUs = time.nowUs() - startUs;
    });
    const QDeadlineTimer deadline(20000);
    // advancedUs stays at -1 until the handler has finished, so this loop runs until the handler
    // has been entered and has returned.
    while (advancedUs < 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    time.removeUiHandler(handler);
    ASSERT_TRUE(entered);
    EXPECT_GE(advancedUs, 50'000);
}

TEST(SplashScreen, FadesIn84StepsAndRefusesToCloseUntilThen) {
    // Timer1Timer is called directly, so each tick is one step of the fade and the test decides
    // when it happens.
    TSplashScreen splash;
    splash.show();
    EXPECT_FALSE(splash.close());  // showing, not yet fading
    splash.RequestFade();
    int ticks = 0;
    // The 200-tick bound ends the loop even if the fade never finishes.
    while (!splash.FadeFinished() && ticks < 200) {
        EXPECT_FALSE(splash.close()) << "tick " << ticks;
        splash.Timer1Timer();
        ++ticks;
    }
    EXPECT_EQ(splash.FadeSteps(), 84);
    EXPECT_EQ(ticks, 85);          // the tick after the last step stops the timer
    EXPECT_EQ(splash.Alpha(), 3);  // never fully transparent
    EXPECT_TRUE(splash.close());
}

TEST(SplashScreen, FadesByItselfOnceAsked) {
    TSplashScreen splash;
    splash.show();
    QSignalSpy finished(&splash, &TSplashScreen::fadeFinished);
    splash.RequestFade();
    // Here the splash's own timer drives the fade; the test waits up to 10 seconds for the single
    // fadeFinished signal.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    EXPECT_EQ(splash.FadeSteps(), 84);
    EXPECT_TRUE(splash.close());
}

// Each test gets a temporary folder of its own, which is passed to every guard, so guards from
// different tests do not find each other.
class InstanceGuardTest : public ::testing::Test {
  protected:
    // A second start, on a thread of its own as in another process: it blocks until the first
    // answers, which needs the first's event loop here.
    std::future<TCheckPrevInst::Outcome> secondStart(const QStringList& arguments) {
        // Title and folder are copied into locals and captured by value, so the other thread never
        // touches the fixture.
        const QString title = title_;
        const QString folder = dir_.path();
        return std::async(std::launch::async, [title, folder, arguments] {
            TCheckPrevInst second(title, folder);
            return second.CheckPreviousInstance(arguments);
        });
    }
    static TCheckPrevInst::Outcome waitFor(std::future<TCheckPrevInst::Outcome>& outcome) {
        // QTRY_VERIFY_WITH_TIMEOUT returns early when it fails, which only a void function allows,
        // hence the lambda. While it waits it processes events, which lets the first copy answer
        // the second start; the wait gives up after 15 seconds.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(
                outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 15000);
        }();
        return outcome.get();
    }

    QTemporaryDir dir_;
    QString title_ = QStringLiteral("Corvane - ZEMOSpeedSensor");
};

TEST_F(InstanceGuardTest, ASecondStartHandsItsArgumentsToTheFirst) {
    TCheckPrevInst first(title_, dir_.path());
    QSignalSpy received(&first, &TCheckPrevInst::argumentsReceived);
    // The first guard finds no other copy and becomes FirstCopy; the second start must then report
    // HandedOver, and the first must signal once with the arguments unchanged, including the path
    // with a space.
    ASSERT_EQ(first.CheckPreviousInstance({}), TCheckPrevInst::Outcome::FirstCopy);

    const QStringList arguments = {QStringLiteral("--port"), QStringLiteral("/dev/pts/7"),
                                   QStringLiteral("/home/me/a b.sscfg")};
    auto outcome = secondStart(arguments);
    EXPECT_EQ(waitFor(outcome), TCheckPrevInst::Outcome::HandedOver);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), arguments);

    // A start without arguments still brings the first to the front.
    auto bare = secondStart({});
    EXPECT_EQ(waitFor(bare), TCheckPrevInst::Outcome::HandedOver);
    ASSERT_EQ(received.count(), 2);
    EXPECT_TRUE(received.at(1).at(0).toStringList().isEmpty());
}

TEST_F(InstanceGuardTest, WhatACrashedCopyLeftBehindDoesNotBlock) {
    TCheckPrevInst first(title_, dir_.path());
    // A socket file nobody listens on, as a copy that crashed leaves it.
    {
        // A server listens on the guard's path and is closed, then a file is created at that path,
        // as if a copy had crashed.
        QLocalServer crashed;
        crashed.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(crashed.listen(first.serverPath()));
        crashed.close();
        QFile(first.serverPath()).open(QIODevice::WriteOnly);  // the file stays behind
    }
    // The new first copy must still become FirstCopy despite the file, and a later start must
    // reach it.
    EXPECT_EQ(first.CheckPreviousInstance({}), TCheckPrevInst::Outcome::FirstCopy);
    auto outcome = secondStart({QStringLiteral("x.sscfg")});
    EXPECT_EQ(waitFor(outcome), TCheckPrevInst::Outcome::HandedOver);
}

TEST_F(InstanceGuardTest, TheNameHoldsTheTitleAndTheUser) {
    const QString name = TCheckPrevInst::ServerName(title_);
    // The title's spaces become underscores, followed by a dash and more text; a different title
    // must give a different name.
    EXPECT_TRUE(name.startsWith(QStringLiteral("Corvane_-_ZEMOSpeedSensor-")))
        << name.toStdString();
    EXPECT_GT(name.size(), QStringLiteral("Corvane_-_ZEMOSpeedSensor-").size());
    EXPECT_NE(TCheckPrevInst::ServerName(QStringLiteral("Other")), name);
}

// Fields after outcome have defaults, so cases that only parse or fail need not list them.
struct ArgumentCase {
    const char* name;
    QStringList arguments;
    CommandLine::Outcome outcome;
    bool simulate = false;
    bool connect = false;
    std::optional<QString> port = std::nullopt;
    QStringList files = {};
    // For a usage error: the one line.
    QString error = {};
};

class StartArgumentsTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(StartArgumentsTest, Parse) {
    const ArgumentCase& c = GetParam();
    const CommandLine line = ParseCommandLine(c.arguments);
    ASSERT_EQ(line.outcome, c.outcome) << line.text.toStdString();
    // A usage error exits with 2 and every other outcome with 0; its text must be a single line.
    EXPECT_EQ(line.exitCode(), c.outcome == CommandLine::Outcome::UsageError ? 2 : 0);
    if (c.outcome == CommandLine::Outcome::UsageError) {
        EXPECT_EQ(line.text, c.error);
        EXPECT_FALSE(line.text.contains(QLatin1Char('\n')));
        return;
    }
    EXPECT_EQ(line.arguments.simulate, c.simulate);
    EXPECT_EQ(line.arguments.connect, c.connect);
    EXPECT_EQ(line.arguments.port, c.port);
    EXPECT_EQ(line.arguments.configFiles, c.files);
}

using O = CommandLine::Outcome;
INSTANTIATE_TEST_SUITE_P(
    Cases, StartArgumentsTest,
    ::testing::Values(
        ArgumentCase{"None", {}, O::Run},
        ArgumentCase{
            "PortAndFile",
            {QStringLiteral("--port"), QStringLiteral("/dev/pts/3"), QStringLiteral("car.SSCFG")},
            O::Run,
            false,
            false,
            QStringLiteral("/dev/pts/3"),
            {QStringLiteral("car.SSCFG")}},
        ArgumentCase{"PortWithEqualsAndSimulate",
                     {QStringLiteral("--port=/dev/ttyUSB1"), QStringLiteral("--simulate")},
                     O::Run,
                     true,
                     false,
                     QStringLiteral("/dev/ttyUSB1")},
        ArgumentCase{
            "ShortPortAndConnect",
            {QStringLiteral("-p"), QStringLiteral("/dev/ttyUSB0"), QStringLiteral("--connect")},
            O::Run,
            false,
            true,
            QStringLiteral("/dev/ttyUSB0")},
        ArgumentCase{"DashDashEndsOptions",
                     {QStringLiteral("--"), QStringLiteral("--odd.sscfg")},
                     O::Run,
                     false,
                     false,
                     std::nullopt,
                     {QStringLiteral("--odd.sscfg")}},
        ArgumentCase{"QtWindowOptionsPass",
                     {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                      QStringLiteral("-style"), QStringLiteral("Fusion")},
                     O::Run},
        ArgumentCase{"Help", {QStringLiteral("--help")}, O::Help},
        ArgumentCase{"ShortHelp", {QStringLiteral("-h")}, O::Help},
        ArgumentCase{"Version", {QStringLiteral("--version")}, O::Version},
        ArgumentCase{"ShortVersion", {QStringLiteral("-V")}, O::Version},
        ArgumentCase{
            "UnknownOption",
            {QStringLiteral("--bogus-option")},
            O::UsageError,
            false,
            false,
            std::nullopt,
            {},
            QStringLiteral("error: Unknown option 'bogus-option'. (see 'velsetup --help')")},
        ArgumentCase{
            "PortWithoutValue",
            {QStringLiteral("--port")},
            O::UsageError,
            false,
            false,
            std::nullopt,
            {},
            QStringLiteral("error: Missing value after '--port'. (see 'velsetup --help')")},
        ArgumentCase{"NotAConfigurationFile",
                     {QStringLiteral("notes.txt")},
                     O::UsageError,
                     false,
                     false,
                     std::nullopt,
                     {},
                     QStringLiteral("error: 'notes.txt' is not a configuration file (*.sscfg) "
                                    "(see 'velsetup --help')")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartArguments, HelpNamesEveryOptionAndNoneOfQts) {
    // The help text must begin with the usage line, name each listed option and mention none of
    // Qt's options.
    const CommandLine line = ParseCommandLine({QStringLiteral("--help")});
    EXPECT_TRUE(line.text.startsWith(QStringLiteral("Usage: velsetup [options] [FILE.sscfg...]\n")))
        << line.text.toStdString();
    for (const char* option : {"--port <PATH>", "--simulate", "--connect", "--production",
                               "--version", "--help", "velsetup-cli"}) {
        EXPECT_TRUE(line.text.contains(QString::fromLatin1(option))) << option;
    }
    EXPECT_FALSE(line.text.contains(QStringLiteral("platform")));
}

TEST(StartArguments, HandedOverFilesAreAbsoluteInTheCallersFolder) {
    QTemporaryDir caller;
    // The files are a relative name, a path with "..", and an absolute path.
    const CommandLine line = ParseCommandLine(
        {QStringLiteral("--port"), QStringLiteral("/dev/ttyUSB0"), QStringLiteral("unit.sscfg"),
         QStringLiteral("../other/b.sscfg"), QStringLiteral("/abs/c.sscfg")});
    ASSERT_EQ(line.outcome, CommandLine::Outcome::Run);
    const QDir folder(caller.path());
    // HandOverArguments joins relative files to the caller's folder, cleans away "..", leaves
    // absolute paths alone and puts "--" before the files so the running copy cannot read them as
    // options.
    const QStringList handed = HandOverArguments(line.arguments, folder);
    EXPECT_EQ(handed,
              (QStringList{QStringLiteral("--port"), QStringLiteral("/dev/ttyUSB0"),
                           QStringLiteral("--"), folder.filePath(QStringLiteral("unit.sscfg")),
                           QDir::cleanPath(caller.path() + QStringLiteral("/../other/b.sscfg")),
                           QStringLiteral("/abs/c.sscfg")}));
    // The running copy reads them back as they were meant.
    const CommandLine back = ParseCommandLine(handed);
    // Parsing the handed arguments again gives back the port and all three files.
    ASSERT_EQ(back.outcome, CommandLine::Outcome::Run);
    EXPECT_EQ(back.arguments.port, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(back.arguments.configFiles.size(), 3);
}

TEST_F(MainWindowTest, TakingOverAPortChoosesThatDevice) {
    open();
    // Taking over a port replaces the simulated choice with that device, and the port panel shows
    // its short name followed by OPEN.
    TakeOverArguments(
        *window,
        ParseCommandLine({QStringLiteral("--port"), QStringLiteral("/dev/pts/41")}).arguments);
    EXPECT_FALSE(window->PortMenu().SimulatedChosen());
    EXPECT_EQ(device.pc().deviceName(), "/dev/pts/41");
    EXPECT_EQ(window->PortPanelText(), QStringLiteral("pts/41 OPEN"));
}

TEST_F(MainWindowTest, AConfigurationFileBeforeConnectingAsksToConnectFirst) {
    open();
    // With no unit connected the file is not loaded; a single message says to connect first.
    TakeOverArguments(*window, ParseCommandLine({QStringLiteral("/tmp/car.sscfg")}).arguments);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              "Connect to the unit first, then load the configuration file /tmp/car.sscfg");
}

TEST_F(MainWindowTest, AHandedOverFileAsksBeforeReplacingUnsavedEdits) {
    open();
    connectUnit();
    const QString file = path("other.sscfg");
    TSettingsImage other = UnitData().Settings;
    // Adding 5 pulses per metre makes the file's settings differ from the unit's, so loading it is
    // visible in UnitData.
    other.SetDigitalOutPulsesPerMetre(other.DigitalOutPulsesPerMetre() + 5);
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const Bytes bytes = ConfigurationFileBytes(other);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    const TSettingsImage before = UnitData().Settings;
    window->DataChanged();
    // Answers are queued before the call, because the question is answered from this queue as it
    // is asked. No keeps the edits; the second round answers Yes and loads the file.
    dialogs.yesNoAnswers.push_back(false);
    StartArguments handed;
    handed.configFiles << file;
    TakeOverHandedArguments(*window, handed);
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0],
              "Changes have not been saved, Do you want to load the "
              "configuration file without saving changes?");
    EXPECT_TRUE(UnitData().Settings.bytes() == before.bytes());  // the edits stay

    dialogs.yesNoAnswers.push_back(true);
    TakeOverHandedArguments(*window, handed);
    EXPECT_EQ(dialogs.questions.size(), 2u);
    EXPECT_TRUE(UnitData().Settings.bytes() == other.bytes());
}

TEST_F(MainWindowTest, HandedOverArgumentsAreRefusedWhileTheUnitIsBusy) {
    open();
    connectUnit();
    // Busy is set only around the call and cleared before any assertion can end the test. While it
    // is set the arguments are refused with a message, and the simulated port stays chosen.
    window->Comms().Busy = true;
    StartArguments handed;
    handed.port = QStringLiteral("/dev/pts/41");
    TakeOverHandedArguments(*window, handed);
    window->Comms().Busy = false;
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              "The window is working with the unit: the arguments of the later start were not "
              "taken. Start it again when the work has finished.");
    EXPECT_TRUE(window->PortMenu().SimulatedChosen());
}

TEST_F(MainWindowTest, ConnectAtStartIsRememberedAndConnects) {
    open();
    // Clicking the item sets the option and writes it to the options file.
    click("ConnectAtStart_Item");
    EXPECT_TRUE(window->ConnectAtStart());
    EXPECT_EQ(QtOptionStore(optionsFile()).readBool("ConnectAtStart"), std::optional<bool>(true));
    StartArguments start;
    start.connect = true;
    // With connect set, TakeOverArguments connects at once; Connected becomes 1 and the pages are
    // shown.
    TakeOverArguments(*window, start);
    EXPECT_EQ(UnitData().Connected, 1);
    EXPECT_TRUE(pages()->isVisible());
}

// answer is queued only when a question is expected; closes is whether the window must be hidden
// after Close_Item.
struct CloseCase {
    const char* name;
    bool edited;
    std::optional<bool> answer;  // nullopt: no question expected
    bool closes;
};

class CloseQuestion : public MainWindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseQuestion, AsksBeforeThrowingEditsAway) {
    const CloseCase& c = GetParam();
    open();
    connectUnit();
    if (c.edited) {
        window->DataChanged();
    }
    if (c.answer) {
        dialogs.yesNoAnswers.push_back(*c.answer);
    }
    click("Close_Item");
    if (c.answer) {
        ASSERT_EQ(dialogs.questions.size(), 1u);
        EXPECT_EQ(dialogs.questions[0],
                  "Changes have not been saved, Do you want to close without saving changes?");
    } else {
        EXPECT_TRUE(dialogs.questions.empty());
    }
    // A closed window is no longer visible, so visibility must be the opposite of closes.
    EXPECT_EQ(window->isVisible(), !c.closes);
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseQuestion,
                         ::testing::Values(CloseCase{"NoEdits", false, std::nullopt, true},
                                           CloseCase{"EditsKept", true, false, false},
                                           CloseCase{"EditsDiscarded", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowTexts, TheCloseQuestionInEveryLanguage) {
    // The German text is checked word for word. For each of the four languages the lookup must
    // give a text, not the key itself.
    EXPECT_EQ(Text("IDS_CLOSE_UNSAVED", Language::German),
              "Die Änderungen wurden nicht gespeichert. Möchten Sie ohne Speichern der Änderungen "
              "schließen?");
    for (const Language language :
         {Language::English, Language::French, Language::German, Language::Italian}) {
        EXPECT_NE(Text("IDS_CLOSE_UNSAVED", language), "IDS_CLOSE_UNSAVED");
    }
}

}  // namespace
}  // namespace velsetup::test
