/*
 * Writes the setup log of each sequence and picks the folder it goes to. ResolveSetupLogFolder
 * tries up to three candidate folders and keeps the first one that a probe file can be created in.
 * SetupLogFileName names the file after the sequence kind. SetupLog::open refuses names that are
 * not regular files, empties the file and writes the date and time lines; writeLine and flush then
 * append. Any error goes through fail, which reports it once through the problem handler and
 * closes the file, so later writes do nothing; close flushes, syncs to the disk and closes.
 */
#include "core/sequences/setup_log.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/files/atomic_file.h"

namespace velsetup {

namespace {

bool WritableFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    // Errors are ignored here; only whether the folder exists afterwards decides.
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) {
        return false;
    }
    // Probe by creating a file: permissions alone do not tell (root, read-only mounts).
    const auto probe = folder / ".velsetup-write-test";
    {
        // The stream closes at the end of this block, before the probe is removed; a failed
        // removal is ignored through ec.
        std::ofstream out(probe);
        if (!out) {
            return false;
        }
    }
    std::filesystem::remove(probe, ec);
    return true;
}

}  // namespace

// The numbers follow SequenceKind 1..6; any other value gives an empty name.
std::string SetupLogFileName(int kind) {
    switch (kind) {
        case 1:
            return "ReadSettings.log";
        case 2:
            return "WriteSettings.log";
        case 3:
            return "Calibrate.log";
        case 4:
            return "Disconnect.log";
        case 5:
            return "CalAnalogue.log";
        case 6:
            return "ClearCalAnalogue.log";
        default:
            return {};
    }
}

bool InstalledProgramFolder(const std::filesystem::path& programFolder) {
    // A path ending in a separator has no file name, so its parent is used: "/usr/local/bin/"
    // gives "/usr/local/bin", whose last part is "bin", so true; "/opt/tool" ends in "tool", so
    // false.
    const auto folder = programFolder.has_filename() ? programFolder : programFolder.parent_path();
    return folder.filename() == "bin";
}

std::filesystem::path ResolveSetupLogFolder(const std::filesystem::path& programFolder,
                                            const std::filesystem::path& userDataFolder) {
    const bool besideProgram = !InstalledProgramFolder(programFolder);
    // The order is the log folder beside the program, the same folder under the user data folder,
    // then the program folder itself; entries that do not apply are left empty and skipped below.
    const std::filesystem::path candidates[] = {
        besideProgram ? programFolder / kSetupLogFolderName : std::filesystem::path(),
        userDataFolder.empty() ? std::filesystem::path() : userDataFolder / kSetupLogFolderName,
        besideProgram ? programFolder : std::filesystem::path(),
    };
    for (const auto& folder : candidates) {
        if (!folder.empty() && WritableFolder(folder)) {
            return folder;
        }
    }
    // Empty means no candidate could be written, and the sequence then runs without a log.
    return {};
}

namespace {

// Puts what the file holds on the disk.
int SyncFile(std::FILE* file) {
#if defined(_WIN32)
    return ::_commit(::_fileno(file)) == 0 ? 0 : errno;
#else
    return ::fsync(::fileno(file)) == 0 ? 0 : errno;
#endif
}

// Opens path for writing from its start; a name that is not a regular file (a device, a FIFO)
// is refused without opening it (reason set).
std::FILE* OpenLog(const std::filesystem::path& path, std::string& reason) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A status error, such as a name that does not exist yet, falls through to the open, which
    // creates the file.
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        reason = NotRegularFileReason(path);
        return nullptr;
    }
#if defined(_WIN32)
    errno = 0;
    std::FILE* file = ::_wfopen(path.c_str(), L"wb");
    if (file == nullptr) {
        reason = std::generic_category().message(errno != 0 ? errno : EIO);
    }
    return file;
#else
    // O_NONBLOCK: a FIFO put at the name meanwhile must not hang the open; checked below.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    // The file is opened without O_TRUNC, so nothing is cut before fstat confirms it is a regular
    // file.
    if (fd < 0) {
        reason = std::generic_category().message(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        reason = NotRegularFileReason(path);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The length is cut to zero only here, after the regular-file check.
    if (::ftruncate(fd, 0) != 0) {
        reason = std::generic_category().message(errno);
        ::close(fd);
        return nullptr;
    }
    // On success the FILE owns the descriptor; on failure the descriptor is closed here.
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        reason = std::generic_category().message(errno);
        ::close(fd);
    }
    return file;
#endif
}

}  // namespace

void SetupLog::fail(int error) {
    // A zero errno, from a call that failed without setting it, is reported as EIO.
    fail(std::generic_category().message(error != 0 ? error : EIO));
}

void SetupLog::fail(const std::string& reason) {
    // failed_ stays set until the next open, so each log reports at most one problem.
    if (!failed_ && problem_) {
        problem_("cannot write the setup log " + path_.string() + ": " + reason);
    }
    failed_ = true;
    if (file_ != nullptr) {
        std::fclose(file_);  // nothing more is written into a log that failed
        file_ = nullptr;
    }
}

bool SetupLog::open(const std::filesystem::path& path, const std::tm& start) {
    close();
    // Clearing failed_ lets each new log report its own problem.
    failed_ = false;
    path_ = path;
    // An empty path means no log for this sequence: nothing is opened and nothing is reported.
    if (path.empty()) {
        return false;
    }
    std::string reason;
    file_ = OpenLog(path, reason);
    if (file_ == nullptr) {
        fail(reason);
        return false;
    }
    char date[48];
    char time[48];
    // tm_mon counts from 0, hence the +1; the year keeps its last two digits, giving
    // day/month/year.
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", start.tm_mday, start.tm_mon + 1,
                  start.tm_year % 100);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", start.tm_hour, start.tm_min, start.tm_sec);
    writeLine(date);
    writeLine(time);
    flush();
    // A failed header write or flush has already closed the file, so this returns whether the log
    // is still usable.
    return file_ != nullptr;
}

void SetupLog::writeLine(std::string_view text) {
    if (file_ == nullptr) {
        return;
    }
    // errno is cleared so that a failure which sets nothing reaches fail as 0 and is reported as
    // EIO.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() ||
        std::fwrite("\r\n", 1, 2, file_) != 2) {
        fail(errno);
    }
}

void SetupLog::flush() {
    if (file_ == nullptr) {
        return;
    }
    errno = 0;
    if (std::fflush(file_) != 0) {
        fail(errno);
    }
}

void SetupLog::LogStep(std::string_view text, bool flushAfter) {
    // The empty line sets each step apart in the log.
    writeLine("");
    writeLine(text);
    if (flushAfter) {
        flush();
    }
}

void SetupLog::close() {
    if (file_ == nullptr) {
        return;
    }
    errno = 0;
    if (std::fflush(file_) != 0) {
        fail(errno);
        return;
    }
    // EINVAL, which fsync returns for files that cannot be synced, is not treated as a failure.
    if (const int error = SyncFile(file_); error != 0 && error != EINVAL) {
        fail(error);
        return;
    }
    // file_ is cleared before fclose, so the fail call after a failing fclose does not close the
    // same stream a second time.
    std::FILE* file = file_;
    file_ = nullptr;
    errno = 0;
    if (std::fclose(file) != 0) {
        fail(errno);
    }
}

}  // namespace velsetup
