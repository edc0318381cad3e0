// The production options dialog.
#include "gui/production/production_options_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "core/calibration/production_options.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

// The folder is shown with native separators and the prefix as stored. Nothing is saved here;
// callers read Chosen() after OK.
ProductionOptionsDialog::ProductionOptionsDialog(const ProductionFolder& current, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ProductionOptionsDialog"));
    setWindowTitle(QStringLiteral("Production options"));
    // Going through UTF-16 keeps non-ASCII folder names intact on the way into the edit.
    ResultsFolder_Edit_ = new QLineEdit(
        QDir::toNativeSeparators(QString::fromStdU16String(current.folder.u16string())), this);
    ResultsFolder_Edit_->setObjectName(QStringLiteral("ResultsFolder_Edit"));
    ResultsFolder_Edit_->setMinimumWidth(320);
    Browse_Btn_ = new QPushButton(QStringLiteral("Browse..."), this);
    Browse_Btn_->setObjectName(QStringLiteral("Browse_Btn"));
    connect(Browse_Btn_, &QPushButton::clicked, this, &ProductionOptionsDialog::BrowseBtnClick);
    Prefix_Edit_ = new QLineEdit(QString::fromStdString(current.prefix), this);
    Prefix_Edit_->setObjectName(QStringLiteral("Prefix_Edit"));

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(ResultsFolder_Edit_, 1);
    folderRow->addWidget(Browse_Btn_);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Results folder"), folderRow);
    form->addRow(QStringLiteral("File name prefix"), Prefix_Edit_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("Buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    TranslateWindow(*this, ActiveLanguage());
}

// The folder text is trimmed and turned back to '/' separators before it becomes a path; the
// prefix is taken untrimmed. An empty edit gives an empty path.
ProductionFolder ProductionOptionsDialog::Chosen() const {
    ProductionFolder chosen;
    chosen.folder = std::filesystem::path(
        QDir::fromNativeSeparators(ResultsFolder_Edit_->text().trimmed()).toStdU16String());
    chosen.prefix = Prefix_Edit_->text().toStdString();
    return chosen;
}

void ProductionOptionsDialog::BrowseBtnClick() {
    // The picker starts at the edit's text. A cancelled picker returns an empty string, which
    // leaves the edit unchanged.
    const QString folder = QFileDialog::getExistingDirectory(this, WindowText("Results folder"),
                                                             ResultsFolder_Edit_->text());
    if (!folder.isEmpty()) {
        ResultsFolder_Edit_->setText(QDir::toNativeSeparators(folder));
    }
}

std::optional<ProductionFolder> ShowProductionOptionsDialog(QWidget* parent,
                                                            const ProductionFolder& current) {
    ProductionOptionsDialog dialog(current, parent);
    // Any result other than Accepted (Cancel, Esc, closing) yields no choice. Chosen() is read
    // while the dialog still exists.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.Chosen();
}

std::filesystem::path DocumentsFolder() {
    // writableLocation can return an empty string, which gives an empty path here.
    return std::filesystem::path(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdU16String());
}

ProductionFolder CurrentProductionFolder(TRegistryRoutines& options) {
    // The documents folder is passed as the default for the stored production folder.
    return LoadProductionFolder(options, DocumentsFolder());
}

bool EditProductionOptions(QWidget* parent, TRegistryRoutines& options) {
    const auto chosen = ShowProductionOptionsDialog(parent, CurrentProductionFolder(options));
    if (!chosen) {
        return false;
    }
    // Stored only after OK; on cancel the options are left untouched and the result is false.
    StoreProductionFolder(options, *chosen);
    return true;
}

}  // namespace velsetup
