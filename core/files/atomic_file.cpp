/*
 * Writes files so that a reader sees either the old content or the new, never a partial file. The
 * new bytes go to a temporary file in the target's folder (an unnamed O_TMPFILE file on Linux when
 * allowed) and are synced to disk; only then do they take the target's name, by a rename that
 * replaces it or by a link that fails when the name is taken. NewFile holds the temporary through
 * these steps, and its destructor removes it whenever it was not published. IdentityOf and
 * FileLock let a caller lock a file and later check, by device and inode, whether the path still
 * names the locked file, since another writer's rename swaps the file under the lock. Failures
 * come back as the system's message text, with empty meaning success.
 */
#include "core/files/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velsetup {
namespace fs = std::filesystem;

namespace {

// Turns an errno value into its message. A 0 (a call that failed without setting errno, or a write
// that made no progress) becomes EIO's message, so a failure never reads as an empty, successful
// reason.
std::string Reason(int error) {
    return std::generic_category().message(error != 0 ? error : EIO);
}

// Gives ".tmp-" followed by 12 hex digits taken from the low 48 bits of one random value, lowest
// nibble first; a value ending in 0x3A starts the digits with "a3". The generator is seeded once
// per process.
std::string RandomSuffix() {
    static std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string suffix = ".tmp-";
    auto value = generator();
    for (int i = 0; i < 12; ++i) {
        suffix += kDigits[value & 0x0F];
        value >>= 4;
    }
    return suffix;
}

// A bare name such as "1234.txt" has an empty parent, which cannot be opened as a folder; "."
// stands for the current folder then.
fs::path FolderOf(const fs::path& target) {
    const fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// The temporary sits beside the target, on the same file system, which the publishing rename and
// link need. A temporarySuffix that never changes gives the same name on each of the kNameAttempts
// tries.
fs::path TemporaryName(const fs::path& target, const FileWriteOptions& options) {
    fs::path temporary = target;
    temporary += options.temporarySuffix ? options.temporarySuffix() : RandomSuffix();
    return temporary;
}

// How many temporary names are tried while the chosen one is taken, before giving up with EEXIST's
// reason.
constexpr int kNameAttempts = 100;

#if defined(_WIN32)

std::string WindowsReason(DWORD error) {
    return std::system_category().message(static_cast<int>(error));
}

// _O_EXCL makes the open fail with EEXIST when the name is taken, which is how a collision between
// temporary names is detected. _O_BINARY keeps CR LF bytes exactly as given.
int OpenNew(const fs::path& path) {
    return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}

// _write takes an unsigned count and returns an int, so the bytes go in chunks of at most 1 GiB. A
// short write continues where it stopped, and a write of zero bytes becomes EIO.
int WriteAll(int fd, ByteView bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1u << 30);
        const int n = ::_write(fd, bytes.data() + done, static_cast<unsigned>(chunk));
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Both steps run, so the descriptor is closed even when the commit fails. The commit's error wins
// over the close's because it means the data may not be on the disk.
int SyncAndClose(int fd) {
    const int synced = ::_commit(fd) == 0 ? 0 : errno;
    const int closed = ::_close(fd) == 0 ? 0 : errno;
    return synced != 0 ? synced : closed;
}

// Windows writes the rename through to the disk (MOVEFILE_WRITE_THROUGH); a folder has no
// handle of its own to sync.
void SyncFolder(const fs::path&) {}

// Makes up to 50 tries 20 ms apart, but only while the error is access denied or a sharing
// violation. Any other error, or the last one after all the tries, is returned as text.
std::string RenameOver(const fs::path& from, const fs::path& to) {
    // A file another program has open without sharing deletion (a reader, a virus scanner)
    // cannot be replaced for that moment: try again for up to a second.
    DWORD error = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
            return {};
        }
        error = ::GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
            break;
        }
        ::Sleep(20);
    }
    return WindowsReason(error);
}

