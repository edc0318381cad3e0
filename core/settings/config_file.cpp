// Writing and reading configuration files, and the Save and Load commands.
#include "core/settings/config_file.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/files/atomic_file.h"
#include "core/files/line_reader.h"

namespace velsetup {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kVersionTag = "<CFG VERSION>";
constexpr std::string_view kVersionEndTag = "</CFG VERSION>";
constexpr std::string_view kImageTag = "<EEPROM>";
constexpr std::string_view kImageEndTag = "</EEPROM>";

std::string Reason(int error) {
    return error != 0 ? " " + std::generic_category().message(error) + "." : std::string();
}

[[noreturn]] void CannotCreate(const fs::path& name, std::string reason) {
    // " not a regular file (a FIFO)." reads as a sentence of its own, like the system's reasons.
    if (reason.size() > 1 && reason[0] == ' ' && reason[1] >= 'a' && reason[1] <= 'z') {
        reason[1] = static_cast<char>(reason[1] - 'a' + 'A');
    }
    throw ConfigFileError("Cannot create file \"" + Utf8FromPath(name) + "\"." + reason);
}

// The file as a byte stream, read one byte at a time.
class ByteReader {
  public:
    explicit ByteReader(const fs::path& name) : name_(name) {
        errno = 0;
        in_.open(name, std::ios::in | std::ios::binary);
        if (!in_.is_open()) {
            throw ConfigFileError("Cannot open file \"" + Utf8FromPath(name) + "\"." +
                                  Reason(errno));
        }
    }

    bool AtEnd() {
        const bool end = in_.peek() == std::ifstream::traits_type::eof();
        CheckError();
        return end;
    }

    char Next() {
        const auto c = in_.get();
        CheckError();
        if (c == std::ifstream::traits_type::eof()) {
            throw ConfigFileError("Read beyond end of file \"" + Utf8FromPath(name_) + "\".");
        }
        return static_cast<char>(c);
    }

    const fs::path& name() const { return name_; }

  private:
    void CheckError() {
        if (in_.bad()) {
            throw ConfigFileError("Cannot read file \"" + Utf8FromPath(name_) + "\".");
        }
    }

    fs::path name_;
    std::ifstream in_;
};

// Two bytes are read unconditionally, then more until CR LF, a CR followed by any byte, or the
// end of the file. A line that ended without a line end reads as empty.
std::string ReadLine(ByteReader& reader) {
    std::string line;
    line += reader.Next();
    line += reader.Next();
    while (!reader.AtEnd() && line[line.size() - 2] != '\r' && line.back() != '\n') {
        // No line of a configuration file comes near the limit: a longer one (a device that
        // never stops, a file of something else) ends the read instead of filling the memory.
        if (line.size() > kMaxLineBytes) {
            throw ConfigFileError("Line longer than " + std::to_string(kMaxLineBytes) +
                                  " bytes in file \"" + Utf8FromPath(reader.name()) + "\".");
        }
        line += reader.Next();
    }
    if (line[line.size() - 2] == '\r' || line.back() == '\n') {
        line.resize(line.size() - 2);
    } else {
        line.clear();
    }
    return line;
}

struct ReadState {
    std::string version;
    bool accepted = false;
    std::size_t imageBytes = 0;  // image bytes stored
};

// One section starting at the tag line; false when reading should stop.
bool ParseSection(ByteReader& reader, std::string line, ReadState& state, TSettingsImage& image) {
    std::string_view closing;
    if (line == kVersionTag) {
        closing = kVersionEndTag;
        // The first line after the tag is the version; one more line is read after it.
        while (!reader.AtEnd() && line != closing) {
            line = ReadLine(reader);
            if (!state.version.empty()) {
                break;
            }
            state.version = line;
            if (line == kConfigVersion) {
                state.accepted = true;
            }
        }
    }
    if (line == kImageTag) {
        // The image is read by count, so CR and LF bytes inside it are plain data.
        for (std::size_t offset = 0; offset < kSettingsImageBytes && !reader.AtEnd(); ++offset) {
            const auto byte = static_cast<std::uint8_t>(reader.Next());
            if (state.accepted) {
                image[offset] = byte;
                state.imageBytes = std::max(state.imageBytes, offset + 1);
            }
        }
        for (int i = 0; i < 2 && !reader.AtEnd(); ++i) {
            reader.Next();
        }
        closing = kImageEndTag;
        while (line != closing && !reader.AtEnd()) {
            line = ReadLine(reader);
        }
    }
    return line == closing;
}

}  // namespace

