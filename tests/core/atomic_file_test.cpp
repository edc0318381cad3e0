#include "core/files/atomic_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace velsetup {
namespace {
namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("velsetup-atomic-" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }
    std::size_t EntriesInFolder() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
    }

    // Plants a symbolic link; false where the system makes none (Windows without the right to
    // create links), and the test is then skipped.
    static bool PlantLink(const fs::path& to, const fs::path& at) {
        std::error_code error;
        fs::create_symlink(to, at, error);
        return !error;
    }

    fs::path folder_;
};

TEST_F(AtomicFile, ReplacesContentAndLeavesNoTemporaryFile) {
    const fs::path target = folder_ / "unit.sscfg";
    ASSERT_EQ(ReplaceFileAtomically(target, B("first")), "");
    ASSERT_EQ(ReplaceFileAtomically(target, B("second")), "");
    EXPECT_EQ(Read(target), "second");
    EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_F(AtomicFile, PlantedLinksBesideTheTargetAreNotFollowed) {
    // Whatever name a temporary file might get, a link planted there must not be written
    // through: the victim keeps its content.
    const fs::path victim = folder_ / "victim";
    std::ofstream(victim) << "precious";
    const fs::path target = folder_ / "unit.sscfg";
    if (!PlantLink(victim, fs::path(target.string() + ".velsetup-tmp"))) {
        GTEST_SKIP() << "this system cannot create symbolic links";
    }
    ASSERT_EQ(ReplaceFileAtomically(target, B("image")), "");
    EXPECT_EQ(Read(victim), "precious");
    EXPECT_EQ(Read(target), "image");
}

TEST_F(AtomicFile, MissingFolderGivesTheSystemsReason) {
    const fs::path target = folder_ / "no such folder" / "unit.sscfg";
    EXPECT_EQ(ReplaceFileAtomically(target, B("x")), "No such file or directory");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(AtomicFile, ExclusiveCreationNeverReplacesAFile) {
    const fs::path target = folder_ / "Backup.sscfg";
    ASSERT_EQ(CreateFileExclusively(target, B("first backup")), "");
    EXPECT_EQ(CreateFileExclusively(target, B("second backup")), "File exists");
    EXPECT_EQ(Read(target), "first backup");
    EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_F(AtomicFile, ExclusiveCreationRefusesADanglingLink) {
    const fs::path target = folder_ / "Backup.sscfg";
    if (!PlantLink(folder_ / "elsewhere", target)) {
        GTEST_SKIP() << "this system cannot create symbolic links";
    }
    EXPECT_EQ(CreateFileExclusively(target, B("backup")), "File exists");
    EXPECT_FALSE(fs::exists(folder_ / "elsewhere"));
}

}  // namespace
}  // namespace velsetup
