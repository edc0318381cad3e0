#include "sim/image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/files/atomic_file.h"
#include "core/files/line_reader.h"
#include "sim/unit_memory.h"

namespace velsetup::sim {

std::optional<Bytes> LoadImageFile(const std::filesystem::path& path, std::string& error) {
    error.clear();
    // The file is saved again at each write: something at the name that is not a regular file
    // (a device, a FIFO, a folder) is refused before anything is read from it or written.
    std::string reason;
    const std::filesystem::path real = ResolveWriteTarget(path, reason);
    if (real.empty()) {
        error = path.string() + ": " + reason;
        return std::nullopt;
    }
    std::error_code ec;
    if (!std::filesystem::exists(real, ec)) {
        return std::nullopt;
    }
    Bytes image;
    if (const std::string reason = ReadSmallFile(real, kSettingsMemorySize, image);
        !reason.empty()) {
        error = "cannot read " + path.string() + ": " + reason;
        return std::nullopt;
    }
    if (image.size() > kSettingsMemorySize) {
        error =
            path.string() + " holds more than " + std::to_string(kSettingsMemorySize) + " bytes";
        return std::nullopt;
    }
    if (image.size() != kSettingsMemorySize) {
        error = path.string() + " holds " + std::to_string(image.size()) + " bytes, not " +
                std::to_string(kSettingsMemorySize);
        return std::nullopt;
    }
    return image;
}

bool SaveImageFile(const std::filesystem::path& path, ByteView memory, std::string* reason) {
    std::string why = ReplaceFileAtomically(path, memory);
    if (reason != nullptr) {
        *reason = why;
    }
    return why.empty();
}

}  // namespace velsetup::sim
