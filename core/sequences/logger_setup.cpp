/*
 * Runs the unit's setup sequences: a fixed chain of steps (baud search, quiet mode, GPS output
 * off, serial number, seed, unlock, the kind's own work, then the closing steps) carried out
 * through TZEMO_Comms. Each step sets the activity text, writes a log step and moves the progress
 * bar to an absolute position. RunSetupSequence owns one sequence. It installs the activity
 * handler and opens a log for this sequence, then hands that log to the engine. A guard object
 * calls finish on every way out, which detaches the log and gives the port back to the live
 * stream. The steps share unit_, filling it as they go. The free helpers parse the unit's version
 * text and the typed calibration data, build the cleared calibration block, and describe where a
 * read-back settings image differs from the one written.
 */
#include "core/sequences/logger_setup.h"

#include <cctype>

#include "core/link/commands.h"
#include "core/link/constants.h"
#include "core/sequences/unit_types.h"
#include "core/text/texts.h"
#include "core/tools/number_text.h"

namespace velsetup {

namespace {

// Maximum of the progress bar; the steps set absolute positions on it (5, 14, 16, 19, 22, 25 and
// on up to 330) rather than adding to it.
constexpr int kProgressMax = 425;

// "12.50%": the log and the progress text use "." whatever the user's locale.
std::string Percent(double value) {
    return FormatFixed(value, 2) + "%";
}

// Only spaces are trimmed, so tabs stay; text of nothing but spaces gives an empty string.
// Example: " ab " gives first 1, last 2, and substr(1, 2) is "ab".
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// A whole text as a decimal integer, as the unit's version fields are written ("01" is 1).
bool ToInt(const std::string& text, std::int32_t& value) {
    // value is left untouched on every false return; empty text and a lone sign are both refused.
    if (text.empty()) {
        return false;
    }
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i >= text.size()) {
        return false;
    }
    // Summing in 64 bits lets the check after each digit catch a value above the int32 maximum
    // before it can overflow: "2147483648" is refused.
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        // Any other character after the sign, a space included, refuses the whole text, so " 5"
        // fails.
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
        v = v * 10 + (text[i] - '0');
        if (v > 0x7FFFFFFF) {
            return false;
        }
    }
    value = static_cast<std::int32_t>(negative ? -v : v);
    return true;
}

}  // namespace

// The port's present rate comes first with an empty label, so its activity text shows no number.
// It is not taken out of the fixed list: with a present rate of 9600, 9600 is tried twice.
std::vector<BaudCandidate> BaudRateCandidates(std::int32_t currentRate) {
    std::vector<BaudCandidate> candidates{{currentRate, ""}};
    for (std::int32_t rate :
         {115200, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 128000, 256000, 256000}) {
        candidates.push_back({rate, std::to_string(rate)});
    }
    return candidates;
}

// Expects 51 groups of three characters, each either "$" with two hex digits or a decimal integer.
// The block is the 0xAA marker followed by 51 bytes, 52 in all. Text shorter than 153 characters
// fails, and anything past that length is ignored. Example: "$01$FF" begins with groups 1 and 255.
bool ParseAnalogueCalibration(const std::string& text, Bytes& block) {
    // The block is reset first, so after a false return it holds the marker and the groups read
    // before the failure.
    block.assign(1, 0xAA);
    for (std::size_t group = 0; group < 51; ++group) {
        const std::size_t at = group * 3;
        if (at + 3 > text.size()) {
            return false;
        }
        const std::string part = text.substr(at, 3);
        int value = 0;
        if (part[0] == '$') {
            for (std::size_t i = 1; i < 3; ++i) {
                // Upper-casing lets 'a'..'f' map through c - 'A' + 10 like 'A'..'F': "$ff" gives
                // 255.
                const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(part[i])));
                if (!std::isxdigit(static_cast<unsigned char>(c))) {
                    return false;
                }
                value = value * 16 +
                        (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10);
            }
        } else {
            // A decimal group such as "255" or "-01" goes through ToInt. The push below keeps only
            // the low eight bits, so "300" stores 44 and "-01" stores 0xFF.
            std::int32_t decimal = 0;
            if (!ToInt(part, decimal)) {
                return false;
            }
            value = decimal;
        }
        block.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    return true;
}

