#include <gtest/gtest.h>

#include <fstream>

#include "core/sequences/setup_log.h"

namespace velsetup {
namespace {
namespace fs = std::filesystem;

struct LogFolderCase {
    const char* name;
    const char* programFolder;  // under the test's folder
    bool withUserFolder;        // the user's data folder is "state/velsetup"
    const char* expected;       // under the test's folder; empty: no folder can be written
};

const LogFolderCase kLogFolderCases[] = {
    // A program run from its build or unpacked folder writes beside itself.
    {"BuildFolder", "build", true, "build/Setup Log Files"},
    // An installed program writes into the user's state folder, even where it could write
    // beside itself.
    {"InstalledInBin", "usr/bin", true, "state/velsetup/Setup Log Files"},
    {"InstalledInBinWithoutUserFolder", "usr/bin", false, ""},
    // A folder that cannot be created (a file stands in its way) falls back to the user's.
    {"UnwritableProgramFolder", "file/build", true, "state/velsetup/Setup Log Files"},
};

class SetupLogFolder : public ::testing::TestWithParam<LogFolderCase> {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("velsetup-logfolder-" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   GetParam().name);
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "build");
        fs::create_directories(folder_ / "usr" / "bin");
        std::ofstream(folder_ / "file") << "not a folder";
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

TEST_P(SetupLogFolder, ChoosesTheFolderTheLogsGoTo) {
    const LogFolderCase& c = GetParam();
    const fs::path program = folder_ / c.programFolder;
    const fs::path user = c.withUserFolder ? folder_ / "state" / "velsetup" : fs::path();

    const fs::path chosen = ResolveSetupLogFolder(program, user);

    EXPECT_EQ(chosen, *c.expected == '\0' ? fs::path() : folder_ / c.expected);
    if (*c.expected != '\0') {
        EXPECT_TRUE(fs::is_directory(chosen));
    }
    // An installed program leaves its own folder as it found it.
    if (InstalledProgramFolder(program)) {
        EXPECT_TRUE(fs::is_empty(program));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupLogFolder, ::testing::ValuesIn(kLogFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velsetup
