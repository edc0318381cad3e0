// The command-line write run in-process against the built-in simulated unit: the backup it
// names holds the unit's previous settings, and a unit that acknowledges a write without storing
// it is reported as a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/session.h"
#include "cli/stderr_ui.h"
#include "cli/tool_commands.h"
#include "cli/unit_commands.h"
#include "core/settings/config_file.h"
#include "sim/simulated_unit.h"
#include "sim/virtual_time.h"

#include "temp_folder.h"

namespace velsetup::cli {
namespace {

namespace fs = std::filesystem;

// What a command printed on stderr and its exit code.
struct Outcome {
    int code;
    std::string err;
};

class WriteCommandTest : public ::testing::Test {
  protected:
    // Each test gets its own simulated line and Session. The unit and virtual-time pointers must
    // be read from the line before it is moved into the Session. Logs go under the temporary
    // folder so they are removed with it.
    WriteCommandTest() {
        std::string error;
        auto line = OpenSimulatedLine(std::nullopt, error);
        EXPECT_TRUE(line) << error;
        unit = line->simulatedUnit();
        time = line->virtualTime();
        session = std::make_unique<Session>(std::move(line), ui, 115200, folder.path / "logs");
    }

    // Runs one unit command in-process. std::cerr points at err for the call, so text the command
    // prints there lands beside the StderrUi output. err is emptied first so the Outcome holds
    // only this command's text, and stdout goes to a throwaway stream.
    Outcome run(const std::string& command, const std::vector<std::string>& args) {
        std::ostringstream out;
        std::streambuf* saved = std::cerr.rdbuf(err.rdbuf());
        err.str("");
        const int code = RunUnitCommand(*session, command, args, out);
        std::cerr.rdbuf(saved);
        return {code, err.str()};
    }

    // A configuration file of the unit's image with bytes the tool only carries changed.
    fs::path ChangedFile() {
        // Saved through the read command, so the file starts as an exact copy of the unit's image.
        const fs::path file = folder.path / "new.sscfg";
        EXPECT_EQ(run("read", {"--save", file.string()}).code, kExitDone);
        std::string text = FileText(file);
        // The marker is 10 characters with its CRLF, so image indexes the first character after
        // it. The last test matches 200 characters here against 200 image bytes, so there is one
        // character per byte.
        const std::size_t image = text.find("<EEPROM>\r\n") + 10;
        // Blocks 1 to 4 are image bytes 0-199, so blocks are 50 bytes. Offsets 5, 150 and 399 then
        // fall in blocks 1, 4 and 8. XOR with 0x5A always changes a byte.
        for (std::size_t offset : {5u, 150u, 399u}) {
            text[image + offset] = static_cast<char>(text[image + offset] ^ 0x5A);
        }
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    // Read straight from the simulator's memory, without a command, so it shows what the unit
    // really stored.
    Bytes UnitImage() const {
        return Bytes(unit->settingsMemory().begin(),
                     unit->settingsMemory().begin() + kSettingsImageBytes);
    }

    // Declared first so it is destroyed last, after the Session that writes logs into it.
    TempFolder folder;
    std::ostringstream err;
    StderrUi ui{err};
    sim::SimulatedUnit* unit = nullptr;
    sim::VirtualTime* time = nullptr;
    std::unique_ptr<Session> session;
};

TEST_F(WriteCommandTest, BackupItNamesHoldsTheUnitsPreviousSettings) {
    const Bytes before = UnitImage();
    const fs::path file = ChangedFile();
    const Outcome outcome = run("write", {file.string()});
    ASSERT_EQ(outcome.code, kExitDone) << outcome.err;
    const std::string marker = "info: the unit's previous settings are kept in ";
    const auto at = outcome.err.find(marker);
    ASSERT_NE(at, std::string::npos) << outcome.err;
    // The path runs from the end of the marker to the next newline. With no newline, the
    // npos-based count is huge and substr takes the rest.
    const fs::path backup =
        outcome.err.substr(at + marker.size(), outcome.err.find('\n', at) - at - marker.size());
    ASSERT_TRUE(fs::is_regular_file(backup)) << backup;
    TSettingsImage kept;
    std::size_t bytes = 0;
    ASSERT_TRUE(ReadConfigurationFile(backup, kept, bytes));
    EXPECT_EQ(bytes, kSettingsImageBytes);
    EXPECT_EQ(Bytes(kept.bytes().begin(), kept.bytes().end()), before);
    EXPECT_NE(UnitImage(), before);
}

TEST_F(WriteCommandTest, UnitThatAcknowledgesWithoutStoringFails) {
    const Bytes before = UnitImage();
    const fs::path file = ChangedFile();
    // Eight acknowledge-only faults on the block-write command, one per block. The last check
    // shows all of them were used.
    unit->injectFault(sim::CommandId::Plain(0x03), {sim::FaultKind::AcknowledgeOnly, 8});
    const Outcome outcome = run("write", {file.string()});
    EXPECT_EQ(outcome.code, kExitFailed) << outcome.err;
    // Byte 5 is the first byte ChangedFile flips, so the read-back comparison reports it first.
    EXPECT_NE(outcome.err.find("error: The settings read back from the unit differ from those "
                               "written: the first difference at image byte 5"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(UnitImage(), before);
    EXPECT_FALSE(unit->faultsPending(sim::CommandId::Plain(0x03)));
}

TEST_F(WriteCommandTest, FailedWriteSaysWhichBlocksAreWrittenAndWhereTheBackupIs) {
    const Bytes before = UnitImage();
    const fs::path file = ChangedFile();
    // The unit stops answering block writes after the fourth.
    auto writes = [this] {
        int n = 0;
        for (const auto& f : unit->receivedFrames()) {
            n += f[0] == 0x03 ? 1 : 0;
        }
        return n;
    };
    // Cleared so the count covers only this write and not ChangedFile's read.
    unit->clearReceivedFrames();
    bool injected = false;
    // Called as virtual time advances. Once the fourth block write has arrived, it silences the
    // unit for later writes. The injected flag keeps that to one injection.
    const int watcher = time->addDevice([&](std::int64_t) {
        if (!injected && writes() == 4) {
            injected = true;
            unit->injectFault(sim::CommandId::Plain(0x03), {sim::FaultKind::Silence, 99});
        }
    });
    const Outcome outcome = run("write", {file.string()});
    time->removeDevice(watcher);
    EXPECT_EQ(outcome.code, kExitFailed);
    const std::string expected =
        "; blocks 1 to 4 of 8 were written (image bytes 0-199), block 5 may or may not have "
        "been stored; the unit's previous settings are kept in ";
    const auto at = outcome.err.find(expected);
    ASSERT_NE(at, std::string::npos) << outcome.err;
    // The last error line of the whole output must be the one carrying this text.
    EXPECT_EQ(outcome.err.rfind("error: the write failed", at), outcome.err.rfind("error: "))
        << "the line that ends the run";
    const fs::path backup =
        outcome.err.substr(at + expected.size(), outcome.err.find('\n', at) - at - expected.size());
    EXPECT_TRUE(fs::is_regular_file(backup)) << backup;
    const Bytes now = UnitImage();
    const std::string text = FileText(file);
    const std::size_t image = text.find("<EEPROM>\r\n") + 10;
    // The first four blocks hold the file's bytes, and everything from byte 200 on is as before
    // the run.
    EXPECT_EQ(TextOf(ByteView(now).first(200)), text.substr(image, 200));
    EXPECT_EQ(Bytes(now.begin() + 200, now.end()), Bytes(before.begin() + 200, before.end()));
}

}  // namespace
}  // namespace velsetup::cli
