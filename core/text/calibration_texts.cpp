// Texts of the calibration subsystem. The calibration load's own messages are fixed English
// texts; only the caption of its menu item is translated, looked up by the item's name.
#include "core/text/texts.h"

namespace velsetup {
namespace {

constexpr TextEntry kEntries[] = {
    {"LoadCalData_Item", "Load Gyro Calibration Data",
     "Charger les données d'étalonnage du gyroscope", "Gyro-Kalibrierdaten laden",
     "Carica i dati di calibrazione del giroscopio"},
};

}  // namespace

const std::span<const TextEntry> kCalibrationTexts{kEntries};

}  // namespace velsetup