// kAnalogueCalibrationSize bytes, all 0x20 except the first and the last, which are 0x00.
Bytes ClearedAnalogueCalibration() {
    Bytes block(kAnalogueCalibrationSize, 0x20);
    block.front() = 0x00;
    block.back() = 0x00;
    return block;
}

// Byte 0 of the read block is skipped. Only letters, digits, space, '-' and '.' are kept, so
// control bytes and zeros vanish from the text.
std::string FirmwareVersionText(ByteView bytes) {
    std::string text;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c == ' ' || c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
            (c >= 'a' && c <= 'z')) {
            text += c;
        }
    }
    return text;
}

// Works on the text after the last 'v' or 'V': major from characters 0-1, minor from characters
// 3-4, build from the last four. Example: "V01.02 0123" gives 1, 2 and 123. Each field is set only
// if the one before it parsed; a failure leaves the rest as they were.
void ParseFirmwareVersion(const std::string& version, TUnitData& unit) {
    std::string text = version;
    // Each pass cuts the text just after the next 'v'/'V', so the loop ends holding what follows
    // the last one. With none, the whole text is used.
    for (;;) {
        const auto v = text.find_first_of("vV");
        if (v == std::string::npos) {
            break;
        }
        text = text.substr(v + 1);
    }
    std::int32_t value = 0;
    if (!ToInt(text.substr(0, 2), value)) {
        return;
    }
    unit.FirmwareMajor = value;
    if (text.size() < 4 || !ToInt(text.substr(3, 2), value)) {
        return;
    }
    unit.FirmwareMinor = value;
    if (text.size() < 4 || !ToInt(text.substr(text.size() - 4), value)) {
        return;
    }
    unit.FirmwareBuild = value;
}

TLoggerSetup::TLoggerSetup(TZEMO_Comms& comms, TUnitData& unit, SequenceHost& host,
                           SequenceSettings settings)
    : comms_(comms), unit_(unit), host_(host), settings_(std::move(settings)) {}

void TLoggerSetup::activity(const std::string& text) {
    comms_.ui().setActivityText(text);
}

void TLoggerSetup::progress(int position) {
    comms_.ui().setProgressPosition(position);
}