// Gives the file at from the name to when to does not exist: 0, EEXIST, or another errno.
std::string LinkExclusively(const fs::path& from, const fs::path& to, bool& exists) {
    exists = false;
    // The hard link succeeds only while to is free, and the content then has both names. Removing
    // from leaves it under to alone; a failed removal is ignored.
    if (::CreateHardLinkW(to.c_str(), from.c_str(), nullptr) != 0) {
        std::error_code ignored;
        fs::remove(from, ignored);
        return {};
    }
    DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
        // No hard links on this file system: a move without replacing fails when to exists.
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
            return {};
        }
        error = ::GetLastError();
    }
    // Both "already exists" codes count, whether from the link or from the move, so callers can
    // tell a taken name from other failures.
    exists = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    return exists ? FileExistsReason() : WindowsReason(error);
}

#else

int OpenNew(const fs::path& path) {
    // O_EXCL with O_CREAT: fails when the name exists in any form, a symbolic link included.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// A write interrupted by a signal (EINTR) is retried, and a short write continues from where it
// stopped.
int WriteAll(int fd, ByteView bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int SyncAndClose(int fd) {
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    const int closed = ::close(fd) == 0 ? 0 : errno;
    return synced != 0 ? synced : closed;
}

// Makes a rename or a new name in folder durable. Some file systems cannot sync a folder
// (EINVAL); the file itself is on the disk already, so that is no reason to fail.
void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// On POSIX, rename replaces an existing target in one step, so a reader finds either the old file
// or the new one at the name.
std::string RenameOver(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return {};
    }
    return Reason(errno);
}

std::string LinkExclusively(const fs::path& from, const fs::path& to, bool& exists) {
    exists = false;
    int error = 0;
    // link fails with EEXIST when to exists in any form, so a file created meanwhile is never
    // overwritten. After a success, the temporary name is unlinked.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    error = errno;
    if (error != EEXIST) {
        // No hard links on this file system: a rename that never replaces.
#if defined(__linux__) && defined(RENAME_NOREPLACE)
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            return {};
        }
        error = errno;
#else
        // Without renameat2, the check and the rename are two separate steps; the rename runs only
        // when lstat reports that the name is missing (ENOENT).
        struct stat info {};
        if (::lstat(to.c_str(), &info) != 0 && errno == ENOENT &&
            ::rename(from.c_str(), to.c_str()) == 0) {
            return {};
        }
        error = errno == ENOENT ? EEXIST : errno;
#endif
    }
    // Tells the callers that the name was taken, as distinct from any other failure.
    exists = error == EEXIST;
    return Reason(error);
}

#endif

