/*
 * Keeps the production results folder and file-name prefix in the options store through
 * TRegistryRoutines. Loading falls back to the "Calibration Results" folder under the documents
 * folder when the stored folder text is empty. Storing writes both values back.
 */
#include "core/calibration/production_options.h"

namespace velsetup {

std::filesystem::path DefaultResultsFolder(const std::filesystem::path& documentsFolder) {
    return documentsFolder / "Calibration Results";
}

ProductionFolder LoadProductionFolder(TRegistryRoutines& routines,
                                      const std::filesystem::path& documentsFolder) {
    std::string folder;
    routines.ReadWriteString(kOptionResultsFolder, false, OptionMode::Read, folder);
    ProductionFolder where;
    where.folder =
        folder.empty() ? DefaultResultsFolder(documentsFolder) : std::filesystem::path(folder);
    routines.ReadWriteString(kOptionResultsPrefix, false, OptionMode::Read, where.prefix);
    return where;
}

void StoreProductionFolder(TRegistryRoutines& routines, const ProductionFolder& where) {
    // Copies are made because ReadWriteString takes the value by non-const reference for both
    // reading and writing.
    std::string folder = where.folder.string();
    std::string prefix = where.prefix;
    routines.ReadWriteString(kOptionResultsFolder, true, OptionMode::Write, folder);
    routines.ReadWriteString(kOptionResultsPrefix, true, OptionMode::Write, prefix);
}

}  // namespace velsetup
