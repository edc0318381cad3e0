// Configuration files (*.sscfg): the settings image on disk between text tags, and the Save and
// Load commands of the Configuration menu.
//
// File layout, every line ending in CR LF:
//   "<CFG VERSION>", "1.0.0002", "</CFG VERSION>", "<EEPROM>", the 400 image bytes, CR LF,
//   "</EEPROM>" -- 464 bytes in all.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/files/atomic_file.h"
#include "core/link/bytes.h"
#include "core/settings/settings_image.h"
#include "core/ui/user_interface.h"

namespace velsetup {

inline constexpr std::string_view kConfigVersion = "1.0.0002";
inline constexpr std::size_t kConfigFileBytes = 464;
inline constexpr std::string_view kConfigExtension = ".sscfg";
// File dialog filter, in the form the user-interface port takes.
inline constexpr std::string_view kConfigFileFilter = "Configuration File (*.sscfg)";

inline constexpr std::string_view kSavingConfigurationText = "Saving configuration, please wait...";
inline constexpr std::string_view kLoadingConfigurationText =
    "Loading configuration, please wait...";
inline constexpr std::string_view kConfigurationSavedText = "Configuration saved";
inline constexpr std::string_view kConfigurationSaveFailedText = "Failed to save configuration";
inline constexpr std::string_view kConfigurationLoadedText = "Configuration loaded";
inline constexpr std::string_view kConfigurationLoadFailedText = "Failed to load configuration";

// A file that cannot be created, opened or read, or that ends inside a line. The text names the
// file and the system's reason; the commands show it as their error report.
class ConfigFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The 464 bytes of a configuration file holding image.
Bytes ConfigurationFileBytes(const TSettingsImage& image);

// Creates or replaces the file, then reads it back into image and returns the read's result.
// The old file stays in place until the new one is complete. Throws ConfigFileError.
[[nodiscard]] bool WriteConfigurationFile(const std::filesystem::path& name, TSettingsImage& image);

// Reads a configuration file. True when its version line is "1.0.0002"; only then are image
// bytes stored, from offset 0, as many as the file holds (up to 400); the rest of the image keeps
// its content. Throws ConfigFileError when the file cannot be opened or read or ends inside a
// line; image bytes stored before that stay stored.
[[nodiscard]] bool ReadConfigurationFile(const std::filesystem::path& name, TSettingsImage& image);
// The same, telling how many image bytes the file held (400 for a complete file; fewer for a file
// cut short, whose remaining bytes the image keeps).
[[nodiscard]] bool ReadConfigurationFile(const std::filesystem::path& name, TSettingsImage& image,
                                         std::size_t& imageBytes);

// Replaces target's content with bytes through ReplaceFileAtomically (a link is followed to the
// file it names; a device, a FIFO or a folder at the name is refused; a file the user may not
// write is not replaced). On any failure target is untouched, no temporary file is left and
// ConfigFileError is thrown.
void ReplaceFileContents(const std::filesystem::path& target, ByteView bytes,
                         const FileWriteOptions& options = {});

// The chosen name with the extension ".sscfg" (an existing extension is replaced).
std::filesystem::path ConfigurationFileName(const std::filesystem::path& chosen);

// A file name from the user-interface port (UTF-8) as a path, and back.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8FromPath(const std::filesystem::path& path);

enum class ConfigCommandResult {
    Cancelled,  // the file dialog was cancelled; nothing shown
    Done,       // "Configuration saved" / "Configuration loaded" shown
    Failed,     // "Failed to save configuration" / "Failed to load configuration" shown
    Error,      // the file could not be written or read; the error report shown
};

// The Save command, once the pages have been collected into image: asks for a file name, writes
// the file and shows the outcome in the activity panel and a message box.
ConfigCommandResult SaveConfiguration(UserInterface& ui, TSettingsImage& image);
// The Load command: asks for a file and reads it into image. On Done the caller shows the
// settings on the pages and marks them as unsaved changes.
ConfigCommandResult LoadConfiguration(UserInterface& ui, TSettingsImage& image);

}  // namespace velsetup
