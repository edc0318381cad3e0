// Texts of the tool subsystem: split files and the CAN bit-timing calculator.
#include "core/text/texts.h"

namespace velsetup {
namespace {

constexpr TextEntry kEntries[] = {
    {"IDS_INVALIDFILE", "An error occurred whilst loading split information, the file is invalid",
     "Une erreur s'est produite lors du chargement des informations de secteurs, le fichier "
     "n'est pas valide",
     "Beim Laden der Streckeninformationen ist ein Fehler aufgetreten, die Datei ist ungültig",
     "Si è verificato un errore durante il caricamento delle informazioni sui settori, il file "
     "non è valido"},
    // The bench meter's COM port submenu.
    {"IDS_CVCOMPORT_MENU", "COMPort", "Port COM", "COM Anschlussbuchse Auswahl", "Porta COM"},
    {"IDS_BAUDRATESET", "Baud Rate set", "Débit en bauds défini", "Baudrate eingestellt",
     "Velocità di trasmissione impostata"},
};

}  // namespace

const std::span<const TextEntry> kToolTexts{kEntries};

}  // namespace velsetup
