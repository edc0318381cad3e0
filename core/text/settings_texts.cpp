// Texts of the settings subsystem. The configuration file commands and the settings image show
// fixed English texts, so this table holds no entries of its own.
#include "core/text/texts.h"

namespace velsetup {

const std::span<const TextEntry> kSettingsTexts{};

}  // namespace velsetup
