// Texts of the settings subsystem: captions of the settings pages that the settings by name
// show and that the window does not have in its own table. The configuration file commands and
// the settings image show fixed English texts.
#include "core/text/texts.h"

namespace velsetup {
namespace {

constexpr TextEntry kEntries[] = {
    {"IDS_S_MAXKMH", "Max km/h @ 5V", "Max km/h à 5 V", "Max. km/h bei 5 V", "Max km/h a 5 V"},
    {"IDS_S_MAXMPH", "Max mph @ 5V", "Max mph à 5 V", "Max. mph bei 5 V", "Max mph a 5 V"},
    {"IDS_S_TERMINATION", "Active Termination", "Terminaison active", "Aktive Terminierung",
     "Terminazione attiva"},
};

}  // namespace

const std::span<const TextEntry> kSettingsTexts{kEntries};

}  // namespace velsetup
