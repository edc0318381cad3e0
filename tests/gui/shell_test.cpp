// The program's shell around the main window: the splash window's fade, the single-instance
// guard handing a later start's arguments to the running copy, and the question before closing
// with unsaved edits.
#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <thread>

#include "core/text/texts.h"
#include "gui/shell/check_prev_inst.h"
#include "gui/shell/splash_screen.h"
#include "gui/shell/start_arguments.h"
#include "main_window_fixture.h"

namespace velsetup::test {
namespace {

TEST(SplashScreen, FadesIn84StepsAndRefusesToCloseUntilThen) {
    TSplashScreen splash;
    splash.show();
    EXPECT_FALSE(splash.close());  // showing, not yet fading
    splash.RequestFade();
    int ticks = 0;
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
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    EXPECT_EQ(splash.FadeSteps(), 84);
    EXPECT_TRUE(splash.close());
}

class InstanceGuardTest : public ::testing::Test {
  protected:
    // A second start, on a thread of its own as in another process: it blocks until the first
    // answers, which needs the first's event loop here.
    std::future<TCheckPrevInst::Outcome> secondStart(const QStringList& arguments) {
        const QString title = title_;
        const QString folder = dir_.path();
        return std::async(std::launch::async, [title, folder, arguments] {
            TCheckPrevInst second(title, folder);
            return second.CheckPreviousInstance(arguments);
        });
    }
    static TCheckPrevInst::Outcome waitFor(std::future<TCheckPrevInst::Outcome>& outcome) {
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
        QLocalServer crashed;
        crashed.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(crashed.listen(first.serverPath()));
        crashed.close();
        QFile(first.serverPath()).open(QIODevice::WriteOnly);  // the file stays behind
    }
    EXPECT_EQ(first.CheckPreviousInstance({}), TCheckPrevInst::Outcome::FirstCopy);
    auto outcome = secondStart({QStringLiteral("x.sscfg")});
    EXPECT_EQ(waitFor(outcome), TCheckPrevInst::Outcome::HandedOver);
}

TEST_F(InstanceGuardTest, TheNameHoldsTheTitleAndTheUser) {
    const QString name = TCheckPrevInst::ServerName(title_);
    EXPECT_TRUE(name.startsWith(QStringLiteral("Corvane_-_ZEMOSpeedSensor-")))
        << name.toStdString();
    EXPECT_GT(name.size(), QStringLiteral("Corvane_-_ZEMOSpeedSensor-").size());
    EXPECT_NE(TCheckPrevInst::ServerName(QStringLiteral("Other")), name);
}

struct ArgumentCase {
    const char* name;
    QStringList arguments;
    bool simulate;
    std::optional<QString> port;
    QStringList files;
    QStringList unknown;
};

class StartArgumentsTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(StartArgumentsTest, Parse) {
    const ArgumentCase& c = GetParam();
    const StartArguments parsed = ParseStartArguments(c.arguments);
    EXPECT_EQ(parsed.simulate, c.simulate);
    EXPECT_EQ(parsed.port, c.port);
    EXPECT_EQ(parsed.configFiles, c.files);
    EXPECT_EQ(parsed.unknown, c.unknown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartArgumentsTest,
    ::testing::Values(ArgumentCase{"None", {}, false, std::nullopt, {}, {}},
                      ArgumentCase{"PortAndFile",
                                   {QStringLiteral("--port"), QStringLiteral("/dev/pts/3"),
                                    QStringLiteral("car.SSCFG")},
                                   false,
                                   QStringLiteral("/dev/pts/3"),
                                   {QStringLiteral("car.SSCFG")},
                                   {}},
                      ArgumentCase{
                          "PortWithEquals",
                          {QStringLiteral("--port=/dev/ttyUSB1"), QStringLiteral("--simulate")},
                          true,
                          QStringLiteral("/dev/ttyUSB1"),
                          {},
                          {}},
                      ArgumentCase{"Unknown",
                                   {QStringLiteral("--frob"), QStringLiteral("notes.txt")},
                                   false,
                                   std::nullopt,
                                   {},
                                   {QStringLiteral("--frob"), QStringLiteral("notes.txt")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, TakingOverAPortChoosesThatDevice) {
    open();
    TakeOverArguments(
        *window, ParseStartArguments({QStringLiteral("--port"), QStringLiteral("/dev/pts/41")}));
    EXPECT_FALSE(window->PortMenu().SimulatedChosen());
    EXPECT_EQ(device.pc().deviceName(), "/dev/pts/41");
    EXPECT_EQ(window->PortPanelText(), QStringLiteral("pts/41 OPEN"));
}

TEST_F(MainWindowTest, AConfigurationFileBeforeConnectingAsksToConnectFirst) {
    open();
    TakeOverArguments(*window, ParseStartArguments({QStringLiteral("/tmp/car.sscfg")}));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              "Connect to the unit first, then load the configuration file /tmp/car.sscfg");
}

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
    EXPECT_EQ(window->isVisible(), !c.closes);
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseQuestion,
                         ::testing::Values(CloseCase{"NoEdits", false, std::nullopt, true},
                                           CloseCase{"EditsKept", true, false, false},
                                           CloseCase{"EditsDiscarded", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowTexts, TheCloseQuestionInEveryLanguage) {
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