void TLoggerSetup::RunSetupSequence(SequenceKind kind) {
    SerialPort& port = comms_.port();
    UserInterface& ui = comms_.ui();

    host_.SetSequenceFailed(false);
    // Set before anything is sent, so bytes arriving during the sequence only blink the lamp
    // instead of reaching the live stream; finish takes the handler away again.
    port.setDataReceivedHandler([this](std::size_t count) { comms_.ActivityRxChar(count); });
    // From here on every way out, an exception from a step included, hands the port back to the
    // live stream and takes the log away from the engine: a sequence that ends by an exception
    // must not leave the unit's data going to it, nor the engine writing into its closed log.
    struct EndOfSequence {
        TLoggerSetup& setup;
        bool completed = false;
        ~EndOfSequence() {
            try {
                // Every return below sets completed first, so it is false only when an exception
                // leaves the function; the sequence is then marked failed.
                if (!completed) {
                    setup.host_.SetSequenceFailed(true);
                }
                setup.finish();
            } catch (...) {  // a destructor must not throw while an exception is on its way
            }
        }
    } end{*this};
    // Bytes left over from the live stream are dropped so they cannot be taken for a reply; the
    // unit counts as disconnected until the sequence succeeds.
    port.purgeInput();
    host_.ClearRxBuffer();
    unit_.Connected = 0;
    host_.ShowSettings(false);
    ui.setProgressMax(kProgressMax);
    ui.setProgressPosition(0);

    // The folder is chosen (and made) afresh for every sequence, so one removed while the
    // program runs does not end the logs.
    const std::filesystem::path logFolder =
        settings_.resolveLogFolder ? settings_.resolveLogFolder() : settings_.logFolder;
    log_.setProblemHandler(settings_.logProblem);
    if (!logFolder.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(logFolder, ignored);
        // With no clock callback the log's start time is an all-zero tm.
        const std::tm start = settings_.now ? settings_.now() : std::tm{};
        log_.open(logFolder / SetupLogFileName(static_cast<int>(kind)), start);
    }
    // Busy stays set until finish clears it.
    comms_.comms().Busy = true;
    host_.SetTimerEnabled(false);
    // Clears the abort, port-lost and spoilt-line flags a previous sequence may have left.
    comms_.ResetAbort();
    // The engine writes exchanges into this log; finish sets it back to null before the log
    // closes.
    comms_.setLog(&log_);

    bool ok = true;
    // Opens the port only if it is closed. On failure the warning names the port and adds the
    // port's own error text on a new line when there is one.
    if (!port.isOpen() && !port.open()) {
        std::string text = host_.PortLabel() + " " + Text("IDS_NOTAVAILABLE");
        if (!port.errorText().empty()) {
            text += Constants().LineBreak + port.errorText();
        }
        ui.showMessage(MessageKind::Warning, text);
        host_.ForgetPort();
        // Nothing was done: the sequence failed, so unsaved edits stay marked as unsaved.
        host_.SetSequenceFailed(true);
        end.completed = true;
        return;
    }
    host_.ShowSettings(false);

    std::uint16_t seed = 0;
    bool done = false;
    // Steps run in number order, and before each one the loop stops on an abort, a step that set
    // ok false, or done from step 12. Numbers 8 and 9 do nothing. Steps 2, 3, 10 and 11 leave ok
    // alone, so a failed GPS command does not end the sequence.
    for (int step = 0; step <= 12 && !comms_.Aborted() && ok && !done; ++step) {
        switch (step) {
            case 0:
                ok = DetectBaudRate();
                break;
            case 1:
                ok = QuietStep(true, true);
                break;
            case 2:
                progress(14);
                break;
            case 3:
                GpsOutputStep(true);
                break;
            case 4:
                // A disconnect skips the serial number. When the unit type is refused, SerialStep
                // returns true with refused set, and ok becomes false.
                if (kind != SequenceKind::Disconnect) {
                    bool refused = false;
                    ok = SerialStep(refused) && !refused;
                }
                break;
            case 5:
                seed = SeedStep(true);
                // A seed of zero counts as a failed step, and the same zero is what DetectBaudRate
                // treats as no answer.
                ok = seed != 0;
                break;
            case 6:
                ok = UnlockStep(seed);
                break;
            case 7:
                ok = runWork(kind);
                break;
            case 10:
                FinishStep(kind);
                break;
            case 11:
                log_.writeLine("");
                log_.flush();
                break;
            case 12:
                done = true;
                break;
            default:
                break;
        }
    }

    // Success needs every step to have returned true and no abort. After a write, Apply is
    // disabled; a disconnect leaves Connected at 0, and every other kind shows the settings and
    // marks the unit connected.
    if (ok && !comms_.Aborted()) {
        if (kind == SequenceKind::WriteSettings) {
            host_.SetApplyEnabled(false);
        }
        if (kind == SequenceKind::Disconnect) {
            unit_.Connected = 0;
        } else {
            host_.ShowSettings(true);
            unit_.Connected = 1;
        }
    } else {
        host_.SetSequenceFailed(true);
    }
    end.completed = true;
}

// Runs from the guard's destructor on every way out of RunSetupSequence, so it must not depend on
// how far the steps got.
void TLoggerSetup::finish() {
    SerialPort& port = comms_.port();
    UserInterface& ui = comms_.ui();
    host_.SetDisconnectEnabled(unit_.Connected == 1);
    ui.setProgressMax(0);
    ui.setProgressPosition(0);
    // Detached before close so the engine never writes into a closed log.
    comms_.setLog(nullptr);
    log_.close();
    comms_.comms().Busy = false;
    ui.setActivityText("");
    port.purgeInput();
    host_.ClearRxBuffer();
    // The sequence's own handler points at this object, which ends with the sequence: the port
    // is handed back empty, and a host with a live stream attaches it.
    port.setDataReceivedHandler({});
    host_.AttachLiveStream();
}

