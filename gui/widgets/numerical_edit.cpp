// TNumericalEdit: key filter and switches.
#include "gui/widgets/numerical_edit.h"

#include <QKeyEvent>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "gui/widgets/decimal_separator.h"

namespace velsetup {

namespace {

constexpr long long kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr long long kIntMax = std::numeric_limits<std::int32_t>::max();

// "$" and 1 to 8 hexadecimal digits, as a 32-bit integer (so "$FFFFFFFF" is -1).
bool ReadHexInteger(const QString& text, long long& value) {
    if (!text.startsWith(QLatin1Char('$')) || text.size() < 2 || text.size() > 9) {
        return false;
    }
    bool ok = false;
    const unsigned long long raw = text.mid(1).toULongLong(&ok, 16);
    if (!ok) {
        return false;
    }
    // A "+" or "-" or blank that QString accepts is not a hexadecimal digit.
    for (const QChar c : text.mid(1)) {
        if (!c.isDigit() && !(c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F'))) {
            return false;
        }
    }
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
    return true;
}

}  // namespace

long long LeadingInteger(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        if (value > kIntMax + 1) {
            value = kIntMax + 1;  // saturate; clamped below
        }
    }
    value = negative ? -value : value;
    return std::clamp(value, kIntMin, kIntMax);
}

TNumericalEdit::TNumericalEdit(QWidget* parent) : QLineEdit(QStringLiteral("0"), parent) {}

void TNumericalEdit::SetAllowHexadecimal(bool allow) {
    if (allow == allowHexadecimal_) {
        return;  // rewriting twice would lose the value
    }
    allowHexadecimal_ = allow;
    if (allow) {
        const auto value =
            static_cast<std::uint32_t>(static_cast<std::int32_t>(LeadingInteger(text())));
        setText(QStringLiteral("$%1").arg(value, 8, 16, QLatin1Char('0')).toUpper());
        return;
    }
    QString hex = text();
    if (!hex.startsWith(QLatin1Char('$'))) {
        hex.prepend(QLatin1Char('$'));
    }
    long long value = 0;
    setText(ReadHexInteger(hex, value) ? QString::number(value) : QStringLiteral("0"));
}

void TNumericalEdit::SetAllowDecimalSeparator(bool allow) {
    if (allow == allowDecimalSeparator_) {
        return;
    }
    allowDecimalSeparator_ = allow;
    if (!allow) {
        setText(QString::number(LeadingInteger(text())));
    }
}

bool TNumericalEdit::KeyFilter(QChar c) const {
    const QChar separator = QLatin1Char(ProgramDecimalSeparator());
    const QChar minus = QLatin1Char('-');
    const QChar dollar = QLatin1Char('$');
    const QChar backspace = QLatin1Char('\b');

    if (c == separator && !allowDecimalSeparator_) {
        return false;
    }
    const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const bool hexLetter = (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
                           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    bool allowed = c == backspace || c == minus || digit || c == separator;
    if (allowHexadecimal_) {
        allowed = allowed || c == dollar || hexLetter;
    }
    if (!allowed) {
        return false;
    }
    if (c == minus && !allowNegative_) {
        return false;
    }
    if (c == separator || c == minus || c == dollar) {
        const qsizetype p = text().indexOf(c) + 1;  // 1-based, 0 when absent
        const qsizetype selStart = hasSelectedText() ? selectionStart() : cursorPosition();
        const qsizetype selLength = selectedText().size();
        if (p > 0) {
            // A second one only replaces the first: the selection must start at the front and
            // cover it.
            return p <= selLength - selStart;
        }
        if (c == minus) {
            return selStart == 0;
        }
    }
    return true;
}

void TNumericalEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    // Only typed characters are filtered; editing keys and shortcuts (cut, paste) pass. A
    // character typed with AltGr (Control and Alt together on some systems) is still typing.
    const auto modifiers = event->modifiers();
    const bool shortcut = (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) != 0 &&
                          (modifiers & Qt::AltModifier) == 0;
    if (!shortcut && typed.size() == 1 && typed.at(0).isPrint()) {
        // Under a locale whose separator is not "." a typed "." still means the separator (the
        // keypad's and most users' habit): it is shown as the locale's, never dropped, so "12.5"
        // can never become 125.
        const QChar separator = QLatin1Char(ProgramDecimalSeparator());
        if (typed.at(0) == QLatin1Char('.') && separator != QLatin1Char('.')) {
            if (KeyFilter(separator)) {
                insert(QString(separator));
            }
            event->accept();
            return;
        }
        if (!KeyFilter(typed.at(0))) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace velsetup