fs::path PathFromUtf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

Bytes ConfigurationFileBytes(const TSettingsImage& image) {
    Bytes bytes;
    bytes.reserve(kConfigFileBytes);
    const auto line = [&bytes](std::string_view text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.insert(bytes.end(), kLineEnd.begin(), kLineEnd.end());
    };
    line(kVersionTag);
    line(kConfigVersion);
    line(kVersionEndTag);
    line(kImageTag);
    bytes.insert(bytes.end(), image.bytes().begin(), image.bytes().end());
    line("");
    line(kImageEndTag);
    return bytes;
}

void ReplaceFileContents(const fs::path& target, ByteView bytes, const FileWriteOptions& options) {
    // Saving through a link replaces the file it names, not the link; a device, a FIFO or a
    // folder at the name is refused before anything is opened.
    std::string reason;
    const fs::path destination = ResolveWriteTarget(target, reason);
    if (destination.empty()) {
        CannotCreate(target, " " + reason + ".");
    }
    std::error_code error;
    if (fs::is_regular_file(destination, error)) {
        // A file the user may not write is not replaced behind their back.
        errno = 0;
        std::ofstream probe(destination, std::ios::out | std::ios::binary | std::ios::app);
        if (!probe.is_open()) {
            CannotCreate(target, Reason(errno));
        }
    }
    if (reason = ReplaceFileAtomically(destination, bytes, options); !reason.empty()) {
        CannotCreate(target, " " + reason + ".");
    }
}

bool WriteConfigurationFile(const fs::path& name, TSettingsImage& image) {
    ReplaceFileContents(name, ConfigurationFileBytes(image));
    return ReadConfigurationFile(name, image);
}

bool ReadConfigurationFile(const fs::path& name, TSettingsImage& image) {
    std::size_t imageBytes = 0;
    return ReadConfigurationFile(name, image, imageBytes);
}

bool ReadConfigurationFile(const fs::path& name, TSettingsImage& image, std::size_t& imageBytes) {
    ByteReader reader(name);
    ReadState state;
    while (!reader.AtEnd()) {
        std::string line = ReadLine(reader);
        if (!line.empty() && line.front() == '<') {
            if (!ParseSection(reader, std::move(line), state, image)) {
                break;
            }
        }
    }
    imageBytes = state.imageBytes;
    return state.accepted;
}

fs::path ConfigurationFileName(const fs::path& chosen) {
    fs::path name = chosen;
    name.replace_extension(kConfigExtension);
    return name;
}

namespace {

void Report(UserInterface& ui, std::string_view text) {
    ui.setActivityText(std::string(text));
    ui.showMessage(MessageKind::Information, std::string(text));
}

}  // namespace

ConfigCommandResult SaveConfiguration(UserInterface& ui, TSettingsImage& image) {
    ui.setActivityText(std::string(kSavingConfigurationText));
    const auto chosen = ui.saveFileName("", std::string(kConfigFileFilter), "sscfg");
    if (!chosen) {
        return ConfigCommandResult::Cancelled;
    }
    try {
        if (WriteConfigurationFile(ConfigurationFileName(PathFromUtf8(*chosen)), image)) {
            Report(ui, kConfigurationSavedText);
            return ConfigCommandResult::Done;
        }
        Report(ui, kConfigurationSaveFailedText);
        return ConfigCommandResult::Failed;
    } catch (const ConfigFileError& error) {
        ui.showMessage(MessageKind::Error, error.what());
        return ConfigCommandResult::Error;
    }
}

ConfigCommandResult LoadConfiguration(UserInterface& ui, TSettingsImage& image) {
    ui.setActivityText(std::string(kLoadingConfigurationText));
    const auto chosen = ui.openFileName("", std::string(kConfigFileFilter));
    if (!chosen) {
        return ConfigCommandResult::Cancelled;
    }
    try {
        if (ReadConfigurationFile(PathFromUtf8(*chosen), image)) {
            Report(ui, kConfigurationLoadedText);
            return ConfigCommandResult::Done;
        }
        Report(ui, kConfigurationLoadFailedText);
        return ConfigCommandResult::Failed;
    } catch (const ConfigFileError& error) {
        ui.showMessage(MessageKind::Error, error.what());
        return ConfigCommandResult::Error;
    }
}

}  // namespace velsetup
