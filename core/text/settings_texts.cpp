// Texts of the settings subsystem.
#include "core/text/texts.h"

namespace velsetup {

const std::span<const TextEntry> kSettingsTexts{};

}  // namespace velsetup
