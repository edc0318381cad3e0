// Write Settings in the window with its safety net: the unit's settings are kept as a backup
// beside the logs and, unless "Verify Writes" is switched off, read back and compared.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStringList>

#include <filesystem>
#include <fstream>

#include "main_window_fixture.h"

namespace velsetup::test {
namespace {

class WindowWriteSafety : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        open();
        connectUnit();
        UnitData().Settings[10] = 0x5A;
        window->DataChanged();
        simulated->unit().clearReceivedFrames();
    }
    QStringList backups() const {
        return QDir(path("")).entryList({QStringLiteral("Backup-*.sscfg")}, QDir::Files);
    }
};

TEST_F(WindowWriteSafety, AWriteThatReadsBackTheSameKeepsABackupAndPasses) {
    EXPECT_TRUE(action("VerifyWrite_Item")->isChecked());
    const Bytes before(simulated->unit().settingsMemory().begin(),
                       simulated->unit().settingsMemory().begin() + 400);
    click("Apply_Item");
    tick();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
    EXPECT_EQ(simulated->unit().settingsMemory()[10], 0x5A);
    EXPECT_EQ(framesStartingWith(0x04).size(), 16u);  // the backup, then the read-back
    ASSERT_EQ(backups().size(), 1);
    QFile backup(QDir(path("")).filePath(backups().front()));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    const QByteArray bytes = backup.readAll();
    ASSERT_EQ(bytes.size(), 464);
    EXPECT_TRUE(std::equal(before.begin(), before.end(),
                           reinterpret_cast<const std::uint8_t*>(bytes.constData()) + 51));
    EXPECT_FALSE(action("Apply_Item")->isEnabled());
    // The status bar says what happened, naming the backup.
    EXPECT_EQ(window->WriteResultText(),
              QStringLiteral("Settings written and verified; previous settings kept in ") +
                  backups().front());
    // On a 1024 px wide window the line and the port's name beside it are both whole.
    window->resize(1024, window->height());
    QCoreApplication::processEvents();
    for (const char* name : {"PortPanel", "WriteResult_Label"}) {
        const auto* label = window->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << name << ": " << label->text().toStdString();
    }
    // The next work takes the line away, and its step texts have their room again.
    const auto* activity = window->findChild<QLabel*>(QStringLiteral("ActivityPanel"));
    const int stepRoom = activity->fontMetrics().horizontalAdvance(
        QStringLiteral("Performing coldstart please wait..."));
    click("TBItem6");
    tick();
    EXPECT_TRUE(window->WriteResultText().isEmpty());
    EXPECT_GE(activity->minimumWidth(), stepRoom);
}

TEST_F(WindowWriteSafety, AUnitThatStoresOneByteWrongFailsNamingTheFieldAndTheBackup) {
    sim::SimulatedUnit& unit = simulated->unit();
    unit.setMemoryWriteHook([&unit](sim::UnitMemory memory, std::uint32_t address, std::size_t) {
        if (memory == sim::UnitMemory::Settings && address == 100) {
            unit.settingsMemory()[104] ^= 0x01;  // CanTiming0
        }
    });
    click("Apply_Item");
    tick();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Error);
    const std::string& text = dialogs.messages[0].text;
    EXPECT_EQ(text.rfind("The settings read back from the unit differ from those written: the "
                         "first difference at CanTiming0, image byte 104 ",
                         0),
              0u)
        << text;
    ASSERT_EQ(backups().size(), 1);
    EXPECT_NE(text.find("\r\nThe unit's previous settings are kept in " +
                        (QDir(path("")).filePath(backups().front())).toStdString()),
              std::string::npos)
        << text;
    EXPECT_TRUE(window->SequenceFailed());
    for (const Bytes& frame : framesStartingWith(0x07)) {
        EXPECT_NE(frame.size() > 2 ? frame[2] : 0, 0x15) << "no reload of unverified settings";
    }
}

TEST_F(WindowWriteSafety, ABackupThatCannotBeMadeStopsTheWriteWithAMessage) {
    // The folder for logs and backups has become a file: the unit's settings cannot be kept,
    // so the write stops before a block is written, and says so.
    const std::filesystem::path folder = path("").toStdString();
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "x";
    const std::uint8_t before = simulated->unit().settingsMemory()[10];
    click("Apply_Item");
    tick();
    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Error);
    EXPECT_EQ(dialogs.messages[0].text, "The unit's settings could not be kept in " +
                                            folder.string() +
                                            ": Not a directory. Nothing was written.");
    EXPECT_EQ(simulated->unit().settingsMemory()[10], before);
    EXPECT_TRUE(framesStartingWith(0x03).empty()) << "no block written";
    EXPECT_TRUE(window->SequenceFailed());
}

TEST_F(WindowWriteSafety, VerifyWritesSwitchedOffSkipsTheReadBack) {
    action("VerifyWrite_Item")->setChecked(false);
    click("Apply_Item");
    tick();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
    EXPECT_EQ(framesStartingWith(0x04).size(), 8u);  // the backup only
    ASSERT_EQ(backups().size(), 1);
    EXPECT_EQ(window->WriteResultText(),
              QStringLiteral("Settings written; previous settings kept in ") + backups().front());
}

}  // namespace
}  // namespace velsetup::test
