#include "core/files/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velsetup {
namespace fs = std::filesystem;

namespace {

std::string Reason(int error) {
    return std::generic_category().message(error);
}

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

[[maybe_unused]] fs::path FolderOf(const fs::path& target) {
    const fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Renames the finished temporary file over the target; on failure the temporary file is removed
// and the system's reason returned.
std::string RenameOver(const fs::path& temporary, const fs::path& target) {
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return error.message();
    }
    return {};
}

// Gives the new file the permissions of the file it replaces, so a replaced file keeps them.
void KeepPermissions(const fs::path& target, const fs::path& temporary) {
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    if (!error && fs::is_regular_file(status)) {
        fs::permissions(temporary, status.permissions(), error);
    }
}

// Writes bytes to a new, uniquely named file beside target. Returns its path, or an empty path
// with reason set.
fs::path WriteTemporary(const fs::path& target, ByteView bytes, std::string& reason) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path temporary = target;
        temporary += RandomSuffix();
        errno = 0;
        // "x": fail if the name exists in any form, a symbolic link included.
        std::FILE* file = std::fopen(temporary.string().c_str(), "wbx");
        if (file == nullptr) {
            if (errno == EEXIST) {
                continue;
            }
            reason = Reason(errno != 0 ? errno : EIO);
            return {};
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                             std::fflush(file) == 0;
        const int writeError = errno;
        const bool closed = std::fclose(file) == 0;
        if (!written || !closed) {
            reason = Reason(writeError != 0 ? writeError : EIO);
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return {};
        }
        return temporary;
    }
    reason = Reason(EEXIST);
    return {};
}

#if defined(__linux__)

// An unnamed file in the target's folder: until it is linked in, a program killed while writing
// leaves nothing behind. Closes itself.
class UnnamedFile {
  public:
    explicit UnnamedFile(const fs::path& target)
        : fd_(::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)) {}
    ~UnnamedFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    UnnamedFile(const UnnamedFile&) = delete;
    UnnamedFile& operator=(const UnnamedFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // Writes every byte; the errno value on failure, else 0.
    int write(ByteView bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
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

    void keepPermissionsOf(const fs::path& target) {
        struct stat info {};
        if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            ::fchmod(fd_, info.st_mode & 07777);
        }
    }

    // Gives the file the name; fails with EEXIST when the name exists in any form.
    int linkAs(const fs::path& name) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return 0;
        }
        return errno;
    }

  private:
    int fd_;
};

#endif

}  // namespace

std::string ReplaceFileAtomically(const fs::path& target, ByteView bytes) {
#if defined(__linux__)
    if (UnnamedFile file(target); file.isOpen()) {
        if (const int error = file.write(bytes); error != 0) {
            return Reason(error);
        }
        file.keepPermissionsOf(target);
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path temporary = target;
            temporary += RandomSuffix();
            const int error = file.linkAs(temporary);
            if (error == EEXIST) {
                continue;
            }
            if (error != 0) {
                break;  // no links through /proc here: write a named temporary file instead
            }
            return RenameOver(temporary, target);
        }
    }
#endif
    std::string reason;
    const fs::path temporary = WriteTemporary(target, bytes, reason);
    if (temporary.empty()) {
        return reason;
    }
    KeepPermissions(target, temporary);
    return RenameOver(temporary, target);
}

std::string CreateFileExclusively(const fs::path& target, ByteView bytes) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(target, error))) {
        return Reason(EEXIST);
    }
#if defined(__linux__)
    if (UnnamedFile file(target); file.isOpen()) {
        if (const int writeError = file.write(bytes); writeError != 0) {
            return Reason(writeError);
        }
        // Linking fails when the name exists, so a file that appeared meanwhile is kept.
        const int linkError = file.linkAs(target);
        if (linkError == 0 || linkError == EEXIST) {
            return linkError == 0 ? std::string() : Reason(EEXIST);
        }
    }
#endif
    std::string reason;
    const fs::path temporary = WriteTemporary(target, bytes, reason);
    if (temporary.empty()) {
        return reason;
    }
    // A hard link fails when the name exists, so a file that appeared meanwhile is kept; where
    // the file system has no hard links the exists check above has to do.
    fs::create_hard_link(temporary, target, error);
    if (!error) {
        fs::remove(temporary, error);
        return {};
    }
    if (error == std::errc::file_exists) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return Reason(EEXIST);
    }
    error.clear();
    if (fs::exists(fs::symlink_status(target, error))) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return Reason(EEXIST);
    }
    fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return error.message();
    }
    return {};
}

fs::path CreateNumberedFile(const fs::path& folder, std::string_view stem,
                            std::string_view extension, ByteView bytes, std::string& reason) {
    for (int number = 1; number <= 1000; ++number) {
        std::string name(stem);
        if (number > 1) {
            name += "-" + std::to_string(number);
        }
        name += extension;
        const fs::path target = folder / name;
        reason = CreateFileExclusively(target, bytes);
        if (reason.empty()) {
            return target;
        }
        if (reason != Reason(EEXIST)) {
            return {};
        }
    }
    return {};
}

}  // namespace velsetup