// The new content, written and synced, waiting for its name. The temporary file is removed
// unless it got the name.
class NewFile {
  public:
    NewFile() = default;
    // The destructor discards the temporary, so each return from write(), replace() or create()
    // that did not publish the file leaves no temporary behind.
    ~NewFile() { discard(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Writes bytes into a new file in target's folder, with the permissions of keepModeOf when
    // that is a regular file. Empty when done, else the reason.
    std::string write(const fs::path& target, ByteView bytes, const fs::path& keepModeOf,
                      const FileWriteOptions& options) {
#if defined(__linux__) && defined(O_TMPFILE)
        // The unnamed file is later named through /proc/self/fd/N, so it is used only when that
        // folder can be searched and the caller did not ask for a named temporary.
        if (!options.namedTemporary && ::access("/proc/self/fd", X_OK) == 0) {
            // O_TMPFILE makes a file with no name in the target's folder; if the program stops
            // before the file is linked, nothing is left on disk.
            unnamed_ = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            if (unnamed_ >= 0) {
                // After a failed write, unnamed_ stays open; the destructor closes it, and the
                // nameless file disappears with it.
                if (const int error = WriteAll(unnamed_, bytes); error != 0) {
                    return Reason(error);
                }
                keepMode(unnamed_, keepModeOf);
                // Synced before it has any name, so the content is on the disk before it can
                // replace the target.
                return ::fsync(unnamed_) == 0 ? std::string() : Reason(errno);
            }
            // The file system has no unnamed files: write a named one.
        }
#endif
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const fs::path name = TemporaryName(target, options);
            // Cleared so that an OpenNew that fails without setting errno gives EIO through
            // Reason(0), not a stale value.
            errno = 0;
            const int fd = OpenNew(name);
            if (fd < 0) {
                // Another writer's temporary holds this name, so the next try uses a fresh suffix.
                if (errno == EEXIST) {
                    continue;
                }
                return Reason(errno);
            }
            // Recorded before writing, so a failed write or sync still has its partial file
            // removed by discard().
            temporary_ = name;
            const int writeError = WriteAll(fd, bytes);
#if !defined(_WIN32)
            // On POSIX the permissions are set through the still-open descriptor; on Windows they
            // are set by name after the close.
            keepMode(fd, keepModeOf);
#endif
            const int closeError = SyncAndClose(fd);
            if (writeError != 0 || closeError != 0) {
                return Reason(writeError != 0 ? writeError : closeError);
            }
#if defined(_WIN32)
            std::error_code error;
            const fs::file_status status = fs::status(keepModeOf, error);
            if (!error && fs::is_regular_file(status)) {
                fs::permissions(name, status.permissions(), error);
            }
#endif
            return {};
        }
        // All kNameAttempts names were taken.
        return Reason(EEXIST);
    }

    // Renames the new file over target.
    std::string replace(const fs::path& target, const FileWriteOptions& options) {
        // An unnamed file first needs a name of its own for rename to move; a named temporary
        // already has one, and this step does nothing.
        std::string reason = nameTemporary(target, options);
        // beforePublish can stop the publication by returning a reason; the temporary is then
        // discarded and the target is left as it was.
        if (reason.empty() && options.beforePublish) {
            reason = options.beforePublish();
        }
        if (reason.empty()) {
            reason = RenameOver(temporary_, target);
        }
        if (reason.empty()) {
            // Cleared so that discard() does not try to remove the file under a name that no
            // longer holds it.
            temporary_.clear();
            // Syncs the folder so that the rename itself survives a power loss.
            SyncFolder(FolderOf(target));
        }
        return reason;
    }

    // Gives the new file the name target only when target does not exist.
    std::string create(const fs::path& target, const FileWriteOptions& options, bool& exists) {
        exists = false;
        // The hook runs before anything takes the name, so a refusal leaves the folder untouched.
        if (options.beforePublish) {
            if (std::string reason = options.beforePublish(); !reason.empty()) {
                return reason;
            }
        }
        std::string reason;
#if defined(__linux__)
        if (unnamed_ >= 0) {
            // Linking fails when the name exists, so a file that appeared meanwhile is kept.
            const std::string self = "/proc/self/fd/" + std::to_string(unnamed_);
            // AT_SYMLINK_FOLLOW makes linkat link the file that the /proc entry points to, not the
            // entry itself.
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) !=
                0) {
                exists = errno == EEXIST;
                return Reason(errno);
            }
            SyncFolder(FolderOf(target));
            return {};
        }
#endif
        reason = LinkExclusively(temporary_, target, exists);
        if (reason.empty()) {
            temporary_.clear();
            SyncFolder(FolderOf(target));
        }
        return reason;
    }

  private:
#if !defined(_WIN32)
    // Copies the permission bits of the file being replaced (07777 includes setuid, setgid and
    // sticky). stat follows links. An empty path or a file that is not regular is skipped, which
    // leaves 0666 less the umask.
    static void keepMode(int fd, const fs::path& of) {
        struct stat info {};
        if (!of.empty() && ::stat(of.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            ::fchmod(fd, info.st_mode & 07777);
        }
    }
#endif

    // An unnamed file gets a unique temporary name beside target first, so that it can be
    // renamed over target in one step.
    std::string nameTemporary([[maybe_unused]] const fs::path& target,
                              [[maybe_unused]] const FileWriteOptions& options) {
#if defined(__linux__)
        // A named temporary already has its name.
        if (unnamed_ < 0) {
            return {};
        }
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed_);
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const fs::path name = TemporaryName(target, options);
            // Each try uses a new suffix; linkat fails on a taken name, so no other file is
            // overwritten.
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temporary_ = name;
                return {};
            }
            if (errno != EEXIST) {
                return Reason(errno);
            }
        }
        return Reason(EEXIST);
#else
        return {};
#endif
    }

    // Closing an unnamed file that never got a link removes it; a named temporary is removed by
    // name, with errors ignored.
    void discard() {
#if !defined(_WIN32)
        if (unnamed_ >= 0) {
            ::close(unnamed_);
            unnamed_ = -1;
        }
#endif
        if (!temporary_.empty()) {
            std::error_code ignored;
            fs::remove(temporary_, ignored);
            temporary_.clear();
        }
    }

    // -1 when no unnamed file is open; otherwise the O_TMPFILE descriptor, kept open until
    // discard().
    int unnamed_ = -1;
    // The temporary's name while the content is held under a name other than the target; empty
    // once published, or when it never had a name.
    fs::path temporary_;
};

}  // namespace

