// TCANBaudRateCalc: the CAN bit-timing calculator. The user enters a wanted bit rate and a
// tolerance, gets every timing-byte pair (BTR 0, BTR 1) that reaches it on the unit's 48 MHz CAN
// clock, and picks one row; the pair goes back to the caller.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "core/settings/page_rules.h"
#include "core/ui/user_interface.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableWidget;

namespace velsetup {

class TCANBaudRateCalc : public QDialog {
    Q_OBJECT

  public:
    // The highlight of the chosen row and the marks of the inputs.
    static constexpr QRgb kHighlight = qRgb(166, 202, 240);
    static constexpr QRgb kNoResult = qRgb(255, 119, 17);
    static constexpr QRgb kNotANumber = qRgb(255, 0, 0);

    // Messages ("Baud Rate set") go through ui.
    explicit TCANBaudRateCalc(UserInterface& ui, QWidget* parent = nullptr);

    // The current pair: set before showing, read after closing (unchanged when the user closed
    // the window without choosing).
    void setPair(std::uint8_t btr0, std::uint8_t btr1);
    std::uint8_t Btr0() const { return btr0_; }
    std::uint8_t Btr1() const { return btr1_; }

    // Decodes the current pair, shows its bit rate in the required-frequency edit ("125.000")
    // and returns that text.
    std::string BitRateText();

    // The row highlighted now (-1: none).
    int HighlightedRow() const { return highlighted_; }

  public slots:
    void Calc_ButtonClick();
    // Clears the grid and sets the clock.
    void Reset();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void highlightRow(int row);
    void chooseRow(int row);
    void sortByColumn(int column);
    void markInput(QLineEdit* edit, const QColor& colour);
    void clearInputMark(QLineEdit* edit);

    UserInterface& ui_;
    std::uint8_t btr0_ = 0;
    std::uint8_t btr1_ = 0;
    int highlighted_ = -1;
    int sortColumn_ = -1;
    bool sortAscending_ = true;

    QLineEdit* freq_edit_ = nullptr;
    QLineEdit* Tolerance_edit_ = nullptr;
    QLineEdit* Clock_Edit_ = nullptr;
    QGroupBox* Samples_RadioGroup_ = nullptr;
    QTableWidget* Grid_ = nullptr;
    QLabel* Select_Label_ = nullptr;
    QAction* Calc_Button_ = nullptr;
    QAction* Close_Button_ = nullptr;
};

// Opens the calculator modally on the pair; afterwards the pair is the user's choice (or
// unchanged), and the result is the calculator's bit-rate text of it.
std::string RunCanBaudRateCalc(QWidget* parent, UserInterface& ui, std::uint8_t& btr0,
                               std::uint8_t& btr1);
// The calculator as the editor of the CAN "Other" item's rule (OnUserBaudRateClick).
CanTimingEditor MakeCanTimingEditor(QWidget* parent, UserInterface& ui);

}  // namespace velsetup
