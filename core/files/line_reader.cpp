/*
 * LineReader opens a file, either through OpenRegularFile, which refuses anything but a regular
 * file, or through plain fopen. next() then cuts lines out of buffer_, which fill() tops up in 16
 * KiB chunks after dropping the bytes already handed out. Any failure is stored as text in error_,
 * and once error_ is set next() returns false. ReadSmallFile reads a whole file with a fixed size
 * cap, and QuotedForMessage makes outside text fit to show in a message.
 */
#include "core/files/line_reader.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/files/atomic_file.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velsetup {

namespace {

constexpr std::size_t kChunkBytes = 16 * 1024;

std::string Reason(int error) {
    // A failing call may leave errno at 0; EIO stands in so that the reason is never the text for
    // "no error".
    return std::generic_category().message(error != 0 ? error : EIO);
}

}  // namespace

namespace {

// Opens path for reading only when it is a regular file; reason set otherwise.
std::FILE* OpenRegularFile(const std::filesystem::path& path, std::string& reason) {
#if defined(_WIN32)
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // When status itself fails, the check is skipped and fopen reports why the file cannot be
    // opened.
    if (!ec && !std::filesystem::is_regular_file(status)) {
        reason = NotRegularFileReason(path);
        return nullptr;
    }
    errno = 0;
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    if (file == nullptr) {
        reason = Reason(errno);
    }
    return file;
#else
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the file is checked before any read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = Reason(errno);
        return nullptr;
    }
    struct stat info {};
    // fstat checks the descriptor just opened, so the type tested is that of the very file that
    // will be read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = NotRegularFileReason(path);
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success the FILE owns fd and the destructor's fclose closes it; on failure fd is closed
    // here.
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        reason = Reason(errno);
        ::close(fd);
    }
    return file;
#endif
}

}  // namespace

LineReader::LineReader(const std::filesystem::path& path, std::size_t maxLineBytes,
                       LineReaderOptions options)
    : path_(path), maxLineBytes_(maxLineBytes), options_(options) {
    if (options.regularFilesOnly) {
        file_ = OpenRegularFile(path, error_);
        return;
    }
    errno = 0;
    file_ = std::fopen(path.string().c_str(), "rb");
    if (file_ == nullptr) {
        error_ = Reason(errno);
    }
}

LineReader::~LineReader() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void LineReader::tooLong() {
    lineTooLong_ = true;
    error_ = "line " + std::to_string(lineNumber_ + 1) + " is longer than " +
             std::to_string(maxLineBytes_) + " bytes";
}

// Returns true only when new bytes arrived. A short read means end of file or an error, and end_
// then stops all later reads. start_ keeps the same offset relative to the unread bytes.
bool LineReader::fill() {
    if (end_ || file_ == nullptr) {
        return false;
    }
    // Drop what was read already, so the buffer holds at most one line and one chunk.
    buffer_.erase(0, start_);
    start_ = 0;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kChunkBytes);
    errno = 0;
    const std::size_t got = std::fread(buffer_.data() + had, 1, kChunkBytes, file_);
    buffer_.resize(had + got);
    if (got < kChunkBytes) {
        if (std::ferror(file_) != 0) {
            error_ = Reason(errno);
        }
        end_ = true;
    }
    return got > 0;
}

// The search allows max + 1 bytes before the LF so that a CR LF line whose text is exactly max
// bytes still fits. With max 4, "abcd\r\n" gives "abcd", but "abcde\n" gives "abcde", which the
// final size check rejects.
bool LineReader::next(std::string& line) {
    if (file_ == nullptr || !error_.empty()) {
        return false;
    }
    // Because searched is relative to start_, it stays valid across fill(), which moves the unread
    // bytes to offset 0. Each byte is scanned once, which keeps reading linear.
    std::size_t searched = 0;  // bytes after start_ known to hold no line end
    for (;;) {
        const std::size_t lf = buffer_.find('\n', start_ + searched);
        if (lf != std::string::npos && lf - start_ <= maxLineBytes_ + 1) {
            line.assign(buffer_, start_, lf - start_ + (options_.keepLineEnds ? 1 : 0));
            start_ = lf + 1;
            break;
        }
        // More than max + 1 unread bytes with no LF among them cannot become a valid line, so
        // reading stops here and the buffer never grows past about one line and one chunk.
        if (buffer_.size() - start_ > maxLineBytes_ + 1) {
            tooLong();
            return false;
        }
        searched = buffer_.size() - start_;
        if (!fill()) {
            if (!error_.empty()) {
                return false;
            }
            // No unread bytes remain, so this is a clean end and error_ stays empty.
            if (start_ >= buffer_.size()) {
                return false;  // the end of the file
            }
            line.assign(buffer_, start_, std::string::npos);  // a last line without a line end
            start_ = buffer_.size();
            break;
        }
    }
    // A CR is stripped from a last line without an LF as well.
    if (!options_.keepLineEnds && !line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    // With keepLineEnds the LF and CR count toward the limit: a line of exactly max text bytes
    // plus its LF fails.
    if (line.size() > maxLineBytes_) {
        tooLong();
        return false;
    }
    // Only returned lines are counted; a refused line is not.
    ++lineNumber_;
    return true;
}

// A single fread of maxBytes + 1 bytes lets a caller detect an oversized file when the result is
// longer than maxBytes. errno is saved before fclose, which may change it. On a read error bytes
// is emptied.
std::string ReadSmallFile(const std::filesystem::path& path, std::size_t maxBytes, Bytes& bytes) {
    bytes.clear();
    errno = 0;
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    if (file == nullptr) {
        return Reason(errno);
    }
    bytes.resize(maxBytes + 1);
    errno = 0;
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    bytes.resize(got);
    if (failed) {
        bytes.clear();
        return Reason(error);
    }
    return {};
}

// The limit counts input bytes, not output characters: "a\tb" becomes "a\x09b". The "..." is added
// only when a 41st byte exists, so a text of exactly 40 bytes is shown whole.
std::string QuotedForMessage(std::string_view text) {
    constexpr std::size_t kShown = 40;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string shown;
    std::size_t characters = 0;
    for (char c : text) {
        if (characters == kShown) {
            shown += "...";
            break;
        }
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) {
            shown += "\\x";
            shown += kDigits[b >> 4];
            shown += kDigits[b & 0x0F];
        } else {
            shown += c;
        }
        ++characters;
    }
    return shown;
}

}  // namespace velsetup
