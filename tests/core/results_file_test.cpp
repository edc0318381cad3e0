// The production results file: the probe, the sections byte for byte, and both writers' merges
// with every probe value and every answer of the results-file dialog.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/calibration/production_options.h"
#include "core/calibration/production_texts.h"
#include "core/calibration/results_file.h"
#include "core/files/line_reader.h"
#include "core/ui/recording_ui.h"
#include "production_fixture.h"

namespace velsetup::test {
namespace {

// Every section test uses these four fields, so the expected texts can be written out byte for
// byte. The firmware and GPS values differ from those in the old INFO text used by the merge
// cases.
TUnitData Unit() {
    TUnitData unit;
    unit.UnitType = "Varnok-7";
    unit.SerialNumber = "123456";
    unit.FirmwareVersion = "V01.02.0003";
    unit.GpsVersion = "20";
    return unit;
}

// Each label is padded so that the values start in one column, every line ends in CRLF, and INFO
// closes with a blank line. The frequency section has no closing blank line.
TEST(ResultsSectionsTest, InformationAndFrequenciesByteForByte) {
    EXPECT_EQ(InformationSection(Unit()),
              "[INFO]\r\nUnit Type:     Varnok-7\r\nSerial Number: 123456\r\n"
              "Firmware:      V01.02.0003\r\nGPS_Revision:  20\r\n\r\n");
    // Both values are truncated to integers: 0.5 entered at 1 Hz reads 1,0.
    EXPECT_EQ(CalibratedFrequenciesSection({0.5, 752, 1500.9, 2499.2, 7500, 10001}, FixedNow()),
              "[CALIBRATED FREQUENCIES]\r\nDate Tested:   09:05:07 13/12/2026\r\nIdeal,Actual\r\n"
              "1,0\r\n750,752\r\n1500,1500\r\n2500,2499\r\n7500,7500\r\n10000,10001\r\n");
}

// Ideal values run in tenths by index, so index 23 is 2.3. A measured value gets a sign only when
// negative, then two integer digits and four decimals: -0.004 gives "-00.0040" and 2.3051 gives
// "02.3051". The correction column is a signed decimal.
TEST(ResultsSectionsTest, VoltagesWithNegativeReadingsAndCorrections) {
    VoltageResults r;
    for (int i = 0; i < kCalibrationPoints; ++i) {
        r.measured[static_cast<std::size_t>(i)] = i / 10.0;
    }
    r.measured[0] = -0.004;
    r.corrections[0] = 2;
    r.measured[23] = 2.3051;
    r.corrections[23] = -4;
    r.verification = {0.0012, 1.0, 1.5, 2.0046, 3.0, 4.0, 4.9999};
    const std::string values = CalibrationValuesSection(r);
    const std::string head =
        "[CALIBRATION VALUES]\r\nIdeal,Actual,Hex correction\r\n0.0,-00.0040,2\r\n";
    EXPECT_EQ(values.substr(0, head.size()), head);
    EXPECT_NE(values.find("\r\n2.3,02.3051,-4\r\n"), std::string::npos);
    // The last 19 bytes are the final point's line between CRLFs, plus the blank line that closes
    // the section.
    EXPECT_EQ(values.substr(values.size() - 19), "\r\n5.0,05.0000,0\r\n\r\n");
    // The seven verification points have fixed ideal values and use the same measured format as
    // the calibration values.
    EXPECT_EQ(CalibratedVoltagesSection(r, FixedNow()),
              "[CALIBRATED VOLTAGES]\r\nDate Tested:   09:05:07 13/12/2026\r\nIdeal,Actual\r\n"
              "0.0,00.0012\r\n1.0,01.0000\r\n1.5,01.5000\r\n2.0,02.0046\r\n3.0,03.0000\r\n"
              "4.0,04.0000\r\n5.0,04.9999\r\n\r\n");
}

struct ProbeCase {
    std::string name;
    std::string content;
    // The expected probe result: 0x01 when the file exists, plus 0x10 for a voltages header and
    // 0x20 for a frequencies header.
    std::uint8_t flags;
};

class ProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTest, FlagsOfTheFile) {
    TempFolder folder;
    const auto file = folder.path / "123456.txt";
    // Before the file is written the probe returns 0.
    EXPECT_EQ(ProbeResultsFile(file), 0);
    std::ofstream(file, std::ios::binary) << GetParam().content;
    EXPECT_EQ(ProbeResultsFile(file), GetParam().flags);
}

// A header counts only as an uppercase line ending exactly in CRLF. Lower case, a blank before the
// line end, a bare LF or no line end at all leave only the existence bit.
INSTANTIATE_TEST_SUITE_P(
    Results, ProbeTest,
    ::testing::Values(ProbeCase{"Empty", "", 0x01},
                      ProbeCase{"Voltages", "[INFO]\r\n\r\n[CALIBRATED VOLTAGES]\r\nx\r\n", 0x11},
                      ProbeCase{"Frequencies", "[CALIBRATED FREQUENCIES]\r\n1,1\r\n", 0x21},
                      ProbeCase{"Both", "[CALIBRATED VOLTAGES]\r\n[CALIBRATED FREQUENCIES]\r\n",
                                0x31},
                      ProbeCase{"LowerCaseHeader", "[calibrated voltages]\r\n", 0x01},
                      ProbeCase{"BlanksBeforeLineEnd", "[CALIBRATED VOLTAGES] \r\n", 0x01},
                      ProbeCase{"LineFeedOnly", "[CALIBRATED FREQUENCIES]\n", 0x01},
                      ProbeCase{"HeaderAtEndWithoutLineEnd", "[CALIBRATED VOLTAGES]", 0x01}),
    [](const auto& info) { return info.param.name; });

// ReadLine keeps each line's own ending, returns a last line that has none, and gives an empty
// string once the stream is used up. FindSection consumes lines up to and including the header, so
// the next ReadLine gets the line after it. A second search fails because no later header is left.
TEST(ReadLineTest, LinesKeepTheirEndsAndTheLastMayLackOne) {
    std::istringstream stream("a\r\nbc\nlast");
    EXPECT_EQ(ReadLine(stream), "a\r\n");
    EXPECT_EQ(ReadLine(stream), "bc\n");
    EXPECT_EQ(ReadLine(stream), "last");
    EXPECT_EQ(ReadLine(stream), "");
    std::istringstream sections("x\r\n[CALIBRATED VOLTAGES]\r\nafter\r\n");
    EXPECT_TRUE(FindSection(sections, kCalibratedVoltagesHeader));
    EXPECT_EQ(ReadLine(sections), "after\r\n");
    EXPECT_FALSE(FindSection(sections, kCalibratedVoltagesHeader));
}

// ---- the merges ----

const std::string kOldInfo =
    "[INFO]\r\nUnit Type:     Varnok-7\r\nSerial Number: 123456\r\nFirmware:      old\r\n"
    "GPS_Revision:  19\r\n\r\n";
// The old sections carry an earlier test stamp and values unlike any new section, so the expected
// file shows which sections were kept.
const std::string kOldVolts =
    "[CALIBRATION VALUES]\r\nIdeal,Actual,Hex correction\r\n0.0,00.0000,0\r\n\r\n"
    "[CALIBRATED VOLTAGES]\r\nDate Tested:   01:02:03 04/05/2025\r\nIdeal,Actual\r\n"
    "0.0,00.0010\r\n\r\n";
const std::string kOldFreq =
    "[CALIBRATED FREQUENCIES]\r\nDate Tested:   01:02:03 04/05/2025\r\nIdeal,Actual\r\n1,1\r\n";
// This text has no section header, and it leads to the bad-data refusal.
const std::string kBad = "not a results file\r\n";

enum class Writer { Voltages, Frequencies };
// The dialog's answers: none asked, Overwrite, Create new (with or without a file), Cancel,
// or the window closed.
enum class Answer { NotAsked, Overwrite, NewFile, NewNoFile, Cancel, Closed };

struct MergeCase {
    std::string name;
    Writer writer;
    std::string existing;  // "" for no file
    Answer answer;
    // Expected content of the target and of the chosen new file, as pieces: "old" (the old
    // file), "info", "newV", "newF", "oldInfo", "oldV", "oldF", "crlf".
    std::vector<std::string> target;
    // Empty when no new file may appear.
    std::vector<std::string> newFile;
    // What the save must return.
    bool result;
    // Whether the only message must be the bad-data refusal; otherwise no message is allowed.
    bool badDataMessage = false;
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {
  protected:
    // Built at call time, so the new sections use the volts values that the test body fills in
    // before the save, and the same FixedNow stamp the writer uses.
    std::string piece(const std::string& name) const {
        const std::map<std::string, std::string> pieces = {
            {"old", GetParam().existing},
            {"info", InformationSection(unit)},
            {"newV",
             CalibrationValuesSection(volts) + CalibratedVoltagesSection(volts, FixedNow())},
            {"newF", CalibratedFrequenciesSection(freqs, FixedNow())},
            {"oldInfo", kOldInfo},
            {"oldV", kOldVolts},
            {"oldF", kOldFreq},
            {"crlf", "\r\n"}};
        // at throws on an unknown name, so a mistyped piece in the table fails the test instead of
        // adding nothing.
        return pieces.at(name);
    }
    std::string join(const std::vector<std::string>& names) const {
        std::string out;
        for (const auto& n : names) {
            out += piece(n);
        }
        return out;
    }

    TUnitData unit = Unit();
    VoltageResults volts;
    // 750.4 is expected as 750, because the frequency section truncates.
    std::array<double, kTestFrequencyCount> freqs = {1, 750.4, 1500, 2500, 7500, 10000};
};

TEST_P(MergeTest, FileContentAfterTheSave) {
    const MergeCase& c = GetParam();
    TempFolder folder;
    const auto target = folder.path / "123456.txt";
    const auto chosen = folder.path / "chosen.txt";
    if (!c.existing.empty()) {
        std::ofstream(target, std::ios::binary) << c.existing;
    }
    RecordingUi ui;
    // Queues the scripted answers: choice 0 is Overwrite, 1 is Create new, 2 is Cancel, and
    // nullopt is a closed window. Create new also takes a file-dialog answer, either the chosen
    // path or nullopt for a dismissed dialog.
    switch (c.answer) {
        case Answer::NotAsked:
            break;
        case Answer::Overwrite:
            ui.choiceAnswers.push_back(0);
            break;
        case Answer::NewFile:
            ui.choiceAnswers.push_back(1);
            ui.fileAnswers.push_back(chosen.string());
            break;
        case Answer::NewNoFile:
            ui.choiceAnswers.push_back(1);
            ui.fileAnswers.push_back(std::nullopt);
            break;
        case Answer::Cancel:
            ui.choiceAnswers.push_back(2);
            break;
        case Answer::Closed:
            ui.choiceAnswers.push_back(std::nullopt);
            break;
    }
    // FixedNow is passed as the clock, so the written stamps match the expected sections; the
    // empty text is the file-name prefix.
    ResultsFiles files(ui, unit, {folder.path, ""}, FixedNow);
    // volts is filled after the writer is made but before the save, and piece builds the expected
    // text from the same object.
    for (std::size_t i = 0; i < volts.measured.size(); ++i) {
        volts.measured[i] = static_cast<double>(i) / 10.0 + 0.0012;
        volts.corrections[i] = static_cast<std::int8_t>(i % 7 - 3);
    }
    volts.verification = {0.001, 1.0, 1.5, 2.0, 3.0, 4.0, 5.0};
    const bool result = c.writer == Writer::Voltages ? files.SaveVoltageResults(target, volts)
                                                     : files.SaveFrequencyResults(target, freqs);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(FileText(target), join(c.target));
    EXPECT_EQ(std::filesystem::exists(chosen), !c.newFile.empty());
    if (!c.newFile.empty()) {
        EXPECT_EQ(FileText(chosen), join(c.newFile));
    }
    // The dialog's caption, question and three buttons, as RecordingUi records them, joined by
    // bars.
    const std::vector<std::string> dialog = {
        "Results file options|A file exists which contains this results data. What would you "
        "like to do?|Overwrite existing data|Create new results file|Cancel"};
    // The question is asked at most once, and only in the cases that expect it.
    EXPECT_EQ(ui.choices, c.answer == Answer::NotAsked ? std::vector<std::string>{} : dialog);
    if (c.badDataMessage) {
        EXPECT_EQ(ui.texts(),
                  (std::vector<std::string>{"Save cancelled.\r\nFile " + target.string() +
                                            "\r\n exists and contains bad data"}));
    } else {
        EXPECT_TRUE(ui.messages.empty());
    }
    // Nothing is left beside the file.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path)) {
        ++entries;
    }
    // The folder may hold only the target, when it existed or was written, and the chosen new
    // file; no temporary file may remain.
    EXPECT_EQ(entries,
              (c.existing.empty() && c.target.empty() ? 0u : 1u) + (c.newFile.empty() ? 0u : 1u));
}

// All three starting files open with the old INFO.
const std::string kVoltsOnly = kOldInfo + kOldVolts;
const std::string kFreqOnly = kOldInfo + kOldFreq;
const std::string kBoth = kOldInfo + kOldVolts + kOldFreq;

// The voltage writer asks only when voltages are already present. Overwrite writes a new INFO and
// new voltages and keeps old frequencies; Create new leaves the old file and writes INFO with only
// the new section; a dismissed file dialog returns false; Cancel or a closed window returns true.
// The frequency writer appends after old voltages with an extra CRLF, keeps the old INFO and
// voltages on Overwrite, and returns false on Cancel or close. Bad data stays untouched and
// returns false.
INSTANTIATE_TEST_SUITE_P(
    Results, MergeTest,
    ::testing::Values(
        // The voltage writer.
        MergeCase{
            "VoltsNoFile", Writer::Voltages, "", Answer::NotAsked, {"info", "newV"}, {}, true},
        MergeCase{
            "VoltsBadData", Writer::Voltages, kBad, Answer::NotAsked, {"old"}, {}, false, true},
        MergeCase{"VoltsKeepFrequencies",
                  Writer::Voltages,
                  kFreqOnly,
                  Answer::NotAsked,
                  {"info", "newV", "oldF"},
                  {},
                  true},
        MergeCase{"VoltsOverVoltsOverwrite",
                  Writer::Voltages,
                  kVoltsOnly,
                  Answer::Overwrite,
                  {"info", "newV"},
                  {},
                  true},
        MergeCase{"VoltsOverVoltsNewFile",
                  Writer::Voltages,
                  kVoltsOnly,
                  Answer::NewFile,
                  {"old"},
                  {"info", "newV"},
                  true},
        MergeCase{"VoltsOverVoltsNewNoFile",
                  Writer::Voltages,
                  kVoltsOnly,
                  Answer::NewNoFile,
                  {"old"},
                  {},
                  false},
        MergeCase{"VoltsOverVoltsCancel",
                  Writer::Voltages,
                  kVoltsOnly,
                  Answer::Cancel,
                  {"old"},
                  {},
                  true},
        MergeCase{"VoltsOverVoltsClosed",
                  Writer::Voltages,
                  kVoltsOnly,
                  Answer::Closed,
                  {"old"},
                  {},
                  true},
        MergeCase{"VoltsOverBothOverwrite",
                  Writer::Voltages,
                  kBoth,
                  Answer::Overwrite,
                  {"info", "newV", "oldF"},
                  {},
                  true},
        MergeCase{"VoltsOverBothNewFile",
                  Writer::Voltages,
                  kBoth,
                  Answer::NewFile,
                  {"old"},
                  {"info", "newV"},
                  true},
        MergeCase{"VoltsOverBothNewNoFile",
                  Writer::Voltages,
                  kBoth,
                  Answer::NewNoFile,
                  {"old"},
                  {},
                  false},
        MergeCase{
            "VoltsOverBothCancel", Writer::Voltages, kBoth, Answer::Cancel, {"old"}, {}, true},
        // The frequency writer.
        MergeCase{
            "FreqNoFile", Writer::Frequencies, "", Answer::NotAsked, {"info", "newF"}, {}, true},
        MergeCase{
            "FreqBadData", Writer::Frequencies, kBad, Answer::NotAsked, {"old"}, {}, false, true},
        MergeCase{"FreqAfterVolts",
                  Writer::Frequencies,
                  kVoltsOnly,
                  Answer::NotAsked,
                  {"old", "crlf", "newF"},
                  {},
                  true},
        MergeCase{"FreqOverFreqOverwrite",
                  Writer::Frequencies,
                  kFreqOnly,
                  Answer::Overwrite,
                  {"oldInfo", "newF"},
                  {},
                  true},
        MergeCase{"FreqOverFreqNewFile",
                  Writer::Frequencies,
                  kFreqOnly,
                  Answer::NewFile,
                  {"old"},
                  {"info", "newF"},
                  true},
        MergeCase{"FreqOverFreqNewNoFile",
                  Writer::Frequencies,
                  kFreqOnly,
                  Answer::NewNoFile,
                  {"old"},
                  {},
                  false},
        MergeCase{"FreqOverFreqCancel",
                  Writer::Frequencies,
                  kFreqOnly,
                  Answer::Cancel,
                  {"old"},
                  {},
                  false},
        MergeCase{"FreqOverBothOverwrite",
                  Writer::Frequencies,
                  kBoth,
                  Answer::Overwrite,
                  {"oldInfo", "oldV", "newF"},
                  {},
                  true},
        MergeCase{"FreqOverBothNewFile",
                  Writer::Frequencies,
                  kBoth,
                  Answer::NewFile,
                  {"old"},
                  {"info", "newF"},
                  true},
        MergeCase{"FreqOverBothNewNoFile",
                  Writer::Frequencies,
                  kBoth,
                  Answer::NewNoFile,
                  {"old"},
                  {},
                  false},
        MergeCase{
            "FreqOverBothCancel", Writer::Frequencies, kBoth, Answer::Cancel, {"old"}, {}, false},
        MergeCase{
            "FreqOverBothClosed", Writer::Frequencies, kBoth, Answer::Closed, {"old"}, {}, false}),
    [](const auto& info) { return info.param.name; });

// The results folder's path names a regular file, so the folder cannot be made. lastError is that
// path followed by the system's reason, and no written file is recorded.
TEST(ResultsFileErrorsTest, AFolderThatIsAFileReportsTheSystemsReason) {
    TempFolder folder;
    const auto blocker = folder.path / "Calibration Results";
    std::ofstream(blocker) << "x";
    RecordingUi ui;
    const TUnitData unit = Unit();
    ResultsFiles files(ui, unit, {blocker, "Line 2 "}, FixedNow);
    // The name is the folder, then the prefix, the serial number and ".txt".
    const auto target = files.ProductionFileName();
    EXPECT_EQ(target, blocker / "Line 2 123456.txt");
    EXPECT_FALSE(files.SaveFrequencyResults(target, {}));
    EXPECT_EQ(files.lastError(), blocker.string() + ": Not a directory");
    EXPECT_TRUE(files.writtenFile().empty());
}

// A serial number holding path steps yields no file name at all, and lastError quotes the name it
// would have made.
TEST(ResultsFileErrorsTest, ASerialNumberCannotLeadOutOfTheFolder) {
    RecordingUi ui;
    TUnitData unit = Unit();
    unit.SerialNumber = "../../x";
    ResultsFiles files(ui, unit, {"/tmp/results", ""}, FixedNow);
    EXPECT_TRUE(files.ProductionFileName().empty());
    EXPECT_EQ(files.lastError(), "\"../../x.txt\" is not a file name");
}

// Without a stored folder, the default is "Calibration Results" under the documents path with an
// empty prefix. A stored pair reads back as stored, and a stored folder that is not text falls
// back to the default.
TEST(ProductionFolderOptionTest, DefaultsStoredValuesAndUnreadableOnes) {
    MemoryOptionStore store;
    TRegistryRoutines routines(store);
    const std::filesystem::path documents = "/home/op/Documents";
    ProductionFolder where = LoadProductionFolder(routines, documents);
    EXPECT_EQ(where.folder, "/home/op/Documents/Calibration Results");
    EXPECT_EQ(where.prefix, "");
    EXPECT_EQ(store.writeCount(), 0);  // reading writes nothing
    StoreProductionFolder(routines, {"/srv/results", "Line2-"});
    where = LoadProductionFolder(routines, documents);
    EXPECT_EQ(where.folder, "/srv/results");
    EXPECT_EQ(where.prefix, "Line2-");
    store.put("ResultsFolder", std::int32_t{7});  // not a text: the default folder
    EXPECT_EQ(LoadProductionFolder(routines, documents).folder,
              "/home/op/Documents/Calibration Results");
}

}  // namespace
}  // namespace velsetup::test

