// Captions of the test page and of the production menu entries, by the name of their control.
#include "core/text/texts.h"

namespace velsetup {
namespace {

// These rows are keyed by control or menu item names rather than IDS_ identifiers. Text returns an
// unknown name unchanged, so a misspelled key shows the raw control name as the caption instead of
// failing. Controls with the same caption, such as diagAnalogueOutSet and diagDigitalOutSet
// ("Set") or AnalogueOutCalItem and LCCalibrateItem ("Calibrate"), each need their own row,
// because lookup goes by name and never by text. Rows whose word is the same in every language,
// such as Mode_Test, still fill all four columns; a null column would fall back to English in Text
// anyway.
constexpr TextEntry kEntries[] = {
    {"Test_TabSheet", "Test ", "Test ", "Test ", "Test "},
    {"diagAnalogueOutLabel", "Analogue Output (V)", "Sortie analogique (V)", "Analogausgang (V)",
     "Uscita analogica (V)"},
    {"diagDigitalOutLabel", "Digital Output (Hz)", "Sortie numérique (Hz)", "Digitalausgang (Hz)",
     "Uscita digitale (Hz)"},
    {"diagAnalogueOutSet", "Set", "Appliquer", "Setzen", "Imposta"},
    {"diagDigitalOutSet", "Set", "Appliquer", "Setzen", "Imposta"},
    {"TestCAN", "Test CAN", "Tester le CAN", "CAN testen", "Prova CAN"},
    {"TestEEPROM", "Test EEPROM", "Tester l'EEPROM", "EEPROM testen", "Prova EEPROM"},
    {"ModeLabel", "Mode", "Mode", "Modus", "Modalità"},
    {"Mode_Normal", "Normal", "Normal", "Normal", "Normale"},
    {"Mode_Test", "Test", "Test", "Test", "Test"},
    {"Mode_Calibration", "Calibration", "Étalonnage", "Kalibrierung", "Calibrazione"},
    {"Mode_Unknown", "Not known", "Inconnu", "Unbekannt", "Sconosciuta"},
    {"TestInput_CheckBox", "Test Inputs", "Tester les entrées", "Eingänge testen",
     "Prova ingressi"},
    {"InputsGroup", "Inputs", "Entrées", "Eingänge", "Ingressi"},
    {"diagGyroLabel", "Gyro", "Gyroscope", "Kreisel", "Giroscopio"},
    {"diagTemperatureLabel", "Temperature", "Température", "Temperatur", "Temperatura"},
    {"diagGyroRawLabel", "Gyro Raw", "Gyroscope brut", "Kreisel roh", "Giroscopio grezzo"},
    {"diagTemperatureRawLabel", "Temperature Raw", "Température brute", "Temperatur roh",
     "Temperatura grezza"},
    {"diagGyroSmoothedLabel", "Gyro Smoothed", "Gyroscope lissé", "Kreisel geglättet",
     "Giroscopio livellato"},
    {"diagGyroRawSmoothedLabel", "Gyro Raw Smoothed", "Gyroscope brut lissé",
     "Kreisel roh geglättet", "Giroscopio grezzo livellato"},
    {"diagXAccelLabel", "X Accel", "Accél. X", "Beschl. X", "Accel. X"},
    {"diagYAccelLabel", "Y Accel", "Accél. Y", "Beschl. Y", "Accel. Y"},
    {"diagZAccelLabel", "Z Accel", "Accél. Z", "Beschl. Z", "Accel. Z"},
    {"diagDigitalInLabel", "Digital In", "Entrée numérique", "Digitaleingang", "Ingresso digitale"},
    {"SmoothLabel", "Smooth level", "Niveau de lissage", "Glättungsstufe",
     "Livello di livellamento"},
    {"ClearTest_BTN", "Clear", "Effacer", "Löschen", "Cancella"},
    {"ColdStart_Btn", "Coldstart", "Démarrage à froid", "Kaltstart", "Avvio a freddo"},
    {"AnalogueOutputCalMenu", "Analogue Output Calibration", "Étalonnage de la sortie analogique",
     "Kalibrierung des Analogausgangs", "Calibrazione dell'uscita analogica"},
    {"AnalogueOutCalItem", "Calibrate", "Étalonner", "Kalibrieren", "Calibra"},
    {"AnalogueOutLoadCalItem", "Load Calibration Data", "Charger les données d'étalonnage",
     "Kalibrierdaten laden", "Carica i dati di calibrazione"},
    {"AnalogueOutClearCalItem", "Clear Current Calibration", "Effacer l'étalonnage actuel",
     "Aktuelle Kalibrierung löschen", "Cancella la calibrazione attuale"},
    {"TestDigitalOut_Item", "Test Digital Outputs", "Tester les sorties numériques",
     "Digitalausgänge testen", "Prova le uscite digitali"},
    {"LocalGyroCalMenu", "Local Gyro Calibration", "Étalonnage local du gyroscope",
     "Lokale Kreiselkalibrierung", "Calibrazione locale del giroscopio"},
    {"LCCalibrateItem", "Calibrate", "Étalonner", "Kalibrieren", "Calibra"},
    {"LCClearItem", "Clear", "Effacer", "Löschen", "Cancella"},
    {"ProductionOptionsItem", "Production Options...", "Options de production...",
     "Produktionsoptionen...", "Opzioni di produzione..."},
};

}  // namespace

// This table is searched sixth of seven. A control name that also appears in the link, sequence,
// settings, calibration or tool table is answered from that earlier table, not from here.
const std::span<const TextEntry> kTestPageTexts{kEntries};

}  // namespace velsetup
