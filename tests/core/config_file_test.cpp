// Tests of configuration files: exact bytes, the reading rules, the commands' messages and safe
// replacement of an existing file.
#include "core/settings/config_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "core/ui/recording_ui.h"
#include "param_name.h"

namespace velsetup {
namespace {

namespace fs = std::filesystem;

// Builds the version section with CRLF line ends, 15 + 10 + 16 = 41 bytes. Reads accept the
// default 1.0.0002 and reject 1.0.0001.
std::string Header(std::string_view version = "1.0.0002") {
    return "<CFG VERSION>\r\n" + std::string(version) + "\r\n</CFG VERSION>\r\n";
}

// Every byte value appears, CR (0x0D) and LF (0x0A) among them.
TSettingsImage PatternImage() {
    TSettingsImage image;
    for (std::size_t i = 0; i < kSettingsImageBytes; ++i) {
        // Because 37 is odd, i * 37 + 11 modulo 256 takes every byte value over any 256
        // consecutive offsets. The values overwritten at offsets 10 and 11 recur at 266 and 267,
        // so all 256 values still appear.
        image[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    // Puts a CR LF pair inside the image, so the round trip shows that bytes which look like a
    // line end survive inside the image.
    image[10] = '\r';
    image[11] = '\n';
    return image;
}

// A uniform image used as a sentinel: any byte a read changes stands out against it.
TSettingsImage Filled(std::uint8_t value) {
    TSettingsImage image;
    image.bytes().fill(value);
    return image;
}

// Returns the first count image bytes as a raw string, for building file contents.
std::string ImageText(const TSettingsImage& image, std::size_t count = kSettingsImageBytes) {
    return std::string(image.bytes().begin(), image.bytes().begin() + count);
}

class ConfigFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        // Each test gets its own randomly named folder under the system temp directory.
        dir_ = fs::temp_directory_path() / ("velsetup-config-test-" + std::to_string(random()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Owner rights are restored first because some tests make the folder read-only, which
        // would stop remove_all. The error_code overloads keep cleanup from throwing.
        std::error_code error;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(dir_, error);
    }

    fs::path path(const std::string& name) const { return dir_ / name; }

    void writeRaw(const fs::path& file, const std::string& content) const {
        std::ofstream out(file, std::ios::binary);
        out << content;
    }

    // Counts the folder's direct entries, to show that no temporary file was left behind.
    std::size_t EntriesInFolder() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }

    static std::string readRaw(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

TEST_F(ConfigFileTest, WritesTheExact464Bytes) {
    TSettingsImage image = PatternImage();
    const fs::path file = path("unit.sscfg");
    ASSERT_TRUE(WriteConfigurationFile(file, image));
    const std::string expected =
        Header() + "<EEPROM>\r\n" + ImageText(PatternImage()) + "\r\n</EEPROM>\r\n";
    // 41 header bytes, 10 for the opening tag, 400 image bytes and 13 for the closing lines make
    // 464.
    ASSERT_EQ(expected.size(), 464u);
    EXPECT_EQ(readRaw(file), expected);
    // The writer leaves the caller's image unchanged.
    EXPECT_EQ(image, PatternImage());
    EXPECT_EQ(EntriesInFolder(), 1u);  // no temporary file left beside it
}

TEST_F(ConfigFileTest, WriteThenReadGivesTheSameImage) {
    TSettingsImage written = PatternImage();
    const fs::path file = path("unit.sscfg");
    ASSERT_TRUE(WriteConfigurationFile(file, written));
    TSettingsImage read;
    EXPECT_TRUE(ReadConfigurationFile(file, read));
    EXPECT_EQ(read, PatternImage());
}

struct ReadCase {
    const char* what;
    std::string content;
    // Expected return of ReadConfigurationFile for this content.
    bool accepted;
    std::size_t bytesLoaded;  // image bytes taken from the pattern, from offset 0
};

class ConfigFileReads : public ConfigFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ConfigFileReads, LoadsOnlyWhatTheRulesAllow) {
    const ReadCase& c = GetParam();
    const fs::path file = path("case.sscfg");
    writeRaw(file, c.content);
    // Filled with 0x5A, so the expected image is the pattern's first bytesLoaded bytes followed by
    // untouched sentinel bytes.
    TSettingsImage image = Filled(0x5A);
    EXPECT_EQ(ReadConfigurationFile(file, image), c.accepted) << c.what;
    TSettingsImage expected = Filled(0x5A);
    for (std::size_t i = 0; i < c.bytesLoaded; ++i) {
        expected[i] = PatternImage()[i];
    }
    EXPECT_EQ(image, expected) << c.what;
}

const std::string kImage = ImageText(PatternImage());

// A truncated image is accepted with what arrived, and a wrong or missing version is rejected
// without touching the image. A version after the image, or an unknown tag, is accepted but loads
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigFileReads,
    ::testing::Values(
        ReadCase{"complete file", Header() + "<EEPROM>\r\n" + kImage + "\r\n</EEPROM>\r\n", true,
                 400},
        ReadCase{"truncated after 100 image bytes",
                 Header() + "<EEPROM>\r\n" + kImage.substr(0, 100), true, 100},
        ReadCase{"wrong version",
                 Header("1.0.0001") + "<EEPROM>\r\n" + kImage + "\r\n</EEPROM>\r\n", false, 0},
        ReadCase{"no version section", "<EEPROM>\r\n" + kImage + "\r\n</EEPROM>\r\n", false, 0},
        ReadCase{"version after the image",
                 "<EEPROM>\r\n" + kImage + "\r\n</EEPROM>\r\n" + Header(), true, 0},
        ReadCase{"closing tag without line end",
                 Header() + "<EEPROM>\r\n" + kImage + "\r\n</EEPROM>", true, 400},
        ReadCase{"text lines before the sections",
                 "saved by hand\r\n\r\n" + Header() + "<EEPROM>\r\n" + kImage + "\r\n</EEPROM>\r\n",
                 true, 400},
        ReadCase{"unknown tag ends the reading",
                 Header() + "<OTHER>\r\n<EEPROM>\r\n" + kImage + "\r\n</EEPROM>\r\n", true, 0},
        ReadCase{"LF-only line ends are not tags",
                 "<CFG VERSION>\n1.0.0002\n</CFG VERSION>\n<EEPROM>\n" + kImage + "\n</EEPROM>\n",
                 false, 0}),
    ::velsetup::test::NameFromWhat());

TEST_F(ConfigFileTest, AFileEndingInsideALineIsAnErrorAfterStoringTheImage) {
    const fs::path file = path("stray.sscfg");
    // The stray X after the last line end leaves the file inside an unfinished line.
    writeRaw(file, Header() + "<EEPROM>\r\n" + kImage + "\r\n</EEPROM>\r\nX");
    TSettingsImage image = Filled(0x5A);
    // Reading throws, but only after the image has already been stored.
    EXPECT_THROW((void)ReadConfigurationFile(file, image), ConfigFileError);
    EXPECT_EQ(image, PatternImage());

    RecordingUi ui;
    ui.fileAnswers.push_back(file.string());
    TSettingsImage loaded = Filled(0x5A);
    // The load command turns the throw into an Error dialog and leaves the activity at the waiting
    // text.
    EXPECT_EQ(LoadConfiguration(ui, loaded), ConfigCommandResult::Error);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, MessageKind::Error);
    EXPECT_EQ(ui.messages[0].text, "Read beyond end of file \"" + file.string() + "\".");
    EXPECT_EQ(ui.activity, "Loading configuration, please wait...");
}

TEST_F(ConfigFileTest, LoadCommandReportsEachOutcome) {
    const fs::path good = path("good.sscfg");
    const fs::path old = path("old.sscfg");
    writeRaw(good, Header() + "<EEPROM>\r\n" + kImage + "\r\n</EEPROM>\r\n");
    writeRaw(old, Header("1.0.0001") + "<EEPROM>\r\n" + kImage + "\r\n</EEPROM>\r\n");

    RecordingUi ui;
    // RecordingUi hands out fileAnswers one per call, with nullopt meaning cancel. A good file, a
    // wrong version, a cancel and a missing file give the four results in turn.
    ui.fileAnswers = {good.string(), old.string(), std::nullopt, path("missing.sscfg").string()};
    TSettingsImage image;
    EXPECT_EQ(LoadConfiguration(ui, image), ConfigCommandResult::Done);
    EXPECT_EQ(image, PatternImage());
    EXPECT_EQ(ui.activity, "Configuration loaded");

    TSettingsImage untouched = Filled(0x11);
    // A rejected version leaves the image exactly as it was.
    EXPECT_EQ(LoadConfiguration(ui, untouched), ConfigCommandResult::Failed);
    EXPECT_EQ(untouched, Filled(0x11));
    EXPECT_EQ(ui.activity, "Failed to load configuration");

    EXPECT_EQ(LoadConfiguration(ui, untouched), ConfigCommandResult::Cancelled);
    EXPECT_EQ(ui.activity, "Loading configuration, please wait...");

    EXPECT_EQ(LoadConfiguration(ui, untouched), ConfigCommandResult::Error);

    // Cancelling adds no message, so four calls leave three messages.
    ASSERT_EQ(ui.messages.size(), 3u);
    EXPECT_EQ(ui.messages[0], (RecordedMessage{MessageKind::Information, "Configuration loaded"}));
    EXPECT_EQ(ui.messages[1],
              (RecordedMessage{MessageKind::Information, "Failed to load configuration"}));
    EXPECT_EQ(ui.messages[2].kind, MessageKind::Error);
    EXPECT_EQ(ui.messages[2].text.rfind(
                  "Cannot open file \"" + path("missing.sscfg").string() + "\".", 0),
              0u);
    EXPECT_EQ(ui.activity, "Loading configuration, please wait...");
}

TEST_F(ConfigFileTest, SaveCommandGivesTheNameTheConfigurationExtension) {
    struct Case {
        std::string chosen;
        std::string written;
    };
    // Any extension is replaced with .sscfg and a bare name gets one added, so abc.txt is never
    // created.
    const Case cases[] = {
        {"abc.txt", "abc.sscfg"}, {"plain", "plain.sscfg"}, {"kept.sscfg", "kept.sscfg"}};
    for (const auto& c : cases) {
        RecordingUi ui;
        ui.fileAnswers.push_back(path(c.chosen).string());
        TSettingsImage image = PatternImage();
        EXPECT_EQ(SaveConfiguration(ui, image), ConfigCommandResult::Done) << c.chosen;
        EXPECT_EQ(readRaw(path(c.written)).size(), kConfigFileBytes) << c.chosen;
        EXPECT_EQ(ui.texts(), std::vector<std::string>{"Configuration saved"});
        EXPECT_EQ(ui.messages[0].kind, MessageKind::Information);
        EXPECT_EQ(ui.activity, "Configuration saved");
    }
    EXPECT_FALSE(fs::exists(path("abc.txt")));
}

TEST_F(ConfigFileTest, SaveCommandCancelledShowsNothing) {
    RecordingUi ui;
    TSettingsImage image;
    // With no file answer queued, the chooser counts as cancelled. Nothing is shown and the
    // activity stays at the waiting text.
    EXPECT_EQ(SaveConfiguration(ui, image), ConfigCommandResult::Cancelled);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(ui.activity, "Saving configuration, please wait...");
}

TEST_F(ConfigFileTest, ReplacesAnExistingFileCompletely) {
    const fs::path file = path("unit.sscfg");
    // A longer old file has to be replaced as a whole; writing over it in place would leave its
    // tail past byte 464.
    writeRaw(file, std::string(2000, 'x'));
    TSettingsImage image = PatternImage();
    ASSERT_TRUE(WriteConfigurationFile(file, image));
    EXPECT_EQ(readRaw(file).size(), kConfigFileBytes);
}

TEST_F(ConfigFileTest, AnEndlessLineEndsTheReadAtTheLineLimit) {
    // /dev/zero is far larger than any configuration file and never ends a line.
    const fs::path zero = path("zero.sscfg");
    // Needs a system with /dev/zero. The reader has to stop at its 65536-byte line limit with this
    // message.
    fs::create_symlink("/dev/zero", zero);
    TSettingsImage image;
    try {
        (void)ReadConfigurationFile(zero, image);
        // Reached only if the read returned instead of throwing.
        ADD_FAILURE() << "no error";
    } catch (const ConfigFileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Line longer than 65536 bytes in file \"" + zero.string() + "\".");
    }
}

// The old file must survive any failure to write the new one.
class FailedWrite : public ConfigFileTest {
  protected:
    void SetUp() override {
        ConfigFileTest::SetUp();
        // The old file has a valid layout with 400 'o' bytes as its image, so any change to it is
        // visible.
        old_ = Header() + "<EEPROM>\r\n" + std::string(400, 'o') + "\r\n</EEPROM>\r\n";
        target_ = path("unit.sscfg");
        writeRaw(target_, old_);
    }

