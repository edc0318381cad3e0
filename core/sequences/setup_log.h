// The text log every setup sequence leaves behind: one file per kind of sequence, overwritten by
// each run, lines ending in CR LF.
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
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

// The open log. Each line reaches the system at once (a program killed mid-sequence leaves every
// line before it); closing syncs the file to the disk. A log that cannot be created or written
// is reported once through the problem handler (path and reason) and the sequence goes on
// without it.
class SetupLog : public LogSink {
  public:
    SetupLog() = default;
    ~SetupLog() override { close(); }
    SetupLog(const SetupLog&) = delete;
    SetupLog& operator=(const SetupLog&) = delete;

    // Called once per open log with "cannot write the setup log PATH: REASON".
    void setProblemHandler(std::function<void(const std::string&)> handler) {
        problem_ = std::move(handler);
    }

    // Creates (or overwrites) the file and writes the date and time lines. Input/output errors
    // leave the log closed (reported); the sequence runs on without it.
    bool open(const std::filesystem::path& path, const std::tm& start);
    bool isOpen() const { return file_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }

    void writeLine(std::string_view text) override;
    void flush() override;
    // An empty line, then the text; the log is flushed after every step.
    void LogStep(std::string_view text, bool flushAfter = true);
    // Flushes, syncs to the disk and closes; a failure then is reported too.
    void close();
    // True once creating or writing the log failed.
    bool failed() const { return failed_; }

  private:
    void fail(int error);
    void fail(const std::string& reason);

    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    bool failed_ = false;
    std::function<void(const std::string&)> problem_;
};

}  // namespace velsetup
