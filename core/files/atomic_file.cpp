#include "core/files/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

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

}  // namespace

std::string ReplaceFileAtomically(const fs::path& target, ByteView bytes) {
    std::string reason;
    const fs::path temporary = WriteTemporary(target, bytes, reason);
    if (temporary.empty()) {
        return reason;
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return error.message();
    }
    return {};
}

std::string CreateFileExclusively(const fs::path& target, ByteView bytes) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(target, error))) {
        return Reason(EEXIST);
    }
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

}  // namespace velsetup