    // Checks both paths, the direct writer that throws and the save command that reports Error,
    // and that neither changes the old file.
    void expectOldFileKept() {
        TSettingsImage image = PatternImage();
        EXPECT_THROW((void)WriteConfigurationFile(target_, image), ConfigFileError);
        EXPECT_EQ(readRaw(target_), old_);

        RecordingUi ui;
        ui.fileAnswers.push_back(target_.string());
        EXPECT_EQ(SaveConfiguration(ui, image), ConfigCommandResult::Error);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].kind, MessageKind::Error);
        EXPECT_EQ(ui.messages[0].text.rfind("Cannot create file \"" + target_.string() + "\".", 0),
                  0u);
        EXPECT_EQ(ui.activity, "Saving configuration, please wait...");
        EXPECT_EQ(readRaw(target_), old_);
    }

    std::string old_;
    fs::path target_;
};

TEST_F(FailedWrite, WhenTheTargetIsAFolder) {
    // Whoever runs the test, a folder cannot be replaced by a file.
    const fs::path folder = path("folder.sscfg");
    fs::create_directory(folder);
    TSettingsImage image = PatternImage();
    // The target is a folder: the write throws, the folder survives, and no temporary file joins
    // the old file.
    EXPECT_THROW((void)WriteConfigurationFile(folder, image), ConfigFileError);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(EntriesInFolder(), 2u);  // the old file and the folder, nothing else
}

