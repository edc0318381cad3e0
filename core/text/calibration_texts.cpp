// Texts of the calibration subsystem.
#include "core/text/texts.h"

namespace velsetup {

const std::span<const TextEntry> kCalibrationTexts{};

}  // namespace velsetup
