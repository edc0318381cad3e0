// Texts of the main window's own questions and hints.
#include "core/text/texts.h"

namespace velsetup {
namespace {

constexpr TextEntry kEntries[] = {
    {"IDS_CLOSE_UNSAVED",
     "Changes have not been saved, Do you want to close without saving changes?",
     "Les modifications n'ont pas été enregistrées. Voulez-vous fermer sans enregistrer les "
     "modifications ?",
     "Die Änderungen wurden nicht gespeichert. Möchten Sie ohne Speichern der Änderungen "
     "schließen?",
     "Le modifiche non sono state salvate. Chiudere senza salvare le modifiche?"},
};

}  // namespace

const std::span<const TextEntry> kWindowTexts{kEntries};

}  // namespace velsetup
