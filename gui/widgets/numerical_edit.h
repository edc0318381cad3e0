// TNumericalEdit: the single-line edit for numbers. It drops typed characters that cannot be part
// of a number, with three switches: decimal separator allowed, minus sign allowed, hexadecimal
// digits allowed. Editing keys, cut and paste pass unfiltered; the pages check the finished text.
#pragma once

#include <QChar>
#include <QLineEdit>

namespace velsetup {

class TNumericalEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(bool AllowHexadecimal READ AllowHexadecimal WRITE SetAllowHexadecimal)
    Q_PROPERTY(bool AllowDecimalSeparator READ AllowDecimalSeparator WRITE SetAllowDecimalSeparator)
    Q_PROPERTY(bool AllowNegative READ AllowNegative WRITE SetAllowNegative)

  public:
    // A new edit reads "0", allows the separator and the sign, and no hexadecimal digits.
    explicit TNumericalEdit(QWidget* parent = nullptr);

    bool AllowHexadecimal() const { return allowHexadecimal_; }
    bool AllowDecimalSeparator() const { return allowDecimalSeparator_; }
    bool AllowNegative() const { return allowNegative_; }

    // Switching on rewrites the text as "$" and 8 upper-case hexadecimal digits of the integer
    // its leading part reads as; switching off reads the text as hexadecimal ("$" put in front
    // when missing) and rewrites it in decimal, or "0" when it does not read.
    void SetAllowHexadecimal(bool allow);
    // Switching off rewrites the text as the integer its leading part reads as.
    void SetAllowDecimalSeparator(bool allow);
    void SetAllowNegative(bool allow) { allowNegative_ = allow; }

    // The key filter for one typed character: true when it may be inserted. Reads the program's
    // decimal separator, the text and the selection as they are now.
    bool KeyFilter(QChar c) const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool allowHexadecimal_ = false;
    bool allowDecimalSeparator_ = true;
    bool allowNegative_ = true;
};

// The integer that the leading part of a text reads as: an optional sign and the digits up to
// the first character that is not a digit; 0 when there are none. Limited to 32 bits.
long long LeadingInteger(const QString& text);

}  // namespace velsetup
