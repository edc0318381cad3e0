// Writing whole files safely: a reader never sees half a file, a name planted beside the target
// (a symbolic link, a left-over temporary file) is never followed, and a file that must not be
// replaced (a backup) never is.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/link/bytes.h"

namespace velsetup {

// Replaces target's content with bytes: writes a temporary file with a unique name, created
// exclusively in target's folder (unnamed until complete where the system allows, so a program
// killed meanwhile leaves nothing behind), then renames it over target, keeping target's
// permissions. Returns an empty text when done, else the system's reason in plain words; on
// failure target is untouched and no temporary file is left behind.
[[nodiscard]] std::string ReplaceFileAtomically(const std::filesystem::path& target,
                                                ByteView bytes);

// Creates target with bytes, never replacing an existing file (or link): the content is written
// to a unique temporary file first and then linked in place only when target does not exist.
// Returns an empty text when done, else the reason ("File exists" when target exists).
[[nodiscard]] std::string CreateFileExclusively(const std::filesystem::path& target,
                                                ByteView bytes);

// Creates a new file in folder named stem + extension, or stem + "-2" + extension, "-3", ...
// when the name is taken: an existing file is never replaced. Returns the path created, or an
// empty path with reason set.
[[nodiscard]] std::filesystem::path CreateNumberedFile(const std::filesystem::path& folder,
                                                       std::string_view stem,
                                                       std::string_view extension, ByteView bytes,
                                                       std::string& reason);

}  // namespace velsetup
