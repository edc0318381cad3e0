// The command-line tool's writers on what a user or another program can put at a name: a FIFO,
// a folder, a socket or a link to one of them is refused with one error line and left as it is;
// a link to a file has that file replaced and stays a link; setup logs and backups that cannot be
// written are reported, never passed over.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "sim_process.h"

namespace velsetup::test {
namespace {

namespace fs = std::filesystem;

// Fixture for the tool's file-safety tests: each test gets a fresh folder that serves as HOME, XDG
// state and config home, and parent of the log folder. The tool never touches the real user's
// files, and no test sees another's leftovers.
class FileSafetyCli : public ::testing::Test {
  protected:
    FileSafetyCli() {
        char pattern[] = "/tmp/velsetup-files-XXXXXX";
        // mkdtemp creates the folder and writes its unique name over the six X's in the array
        // itself, which is why the pattern is a local array and not a string literal.
        dir = mkdtemp(pattern);
    }
    ~FileSafetyCli() override {
        std::error_code ec;
        // The error_code overload keeps a failed clean-up from throwing out of the destructor;
        // FIFOs, sockets, links and folders made by a test all go with the folder.
        fs::remove_all(dir, ec);
    }
    // velsetup-cli with its logs, options and documents in the test's folder; stderr only.
    int cli(const std::string& args, std::string& err) const {
        // "2>&1 >/dev/null" is applied left to right: stderr first joins the captured stdout, then
        // stdout alone goes to /dev/null, so err gets only stderr. The tests compare the result
        // with the tool's exit codes. Every run logs into dir/logs unless args holds a later
        // --log-dir.
        return RunCommand("HOME=" + dir.string() + " XDG_STATE_HOME=" + dir.string() +
                              " XDG_CONFIG_HOME=" + dir.string() + " " +
                              std::string(VELSETUP_CLI_PATH) + " --log-dir " +
                              (dir / "logs").string() + " " + args + " 2>&1 >/dev/null",
                          err);
    }
    static std::string Text(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Counts the lines that begin with prefix, including a last line with no newline: "error:
    // a\nwarning: b\nerror: c" with "error: " gives 2.
    static int Lines(const std::string& text, const std::string& prefix) {
        int n = 0;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            // compare clamps its length at the end of the text, so a line shorter than prefix
            // simply fails to match.
            n += text.compare(at, prefix.size(), prefix) == 0;
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return n;
    }

    fs::path dir;
};

// Something that is not a regular file, made at a path; the kind the refusal names.
struct Thing {
    // Part of the generated test name, after "Onto".
    const char* name;
    // Creates the object at the path and returns the wording the refusal must use for it.
    std::function<std::string(const fs::path&)> make;
};

const Thing kThings[] = {
    {"Fifo",
     [](const fs::path& path) {
         // 0600: the FIFO is readable and writable by the owner only.
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return std::string("a FIFO");
     }},
    {"Folder",
     [](const fs::path& path) {
         fs::create_directory(path);
         return std::string("a folder");
     }},
    {"Socket",
     [](const fs::path& path) {
         // Binding a Unix-domain socket creates a socket file at the path; closing the descriptor
         // afterwards leaves that file in place.
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // sun_path has a fixed size and snprintf cuts off longer paths, so this needs the short
         // temp path.
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
         EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
         return std::string("a socket");
     }},
    {"LinkToAFifo",
     [](const fs::path& path) {
         // The FIFO sits beside the link as "target.fifo".
         const fs::path fifo = path.string() + ".fifo";
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         // The link holds only the file name, so it resolves inside the same folder; the expected
         // wording is "a FIFO", the kind the link leads to.
         fs::create_symlink(fifo.filename(), path);
         return std::string("a FIFO");
     }},
};

// A writer of the tool, given the path it is to write.
struct Writer {
    const char* name;
    // dir lets a writer put other output, such as the results folder, inside the test's folder.
    std::function<std::string(const fs::path& target, const fs::path& dir)> args;
};

const Writer kWriters[] = {
    {"ReadSave", [](const fs::path& target,
                    const fs::path&) { return "--simulate read --save " + target.string(); }},
    {"SimulatedImage", [](const fs::path& target,
                          const fs::path&) { return "--simulate=" + target.string() + " read"; }},
    {"Record",
     [](const fs::path& target, const fs::path& dir) {
         // The six readings come on the command line, so nothing is prompted, and "--existing
         // overwrite" answers the results-file question. A results folder therefore appears only
         // if the procedure really ran.
         return "--simulate test-digital-outputs --readings 1,750,1500,2500,7500,10000 --save "
                "--existing overwrite --results-dir " +
                (dir / "results").string() + " --record " + target.string();
     }},
};

// Every Thing against every Writer: 4 × 3 = 12 cases.
class NonRegularTarget : public FileSafetyCli,
                         public ::testing::WithParamInterface<std::tuple<Thing, Writer>> {};

TEST_P(NonRegularTarget, IsRefusedWithOneErrorLineAndNothingIsWritten) {
    const auto& [thing, writer] = GetParam();
    const fs::path target = dir / "target";
    const std::string kind = thing.make(target);
    // fs::status follows links, so for LinkToAFifo this is the FIFO's type; kept to show below
    // that nothing replaced the object.
    const auto type = fs::status(target).type();
    std::string err;
    // Exit code 1 is the refusal; the captured stderr is printed on failure.
    EXPECT_EQ(cli(writer.args(target, dir), err), 1) << err;
    EXPECT_EQ(Lines(err, "error: "), 1) << err;
    // The message names the path exactly as given, not what a link resolves to.
    EXPECT_NE(err.find(target.string()), std::string::npos) << err;
    // "Not a regular file" where it begins a sentence of the message.
    EXPECT_NE(err.find("ot a regular file (" + kind + ")"), std::string::npos) << err;
    EXPECT_EQ(fs::status(target).type(), type);
    // Only the Record writer would create the results folder; for the other writers this holds
    // trivially.
    EXPECT_FALSE(fs::exists(dir / "results")) << "the procedure ran although its record cannot";
}

INSTANTIATE_TEST_SUITE_P(Cases, NonRegularTarget,
                         ::testing::Combine(::testing::ValuesIn(kThings),
                                            ::testing::ValuesIn(kWriters)),
                         [](const auto& info) {
                             // Writer first, then thing, e.g. "ReadSaveOntoFifo".
                             return std::string(std::get<1>(info.param).name) + "Onto" +
                                    std::get<0>(info.param).name;
                         });

TEST_F(FileSafetyCli, SavingThroughALinkReplacesTheFileItNamesAndKeepsTheLink) {
    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / "unit.sscfg") << "old";
    // The link's target is relative ("real/unit.sscfg") and resolves from dir.
    fs::create_symlink(fs::path("real") / "unit.sscfg", dir / "link.sscfg");
    std::string err;
    ASSERT_EQ(cli("--simulate read --save " + (dir / "link.sscfg").string(), err), 0) << err;
    // The save went through the link instead of replacing it with a regular file.
    EXPECT_TRUE(fs::is_symlink(dir / "link.sscfg"));
    // The file now holds the saved settings and no longer the 3-byte "old".
    EXPECT_EQ(Text(dir / "real" / "unit.sscfg").size(), 464u);
    // Exactly one entry in the folder: no temporary or backup file is left beside the replaced
    // file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), {}), 1);
}

TEST_F(FileSafetyCli, AnUnwritableRecordEndsWithOneErrorLineAndExitOne) {
    // The folder "missing" is never created, so opening the record fails with ENOENT, whose text
    // ends the expected message.
    const fs::path record = dir / "missing" / "record.json";
    std::string err;
    EXPECT_EQ(cli("--simulate test-digital-outputs --readings 1,750,1500,2500,7500,10000 --save "
                  "--existing overwrite --results-dir " +
                      (dir / "results").string() + " --record " + record.string(),
                  err),
              1)
        << err;
    EXPECT_EQ(Lines(err, "error: "), 1) << err;
    EXPECT_NE(err.find("error: cannot write the test record " + record.string() +
                       ": No such file or directory\n"),
              std::string::npos)
        << err;
}

TEST_F(FileSafetyCli, ABackupThatCannotBeMadeStopsTheWrite) {
    // The folder for logs and backups is a file: the unit's settings cannot be kept, so nothing
    // is written to the unit, and no "kept in" is claimed.
    const fs::path image = dir / "unit.img";
    std::string err;
    // A first read saves the simulated unit's settings, giving a settings file for the write
    // below.
    ASSERT_EQ(
        cli("--simulate=" + image.string() + " read --save " + (dir / "unit.sscfg").string(), err),
        0)
        << err;
    std::string changed = Text(dir / "unit.sscfg");
    // Flips the lowest bit of a single byte, so the file to write differs from the one just saved.
    changed[51 + 296] ^= 0x01;
    std::ofstream(dir / "changed.sscfg", std::ios::binary) << changed;
    // Snapshot of the unit's memory, to show later that the failed write left it untouched.
    const std::string before = Text(image);
    // A regular file used as --log-dir: creating anything inside it fails with "Not a directory".
    std::ofstream(dir / "blocker") << "x";
    // This --log-dir comes after the one cli adds, and overrides it.
    EXPECT_EQ(cli("--log-dir " + (dir / "blocker").string() + " --simulate=" + image.string() +
                      " write --unchecked " + (dir / "changed.sscfg").string(),
                  err),
              1)
        << err;
    EXPECT_EQ(Lines(err, "error: "), 1) << err;
    EXPECT_NE(err.find("error: could not keep the unit's settings in " +
                       (dir / "blocker").string() + ": Not a directory; nothing written\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("kept in"), std::string::npos) << err;
    EXPECT_EQ(Text(image), before);
}

TEST_F(FileSafetyCli, ASetupLogThatCannotBeWrittenIsOneWarningAndTheCommandGoesOn) {
    std::ofstream(dir / "blocker") << "x";
    std::string err;
    ASSERT_EQ(cli("--log-dir " + (dir / "blocker").string() + " --simulate read", err), 0) << err;
    // The whole of stderr is this single warning, with exit 0, so the log failure is neither an
    // error nor passed over in silence.
    EXPECT_EQ(err, "warning: cannot write the setup log " +
                       (dir / "blocker" / "ReadSettings.log").string() + ": Not a directory\n");
}

TEST_F(FileSafetyCli, VerboseNamesTheLogAndAFailedSequenceNamesItToo) {
    std::string err;
    ASSERT_EQ(cli("--verbose --simulate read", err), 0) << err;
    // With --verbose the log's path is reported as an info line.
    EXPECT_NE(err.find("info: log: " + (dir / "logs" / "ReadSettings.log").string() + "\n"),
              std::string::npos)
        << err;
    // A port that does not exist makes read fail with exit 1; the log's path is then expected in
    // stderr without --verbose.
    EXPECT_EQ(cli("--port " + (dir / "no-such-port").string() + " read", err), 1) << err;
    EXPECT_NE(err.find("info: log: " + (dir / "logs" / "ReadSettings.log").string() + "\n"),
              std::string::npos)
        << err;
}

}  // namespace
}  // namespace velsetup::test