// A write goes through safeWrite only when a prepare callback is set; otherwise unit_.Settings is
// written as it is. Gyro calibration without its callback, and any kind not listed, return false.
bool TLoggerSetup::runWork(SequenceKind kind) {
    switch (kind) {
        case SequenceKind::ReadSettings:
            return ReadSequenceWork();
        case SequenceKind::WriteSettings:
            return settings_.writeSafety.prepare ? safeWrite() : TransferSettingsImage(false);
        case SequenceKind::LoadGyroCalibration:
            return settings_.gyroCalibrationWork ? settings_.gyroCalibrationWork() : false;
        case SequenceKind::Disconnect:
            return true;
        case SequenceKind::LoadAnalogueCalibration:
            return LoadAnalogueCalibrationWork();
        case SequenceKind::ClearAnalogueCalibration:
            return ClearAnalogueCalibrationWork();
    }
    return false;
}

// For each candidate rate it sets the port, sends quiet without dialogs, flushes, then asks for
// the seed without dialogs. The first nonzero seed ends the search, and a stop request or a lost
// port ends it early. A failed rate waits 150 ms before the next.
bool TLoggerSetup::DetectBaudRate() {
    host_.SetStopRequested(false);
    bool found = false;
    const auto candidates = BaudRateCandidates(comms_.port().baudRate());
    // A port that went away ends the search: no rate can answer on it.
    for (std::size_t attempt = 0;
         !found && attempt < candidates.size() && !host_.StopRequested() && !comms_.PortLost();
         ++attempt) {
        std::string text = Text("IDS_DETECTBAUDRATE");
        comms_.port().setBaudRate(candidates[attempt].rate);
        text += " " + candidates[attempt].label;
        activity(text);
        comms_.FlushInput();
        comms_.pump().pumpOnce();
        // Its result is ignored: only the seed answer decides whether this rate works. The
        // activity text is not changed, so the log step carries the baud text.
        QuietStep(true, false);
        comms_.FlushInput();
        comms_.FlushInput();
        if (SeedStep(false) != 0) {
            found = true;
            // Replies garbled while the rate was wrong are not held against the line for the rest
            // of the sequence.
            comms_.ForgetSpoiltReplies();
        } else {
            comms_.clock().sleepMs(150);
            comms_.pump().pumpOnce();
        }
    }
    return found;
}

// announce decides both whether the activity text changes and whether SetQuiet shows error
// dialogs. Progress goes to 5 for quiet and 98 for noisy, whatever the result.
bool TLoggerSetup::QuietStep(bool quiet, bool announce) {
    if (announce) {
        activity(Text(quiet ? "IDS_QUIETCMD" : "IDS_NOISECMD"));
    }
    log_.LogStep(comms_.ui().activityText());
    const bool result = comms_.SetQuiet(quiet, announce);
    progress(quiet ? 5 : 98);
    return result;
}

// Failure only shows a dialog (none after an abort) and returns nothing, so the sequence carries
// on. Switching the output back on also advises a power cycle.
void TLoggerSetup::GpsOutputStep(bool off) {
    activity(Text(off ? "IDS_STOPGPSCMD" : "IDS_STARTGPSCMD"));
    log_.LogStep(comms_.ui().activityText());
    const bool result = comms_.SetGpsPositionOutput(off);
    if (!result && !comms_.Aborted()) {
        if (off) {
            comms_.ui().showMessage(MessageKind::Error, Text("IDS_GPSSTOP_FAIL"));
        } else {
            comms_.ui().showMessage(
                MessageKind::Error,
                Text("IDS_GPSSTART_FAIL") + Constants().LineBreak + Text("IDS_POWERCYCLE"));
        }
    }
    progress(off ? 16 : 210);
}

// An empty serial number fails the step. If the first character names an unsupported type, the
// step returns true with refused set, after CheckUnitType has shown its error. Otherwise that
// character becomes SerialPrefix: "A1234" leaves prefix 'A' and number "1234".
bool TLoggerSetup::SerialStep(bool& refused) {
    refused = false;
    activity(Text("IDS_GETSERIAL"));
    log_.LogStep(comms_.ui().activityText());
    unit_.SerialNumber = comms_.GetSerialNumber();
    if (unit_.SerialNumber.empty()) {
        return false;
    }
    const auto code = static_cast<std::uint8_t>(unit_.SerialNumber[0]);
    if (!CheckUnitType(code)) {
        refused = true;
        return true;
    }
    unit_.SerialPrefix = unit_.SerialNumber[0];
    unit_.SerialNumber.erase(0, 1);
    progress(19);
    return true;
}