// Callers compare reasons against this text to tell a taken name from other failures, as
// CreateNumberedFile does.
std::string FileExistsReason() {
    return Reason(EEXIST);
}

std::string NotRegularFileReason(const fs::path& path) {
    std::error_code error;
    // status follows links; a failed status leaves a type that falls through to "something else".
    const fs::file_type type = fs::status(path, error).type();
    const char* what = "something else";
    switch (type) {
        case fs::file_type::directory:
            what = "a folder";
            break;
        case fs::file_type::character:
            what = "a character device";
            break;
        case fs::file_type::block:
            what = "a block device";
            break;
        case fs::file_type::fifo:
            what = "a FIFO";
            break;
        case fs::file_type::socket:
            what = "a socket";
            break;
        default:
            break;
    }
    return std::string("not a regular file (") + what + ")";
}

// Follows symbolic links one at a time: up to 40 are followed, and a 41st gives ELOOP. A missing
// final name is returned as it is, so a dangling link leads to its destination being created. An
// existing name that is not a regular file is refused.
fs::path ResolveWriteTarget(const fs::path& target, std::string& reason) {
    reason.clear();
    fs::path path = target;
    for (int hops = 0;; ++hops) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(path, error);
        // A missing name is not an error, since the file will be created there.
        if (error && error != std::errc::no_such_file_or_directory) {
            reason = error.message();
            return {};
        }
        if (!fs::is_symlink(status)) {
            if (fs::exists(status) && !fs::is_regular_file(status)) {
                reason = NotRegularFileReason(path);
                return {};
            }
            return path;
        }
        if (hops == 40) {
            reason = Reason(ELOOP);
            return {};
        }
        const fs::path link = fs::read_symlink(path, error);
        if (error) {
            reason = error.message();
            return {};
        }
        // A relative link is resolved against the folder holding the link: "a/out.txt" pointing to
        // "../b/out.txt" continues at "a/../b/out.txt".
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
}

// Replaces the real file behind any links and keeps that file's permissions; the links themselves
// stay in place.
std::string ReplaceFileAtomically(const fs::path& target, ByteView bytes,
                                  const FileWriteOptions& options) {
    std::string reason;
    const fs::path real = ResolveWriteTarget(target, reason);
    if (real.empty()) {
        return reason;
    }
    NewFile file;
    // The resolved path is both the target and the file whose permissions are kept.
    reason = file.write(real, bytes, real, options);
    if (reason.empty()) {
        reason = file.replace(real, options);
    }
    return reason;
}

std::string CreateFileExclusively(const fs::path& target, ByteView bytes,
                                  const FileWriteOptions& options) {
    std::error_code error;
    // A quick refusal when the name exists in any form, a dangling link included. The publishing
    // step checks again in one step, so a file that appears in between is still not overwritten.
    if (fs::exists(fs::symlink_status(target, error))) {
        return FileExistsReason();
    }
    NewFile file;
    // There are no permissions to keep, so the new file gets the default mode.
    std::string reason = file.write(target, bytes, {}, options);
    if (!reason.empty()) {
        return reason;
    }
    bool exists = false;
    reason = file.create(target, options, exists);
    // A taken name always yields the FileExistsReason() text, so callers can compare against it.
    return exists ? FileExistsReason() : reason;
}

// Tries stem plus extension, then "-2" up to "-1000": with "1234" and ".txt", a taken "1234.txt"
// leads to "1234-2.txt". Any failure other than a taken name stops the search with an empty path
// and the reason. When all 1000 names are taken, the reason is EEXIST's text.
fs::path CreateNumberedFile(const fs::path& folder, std::string_view stem,
                            std::string_view extension, ByteView bytes, std::string& reason,
                            const FileWriteOptions& options) {
    for (int number = 1; number <= 1000; ++number) {
        std::string name(stem);
        if (number > 1) {
            name += "-" + std::to_string(number);
        }
        name += extension;
        const fs::path target = folder / name;
        reason = CreateFileExclusively(target, bytes, options);
        if (reason.empty()) {
            return target;
        }
        if (reason != FileExistsReason()) {
            return {};
        }
    }
    return {};
}

