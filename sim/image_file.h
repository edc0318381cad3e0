// The simulated unit's settings memory kept in a file, so what one run writes a later run reads.
#pragma once

#include <filesystem>
#include <string>

#include "core/link/bytes.h"

namespace velsetup::sim {

// Loads the file into memory when it exists (its first memory.size() bytes; a shorter file
// fills the front). False with a reason when it exists but cannot be read.
[[nodiscard]] bool LoadImageFile(const std::filesystem::path& path, Bytes& memory,
                                 std::string& error);
// Writes memory to a temporary file beside path and renames it over path, so a crash never
// leaves a half-written image. False with a reason on failure.
[[nodiscard]] bool SaveImageFile(const std::filesystem::path& path, ByteView memory,
                                 std::string& error);

}  // namespace velsetup::sim