// UnitType is set only for a supported code; any other code shows an error naming it and leaves
// UnitType unchanged.
bool TLoggerSetup::CheckUnitType(std::uint8_t code) {
    if (IsSupportedUnitType(code)) {
        unit_.UnitType = kUnitTypeName;
        return true;
    }
    comms_.ui().showMessage(MessageKind::Error,
                            Text("IDS_INCORRECT_UNIT") + " - " + UnitTypeName(code));
    return false;
}

// Progress moves to 22 even when the seed is zero; the caller decides what zero means.
std::uint16_t TLoggerSetup::SeedStep(bool announce) {
    if (announce) {
        activity(Text("IDS_GETSEED"));
    }
    log_.LogStep(comms_.ui().activityText(), true);
    const std::uint16_t seed = comms_.GetSeed(announce);
    progress(22);
    return seed;
}

bool TLoggerSetup::UnlockStep(std::uint16_t seed) {
    activity(Text("IDS_UNLOCK"));
    log_.LogStep(comms_.ui().activityText());
    const bool result = comms_.Unlock(seed);
    progress(25);
    return result;
}

void TLoggerSetup::ReadIdentity() {
    const auto& cmd = kZemoCommands;
    activity(Text("IDS_GETFIRMWAREVERSION"));
    const Bytes version =
        comms_.ReadBlock(kFirmwareVersionAddress, kFirmwareVersionReadSize, false);
    if (!version.empty()) {
        unit_.FirmwareVersion = FirmwareVersionText(version);
        progress(43);
        ParseFirmwareVersion(unit_.FirmwareVersion, unit_);
    }
    if (comms_.Aborted()) {
        return;
    }

    activity(Text("IDS_GETFIRMWAREREVISION"));
    const Bytes revision =
        comms_.SendCommandEx(cmd.FirmwareRevision, 5, 5, 3, true, {}, cmd.ConfigGroup);
    // SendCommandEx puts the status byte first, so the revision counts only when the status is
    // 0x01 with a byte after it; otherwise it is 0.
    unit_.FirmwareRevision = (revision.size() >= 2 && revision[0] == 0x01) ? revision[1] : 0;
    progress(46);
    if (comms_.Aborted()) {
        return;
    }

    activity(Text("IDS_GETGPSFIRMWARE"));
    Bytes gps = comms_.SendCommandEx(cmd.GpsVersion, 5, 8, 3, true, {}, cmd.ConfigGroup);
    // No reply, a status other than 0x01, or "---" in the text leads to a force command that
    // expects no reply (length 0). After a one-second wait the version is asked for once more.
    if (gps.empty() || gps[0] != 0x01 || TextOf(gps).find("---") != std::string::npos) {
        activity(Text("IDS_FORCEGPSFIRMWARE"));
        comms_.SendCommandEx(cmd.ForceGpsVersion, 5, 0, 1, true, {}, cmd.ConfigGroup);
        comms_.Delay(1000);
        comms_.pump().pumpOnce();
        activity(Text("IDS_GETGPSFIRMWARE"));
        gps = comms_.SendCommandEx(cmd.GpsVersion, 5, 8, 3, true, {}, cmd.ConfigGroup);
    }
    std::string gpsText;
    // When aborted, every branch leaves the text empty. Otherwise no reply gives the "none found"
    // text, a nonzero first payload byte gives the payload after the status, and anything else
    // gives the "can't read" text.
    if (gps.empty()) {
        if (!comms_.Aborted()) {
            gpsText = Text("IDS_NONEFOUND");
        }
    } else if (gps.size() >= 3 && gps[2] != 0) {
        gpsText = TextOf(ByteView(gps).subspan(1));
    } else if (!comms_.Aborted()) {
        gpsText = Text("IDS_CANT_READ");
    }
    unit_.GpsVersion = Trim(gpsText);
    progress(53);
    if (comms_.Aborted()) {
        return;
    }

    // The hardware revision step shows the "Hardware Revision :" text.
    activity(Text("IDS_HARDWARE_REVISION"));
    const Bytes hardware =
        comms_.SendCommandEx(cmd.HardwareRevision, 5, 5, 3, true, {}, cmd.ConfigGroup);
    // Only the low bit of the first payload byte is kept, and the status byte is not checked.
    unit_.HardwareRevision = hardware.size() >= 2 ? (hardware[1] & 0x01) : 0;
    progress(59);
}