// ---- what is at the name, and two writers at once ----

namespace velsetup::test {
namespace {

#if !defined(_WIN32)

// Whatever is at the results file's name, reading it takes bounded memory and never waits:
// something that is not a regular file is refused, an endless line stops at the line limit.
struct HostileCase {
    // The test name suffix.
    const char* name;
    // Makes it at path; returns the reason the reader gives.
    std::function<std::string(const std::filesystem::path& path)> make;
};

class HostileResultsFile : public ::testing::TestWithParam<HostileCase> {};

// All three entry points must give the same refusal. The probe sets only the existence bit and
// reports the reason; the read fails with that reason and no content; the save fails with "path:
// reason", shows no dialog and leaves whatever is at the path as it was.
TEST_P(HostileResultsFile, IsRefusedWithItsReasonAndLeftAsItIs) {
    TempFolder folder;
    const auto target = folder.path / "123456.txt";
    const std::string reason = GetParam().make(target);
    // status follows a link, so in the link case the device's type is compared before and after.
    const auto type = std::filesystem::status(target).type();
    std::string error;
    EXPECT_EQ(ProbeResultsFile(target, &error), kResultsFileExists);
    EXPECT_EQ(error, reason);
    std::string content;
    EXPECT_FALSE(ReadResultsFile(target, content, error));
    EXPECT_EQ(error, reason);
    EXPECT_TRUE(content.empty());

    RecordingUi ui;
    const TUnitData unit = Unit();
    ResultsFiles files(ui, unit, {folder.path, ""}, FixedNow);
    EXPECT_FALSE(files.SaveFrequencyResults(target, {}));
    EXPECT_EQ(files.lastError(), target.string() + ": " + reason);
    EXPECT_EQ(std::filesystem::status(target).type(), type);
    EXPECT_TRUE(ui.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileResultsFile,
    ::testing::Values(HostileCase{"AFifo",
                                  [](const std::filesystem::path& path) {
                                      // A FIFO with no writer would make a plain read wait, so the
                                      // reader has to refuse it by its type.
                                      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                                      return std::string("not a regular file (a FIFO)");
                                  }},
                      HostileCase{"AFolder",
                                  [](const std::filesystem::path& path) {
                                      std::filesystem::create_directory(path);
                                      return std::string("not a regular file (a folder)");
                                  }},
                      HostileCase{"ALinkToAnEndlessDevice",
                                  [](const std::filesystem::path& path) {
                                      // Reading "/dev/zero" yields zero bytes without end, so only
                                      // the type check keeps this read bounded.
                                      std::filesystem::create_symlink("/dev/zero", path);
                                      return std::string("not a regular file (a character device)");
                                  }},
                      HostileCase{"AnEndlessLine",
                                  [](const std::filesystem::path& path) {
                                      std::ofstream(path, std::ios::binary)
                                          << std::string(kMaxLineBytes + 10, 'x');
                                      return "line 1 is longer than " +
                                             std::to_string(kMaxLineBytes) + " bytes";
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

#endif

// Lines of 1002 bytes are added until the running count passes kMaxResultsFileBytes, so the file
// is over the limit and its frequency header sits after the padding. The probe still finds that
// header, while the save refuses the file by size and leaves its size unchanged.
TEST(ResultsFileSizeTest, AFileLargerThanAnyResultsFileIsProbedButNotMerged) {
    TempFolder folder;
    const auto target = folder.path / "123456.txt";
    {
        std::ofstream out(target, std::ios::binary);
        out << kOldInfo;
        const std::string line = std::string(1000, 'y') + "\r\n";
        for (std::size_t written = 0; written <= kMaxResultsFileBytes; written += line.size()) {
            out << line;
        }
        out << kOldFreq;
    }
    EXPECT_EQ(ProbeResultsFile(target), kResultsFileExists | kResultsHasFrequencies);
    const auto size = std::filesystem::file_size(target);
    RecordingUi ui;
    const TUnitData unit = Unit();
    ResultsFiles files(ui, unit, {folder.path, ""}, FixedNow);
    EXPECT_FALSE(files.SaveVoltageResults(target, {}));
    EXPECT_EQ(files.lastError(),
              target.string() + ": larger than 1024 KB, far more than a results file holds");
    EXPECT_EQ(std::filesystem::file_size(target), size);
}

// The link's target is relative and resolves from the link's folder to share/real.txt. The save
// writes through the link: the link stays a link, the linked file gets the frequencies appended
// after its voltages with an extra CRLF, and share holds no other file afterwards.
TEST(ResultsFileLinkTest, TheFileALinkNamesIsReplacedAndTheLinkStays) {
    TempFolder folder;
    const auto shared = folder.path / "share";
    std::filesystem::create_directories(shared);
    std::ofstream(shared / "real.txt", std::ios::binary) << kOldInfo + kOldVolts;
    const auto target = folder.path / "123456.txt";
    std::error_code error;
    std::filesystem::create_symlink(std::filesystem::path("share") / "real.txt", target, error);
    if (error) {
        GTEST_SKIP() << "this system cannot create symbolic links";
    }
    RecordingUi ui;
    const TUnitData unit = Unit();
    ResultsFiles files(ui, unit, {folder.path, ""}, FixedNow);
    const std::array<double, kTestFrequencyCount> entered = {1, 750, 1500, 2500, 7500, 10000};
    ASSERT_TRUE(files.SaveFrequencyResults(target, entered));
    EXPECT_TRUE(std::filesystem::is_symlink(target));
    EXPECT_EQ(FileText(shared / "real.txt"),
              kOldInfo + kOldVolts + "\r\n" + CalibratedFrequenciesSection(entered, FixedNow()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 1);
}

// A user interface whose results-file question lets something happen while it is open, as
// another station saving the same unit does.
class QuestionWithInterlude : public RecordingUi {
  public:
    // Runs before the first question only: exchange clears it before the call, so a later question
    // does not repeat it.
    std::function<void()> interlude;
    std::optional<int> askChoice(const std::string& caption, const std::string& text,
                                 const std::vector<std::string>& buttons) override {
        if (interlude) {
            std::exchange(interlude, nullptr)();
        }
        return RecordingUi::askChoice(caption, text, buttons);
    }
};

TEST(ResultsFileChangedMeanwhileTest, TheMergeIsMadeAgainWithTheOtherWritersSection) {
    // The voltage writer asks whether to overwrite; while the question is open the frequency
    // writer saves new frequencies. The voltage writer must keep those, not the ones it probed.
    TempFolder folder;
    const auto target = folder.path / "123456.txt";
    std::ofstream(target, std::ios::binary) << kOldInfo + kOldVolts + kOldFreq;
    const TUnitData unit = Unit();
    const std::array<double, kTestFrequencyCount> entered = {2, 751, 1501, 2501, 7501, 10001};
    QuestionWithInterlude ui;
    ui.choiceAnswers.push_back(0);
    // The other writer finds both sections, so it is asked too and answers Overwrite.
    ui.interlude = [&] {
        RecordingUi otherUi;
        otherUi.choiceAnswers.push_back(0);
        ResultsFiles other(otherUi, unit, {folder.path, ""}, FixedNow);
        ASSERT_TRUE(other.SaveFrequencyResults(target, entered));
    };
    ResultsFiles files(ui, unit, {folder.path, ""}, FixedNow);
    VoltageResults volts;
    volts.verification = {0.001, 1.0, 1.5, 2.0, 3.0, 4.0, 5.0};
    ASSERT_TRUE(files.SaveVoltageResults(target, volts));
    // New INFO, this writer's voltages and the other writer's frequencies, not the old frequencies
    // it first read.
    EXPECT_EQ(FileText(target), InformationSection(unit) + CalibrationValuesSection(volts) +
                                    CalibratedVoltagesSection(volts, FixedNow()) +
                                    CalibratedFrequenciesSection(entered, FixedNow()));
    EXPECT_EQ(ui.choices.size(), 1u);  // the file's sections did not change: asked once
}

// One run of two writers saving the same results file: the file as the run starts (none in even
// runs, both old sections in odd ones) and the new sections each writer saves, told from the
// last run's by the run's number.
struct TwoWriterRun {
    // Resets the file for the run; the error_code overload makes removing a missing file no error.
    TwoWriterRun(const std::filesystem::path& target, int run) {
        std::error_code ignored;
        std::filesystem::remove(target, ignored);
        if (run % 2 == 1) {
            std::ofstream(target, std::ios::binary) << kOldInfo + kOldVolts + kOldFreq;
        }
        volts.verification = {0.001, 1.0, 1.5, 2.0, 3.0, 4.0, 5.0};
        // The first measured value and the first frequency depend on the run number, so text left
        // from an earlier run cannot pass for this run's sections.
        volts.measured[0] = run / 10000.0;
        entered[0] = run;
    }
    // How many of the two new sections the file lacks.
    int sectionsLost(const std::filesystem::path& target) const {
        // Each new section is looked up as exact text, and a missing one counts 1, so the result
        // is 0, 1 or 2.
        const std::string text = FileText(target);
        const std::string newVolts =
            CalibrationValuesSection(volts) + CalibratedVoltagesSection(volts, FixedNow());
        const std::string newFreqs = CalibratedFrequenciesSection(entered, FixedNow());
        return (text.find(newVolts) == std::string::npos ? 1 : 0) +
               (text.find(newFreqs) == std::string::npos ? 1 : 0);
    }

    VoltageResults volts;
    std::array<double, kTestFrequencyCount> entered = {1, 750, 1500, 2500, 7500, 10000};
};

// Two stations save the same unit's results file at the same moment, many times: the voltage
// writer and the frequency writer each on its own thread, each answering "Overwrite existing
// data". Half the runs start without a file (both create it), half from a file holding both
// sections (both replace it). Every run must end with both writers' new sections in the file.
TEST(ResultsFileConcurrencyTest, TwoWritersAtOnceNeverLoseASection) {
    TempFolder folder;
    const auto target = folder.path / "123456.txt";
    const TUnitData unit = Unit();
    constexpr int kRuns = 200;
    int lost = 0;
    for (int run = 0; run < kRuns; ++run) {
        const TwoWriterRun writers(target, run);
        const VoltageResults& volts = writers.volts;
        const auto& entered = writers.entered;
        bool savedVolts = false;
        bool savedFreqs = false;
        // Each thread counts itself in and spins until both have, so the two saves start as close
        // together as the scheduler allows.
        std::atomic<int> ready{0};
        const auto startTogether = [&ready] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
                std::this_thread::yield();
            }
        };
        // Each thread has its own UI and writer object, so only the file is shared. savedVolts and
        // savedFreqs are each written by one thread and read only after join.
        std::thread voltageWriter([&] {
            RecordingUi ui;
            ui.choiceAnswers.push_back(0);
            ResultsFiles files(ui, unit, {folder.path, ""}, FixedNow);
            startTogether();
            savedVolts = files.SaveVoltageResults(target, volts);
        });
        std::thread frequencyWriter([&] {
            RecordingUi ui;
            ui.choiceAnswers.push_back(0);
            ResultsFiles files(ui, unit, {folder.path, ""}, FixedNow);
            startTogether();
            savedFreqs = files.SaveFrequencyResults(target, entered);
        });
        voltageWriter.join();
        frequencyWriter.join();
        // A failed save stops the whole test at that run.
        ASSERT_TRUE(savedVolts && savedFreqs) << "run " << run;
        lost += writers.sectionsLost(target);
        // After each run the folder holds only the results file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1)
            << "run " << run;
    }
    ::testing::Test::RecordProperty("runs", kRuns);
    ::testing::Test::RecordProperty("sectionsLost", lost);
    // Prints the totals, so they appear in the log even when the test passes.
    std::printf("two writers at once: %d runs, %d sections lost\n", kRuns, lost);
    EXPECT_EQ(lost, 0);
}

#if !defined(_WIN32)

// The same with two processes, as two stations on a shared folder are: each writer is a child
// process that waits at a barrier (a pipe the parent closes) and then saves once.
TEST(ResultsFileConcurrencyTest, TwoProcessesAtOnceNeverLoseASection) {
    TempFolder folder;
    const auto target = folder.path / "123456.txt";
    const TUnitData unit = Unit();
    constexpr int kRuns = 100;
    int lost = 0;
    for (int run = 0; run < kRuns; ++run) {
        const TwoWriterRun writers(target, run);
        const VoltageResults& volts = writers.volts;
        const auto& entered = writers.entered;
        // The pipe only signals the start; no byte is ever written into it.
        int barrier[2];
        ASSERT_EQ(::pipe(barrier), 0);
        std::vector<pid_t> children;
        for (const bool voltages : {true, false}) {
            // Each child gets a copy of the parent's memory, so it uses this run's volts and
            // entered without any transfer.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(barrier[1]);
                char c;
                // read returns end of file only once every write end is closed. The child has
                // closed its own copy, so it blocks here until the parent closes its copy.
                while (::read(barrier[0], &c, 1) > 0) {
                }
                RecordingUi ui;
                ui.choiceAnswers.push_back(0);
                ResultsFiles files(ui, unit, {folder.path, ""}, FixedNow);
                // The exit code carries the result. _exit ends the child without running
                // destructors of the copied objects, such as the temporary folder.
                const bool saved = voltages ? files.SaveVoltageResults(target, volts)
                                            : files.SaveFrequencyResults(target, entered);
                ::_exit(saved ? 0 : 1);
            }
            children.push_back(child);
        }
        ::close(barrier[0]);
        ::close(barrier[1]);  // both children start now
        // Waits for both children so the file is final before it is checked; a nonzero exit means
        // that child's save failed.
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run;
        }
        lost += writers.sectionsLost(target);
    }
    ::testing::Test::RecordProperty("runs", kRuns);
    ::testing::Test::RecordProperty("sectionsLost", lost);
    std::printf("two processes at once: %d runs, %d sections lost\n", kRuns, lost);
    EXPECT_EQ(lost, 0);
}

#endif

}  // namespace
}  // namespace velsetup::test
