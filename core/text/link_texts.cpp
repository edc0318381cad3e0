// Texts of the unit link: exchanges, commands and the unit port.
#include "core/text/texts.h"

namespace velsetup {
namespace {

// Each row holds an identifier, then the English, French, German and Italian text, in the field
// order of TextEntry. Find in texts.cpp searches this table first of the seven, so a row here
// shadows any row with the same identifier in the other tables. In the IDS_PORT_LOST row, every
// translation keeps exactly one %s, so that one port name can fill the text in whichever language
// is active.
constexpr TextEntry kEntries[] = {
    {"IDS_NORESPONSE", "No response from unit", "Pas de réponse de l'unité",
     "Keine Antwort vom Gerät", "Nessuna risposta dall'unità"},
    {"IDS_ERROR", "Error", "Erreur", "Fehler", "Errore"},
    {"IDS_CHECKSUM_ERROR", "Checksum Error", "Erreur de somme de contrôle", "Prüfsummenfehler",
     "Errore di checksum"},
    {"IDS_RESPONSE_LENGTH_ERR", "Error - Incorrect response length",
     "Erreur - Longueur de réponse incorrecte", "Fehler - Falsche Antwortlänge",
     "Errore - Lunghezza della risposta errata"},
    {"IDS_INCORRECT_RESPONSE", "Incorrect response from unit", "Réponse incorrecte de l'unité",
     "Falsche Antwort vom Gerät", "Risposta errata dall'unità"},
    {"IDS_ABORTSETUP", "Aborting Set-up", "Abandon de la configuration",
     "Einrichtung wird abgebrochen", "Interruzione della configurazione"},
    {"IDS_POWERCYCLE", "Please power cycle unit after leaving set-up",
     "Veuillez éteindre et rallumer l'unité après la configuration",
     "Bitte das Gerät nach der Einrichtung aus- und wieder einschalten",
     "Spegnere e riaccendere l'unità dopo la configurazione"},
    {"IDS_QUIET_FAIL", "Quiet command failed", "Échec de la commande de silence",
     "Ruhebefehl fehlgeschlagen", "Comando di silenzio non riuscito"},
    {"IDS_REMOVE_CF", "If using Compact Flash please remove and try again",
     "Si vous utilisez une carte Compact Flash, retirez-la et réessayez",
     "Bei Verwendung einer Compact-Flash-Karte diese bitte entfernen und erneut versuchen",
     "Se si usa una Compact Flash, rimuoverla e riprovare"},
    {"IDS_NOSERIAL", "Unable to read serial number", "Impossible de lire le numéro de série",
     "Seriennummer kann nicht gelesen werden", "Impossibile leggere il numero di serie"},
    {"IDS_UNLOCKFAIL", "Unlock failure", "Échec du déverrouillage", "Entsperren fehlgeschlagen",
     "Sblocco non riuscito"},
    {"IDS_COMPORT", "COM Port", "Port COM", "COM-Anschluss", "Porta COM"},
    // %s: the port's name ("/dev/ttyUSB0", "COM3").
    {"IDS_PORT_LOST", "The unit's port %s went away", "Le port %s de l'unité a disparu",
     "Der Anschluss %s des Geräts ist verschwunden", "La porta %s dell'unità è scomparsa"},
};

}  // namespace

// The span covers the whole array, so adding a row needs no other change. Lookup is a linear
// search, so row order matters only between duplicate identifiers.
const std::span<const TextEntry> kLinkTexts{kEntries};

}  // namespace velsetup