// The result is the settings transfer's own. The later reads only fill fields and fall back to
// defaults on failure (DGPS 0, engine type 5, rate 1) without changing it.
bool TLoggerSetup::ReadSequenceWork() {
    const auto& cmd = kZemoCommands;
    ReadIdentity();
    if (comms_.Aborted()) {
        return false;
    }
    const bool result = TransferSettingsImage(true);
    if (comms_.Aborted()) {
        return result;
    }

    const Bytes dgps = comms_.SendCommand(cmd.DgpsModes, 5, 6, 3);
    // SendCommand returns the payload without a status byte, so dgps[0] is the first payload byte,
    // or 0x01 when the unit only acknowledged.
    unit_.DgpsCapabilities = dgps.empty() ? 0 : dgps[0];
    if (comms_.Aborted()) {
        return result;
    }

    const Bytes engine = comms_.ReadBlock(kGpsEngineTypeAddress, 4, false);
    if (engine.size() == 4) {
        // Little-endian: bytes 02 00 00 00 give 2.
        unit_.GpsEngineType =
            static_cast<std::int32_t>(engine[0] | (engine[1] << 8) | (engine[2] << 16) |
                                      (static_cast<std::uint32_t>(engine[3]) << 24));
        // When CompareFirmwareVersion against 0.9.2 gives -1, an engine type above 2 is replaced
        // by 5; an unreadable engine type is 5 as well.
        if (CompareFirmwareVersion(0, 9, 2, unit_) == -1 && unit_.GpsEngineType > 2) {
            unit_.GpsEngineType = 5;
        }
    } else {
        unit_.GpsEngineType = 5;
    }
    if (comms_.Aborted()) {
        return result;
    }

    const Bytes limits = comms_.SendCommand(cmd.RateLimits, 5, 13, 3);
    // Two values, most significant byte first; the first is not used by the program.
    if (limits.size() == 8) {
        // The second value is bytes 4-7, most significant byte first: 00 00 00 0A gives 10. A
        // reply of any other length gives 1.
        unit_.NmeaMaxRate = (static_cast<std::uint32_t>(limits[4]) << 24) |
                            (static_cast<std::uint32_t>(limits[5]) << 16) |
                            (static_cast<std::uint32_t>(limits[6]) << 8) | limits[7];
    } else {
        unit_.NmeaMaxRate = 1;
    }
    return result;
}

bool TLoggerSetup::TransferSettingsImage(bool read) {
    return transfer(read, unit_.Settings);
}

