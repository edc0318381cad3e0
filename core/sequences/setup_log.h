// The text log every setup sequence leaves behind: one file per kind of sequence, overwritten by
// each run, lines ending in CR LF.
#pragma once

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/link/log_sink.h"

namespace velsetup {

inline constexpr std::string_view kSetupLogFolderName = "Setup Log Files";

// The log's file name for a sequence kind 1..6 ("ReadSettings.log", ...); empty for others.
std::string SetupLogFileName(int kind);

// True for a program installed in a `bin` folder (/usr/bin, /usr/local/bin, ~/.local/bin): such a
// program never writes beside itself, even when it could (run as root).
bool InstalledProgramFolder(const std::filesystem::path& programFolder);

// The folder the logs go to. The "Setup Log Files" folder beside the program comes first; when it
// cannot be created or written, or the program is installed, the same folder under the user's
// data folder; then the program's folder itself (not for an installed program). Empty when none
// can be written.
std::filesystem::path ResolveSetupLogFolder(const std::filesystem::path& programFolder,
                                            const std::filesystem::path& userDataFolder);

class SetupLog : public LogSink {
  public:
    ~SetupLog() override { close(); }

    // Creates (or overwrites) the file and writes the date and time lines. Input/output errors
    // leave the log closed; the sequence runs on without it.
    bool open(const std::filesystem::path& path, const std::tm& start);
    bool isOpen() const { return file_.is_open(); }
    const std::filesystem::path& path() const { return path_; }

    void writeLine(std::string_view text) override;
    void flush() override;
    // An empty line, then the text.
    void LogStep(std::string_view text, bool flushAfter = false);
    void close();
    // True once a write to the open file failed.
    bool failed() const { return failed_; }

  private:
    std::ofstream file_;
    std::filesystem::path path_;
    bool failed_ = false;
};

}  // namespace velsetup