#if defined(_WIN32)

namespace {

// exists stays false when the information cannot be read. inode comes from the 64-bit file index,
// and modified is in FILETIME units; changed is not set.
FileIdentity IdentityOfHandle(HANDLE handle) {
    FileIdentity identity;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info) == 0) {
        return identity;
    }
    identity.exists = true;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    identity.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    identity.modified =
        static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                  info.ftLastWriteTime.dwLowDateTime);
    return identity;
}

// Sharing read, write and delete keeps this handle from stopping other programs that read, write
// or replace the file.
HANDLE OpenShared(const fs::path& path, DWORD access) {
    return ::CreateFileW(path.c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

FileIdentity IdentityOf(const fs::path& path) {
    const HANDLE handle = OpenShared(path, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    const FileIdentity identity = IdentityOfHandle(handle);
    ::CloseHandle(handle);
    return identity;
}

FileLock::~FileLock() {
    release();
}

// Returns true once the file is open, even when no lock was taken; held_ records whether
// LockFileEx succeeded. Without LOCKFILE_FAIL_IMMEDIATELY, the call waits while another handle
// holds the lock.
bool FileLock::lock(const fs::path& path, std::string& reason) {
    release();
    path_ = path;
    const HANDLE handle = OpenShared(path, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = WindowsReason(::GetLastError());
        return false;
    }
    handle_ = handle;
    // The lock covers a byte far past the end, so readers of the content are never stopped.
    OVERLAPPED where{};
    where.Offset = 0xFFFFFFFE;
    where.OffsetHigh = 0x7FFFFFFF;
    held_ = ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where) != 0;
    return true;
}

bool FileLock::isCurrent() const {
    if (handle_ == nullptr) {
        return false;
    }
    const FileIdentity locked = IdentityOfHandle(static_cast<HANDLE>(handle_));
    const FileIdentity now = IdentityOf(path_);
    // A new file renamed over the path has another file index, so a lock on the old file no longer
    // guards what the path names.
    return locked.exists && now.exists && locked.device == now.device && locked.inode == now.inode;
}

void FileLock::release() {
    if (handle_ != nullptr) {
        ::CloseHandle(static_cast<HANDLE>(handle_));  // closing ends the lock
        handle_ = nullptr;
    }
    held_ = false;
}

#else

namespace {

// Times are in nanoseconds since the epoch, so two stats can be compared exactly.
FileIdentity IdentityOfStat(const struct stat& info) {
    FileIdentity identity;
    identity.exists = true;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.modified = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
    identity.changed = std::int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec;
    return identity;
}

}  // namespace

FileIdentity IdentityOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    return IdentityOfStat(info);
}

FileLock::~FileLock() {
    release();
}

bool FileLock::lock(const fs::path& path, std::string& reason) {
    release();
    path_ = path;
    // O_NONBLOCK: a FIFO put at the name must not hang the open; it is refused below.
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // A file that may only be read is opened read-only, since flock locks either way.
    if (fd_ < 0 && errno == EACCES) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    }
    if (fd_ < 0) {
        reason = Reason(errno);
        return false;
    }
    struct stat info {};
    // fstat checks what was actually opened, so a name swapped for a device or a FIFO before the
    // open is still refused.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = NotRegularFileReason(path);
        release();
        return false;
    }
    for (;;) {
        // LOCK_EX waits until other holders release the lock; an interrupted wait is retried.
        if (::flock(fd_, LOCK_EX) == 0) {
            held_ = true;
            break;
        }
        if (errno != EINTR) {
            break;  // no locks here (ENOLCK, EOPNOTSUPP): the caller checks the file instead
        }
    }
    // True means the file is open; held_ says whether it is also locked.
    return true;
}

bool FileLock::isCurrent() const {
    struct stat locked {};
    struct stat now {};
    // Compares the file behind the descriptor with the file the path names now; a rename over the
    // path makes the device or inode differ.
    return fd_ >= 0 && ::fstat(fd_, &locked) == 0 && ::stat(path_.c_str(), &now) == 0 &&
           locked.st_dev == now.st_dev && locked.st_ino == now.st_ino;
}

void FileLock::release() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing ends the lock
        fd_ = -1;
    }
    held_ = false;
}

#endif

}  // namespace velsetup
