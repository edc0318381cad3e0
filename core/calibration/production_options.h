// Where the production results files go: the results folder and the text put before the serial
// number, kept in the per-user options ("Options" group) beside the port and language.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/calibration/results_file.h"
#include "core/link/registry_routines.h"

namespace velsetup {

inline constexpr std::string_view kOptionResultsFolder = "ResultsFolder";
inline constexpr std::string_view kOptionResultsPrefix = "ResultsPrefix";

// "Calibration Results" in the user's documents folder.
std::filesystem::path DefaultResultsFolder(const std::filesystem::path& documentsFolder);

// The stored folder and prefix; a missing, empty or unreadable folder is the default one, a
// missing prefix is empty. Nothing is written.
ProductionFolder LoadProductionFolder(TRegistryRoutines& routines,
                                      const std::filesystem::path& documentsFolder);
// Stores both (creating the options key when needed).
void StoreProductionFolder(TRegistryRoutines& routines, const ProductionFolder& where);

}  // namespace velsetup
