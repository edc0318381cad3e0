// Texts of the sequence subsystem.
#include "core/text/texts.h"

namespace velsetup {

const std::span<const TextEntry> kSequenceTexts{};

}  // namespace velsetup
