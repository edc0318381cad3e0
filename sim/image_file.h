// The simulated unit's settings memory kept in a file, so what one run writes a later run reads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/link/bytes.h"

namespace velsetup::sim {

// Loads a settings memory file (through a link, the file it names). nullopt without an error
// when the file does not exist yet (the unit starts from its factory settings); nullopt with an
// error when it is not a regular file, cannot be read or does not hold exactly the unit's 4096
// bytes.
std::optional<Bytes> LoadImageFile(const std::filesystem::path& path, std::string& error);
// Replaces the file's content with the memory atomically (ReplaceFileAtomically): a reader never
// sees half an image and a simulator killed meanwhile leaves no temporary file. False when it
// could not, with reason (when given) saying why.
[[nodiscard]] bool SaveImageFile(const std::filesystem::path& path, ByteView memory,
                                 std::string* reason = nullptr);

}  // namespace velsetup::sim