// Moves the image in kSettingsBlockSize blocks from kSettingsImageAddress. The unit address is
// also the offset into the image, so image[a] mirrors the unit's byte a. A tail shorter than one
// block is not moved.
bool TLoggerSetup::transfer(bool read, TSettingsImage& target) {
    const char* id = read ? "IDS_READING_EEPROM" : "IDS_WRITING_EEPROM";
    activity(Text(id));
    log_.LogStep(comms_.ui().activityText(), true);
    std::uint32_t address = kSettingsImageAddress;
    int remaining = static_cast<int>(kSettingsImageSize);
    double done = 0.0;
    auto& image = target.bytes();
    if (!read) {
        // blocksWritten_ counts the blocks the unit accepted in this write only; reads leave it
        // alone.
        blocksWritten_ = 0;
    }
    try {
        while (remaining >= static_cast<int>(kSettingsBlockSize)) {
            const std::string text = Text(id) + " " + Percent(done);
            activity(text);
            log_.writeLine(text);
            log_.flush();
            if (read) {
                const Bytes block = comms_.ReadBlock(address, kSettingsBlockSize, false);
                const std::uint32_t at = address;
                address += kSettingsBlockSize;
                remaining -= static_cast<int>(kSettingsBlockSize);
                // A short or empty block ends the transfer. Blocks already copied stay in the
                // image, so after a failed read the target is partly new.
                if (block.size() != kSettingsBlockSize) {
                    throw UnitSettingsError(
                        "An error occurred whilst reading EEPROM.  Please try again");
                }
                std::copy(block.begin(), block.end(), image.begin() + at);
            } else {
                const ByteView block(image.data() + address, kSettingsBlockSize);
                if (!comms_.WriteBlock(address, block, false, kSettingsBlockSize)) {
                    throw UnitSettingsError(
                        "An error occurred whilst writing EEPROM.  Please try again");
                }
                ++blocksWritten_;
                address += kSettingsBlockSize;
                remaining -= static_cast<int>(kSettingsBlockSize);
            }
            // The percentage is shown before each block, so the final block shows the value
            // reached before it. Example: remaining 300 gives 25.00%.
            done = (400.0 - remaining) / 400.0 * 100.0;
        }
    } catch (const UnitSettingsError& error) {
        host_.SetSequenceFailed(true);
        // A transfer the user stopped is not an error to report.
        if (!comms_.Aborted()) {
            comms_.ui().showMessage(MessageKind::Error, error.what());
        }
        return false;
    }
    return true;
}

// Reads the present image first. prepare then returns the image to write, or nothing to cancel
// without writing. The image is written and, when readBack is set, read again and compared.
// unit_.Settings changes only after every stage has passed.
bool TLoggerSetup::safeWrite() {
    UserInterface& ui = comms_.ui();
    TSettingsImage current;
    if (!transfer(true, current) || comms_.Aborted()) {
        return false;
    }
    const std::optional<PreparedWrite> prepared = settings_.writeSafety.prepare(current);
    if (!prepared) {
        return false;  // nothing written; prepare has said why
    }
    // transfer has already shown its own error, so an empty text shows only the backup note, as
    // information.
    auto failed = [&](const std::string& text) {
        host_.SetSequenceFailed(true);
        if (!text.empty()) {
            ui.showMessage(MessageKind::Error, text);
        } else if (!prepared->backupNote.empty()) {
            ui.showMessage(MessageKind::Information, prepared->backupNote);
        }
        return false;
    };
    TSettingsImage written = prepared->image;
    if (!transfer(false, written)) {
        return failed({});
    }
    if (settings_.writeSafety.readBack) {
        TSettingsImage readBack;
        if (!transfer(true, readBack)) {
            return failed({});
        }
        if (!(readBack == written)) {
            std::string text = std::string(kWriteVerifyFailedText) + ": " +
                               FirstDifferenceText(written, readBack) + ".";
            if (!prepared->backupNote.empty()) {
                text += Constants().LineBreak + prepared->backupNote;
            }
            return failed(text);
        }
    }
    // The closing steps follow the image now in the unit (its CAN timing and serial rate).
    unit_.Settings = written;
    return true;
}

