// Fuzz target: arbitrary split-file text, as .dsf and as .spl, from memory and from a file (the
// reader the window's Load Split File and the command-line tool use). Both readers agree.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/settings/split_file.h"

// Reads each input twice per extension, once from memory and once through a written file, and
// aborts when the two results disagree.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The folder is made once per process and named after the process ID, so that parallel fuzzing
    // processes never share a file.
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("velsetup-fuzz-split-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        // A lambda with no captures cannot use `path`, so it builds the same name again to remove
        // the folder at exit.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("velsetup-fuzz-split-" + std::to_string(::getpid())),
                                        ec);
        });
        return path;
    }();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* extension : {".dsf", ".spl"}) {
        // The second character chooses the separator: ".dsf" gives '.', and ".spl" gives ','.
        const char separator = extension[1] == 'd' ? '.' : ',';
        const auto fromText = velsetup::ReadSplitFile(text, extension, separator);
        const auto path = folder / (std::string("line") + extension);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
        const auto fromFile = velsetup::ReadSplitFileAt(path, separator);
        // Start and finish lines are compared only when the read from memory succeeded; a failed
        // read need only match the status.
        if (fromFile.status != fromText.status ||
            (fromText.ok() && (fromFile.startLine != fromText.startLine ||
                               fromFile.finishLine != fromText.finishLine))) {
            std::abort();
        }
    }
    return 0;
}
