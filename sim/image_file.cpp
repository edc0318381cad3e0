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
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return std::nullopt;
    }
    Bytes image;
    if (const std::string reason = ReadSmallFile(path, kSettingsMemorySize, image);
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

bool SaveImageFile(const std::filesystem::path& path, ByteView memory) {
    return ReplaceFileAtomically(path, memory).empty();
}

}  // namespace velsetup::sim
