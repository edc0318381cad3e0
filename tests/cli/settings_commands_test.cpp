// The settings commands run in-process: set and get by name on the built-in simulated unit in
// both speed units, diff and check on small configuration files, and JSON written by read --json
// taken back by write, changing exactly the edited setting.
#include "cli/settings_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "cli/session.h"
#include "cli/stderr_ui.h"
#include "cli/tool_commands.h"
#include "cli/unit_commands.h"
#include "core/settings/config_file.h"
#include "core/settings/setting_names.h"
#include "sim/simulated_unit.h"
#include "sim/unit_config.h"
#include "sim/unit_memory.h"

#include "temp_folder.h"

namespace velsetup::cli {
namespace {

namespace fs = std::filesystem;

// Opens in binary mode so the text reaches the file byte for byte, with no newline translation on
// any platform.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Replaces only the first occurrence of from; when from is absent it records a non-fatal failure
// naming it and returns the text unchanged, so a later assertion reports the mismatch.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// What a command printed and its exit code.
struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// Each test gets a fresh simulated unit, a session that owns its line, and a temporary folder for
// logs and files, so nothing carries over between tests.
class SettingsCommandsTest : public ::testing::Test {
  protected:
    SettingsCommandsTest() {
        std::string error;
        // The session takes ownership of the line below, so only the raw unit pointer is kept here
        // for inspecting the simulated settings memory directly.
        auto line = OpenSimulatedLine(std::nullopt, error);
        EXPECT_TRUE(line) << error;
        unit = line->simulatedUnit();
        session = std::make_unique<Session>(std::move(line), ui, 115200, folder.path / "logs");
        // Fixes the default speed units before any command runs, so commands given without --units
        // report speeds the way the km/h refusal test expects.
        SetDefaultSpeedUnits(true);
    }

    // A settings command; withUnit false runs it as main does when it needs no unit.
    Outcome settings(const std::string& command, const std::vector<std::string>& args,
                     bool withUnit = true) {
        std::ostringstream out;
        // Both std::cerr and the fixture's ui write into err, so one buffer collects everything
        // the command reports; clearing it first leaves only this command's text in the Outcome.
        std::streambuf* saved = std::cerr.rdbuf(err.rdbuf());
        err.str("");
        // A null session stands for no unit connected, which is how the file-only commands (diff,
        // check, show or set on a file) are exercised.
        const int code = RunSettingsCommand(withUnit ? session.get() : nullptr, command, args, out);
        // The original buffer is restored before returning, so gtest's own output after the
        // command is not swallowed into err.
        std::cerr.rdbuf(saved);
        return {code, out.str(), err.str()};
    }

    Outcome unitCommand(const std::string& command, const std::vector<std::string>& args) {
        std::ostringstream out;
        std::streambuf* saved = std::cerr.rdbuf(err.rdbuf());
        err.str("");
        // Unit commands such as read and write need a session, so unlike settings() this always
        // passes one.
        const int code = RunUnitCommand(*session, command, args, out);
        std::cerr.rdbuf(saved);
        return {code, out.str(), err.str()};
    }

    TSettingsImage UnitImage() const {
        // Takes the first kSettingsImageBytes of the simulated unit's settings memory, which is
        // what the commands are expected to change.
        return TSettingsImage(ByteView(unit->settingsMemory().data(), kSettingsImageBytes));
    }

    // The offsets of the unit's image bytes that differ from before.
    std::set<std::size_t> ChangedSince(const TSettingsImage& before) const {
        std::set<std::size_t> offsets;
        const TSettingsImage now = UnitImage();
        for (std::size_t i = 0; i < kSettingsImageBytes; ++i) {
            if (now[i] != before[i]) {
                offsets.insert(i);
            }
        }
        return offsets;
    }

