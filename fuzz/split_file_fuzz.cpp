// Fuzz target: arbitrary split-file text, as .dsf and as .spl.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/settings/split_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)velsetup::ReadSplitFile(text, ".dsf", '.');
    (void)velsetup::ReadSplitFile(text, ".spl", ',');
    return 0;
}