// Empty when the images match. Otherwise it names the field holding the first differing byte, with
// an element index for arrays. Example: a field at offset 10 with two-byte elements and byte 13
// gives "[1]", and byte 0x3C prints as "0x3C".
std::string FirstDifferenceText(const TSettingsImage& written, const TSettingsImage& read) {
    std::size_t at = 0;
    while (at < kSettingsImageBytes && written[at] == read[at]) {
        ++at;
    }
    if (at == kSettingsImageBytes) {
        return {};
    }
    std::string where = "image byte " + std::to_string(at);
    for (const SettingsFieldDef& def : kSettingsFields) {
        if (at >= def.offset && at < def.offset + def.size()) {
            std::string field(def.name);
            if (def.count > 1) {
                field += "[" + std::to_string((at - def.offset) / FieldTypeSize(def.type)) + "]";
            }
            where = field + ", " + where;
            break;
        }
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    auto hex = [](std::uint8_t b) {
        return std::string("0x") + kDigits[b >> 4] + kDigits[b & 0x0F];
    };
    return "the first difference at " + where + " (written " + hex(written[at]) + ", read " +
           hex(read[at]) + ")";
}

// Does nothing after an abort. After a write or a calibration load, the EEPROM is reloaded. CAN is
// set up again only when the image's timing differs from the timing last applied. The port then
// moves to the image's serial output rate when PortFollowsSerialOutBaudRate allows it, so GPS
// output and noisy mode are sent at that rate.
void TLoggerSetup::FinishStep(SequenceKind kind) {
    if (comms_.Aborted()) {
        return;
    }
    if (kind == SequenceKind::WriteSettings || kind == SequenceKind::LoadAnalogueCalibration) {
        ReloadEepromStep();
        const auto& image = unit_.Settings;
        if (image.CanTiming0() != unit_.AppliedCanTiming0 ||
            image.CanTiming1() != unit_.AppliedCanTiming1) {
            ReinitCanStep();
        }
        const std::int32_t rate = image.SerialOutBaudRate();
        if (PortFollowsSerialOutBaudRate(rate)) {
            comms_.port().setBaudRate(rate);
        }
    }
    comms_.FlushInput();
    comms_.clock().sleepMs(500);
    comms_.pump().pumpOnce();
    GpsOutputStep(false);
    progress(270);
    progress(310);
    QuietStep(false, true);
    progress(330);
}

void TLoggerSetup::ReloadEepromStep() {
    activity(Text("IDS_RESET_EEPROM"));
    log_.LogStep(comms_.ui().activityText(), true);
    // Window budget 7; an empty reply shows the reload error unless aborted, and progress reaches
    // 230 either way.
    const Bytes reply = comms_.SendCommand(kZemoCommands.ReloadEeprom, 5, 4, 7);
    if (reply.empty() && !comms_.Aborted()) {
        comms_.ui().showMessage(
            MessageKind::Error,
            Text("IDS_EEPROM_RELOAD_FAIL") + Constants().LineBreak + Text("IDS_POWERCYCLE"));
    }
    progress(230);
}

void TLoggerSetup::ReinitCanStep() {
    // The exchange shows no dialogs of its own (showErrors false). The applied timings are
    // recorded only on status 0x01, so after a failure the next sequence finds the timing still
    // different and tries again.
    const Bytes reply = comms_.SendCommandEx(kZemoCommands.ReinitCan, 5, 4, 3, false, {},
                                             kZemoCommands.ConfigGroup);
    if (!reply.empty() && reply[0] == 0x01) {
        unit_.AppliedCanTiming0 = unit_.Settings.CanTiming0();
        unit_.AppliedCanTiming1 = unit_.Settings.CanTiming1();
    } else {
        comms_.ui().showMessage(MessageKind::Error, Text("IDS_REINITCAN_ERR"));
    }
}

bool TLoggerSetup::LoadAnalogueCalibrationWork() {
    UserInterface& ui = comms_.ui();
    const auto text =
        ui.inputBox("Analogue output calibration", "Enter data in hex no spaces eg $01$FF...", "");
    Bytes block;
    // A cancelled input box and badly formed text give the same format error, and nothing is
    // written.
    if (!text || !ParseAnalogueCalibration(*text, block)) {
        ui.showMessage(MessageKind::Error, "Data format is incorrect");
        return false;
    }
    if (comms_.WriteBlock(kAnalogueCalibrationAddress, block, false, kAnalogueCalibrationSize)) {
        ui.showMessage(MessageKind::Information, "Calibration written OK");
        return true;
    }
    if (!comms_.Aborted()) {
        ui.showMessage(MessageKind::Error, "Failed to write calibration");
    }
    return false;
}

bool TLoggerSetup::ClearAnalogueCalibrationWork() {
    UserInterface& ui = comms_.ui();
    if (comms_.WriteBlock(kAnalogueCalibrationAddress, ClearedAnalogueCalibration(), false,
                          kAnalogueCalibrationSize)) {
        ui.showMessage(MessageKind::Information, "Calibration data cleared");
        return true;
    }
    if (!comms_.Aborted()) {
        ui.showMessage(MessageKind::Error, "Failed to clear calibration");
    }
    return false;
}

}  // namespace velsetup
