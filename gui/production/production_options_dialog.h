// The production options dialog: the folder the unit results files go to and the text put
// before the serial number in their names.
#pragma once

#include <QDialog>
#include <optional>

#include "core/calibration/results_file.h"
#include "core/link/registry_routines.h"

class QLineEdit;
class QPushButton;

namespace velsetup {

class ProductionOptionsDialog : public QDialog {
    Q_OBJECT

  public:
    explicit ProductionOptionsDialog(const ProductionFolder& current, QWidget* parent = nullptr);

    // What the edits hold now.
    ProductionFolder Chosen() const;

  public slots:
    // Lets the user pick the folder.
    void BrowseBtnClick();

  private:
    QLineEdit* ResultsFolder_Edit_ = nullptr;
    QLineEdit* Prefix_Edit_ = nullptr;
    QPushButton* Browse_Btn_ = nullptr;
};

// Shows the dialog modally on the current choice; the new choice when the user pressed OK.
std::optional<ProductionFolder> ShowProductionOptionsDialog(QWidget* parent,
                                                            const ProductionFolder& current);

// The user's documents folder (the default results folder lies in it).
std::filesystem::path DocumentsFolder();
// The production folder and prefix as the options hold them now.
ProductionFolder CurrentProductionFolder(TRegistryRoutines& options);
// The production options item: shows the dialog on the stored choice and stores the user's new
// choice when they press OK (true).
bool EditProductionOptions(QWidget* parent, TRegistryRoutines& options);

}  // namespace velsetup
