#include "sim/image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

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
    std::string temp = path.string() + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < memory.size()) {
        const ssize_t n = ::write(fd, memory.data() + done, memory.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    const bool written = done == memory.size() && fsync(fd) == 0;
    ::close(fd);
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace velsetup::sim
