// Texts of the tool subsystem.
#include "core/text/texts.h"

namespace velsetup {

const std::span<const TextEntry> kToolTexts{};

}  // namespace velsetup