    // A configuration file of the simulated unit's factory image, changed by change.
    fs::path ConfigFile(const std::string& name,
                        const std::function<void(TSettingsImage&)>& change = {}) {
        // Starts from the factory memory of a default UnitConfig, the same image the fixture's
        // simulated unit begins with, so files and unit agree until change edits one.
        const Bytes memory = sim::DefaultSettingsMemory(sim::UnitConfig{});
        TSettingsImage image(ByteView(memory.data(), kSettingsImageBytes));
        if (change) {
            change(image);
        }
        const fs::path file = folder.path / name;
        // ConfigurationFileBytes gives the binary configuration-file form; the .sscfg files built
        // here are later read back by diff, check, show and set --file.
        const Bytes bytes = ConfigurationFileBytes(image);
        WriteText(file, std::string(bytes.begin(), bytes.end()));
        return file;
    }

    TempFolder folder;
    std::ostringstream err;
    StderrUi ui{err};
    sim::SimulatedUnit* unit = nullptr;
    std::unique_ptr<Session> session;
};

// One setting set and read back by name. Rows run in order, so a row can first select what
// makes the next one shown (the output mode before its maximum). "{unit}" is the speed unit.
struct RoundTrip {
    const char* name;
    const char* value;
    const char* shown;  // null: the value itself
};

// Order matters: each analogueOutMode or digitalOutMode row selects the mode whose dependent
// setting the following row sets, and serialBaudRate and serialOutput are each set twice in a row.
constexpr RoundTrip kRoundTrips[] = {
    {"canBaudRate", "250 KBit", nullptr},
    {"canActiveTermination", "off", nullptr},
    {"canMessage1Identifier", "$1F1", "000001F1"},
    {"canMessage1Xtd", "on", nullptr},
    {"canMessage1Tx", "off", nullptr},
    {"canMessage2Identifier", "1f2", "000001F2"},
    {"canMessage2Xtd", "on", nullptr},
    {"canMessage2Tx", "off", nullptr},
    {"canMessage3Identifier", "7FF", "000007FF"},
    {"canMessage3Xtd", "on", nullptr},
    {"canMessage3Tx", "on", nullptr},
    {"canMessage4Identifier", "1FFFFFFF", nullptr},
    {"canMessage4Xtd", "on", nullptr},
    {"canMessage4Tx", "off", nullptr},
    {"canMessage5Identifier", "0", "00000000"},
    {"canMessage5Xtd", "off", nullptr},
    {"canMessage5Tx", "on", nullptr},
    {"canMessage6Identifier", "123", "00000123"},
    {"canMessage6Xtd", "off", nullptr},
    {"canMessage6Tx", "off", nullptr},
    {"canMessage7Identifier", "7FE", "000007FE"},
    {"canMessage7Xtd", "on", nullptr},
    {"canMessage7Tx", "on", nullptr},
    {"analogueOutMode", "Speed", nullptr},
    {"analogueOutMaxSpeed", "250", "250.00 {unit}"},
    {"analogueOutMode", "Lap Beacon", nullptr},
    {"analogueOutPulseWidth", "120", nullptr},
    {"analogueOutPolarity", "on", nullptr},
    {"analogueOutMode", "Lateral Acceleration", nullptr},
    {"analogueOutLateralRange", "+/- 5 G", nullptr},
    {"analogueOutMode", "longitudinal acceleration", "Longitudinal Acceleration"},
    {"analogueOutLongitudinalRange", "+/- 0.5 G", nullptr},
    {"digitalOutMode", "Speed", nullptr},
    {"digitalOutPulsesPerMetre", "123.5", "123.50"},
    {"digitalOutMode", "Lap Beacon", nullptr},
    {"digitalOutPulseWidth", "75", nullptr},
    {"digitalOutPolarity", "off", nullptr},
    {"digitalInMode", "Lap Pulse", nullptr},
    {"startLatitude", "-33.25", "33\u00B015.000000 S"},
    {"startLongitude", "151.5", "151\u00B030.000000 E"},
    {"finishLatitude", "0.5", "0\u00B030.000000 N"},
    {"finishLongitude", "-0.5", "0\u00B030.000000 W"},
    {"gateWidth", "12.5", nullptr},
    {"gpsUpdateRate", "5", nullptr},
    {"dgpsMode", "RTCM", nullptr},
    {"smiLevel", "High", nullptr},
    {"gpsLeapSecond", "17", nullptr},
    {"minimumSpeed", "12.5", "12.50 {unit}"},
    {"nmeaUpdateRate", "5", nullptr},
    {"nmeaGga", "off", nullptr},
    {"nmeaGll", "on", nullptr},
    {"nmeaGsa", "off", nullptr},
    {"nmeaGst", "on", nullptr},
    {"nmeaGsv", "off", nullptr},
    {"nmeaRmc", "off", nullptr},
    {"nmeaVtg", "off", nullptr},
    {"nmeaZda", "off", nullptr},
    {"serialBaudRate", "Unknown", nullptr},
    {"serialBaudRate", "115200", nullptr},
    {"serialOutput", "ADAS remote mode", nullptr},
    {"serialOutput", "Corvane", nullptr},
};

class SettingsRoundTrip : public SettingsCommandsTest,
                          public ::testing::WithParamInterface<const char*> {};

// Sets every row in turn, reads it back with the same --units, and then checks that the rows cover
// every setting in SettingList.
TEST_P(SettingsRoundTrip, EverySettingSetOnTheUnitReadsBackByName) {
    const std::string units = GetParam();
    // The --units argument is the short form; the shown text spells the unit as km/h or mph.
    const std::string unitText = units == "kmh" ? "km/h" : "mph";
    std::set<std::string> covered;
    for (const RoundTrip& row : kRoundTrips) {
        // Names the row and units in any failure, since one loop covers all the rows.
        SCOPED_TRACE(std::string(row.name) + "=" + row.value + " --units " + units);
        covered.insert(row.name);
        const Outcome set =
            settings("set", {std::string(row.name) + "=" + row.value, "--units", units});
        // ASSERT stops at the first failing set, because later rows rely on the modes earlier rows
        // selected.
        ASSERT_EQ(set.code, kExitDone) << set.err;
        std::string expected = row.shown != nullptr ? row.shown : row.value;
        if (const auto at = expected.find("{unit}"); at != std::string::npos) {
            // Six is the length of "{unit}"; for example "250.00 {unit}" becomes "250.00 mph" in
            // the mph run.
            expected.replace(at, 6, unitText);
        }
        const Outcome get = settings("get", {row.name, "--units", units});
        ASSERT_EQ(get.code, kExitDone) << get.err;
        EXPECT_EQ(get.out, expected + "\n");
    }
    // Every setting has its row; the CAN delay is offered only by units with a 100 Hz engine
    // (the settings-by-name tests show and change it).
    for (const SettingInfo& setting : SettingList()) {
        // canDelay is left out of coverage because the default simulated unit does not offer it.
        if (setting.name != "canDelay") {
            EXPECT_TRUE(covered.count(std::string(setting.name))) << setting.name;
        }
    }
}

// Runs the whole round trip once in km/h and once in mph.
INSTANTIATE_TEST_SUITE_P(Units, SettingsRoundTrip, ::testing::Values("kmh", "mph"));

TEST_F(SettingsCommandsTest, SetTellsWhatChangedAndADryRunWritesNothing) {
    const TSettingsImage before = UnitImage();
    // A dry run still prints each change as old -> new, one line per setting in the order given,
    // but leaves the image untouched.
    const Outcome dry = settings("set", {"--dry-run", "gateWidth=20", "digitalInMode=Lap Pulse"});
    ASSERT_EQ(dry.code, kExitDone) << dry.err;
    EXPECT_EQ(dry.out,
              "Lap Beacon / Gate width (m): 15.5 -> 20.0\n"
              "Digital In / Set input to: Brake Trigger -> Lap Pulse\n");
    EXPECT_EQ(ChangedSince(before), std::set<std::size_t>{});

    // The real set prints the same change line and also notes on stderr where the unit's previous
    // settings were saved.
    const Outcome set = settings("set", {"gateWidth=20"});
    ASSERT_EQ(set.code, kExitDone) << set.err;
    EXPECT_EQ(set.out, "Lap Beacon / Gate width (m): 15.5 -> 20.0\n");
    EXPECT_NE(set.err.find("info: the unit's previous settings are kept in "), std::string::npos);
    // Only offsets 296 to 299 may differ from before; any other changed byte means the set touched
    // more than gate width.
    for (std::size_t offset : ChangedSince(before)) {
        EXPECT_TRUE(offset >= 296 && offset <= 299) << offset;
    }
    EXPECT_EQ(UnitImage().GateWidth(), 20.0f);
}

TEST_F(SettingsCommandsTest, ASetThePagesRefuseWritesNothingAndSaysWhy) {
    // Speed mode must be selected first, otherwise the analogue maximum speed would not be a
    // setting the page checks.
    ASSERT_EQ(settings("set", {"analogueOutMode=Speed"}).code, kExitDone);
    const TSettingsImage before = UnitImage();
    // gateWidth=3 is given alongside an out-of-range maximum; the whole set is refused, so even
    // the acceptable setting must not be written.
    const Outcome refused = settings("set", {"gateWidth=3", "analogueOutMaxSpeed=9.99"});
    EXPECT_EQ(refused.code, kExitFailed);
    // The closing line says why; before it at most the info line naming the setup log.
    const std::string kmhRefusal =
        "error: Analogue Out - Max km/h @ 5V is outside valid range (10 km/h - 1000 km/h; "
        "nothing written\n";
    ASSERT_GE(refused.err.size(), kmhRefusal.size());
    // Compares only the tail, because the refusal may be preceded by the info line about the setup
    // log.
    EXPECT_EQ(refused.err.substr(refused.err.size() - kmhRefusal.size()), kmhRefusal);
    // find and rfind agree only if "error:" occurs exactly once, so a single error line is
    // reported.
    EXPECT_EQ(refused.err.find("error:"), refused.err.rfind("error:")) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(ChangedSince(before), std::set<std::size_t>{});
    // The mph bounds match 10 and 1000 km/h converted (10 / 1.609344 = 6.21..., 1000 / 1.609344 =
    // 621.37...), so 6.2 falls just under the lower bound although it prints like it.
    const Outcome mph = settings("set", {"analogueOutMaxSpeed=6.2", "--units", "mph"});
    const std::string mphRefusal =
        "error: Analogue Out - Max mph @ 5V is outside valid range (6.2 mph - 621.3 mph; "
        "nothing written\n";
    ASSERT_GE(mph.err.size(), mphRefusal.size());
    EXPECT_EQ(mph.err.substr(mph.err.size() - mphRefusal.size()), mphRefusal);
}

TEST_F(SettingsCommandsTest, UsageErrorsExitTwo) {
    struct Case {
        std::string command;
        std::vector<std::string> args;
        std::string err;
    };
    // Every case must exit with kExitUsage; unknown setting names get no help hint, whereas
    // malformed arguments add an info line pointing to the command's --help.
    const Case cases[] = {
        {"get", {"gateWidht"}, "error: no setting is named 'gateWidht' (show lists them)\n"},
        {"get", {}, "error: NAME is required\ninfo: see 'velsetup-cli get --help'\n"},
        {"set",
         {"gateWidth"},
         "error: set takes NAME=VALUE, not 'gateWidth'\ninfo: see 'velsetup-cli set --help'\n"},
        {"set",
         {"=3"},
         "error: set takes NAME=VALUE, not '=3'\ninfo: see 'velsetup-cli set --help'\n"},
        {"set", {"bogus=3"}, "error: no setting is named 'bogus' (show lists them)\n"},
        {"show",
         {"--units", "knots"},
         "error: --units takes kmh or mph, not 'knots'\ninfo: see 'velsetup-cli show --help'\n"},
        {"show",
         {"--dry-run"},
         "error: unknown option '--dry-run'\ninfo: see 'velsetup-cli show --help'\n"},
        {"diff",
         {"unit"},
         "error: diff takes two sources: files or \"unit\"\ninfo: see 'velsetup-cli diff "
         "--help'\n"},
        {"check", {}, "error: FILE is required\ninfo: see 'velsetup-cli check --help'\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = settings(c.command, c.args);
        EXPECT_EQ(outcome.code, kExitUsage) << c.command;
        EXPECT_EQ(outcome.err, c.err) << c.command;
    }
}

TEST_F(SettingsCommandsTest, DiffAndCheckWorkOnFilesWithoutAUnit) {
    const fs::path a = ConfigFile("a.sscfg");
    // b differs from a in two named settings and in byte 0, which no setting shows, so diff must
    // list exactly the two named changes.
    const fs::path b = ConfigFile("b.sscfg", [](TSettingsImage& image) {
        image.SetGateWidth(20.0f);
        image.SetDigitalInMode(2);
        // XOR with 0xFF is sure to change the byte whatever its factory value.
        image[0] ^= 0xFF;  // a byte no setting shows
    });
    // Speed on the digital output, with pulses per metre the page refuses.
    const fs::path bad = ConfigFile("bad.sscfg", [](TSettingsImage& image) {
        // Digital output mode 0 is Speed, the mode in which pulses per metre is checked; 9.5 lies
        // below the page's lower bound of 10.
        image.SetDigitalOutMode(0);
        image.SetDigitalOutPulsesPerMetre(9.5f);
    });

    // Passing false runs these without a unit, as main would for commands that need only files.
    const Outcome same = settings("diff", {a.string(), a.string()}, false);
    EXPECT_EQ(same.code, kExitDone);
    EXPECT_EQ(same.out, "");
    // Differing sources exit with kExitFailed and print one tab-separated line per setting: label,
    // first value, second value.
    const Outcome differ = settings("diff", {a.string(), b.string()}, false);
    EXPECT_EQ(differ.code, kExitFailed);
    EXPECT_EQ(differ.out,
              "Digital In / Set input to\tBrake Trigger\tLap Pulse\n"
              "Lap Beacon / Gate width (m)\t15.5\t20.0\n");
    const Outcome missing = settings("diff", {a.string(), (folder.path / "none").string()}, false);
    EXPECT_EQ(missing.code, kExitUsage);
    // rfind with position 0 is a prefix test: the error must start with "error: cannot read ".
    EXPECT_EQ(missing.err.rfind("error: cannot read ", 0), 0u) << missing.err;

    const Outcome good = settings("check", {a.string()}, false);
    EXPECT_EQ(good.code, kExitDone) << good.err;
    EXPECT_EQ(good.out, a.string() + ": the settings pass the settings pages' checks\n");
    const Outcome refused = settings("check", {bad.string()}, false);
    EXPECT_EQ(refused.code, kExitFailed);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "error: Digital Out - Pulses per metre is outside valid range (10 - 400)\n");
    // An unreadable file makes check fail with kExitFailed, whereas diff treats an unreadable
    // source as a usage error.
    const Outcome notAFile = settings("check", {(folder.path / "none").string()}, false);
    EXPECT_EQ(notAFile.code, kExitFailed);
}

TEST_F(SettingsCommandsTest, ShowAFileListsItsSettingsPageByPage) {
    const Outcome shown = settings("show", {ConfigFile("a.sscfg").string()}, false);
    ASSERT_EQ(shown.code, kExitDone) << shown.err;
    // A configuration file says nothing of its unit: it is shown as a unit that offers every
    // setting would show it (the CAN delay included).
    EXPECT_EQ(shown.out.rfind("CAN\n"
                              "  Baud Rate: 500 KBit  (canBaudRate)\n"
                              "  Active Termination: on  (canActiveTermination)\n"
                              "  CAN Delay: on  (canDelay)\n",
                              0),
              0u)
        << shown.out;
    // The factory start latitude is printed in degrees and decimal minutes with its setting name
    // in parentheses.
    EXPECT_NE(shown.out.find("\nLap Beacon\n  Start/Finish / Latitude: 52\u00B004.344586 N  "
                             "(startLatitude)\n"),
              std::string::npos)
        << shown.out;
}

TEST_F(SettingsCommandsTest, JsonOfReadTakenBackByWriteChangesOnlyTheEditedSetting) {
    // read --json prints the unit's settings, both by name and as a raw image, on stdout.
    const Outcome read = unitCommand("read", {"--json"});
    ASSERT_EQ(read.code, kExitDone) << read.err;
    const fs::path file = folder.path / "unit.json";
    const TSettingsImage before = UnitImage();

    // As printed: nothing changes.
    WriteText(file, read.out);
    Outcome written = unitCommand("write", {file.string()});
    ASSERT_EQ(written.code, kExitDone) << written.err;
    EXPECT_EQ(ChangedSince(before), std::set<std::size_t>{});

    // One value edited: that setting's bytes change, every other byte stays.
    WriteText(file, Replaced(read.out, "\"gateWidth\": 15.5", "\"gateWidth\": 7.25"));
    written = unitCommand("write", {file.string()});
    ASSERT_EQ(written.code, kExitDone) << written.err;
    const std::set<std::size_t> changed = ChangedSince(before);
    ASSERT_FALSE(changed.empty());
    for (std::size_t offset : changed) {
        EXPECT_TRUE(offset >= 296 && offset <= 299) << offset;
    }
    EXPECT_EQ(UnitImage().GateWidth(), 7.25f);

    // The file's image is what the named values go onto: a byte no setting shows comes from it.
    std::string text = read.out;
    // Ten is the length of "\"image\": \"", so hex points at the first two hex digits, which
    // encode image byte 0.
    const std::size_t hex = text.find("\"image\": \"") + 10;
    // Picks whichever of A5 and 5A differs from the current byte 0, so writing the file is sure to
    // change that byte.
    text.replace(hex, 2, before[0] == 0xA5 ? "5A" : "A5");
    WriteText(file, text);
    written = unitCommand("write", {file.string()});
    ASSERT_EQ(written.code, kExitDone) << written.err;
    // The named values still match the unit, so the single changed byte must come from the file's
    // image.
    EXPECT_EQ(ChangedSince(before), std::set<std::size_t>{0});
}

TEST_F(SettingsCommandsTest, JsonWithoutAnImageChangesTheUnitsSettingsByName) {
    const Outcome shown = settings("show", {"--json", "--units", "mph"});
    ASSERT_EQ(shown.code, kExitDone) << shown.err;
    std::string text = shown.out;
    // Cuts the JSON just before the image member and closes the top-level object, leaving a file
    // with named settings only.
    const auto image = text.find(",\n  \"image\"");
    ASSERT_NE(image, std::string::npos);
    text = text.substr(0, image) + "\n}\n";
    const fs::path file = folder.path / "named.json";
    // Speeds in the file's own unit, whatever --units says.
    WriteText(file,
              Replaced(Replaced(text,
                                "\"analogueOutMode\": \"Lateral Acceleration\",\n"
                                "    \"analogueOutLateralRange\": \"+/- 2 G\"",
                                "\"analogueOutMode\": \"Speed\",\n"
                                "    \"analogueOutMaxSpeed\": 100"),
                       "\"digitalInMode\": \"Brake Trigger\"", "\"digitalInMode\": \"Lap Pulse\""));
    const TSettingsImage before = UnitImage();
    // The file was shown in mph, so its 100 is taken as 100 mph even though the write asks for
    // km/h.
    const Outcome written = unitCommand("write", {file.string(), "--units", "kmh"});
    ASSERT_EQ(written.code, kExitDone) << written.err;
    const TSettingsImage after = UnitImage();
    EXPECT_EQ(after.AnalogueOutMode(), 0);
    // 100 mph is 160.9344 km/h, so the scale expected is 5 V over that, about 0.03107 per km/h.
    EXPECT_EQ(after.AnalogueOutScale(), static_cast<float>(5.0 / (100 * 1.609344)));
    EXPECT_EQ(after.AnalogueOutOffset(), 0.0f);
    // Digital input mode 2 is Lap Pulse, the same value the diff test sets with
    // SetDigitalInMode(2).
    EXPECT_EQ(after.DigitalInMode(), 2);
    for (std::size_t offset : ChangedSince(before)) {
        // Only the bytes of the edited analogue output and digital input settings, at these two
        // ranges, may differ.
        EXPECT_TRUE((offset >= 184 && offset <= 187) || (offset >= 208 && offset <= 219)) << offset;
    }
}

TEST_F(SettingsCommandsTest, FaultyJsonIsRefusedBeforeTheUnitIsTouched) {
    const fs::path file = folder.path / "bad.json";
    // gateWidth is given as a string where a number is expected.
    WriteText(file, R"({"settings": {"gateWidth": "20"}})");
    const TSettingsImage before = UnitImage();
    // Clearing the received frames first lets the test prove that the refused write sent nothing
    // to the unit.
    unit->clearReceivedFrames();
    const Outcome written = unitCommand("write", {file.string()});
    EXPECT_EQ(written.code, kExitFailed);
    EXPECT_EQ(written.err, "error: " + file.string() +
                               ": settings.gateWidth: expected a number, found a string; nothing "
                               "written\n");
    EXPECT_TRUE(unit->receivedFrames().empty());
    EXPECT_EQ(ChangedSince(before), std::set<std::size_t>{});
    // check reports the same parse error, without "nothing written", since check never writes.
    const Outcome checked = settings("check", {file.string()}, false);
    EXPECT_EQ(checked.code, kExitFailed);
    EXPECT_EQ(checked.err, "error: " + file.string() +
                               ": settings.gateWidth: expected a number, found a string\n");
}

TEST_F(SettingsCommandsTest, SetOnAFileChangesTheFileInItsOwnKind) {
    const fs::path file = ConfigFile("a.sscfg");
    // --file edits the file instead of a unit, so no session is passed.
    const Outcome set = settings("set", {"--file", file.string(), "gpsLeapSecond=19"}, false);
    ASSERT_EQ(set.code, kExitDone) << set.err;
    EXPECT_EQ(set.out, "GPS / GPS Leap Second: 18 -> 19\n");
    const Outcome get = settings("get", {"gpsLeapSecond", "--file", file.string()}, false);
    EXPECT_EQ(get.out, "19\n");
    // The binary file keeps its fixed size, kConfigFileBytes, after the edit.
    EXPECT_EQ(FileText(file).size(), kConfigFileBytes);

    const fs::path json = folder.path / "a.json";
    // Turns the binary file, already holding the edited leap second, into a JSON file to edit
    // next.
    WriteText(json, settings("show", {file.string(), "--json"}, false).out);
    const Outcome setJson = settings("set", {"--file", json.string(), "gateWidth=3"}, false);
    ASSERT_EQ(setJson.code, kExitDone) << setJson.err;
    EXPECT_EQ(setJson.out, "Lap Beacon / Gate width (m): 15.5 -> 3.0\n");
    const std::string text = FileText(json);
    // The trailing commas show that each value stays a member of the settings object; the leap
    // second set in the binary file is carried over.
    EXPECT_NE(text.find("\"gateWidth\": 3.0,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"gpsLeapSecond\": 19,"), std::string::npos) << text;
    const Outcome diff = settings("diff", {file.string(), json.string()}, false);
    // diff compares a binary file with a JSON file; only the gate width differs between them.
    EXPECT_EQ(diff.out, "Lap Beacon / Gate width (m)\t15.5\t3.0\n");
}

}  // namespace
}  // namespace velsetup::cli
