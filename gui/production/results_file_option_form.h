// TSelectResultsFileOptionForm: the question "Results file options" asked when the unit's results
// file already holds the section about to be written: "Overwrite existing data", "Create new
// results file" or "Cancel" (closing the window counts as Cancel). The window shows whatever
// caption, text and buttons the user-interface port's choice question carries.
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace velsetup {

class TSelectResultsFileOptionForm : public QDialog {
    Q_OBJECT

  public:
    // buttons in order; their objectNames are "OptionButton1", "OptionButton2", ...
    TSelectResultsFileOptionForm(const std::string& caption, const std::string& text,
                                 const std::vector<std::string>& buttons,
                                 QWidget* parent = nullptr);

    // Shows the question modally: the index of the button pressed, nullopt when closed.
    std::optional<int> Ask();
};

}  // namespace velsetup
