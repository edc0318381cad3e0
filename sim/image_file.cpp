#include "sim/image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/files/atomic_file.h"
#include "sim/unit_memory.h"

namespace velsetup::sim {

std::optional<Bytes> LoadImageFile(const std::filesystem::path& path, std::string& error) {
    error.clear();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    Bytes image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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
