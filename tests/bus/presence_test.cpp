// The program on the session bus (run under dbus-run-session): the presence query is answered
// "Velsetup", the end says Closing once; a second start of the program hands over and exits 0
// while the first keeps running and answering.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "gui/shell/product_presence.h"

namespace velsetup::test {
namespace {

// Another program of the maker: asks the query and records every answer and Closing.
class Peer : public QObject {
    Q_OBJECT

  public:
    Peer()
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("peer"))) {
        for (const char* name : {"YesIAm", "Closing", "Marker"}) {
            bus_.connect(QString(), QString::fromLatin1(kPresencePath),
                         QString::fromLatin1(kPresenceInterface), QString::fromLatin1(name), this,
                         SLOT(received(QDBusMessage)));
        }
    }
    ~Peer() override { QDBusConnection::disconnectFromBus(QStringLiteral("peer")); }

    bool connected() const { return bus_.isConnected(); }
    void ask() {
        bus_.send(QDBusMessage::createSignal(QString::fromLatin1(kPresencePath),
                                             QString::fromLatin1(kPresenceInterface),
                                             QStringLiteral("IsAnyoneThere")));
    }
    // Everything sent on a connection arrives in order: once a marker sent after it is back, the
    // earlier messages of that connection are in.
    static void sendMarker(QDBusConnection bus) {
        bus.send(QDBusMessage::createSignal(QString::fromLatin1(kPresencePath),
                                            QString::fromLatin1(kPresenceInterface),
                                            QStringLiteral("Marker")));
    }
    QStringList of(const char* name) const {
        QStringList titles;
        for (const auto& [member, title] : messages) {
            if (member == QLatin1String(name)) {
                titles << title;
            }
        }
        return titles;
    }

    QList<std::pair<QString, QString>> messages;

  private slots:
    void received(const QDBusMessage& message) {
        const QVariantList arguments = message.arguments();
        messages.append(
            {message.member(), arguments.isEmpty() ? QString() : arguments.first().toString()});
    }

  private:
    QDBusConnection bus_;
};

TEST(Presence, AnswersTheQueryAndSaysClosingOnce) {
    ASSERT_TRUE(SessionBusAvailable()) << "run under dbus-run-session";
    Peer peer;
    ASSERT_TRUE(peer.connected());
    auto presence = std::make_unique<ProductPresence>(QStringLiteral("Velsetup"));
    ASSERT_TRUE(presence->onBus());

    peer.ask();
    QTRY_COMPARE_WITH_TIMEOUT(peer.of("YesIAm"), QStringList{QStringLiteral("Velsetup")}, 10000);
    peer.ask();
    QTRY_COMPARE_WITH_TIMEOUT(peer.of("YesIAm").size(), 2, 10000);

    presence->announceClosing();
    presence.reset();  // would say it again if it had not been said
    Peer::sendMarker(QDBusConnection::sessionBus());
    QTRY_COMPARE_WITH_TIMEOUT(peer.of("Marker").size(), 1, 10000);
    EXPECT_EQ(peer.of("Closing"), QStringList{QStringLiteral("Velsetup")});
}

class ProgramOnTheBus : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The lock, the socket and the options go to a folder of this test only.
        for (const char* name : {"TMPDIR", "HOME"}) {
            environment.insert(QString::fromLatin1(name), dir_.path());
        }
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           dir_.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"),
                           dir_.filePath(QStringLiteral("state")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        environment_ = environment;
    }
    void TearDown() override {
        if (first_.state() != QProcess::NotRunning) {
            first_.kill();
            first_.waitForFinished();
        }
    }
    void start(QProcess& process, const QStringList& arguments) {
        process.setProcessEnvironment(environment_);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(VELSETUP_GUI_PATH), arguments);
    }

    QTemporaryDir dir_;
    QProcessEnvironment environment_;
    QProcess first_;
};

TEST_F(ProgramOnTheBus, ASecondStartHandsOverAndExitsWhileTheFirstRuns) {
    Peer peer;
    ASSERT_TRUE(peer.connected());
    start(first_, {QStringLiteral("--simulate")});
    ASSERT_TRUE(first_.waitForStarted());
    // The program answers once its window runs; ask until it does.
    QTRY_VERIFY_WITH_TIMEOUT((peer.ask(), !peer.of("YesIAm").isEmpty()), 30000);
    EXPECT_EQ(peer.of("YesIAm").first(), QStringLiteral("Velsetup"));

    QProcess second;
    start(second, {QStringLiteral("--port"), QStringLiteral("/dev/null")});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first_.state(), QProcess::Running);
    EXPECT_TRUE(peer.of("Closing").isEmpty());  // the second copy never joined

    // The first copy still runs and answers.
    const qsizetype answers = peer.of("YesIAm").size();
    QTRY_VERIFY_WITH_TIMEOUT((peer.ask(), peer.of("YesIAm").size() > answers), 30000);
}

}  // namespace
}  // namespace velsetup::test

#include "presence_test.moc"