TEST_F(ConfigFileTest, ALinkPlantedAtATemporaryNameIsNeverFollowed) {
    // The temporary file once had a fixed name beside the target: a link planted there made a
    // save overwrite whatever the link pointed to.
    // The link is planted at exactly the name the writer tries first (the name hook), both ways
    // of making the temporary file.
    const fs::path victim = path("victim");
    writeRaw(victim, "precious");
    const fs::path target = path("unit.sscfg");
    fs::create_symlink(victim, fs::path(target.string() + ".planted"));
    // Both temporary-file modes run, with tries reset each time. A count of 2 shows the writer
    // left the linked name and used the next one.
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary file" : "unnamed temporary file");
        int tries = 0;
        FileWriteOptions options;
        options.namedTemporary = named;
        // The suffix hook returns the linked name first and a different name after that.
        options.temporarySuffix = [&tries] { return tries++ == 0 ? ".planted" : ".tmp-next"; };
        ReplaceFileContents(target, ConfigurationFileBytes(PatternImage()), options);
        EXPECT_EQ(tries, 2);
        EXPECT_EQ(readRaw(victim), "precious");
        EXPECT_EQ(readRaw(target).size(), kConfigFileBytes);
    }
}

TEST_F(ConfigFileTest, ReplacingAFileKeepsItsPermissions) {
    const fs::path target = path("unit.sscfg");
    writeRaw(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    TSettingsImage image = PatternImage();
    ASSERT_TRUE(WriteConfigurationFile(target, image));
    // Masking with perms::all keeps only the permission bits, so the comparison expects owner read
    // and write to survive the replacement.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FailedWrite, WhenTheFolderIsReadOnly) {
    // Leaves the owner able to read and list but not create. The probe checks whether that holds
    // for the running user.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    if (std::ofstream(path("probe")).is_open()) {
        GTEST_SKIP() << "the folder stays writable for this user (running as root)";
    }
    expectOldFileKept();
    // Only the old file remains: no temporary file and no probe.
    EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_F(FailedWrite, WhenTheTargetIsReadOnly) {
    fs::permissions(target_, fs::perms::owner_read);
    // Opening for append is the probe. If it succeeds, the user can write read-only files and the
    // test is skipped.
    if (std::ofstream(target_, std::ios::app).is_open()) {
        GTEST_SKIP() << "read-only files stay writable for this user (running as root)";
    }
    expectOldFileKept();
}

}  // namespace
}  // namespace velsetup
