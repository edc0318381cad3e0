// The command-line tool against a misbehaving simulated unit on a pseudo-terminal: every fault
// kind on every command that read and write send ends either in exit 0 with the unit's exact
// image and no "error:" line, or in exit 1 with an "error:" line that names what failed; and a unit
// that vanishes in the middle of a write ends the run within the reply time-outs, pointing to the
// backup.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "sim_process.h"

namespace velsetup::test {
namespace {

namespace fs = std::filesystem;

struct Folder {
    Folder() {
        char pattern[] = "/tmp/velsetup-faults-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 400 image bytes of a configuration file, and of the simulator's memory file.
std::string FileImage(const fs::path& path) {
    const std::string text = ReadText(path);
    const auto at = text.find("<EEPROM>\r\n");
    return at == std::string::npos ? std::string() : text.substr(at + 10, 400);
}
std::string UnitImage(const fs::path& path) {
    return ReadText(path).substr(0, 400);
}

// A copy of the configuration file with bytes in blocks 1, 3, 4, 7 and 8 changed (bytes the
// tool interprets and bytes it only carries).
fs::path ChangedCopy(const fs::path& file, const fs::path& copy) {
    std::string text = ReadText(file);
    const auto image = text.find("<EEPROM>\r\n") + 10;
    for (std::size_t offset : {5u, 104u, 150u, 310u, 399u}) {
        text[image + offset] = static_cast<char>(text[image + offset] ^ 0x5A);
    }
    std::ofstream(copy, std::ios::binary) << text;
    return copy;
}

struct FaultRow {
    std::string fault;    // varnok-sim --fault
    std::string command;  // "read" or "write"
    int code;             // expected exit code; kEitherOutcome: 0 or 1, each checked as below
    std::string names;    // with exit 1: a word of the "error:" lines naming what failed
};

// A row whose outcome depends on how the unit's stream pauses on a busy machine: it may end
// either way, but exit 0 still needs the unit's exact image and exit 1 an error naming it.
constexpr int kEitherOutcome = -1;

// Runs one row on its own simulator and reports what went wrong, if anything.
std::string RunRow(const FaultRow& row, const fs::path& folder, const fs::path& changed) {
    const fs::path image = folder / "unit.img";
    std::error_code ec;
    fs::copy_file(folder.parent_path() / "factory.img", image, ec);
    SimProcess sim({"--image", image.string(), "--fault", row.fault});
    if (sim.device().empty()) {
        return "varnok-sim did not start";
    }
    const fs::path saved = folder / "read.sscfg";
    const std::string args =
        row.command == "read" ? "read --save " + saved.string() : "write " + changed.string();
    std::string err;
    const int code =
        RunCommand(std::string(VELSETUP_CLI_PATH) + " --log-dir " + (folder / "logs").string() +
                       " --port " + sim.device() + " " + args + " 2>&1 >/dev/null",
                   err);
    const std::string what = " (exit " + std::to_string(code) + ")\n" + err;
    if (code != row.code && !(row.code == kEitherOutcome && (code == 0 || code == 1))) {
        return "unexpected exit" + what;
    }
    if (code == 0) {
        if (err.find("error:") != std::string::npos) {
            return "exit 0 with an error line" + what;
        }
        const std::string wanted = row.command == "read" ? FileImage(saved) : FileImage(changed);
        if (wanted != UnitImage(image)) {
            return "exit 0 with an image that differs from the unit's" + what;
        }
        return {};
    }
    bool named = false;
    for (std::size_t at = err.find("error: "); at != std::string::npos;
         at = err.find("error: ", at + 1)) {
        named =
            named || err.substr(at, err.find('\n', at) - at).find(row.names) != std::string::npos;
    }
    return named ? std::string() : "no error line names \"" + row.names + "\"" + what;
}

std::vector<FaultRow> Rows() {
    struct Command {
        const char* name;
        const char* in;     // "read" or "write": the run that sends it
        const char* names;  // the words naming its failure
        // Kinds after which the run still succeeds: the command is retried or its failure only
        // informs (identity and capability reads fall back, quiet has no reply to spoil).
        std::vector<std::string> recovers;
        // Kinds that may end either way: an unanswered quiet request is not an error when the
        // stream happens to pause long enough for the unit to look quiet.
        std::vector<std::string> either = {};
    };
    const std::vector<Command> commands = {
        {"seed", "read", "Detect Baud Rate", {"delay"}},
        {"quiet",
         "read",
         "Quiet command failed",
         {"checksum", "short", "corrupt", "delay"},
         {"silence", "refuse"}},
        {"gps", "read", "GPS engine", {"checksum", "short", "delay"}},
        {"serial", "read", "serial", {"delay"}},
        {"key", "read", "Unlock", {"delay"}},
        {"read", "read", "reading EEPROM", {"delay"}},
        {"fwrev", "read", "cmd = 11", {"silence", "refuse", "short", "delay"}},
        {"gpsver", "read", "cmd = 17", {"silence", "refuse", "short", "delay"}},
        {"hwrev", "read", "cmd = 23", {"silence", "refuse", "short", "delay"}},
        {"dgps", "read", "cmd = 66", {"silence", "refuse", "short", "delay"}},
        {"ratelimits", "read", "cmd = 67", {"silence", "refuse", "short", "delay"}},
        {"write", "write", "writing EEPROM", {"delay"}},
        {"reload", "write", "reloading EEPROM", {"delay"}},
    };
    std::vector<FaultRow> rows;
    for (const auto& c : commands) {
        for (const char* kind : {"silence", "checksum", "refuse", "short", "corrupt", "delay"}) {
            const bool recovers =
                std::find(c.recovers.begin(), c.recovers.end(), kind) != c.recovers.end();
            const std::string fault = std::string(c.name) + ":" +
                                      (kind == std::string("delay") ? "delay=2000" : kind) + ":99";
            const bool either = std::find(c.either.begin(), c.either.end(), kind) != c.either.end();
            rows.push_back({fault, c.in, either ? kEitherOutcome : (recovers ? 0 : 1), c.names});
        }
    }
    rows.push_back({"write:nostore:99", "write", 1, "differ"});
    return rows;
}

TEST(UnitFaultsOnTheCommandLine, EndInTheExactImageOrAnErrorNamingWhatFailed) {
    Folder folder;
    {
        // The factory image as a file, so every row can check the unit's memory afterwards.
        SimProcess sim({"--image", (folder.path / "factory.img").string()});
        std::string out;
        const fs::path saved = folder.path / "factory.sscfg";
        ASSERT_EQ(RunCommand(std::string(VELSETUP_CLI_PATH) + " --log-dir " +
                                 (folder.path / "logs").string() + " --port " + sim.device() +
                                 " read --save " + saved.string() + " 2>&1",
                             out),
                  0)
            << out;
        ASSERT_EQ(RunCommand(std::string(VELSETUP_CLI_PATH) + " --log-dir " +
                                 (folder.path / "logs").string() + " --port " + sim.device() +
                                 " write " + saved.string() + " 2>&1",
                             out),
                  0)
            << out;
    }
    const fs::path changed =
        ChangedCopy(folder.path / "factory.sscfg", folder.path / "changed.sscfg");
    ASSERT_EQ(FileImage(changed).size(), 400u);
    const std::vector<FaultRow> rows = Rows();
    // The rows wait on reply windows, not on the processor: run them side by side.
    std::vector<std::string> problems(rows.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 16; ++w) {
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < rows.size();) {
                const fs::path dir = folder.path / ("row" + std::to_string(i));
                fs::create_directories(dir);
                problems[i] = RunRow(rows[i], dir, changed);
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(problems[i], "") << rows[i].command << " with --fault " << rows[i].fault;
    }
}

// varnok-sim is killed after the unit has stored four blocks of a write.
TEST(UnitFaultsOnTheCommandLine, UnitVanishingMidWriteEndsWithinTheTimeOutsPointingToTheBackup) {
    Folder folder;
    const fs::path image = folder.path / "unit.img";
    SimProcess sim({"--image", image.string()}, SIGKILL);
    ASSERT_FALSE(sim.device().empty());
    const std::string cli = std::string(VELSETUP_CLI_PATH) + " --log-dir " +
                            (folder.path / "logs").string() + " --port " + sim.device() + " ";
    const fs::path file = folder.path / "new.sscfg";
    std::string out;
    ASSERT_EQ(RunCommand(cli + "read --save " + file.string(), out), 0);
    const std::string before = UnitImage(image).empty() ? FileImage(file) : UnitImage(image);
    ChangedCopy(file, file);
    const std::string text = ReadText(file);
    const auto at = text.find("<EEPROM>\r\n") + 10;

    std::atomic<bool> killed{false};
    std::chrono::steady_clock::time_point killedAt;
    std::thread killer([&] {
        // Block 4 holds byte 150: once it is new in the unit's memory, the unit goes.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < give_up) {
            const std::string now = UnitImage(image);
            if (now.size() == 400 && now[150] == text[at + 150]) {
                killedAt = std::chrono::steady_clock::now();
                sim.stop(SIGKILL);
                killed = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::string err;
    const int code = RunCommand(cli + "write " + file.string() + " 2>&1 >/dev/null", err);
    const auto ended = std::chrono::steady_clock::now();
    killer.join();
    ASSERT_TRUE(killed) << err;
    EXPECT_EQ(code, 1) << err;
    // The write's reply windows: three of 1500 ms for the block, then the sequence ends.
    EXPECT_LT(ended - killedAt, std::chrono::seconds(15)) << err;
    const std::string marker = "; the unit's previous settings are kept in ";
    const auto kept = err.find(marker);
    ASSERT_NE(kept, std::string::npos) << err;
    EXPECT_NE(err.rfind("were written (image bytes 0-", kept), std::string::npos) << err;
    const fs::path backup =
        err.substr(kept + marker.size(), err.find('\n', kept) - kept - marker.size());
    EXPECT_EQ(FileImage(backup), before) << backup;
    EXPECT_EQ(err.rfind("error: "), err.rfind("error: the write failed")) << err;
}

}  // namespace
}  // namespace velsetup::test
