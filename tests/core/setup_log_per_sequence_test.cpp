// The setup log's folder is chosen and made at the start of every sequence: a folder removed
// while the program runs does not end the logs. A log that cannot be created or written is
// reported once, with its path and the reason, and the sequence goes on without it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <csignal>
#endif

#include "sequence_fixture.h"
#include "tests/core/file_size_limit.h"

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

struct LogProblemCase {
    const char* name;
    // Prepares the folder so that the read sequence's log fails; returns the expected reason.
    std::function<std::string(const std::filesystem::path& folder)> make;
};

class SetupLogProblem : public SequenceTest,
                        public ::testing::WithParamInterface<LogProblemCase> {};

TEST_P(SetupLogProblem, IsReportedOnceAndTheSequenceGoesOn) {
    TempFolder root;
    const std::filesystem::path logs = root.path / "logs";
    const std::string reason = GetParam().make(logs);
    std::vector<std::string> problems;
    SequenceSettings settings;
    settings.logFolder = logs;
    settings.now = FixedNow;
    settings.logProblem = [&problems](const std::string& text) { problems.push_back(text); };
    {
#if !defined(_WIN32)
        // Only the case that needs it writes under a limit; the others run with none.
        std::optional<FileSizeLimit> limit;
        if (std::string(GetParam().name) == "AWriteFailsMidway") {
            limit.emplace(200);
        }
#endif
        TLoggerSetup(engine, data, host, settings).RunSetupSequence(SequenceKind::ReadSettings);
    }
    EXPECT_FALSE(host.sequenceFailed);
    EXPECT_EQ(data.Connected, 1);
    EXPECT_EQ(problems,
              std::vector<std::string>{"cannot write the setup log " +
                                       (logs / "ReadSettings.log").string() + ": " + reason});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupLogProblem,
    ::testing::Values(
        LogProblemCase{"AFolderAtTheLogsName",
                       [](const std::filesystem::path& folder) {
                           std::filesystem::create_directories(folder / "ReadSettings.log");
                           return std::string("not a regular file (a folder)");
                       }}
#if !defined(_WIN32)
        ,
        LogProblemCase{"TheFolderIsAFile",
                       [](const std::filesystem::path& folder) {
                           std::ofstream(folder) << "x";
                           return std::string("Not a directory");
                       }},
        LogProblemCase{"AFifoAtTheLogsName",
                       [](const std::filesystem::path& folder) {
                           std::filesystem::create_directories(folder);
                           EXPECT_EQ(::mkfifo((folder / "ReadSettings.log").c_str(), 0600), 0);
                           return std::string("not a regular file (a FIFO)");
                       }},
        LogProblemCase{"AWriteFailsMidway",
                       [](const std::filesystem::path&) { return std::string("File too large"); }}
#endif
        ),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velsetup::test
