// Reading outside files safely: line by line in linear time with a length limit per line, and
// whole small files with a size limit. Read errors (a folder, a failing disk) are reported as
// text, never thrown, and memory stays bounded whatever the file holds.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/link/bytes.h"

namespace velsetup {

// No line of a file the tool reads (configuration, split and calibration files) comes near this.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

// How a LineReader treats the file and its lines.
struct LineReaderOptions {
    // Refuse a file that is not a regular file (a device, a FIFO, a socket, a folder) without
    // reading from it or waiting on it; error() says what it is.
    bool regularFilesOnly = false;
    // Return each line with its LF or CR LF, byte for byte (the limit counts them too).
    bool keepLineEnds = false;
};

class LineReader {
  public:
    explicit LineReader(const std::filesystem::path& path, std::size_t maxLineBytes = kMaxLineBytes,
                        LineReaderOptions options = {});
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // False when the file could not be opened; error() says why.
    bool isOpen() const { return file_ != nullptr; }
    // The next line without its LF or CR LF (a last line without a line end counts). False at
    // the end of the file, on a read error and on a line longer than the limit; error() is empty
    // only at a clean end.
    [[nodiscard]] bool next(std::string& line);
    // Why reading stopped early: the system's reason, or that a line is too long. Empty while
    // all is well.
    const std::string& error() const { return error_; }
    // True when reading stopped at a line longer than the limit.
    bool lineTooLong() const { return lineTooLong_; }
    // The number of the line last returned (from 1).
    std::size_t lineNumber() const { return lineNumber_; }

  private:
    bool fill();
    void tooLong();

    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    std::size_t maxLineBytes_;
    LineReaderOptions options_;
    std::string buffer_;
    std::size_t start_ = 0;  // first unread byte in buffer_
    bool end_ = false;
    std::string error_;
    bool lineTooLong_ = false;
    std::size_t lineNumber_ = 0;
};

// Reads a small file into bytes, at most maxBytes + 1 of them (so a caller tells a file that is
// too large by its size, whatever the file's size). Returns an empty text when done, else the
// system's reason in plain words.
[[nodiscard]] std::string ReadSmallFile(const std::filesystem::path& path, std::size_t maxBytes,
                                        Bytes& bytes);

// A text from the outside shown in a message: at most 40 characters, cut with "...", control
// and non-ASCII bytes as \xHH.
std::string QuotedForMessage(std::string_view text);

}  // namespace velsetup
