// Writing whole files safely, the one way every writer of the tool saves a file: a reader never
// sees half a file, the new file is on the disk before it takes the old one's name (and the
// folder after), a link is followed to the file it names, a target that is not a regular file
// (a device, a FIFO, a socket, a folder) is never replaced, a name planted beside the target (a
// symbolic link, a left-over temporary file) is never followed, and a file that must not be
// replaced (a backup) never is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/link/bytes.h"

namespace velsetup {

// How a write goes about it. The defaults are what every writer wants; the rest lets a test (or
// a system without unnamed files) take the other way.
struct FileWriteOptions {
    // Write a named temporary file even where the system offers an unnamed one (Linux's
    // O_TMPFILE). Windows has only the named way.
    bool namedTemporary = false;
    // The ending given to the target's name for each temporary name tried (default: ".tmp-"
    // and 12 random hexadecimal digits). A name that exists in any form is never used.
    std::function<std::string()> temporarySuffix;
    // Called just before the finished file takes the target's name; a non-empty text stops the
    // write there with that reason (nothing is replaced, no temporary file is left).
    std::function<std::string()> beforePublish;
};

// The reason given for a target that exists and is not a regular file, e.g. "not a regular file
// (a character device)".
std::string NotRegularFileReason(const std::filesystem::path& path);

// Where a write to target really goes: links are followed (each relative to its own folder) to
// the file they name, which need not exist. Empty with reason set when that file exists and is
// not a regular file, or the links cannot be followed (a loop).
[[nodiscard]] std::filesystem::path ResolveWriteTarget(const std::filesystem::path& target,
                                                       std::string& reason);

// Replaces target's content with bytes: follows target's links (ResolveWriteTarget), writes a
// temporary file with a unique name, created exclusively in the real file's folder (unnamed
// until complete where the system allows, so a program killed meanwhile leaves nothing behind),
// syncs it to the disk, renames it over the real file keeping its permissions, and syncs the
// folder. A link stays a link. Returns an empty text when done, else the reason in plain words;
// on failure nothing is replaced and no temporary file is left behind.
[[nodiscard]] std::string ReplaceFileAtomically(const std::filesystem::path& target, ByteView bytes,
                                                const FileWriteOptions& options = {});

// Creates target with bytes, never replacing an existing file (or link): the content is written
// to a unique temporary file, synced, and only then linked in place when target does not exist;
// then the folder is synced. Returns an empty text when done, else the reason ("File exists"
// when target exists, also when it appeared while the file was being written).
[[nodiscard]] std::string CreateFileExclusively(const std::filesystem::path& target, ByteView bytes,
                                                const FileWriteOptions& options = {});

// The text CreateFileExclusively returns when the name is taken.
std::string FileExistsReason();

// Creates a new file in folder named stem + extension, or stem + "-2" + extension, "-3", ...
// when the name is taken: an existing file is never replaced. Returns the path created, or an
// empty path with reason set.
[[nodiscard]] std::filesystem::path CreateNumberedFile(const std::filesystem::path& folder,
                                                       std::string_view stem,
                                                       std::string_view extension, ByteView bytes,
                                                       std::string& reason,
                                                       const FileWriteOptions& options = {});

// What tells one state of a file from another: a file replaced by another writer (a new file
// under the name) or changed in place (size, time) differs.
struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;   // nanoseconds (POSIX ctime; 0 on Windows)
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const std::filesystem::path& path);

// An exclusive lock shared with other programs on the file at a path (flock on POSIX, LockFileEx
// on Windows), held until destroyed. Writers that replace the file by renaming take it before
// reading the file and keep it until the new file has its name: a second writer waits, then
// finds the file replaced (isCurrent false) and starts over with the new one.
class FileLock {
  public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens the existing regular file at path and waits for its lock. False with reason set when
    // the file cannot be opened; true without a lock where the file system offers none (held()
    // tells), so the caller falls back on checking the file unchanged before replacing it.
    bool lock(const std::filesystem::path& path, std::string& reason);
    bool held() const { return held_; }
    // True when the path still names the locked file (no writer replaced it meanwhile).
    bool isCurrent() const;
    void release();

  private:
    std::filesystem::path path_;
    bool held_ = false;
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace velsetup
