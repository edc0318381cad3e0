// The setup log's folder is chosen and made at the start of every sequence: a folder removed
// while the program runs does not end the logs.
#include <gtest/gtest.h>

#include "sequence_fixture.h"

namespace velsetup::test {
namespace {

class SetupLogFolderPerSequence : public SequenceTest {};

TEST_F(SetupLogFolderPerSequence, AFolderRemovedBetweenSequencesIsMadeAgain) {
    TempFolder root;
    const std::filesystem::path logs = root.path / "Setup Log Files";
    run(SequenceKind::ReadSettings, logs);
    ASSERT_TRUE(std::filesystem::exists(logs / "ReadSettings.log"));
    std::filesystem::remove_all(logs);
    run(SequenceKind::Disconnect, logs);
    EXPECT_TRUE(std::filesystem::exists(logs / "Disconnect.log"));
}

TEST_F(SetupLogFolderPerSequence, TheChooserIsAskedAtEachSequence) {
    TempFolder root;
    int asked = 0;
    SequenceSettings settings;
    settings.resolveLogFolder = [&] { return root.path / ("run" + std::to_string(++asked)); };
    TLoggerSetup(engine, data, host, settings).RunSetupSequence(SequenceKind::Disconnect);
    TLoggerSetup(engine, data, host, settings).RunSetupSequence(SequenceKind::Disconnect);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(std::filesystem::exists(root.path / "run1" / "Disconnect.log"));
    EXPECT_TRUE(std::filesystem::exists(root.path / "run2" / "Disconnect.log"));
}

}  // namespace
}  // namespace velsetup::test
