/*
 * Tests for the file writers ReplaceFileAtomically and CreateFileExclusively, plus
 * ResolveWriteTarget, each in a fresh folder per test. The writers build the content under a
 * temporary name or as an unnamed file, then publish it by rename or link. Tests steer this
 * through FileWriteOptions hooks: temporarySuffix picks each temporary name, and beforePublish
 * runs just before publishing and aborts when it returns a non-empty reason. Counting folder
 * entries afterwards shows whether a temporary file was left behind. Failures come back as the
 * system's reason text, and success as an empty string.
 */
#include "core/files/atomic_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <tuple>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <csignal>
#endif

#include "tests/core/file_size_limit.h"

namespace velsetup {
namespace {
namespace fs = std::filesystem;
#if !defined(_WIN32)
using test::FileSizeLimit;
#endif

class AtomicFileBase {
  protected:
    // The folder name joins the run's random seed with the suite and test names. '/' is replaced
    // because parameterised names contain it. Leftovers from an earlier run are removed first.
    void makeFolder() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "-" + test->name();
        for (char& c : name) {
            if (c == '/') {
                c = '-';
            }
        }
        folder_ = fs::temp_directory_path() /
                  ("velsetup-atomic-" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }

    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }
    // Counts every entry, links included, so a stray temporary file or link shows up in the total.
    static std::size_t EntriesIn(const fs::path& folder) {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
    }
    std::size_t EntriesInFolder() const { return EntriesIn(folder_); }

    // Plants a symbolic link; false where the system makes none (Windows without the right to
    // create links), and the test is then skipped.
    static bool PlantLink(const fs::path& to, const fs::path& at) {
        std::error_code error;
        fs::create_symlink(to, at, error);
        return !error;
    }

    fs::path folder_;
};

// Every test of the writer runs both ways of making the temporary file: unnamed until complete
// (Linux's O_TMPFILE) and the named file that Windows and file systems without unnamed files
// use.
class AtomicFileBothWays : public AtomicFileBase, public ::testing::TestWithParam<bool> {
  protected:
    // The parameter picks the named temporary file (true) or the unnamed one (false).
    void SetUp() override {
        makeFolder();
        options_.namedTemporary = GetParam();
    }
    void TearDown() override { fs::remove_all(folder_); }

    FileWriteOptions options_;
};

INSTANTIATE_TEST_SUITE_P(Ways, AtomicFileBothWays, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

TEST_P(AtomicFileBothWays, ReplacesContentAndLeavesNoTemporaryFile) {
    const fs::path target = folder_ / "unit.sscfg";
    ASSERT_EQ(ReplaceFileAtomically(target, B("first"), options_), "");
    ASSERT_EQ(ReplaceFileAtomically(target, B("second"), options_), "");
    EXPECT_EQ(Read(target), "second");
    EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_P(AtomicFileBothWays, TheFileHasATemporaryNameOnlyUntilTheRename) {
    // The suffix hook sees every temporary name tried: the named way writes under one, the
    // unnamed way gives its finished file one just before the rename.
    const fs::path target = folder_ / "unit.sscfg";
    std::vector<std::string> tried;
    // Each call records a new suffix, so the list shows how many names were tried.
    options_.temporarySuffix = [&tried] {
        tried.push_back(".tmp-" + std::to_string(tried.size()));
        return tried.back();
    };
    bool sawTemporary = false;
    // Runs just before publishing. Returning an empty string lets the writer go on.
    options_.beforePublish = [&] {
        sawTemporary = Read(fs::path(target.string() + ".tmp-0")) == "image";
        return std::string();
    };
    ASSERT_EQ(ReplaceFileAtomically(target, B("image"), options_), "");
    EXPECT_EQ(tried, std::vector<std::string>{".tmp-0"});
    EXPECT_TRUE(sawTemporary);
    EXPECT_EQ(Read(target), "image");
    EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_P(AtomicFileBothWays, LinksPlantedAtTheTemporaryNameAreNotFollowed) {
    // A link planted at exactly the name the writer tries first must not be written through:
    // the victim keeps its content and the writer takes another name.
    const fs::path victim = folder_ / "victim";
    std::ofstream(victim) << "precious";
    const fs::path target = folder_ / "unit.sscfg";
    const fs::path planted = fs::path(target.string() + ".planted");
    if (!PlantLink(victim, planted)) {
        GTEST_SKIP() << "this system cannot create symbolic links";
    }
    int tries = 0;
    // The first name tried holds a link, so the writer must move on to a second name instead of
    // writing through it.
    options_.temporarySuffix = [&tries] { return tries++ == 0 ? ".planted" : ".tmp-other"; };
    ASSERT_EQ(ReplaceFileAtomically(target, B("image"), options_), "");
    EXPECT_EQ(Read(victim), "precious");
    EXPECT_EQ(Read(target), "image");
    EXPECT_TRUE(fs::is_symlink(planted));
    EXPECT_EQ(tries, 2);
    // The link is left in place, and no temporary file is left behind.
    EXPECT_EQ(EntriesInFolder(), 3u);  // victim, the planted link, the target

    ASSERT_EQ(fs::remove(target), true);
    tries = 0;
    // The same hook is reused with tries reset, so exclusive creation meets the planted link first
    // as well.
    ASSERT_EQ(CreateFileExclusively(target, B("backup"), options_), "");
    EXPECT_EQ(Read(victim), "precious");
    EXPECT_EQ(Read(target), "backup");
    EXPECT_EQ(EntriesInFolder(), 3u);
}

TEST_P(AtomicFileBothWays, MissingFolderGivesTheSystemsReason) {
    const fs::path target = folder_ / "no such folder" / "unit.sscfg";
    // The reason is the system's error text, not a message of the writer's own.
    EXPECT_EQ(ReplaceFileAtomically(target, B("x"), options_), "No such file or directory");
    EXPECT_FALSE(fs::exists(target));
}

TEST_P(AtomicFileBothWays, ExclusiveCreationNeverReplacesAFile) {
    const fs::path target = folder_ / "Backup.sscfg";
    ASSERT_EQ(CreateFileExclusively(target, B("first backup"), options_), "");
    // A second creation at an existing name fails and keeps the first content.
    EXPECT_EQ(CreateFileExclusively(target, B("second backup"), options_), "File exists");
    EXPECT_EQ(Read(target), "first backup");
    EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_P(AtomicFileBothWays, ANameThatAppearsWhileTheBackupIsWrittenIsKept) {
    // The name is free when checked, and another program takes it before the new file is
    // linked in: that program's file stays, and the backup is not reported as made.
    const fs::path target = folder_ / "Backup.sscfg";
    // Runs between the check and the publish, so another file takes the name at that moment.
    options_.beforePublish = [&target] {
        std::ofstream(target) << "theirs";
        return std::string();
    };
    EXPECT_EQ(CreateFileExclusively(target, B("ours"), options_), "File exists");
    EXPECT_EQ(Read(target), "theirs");
    EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_P(AtomicFileBothWays, ExclusiveCreationRefusesADanglingLink) {
    const fs::path target = folder_ / "Backup.sscfg";
    if (!PlantLink(folder_ / "elsewhere", target)) {
        GTEST_SKIP() << "this system cannot create symbolic links";
    }
    // A dangling link counts as an existing name, and nothing is created at its destination.
    EXPECT_EQ(CreateFileExclusively(target, B("backup"), options_), "File exists");
    EXPECT_FALSE(fs::exists(folder_ / "elsewhere"));
}

TEST_P(AtomicFileBothWays, ALinkIsFollowedAndStaysALink) {
    // unit.sscfg -> ../real/link2 -> unit-real.sscfg: the file at the end of the chain gets the
    // new content, in its own folder; both links stay links.
    const fs::path real = folder_ / "real";
    fs::create_directories(real);
    std::ofstream(real / "unit-real.sscfg") << "old";
    const fs::path mine = folder_ / "mine";
    fs::create_directories(mine);
    if (!PlantLink("unit-real.sscfg", real / "link2") ||
        !PlantLink(fs::path("..") / "real" / "link2", mine / "unit.sscfg")) {
        GTEST_SKIP() << "this system cannot create symbolic links";
    }
    // A relative link resolves against its own folder: mine/unit.sscfg leads to real/link2, which
    // leads to real/unit-real.sscfg.
    ASSERT_EQ(ReplaceFileAtomically(mine / "unit.sscfg", B("new"), options_), "");
    EXPECT_TRUE(fs::is_symlink(mine / "unit.sscfg"));
    EXPECT_TRUE(fs::is_symlink(real / "link2"));
    EXPECT_EQ(Read(real / "unit-real.sscfg"), "new");
    // Two entries in real (the file and link2) and one in mine show the temporary file was made
    // and renamed beside the real file.
    EXPECT_EQ(EntriesIn(real), 2u);
    EXPECT_EQ(EntriesIn(mine), 1u);
}

TEST_P(AtomicFileBothWays, ADanglingLinkGetsTheFileItNames) {
    const fs::path target = folder_ / "unit.sscfg";
    if (!PlantLink("named.sscfg", target)) {
        GTEST_SKIP() << "this system cannot create symbolic links";
    }
    ASSERT_EQ(ReplaceFileAtomically(target, B("new"), options_), "");
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(Read(folder_ / "named.sscfg"), "new");
}

TEST_P(AtomicFileBothWays, StoppedJustBeforeTheRenameNothingIsReplaced) {
    const fs::path target = folder_ / "results.txt";
    std::ofstream(target) << "old";
    // A non-empty reason from the hook stops the write and becomes the returned reason.
    options_.beforePublish = [] { return std::string("changed meanwhile"); };
    EXPECT_EQ(ReplaceFileAtomically(target, B("new"), options_), "changed meanwhile");
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(EntriesInFolder(), 1u);
}

#if !defined(_WIN32)

// Something at the name that is not a regular file is never replaced, also behind a link.
struct NotRegularCase {
    const char* name;
    // Makes it at path; returns the kind in the reason.
    std::function<std::string(const fs::path& path)> make;
};

class NotRegularTarget : public AtomicFileBase,
                         public ::testing::TestWithParam<std::tuple<NotRegularCase, bool>> {
  protected:
    void SetUp() override { makeFolder(); }
    void TearDown() override { fs::remove_all(folder_); }
};

// make creates the object at target and returns its kind, which appears in the expected reason.
// The object's type and the folder's entry count must be the same after the refused write.
TEST_P(NotRegularTarget, IsRefusedAndLeftAsItIs) {
    const auto& [c, named] = GetParam();
    const fs::path target = folder_ / "unit.sscfg";
    const std::string kind = c.make(target);
    const auto type = fs::status(target).type();
    const std::size_t entries = EntriesInFolder();
    FileWriteOptions options;
    options.namedTemporary = named;
    EXPECT_EQ(ReplaceFileAtomically(target, B("image"), options),
              "not a regular file (" + kind + ")");
    EXPECT_EQ(fs::status(target).type(), type);
    EXPECT_EQ(EntriesInFolder(), entries);
    std::string reason;
    // ResolveWriteTarget refuses with an empty path and the same reason.
    EXPECT_TRUE(ResolveWriteTarget(target, reason).empty());
    EXPECT_EQ(reason, "not a regular file (" + kind + ")");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotRegularTarget,
    ::testing::Combine(
        ::testing::Values(NotRegularCase{"AFolder",
                                         [](const fs::path& path) {
                                             fs::create_directory(path);
                                             return "a folder";
                                         }},
                          NotRegularCase{"AFifo",
                                         [](const fs::path& path) {
                                             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                                             return "a FIFO";
                                         }},
                          NotRegularCase{"ALinkToADevice",
                                         [](const fs::path& path) {
                                             // The name is a link, so the refusal applies to what
                                             // it leads to, /dev/null.
                                             fs::create_symlink("/dev/null", path);
                                             return "a character device";
                                         }},
                          NotRegularCase{
                              "ASocket",
                              [](const fs::path& path) {
                                  // Binding creates the socket file at the path. Closing the
                                  // descriptor afterwards leaves the file in place.
                                  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                                  sockaddr_un address{};
                                  address.sun_family = AF_UNIX;
                                  std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                                                path.c_str());
                                  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address),
                                                   sizeof address),
                                            0);
                                  ::close(fd);
                                  return "a socket";
                              }}),
        ::testing::Values(false, true)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "Named" : "Unnamed");
    });

TEST_P(AtomicFileBothWays, AWriteErrorPartWayLeavesTheOldFile) {
    const fs::path target = folder_ / "unit.sscfg";
    std::ofstream(target) << "old";
    const Bytes big(64 * 1024, 'x');
    std::string replaced;
    std::string created;
    {
        // Caps the file size at 4096 bytes while the 64 KiB writes run. The braces end its scope
        // before the files are read.
        FileSizeLimit limit(4096);
        replaced = ReplaceFileAtomically(target, big, options_);
        created = CreateFileExclusively(folder_ / "Backup.sscfg", big, options_);
    }
    EXPECT_EQ(replaced, "File too large");
    EXPECT_EQ(created, "File too large");
    EXPECT_EQ(Read(target), "old");
    // The old file keeps its content, and neither the temporary file nor a partial backup remains.
    EXPECT_EQ(EntriesInFolder(), 1u);
}

#endif

}  // namespace
}  // namespace velsetup
