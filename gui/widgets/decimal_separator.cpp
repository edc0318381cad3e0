// The program's decimal separator.
#include "gui/widgets/decimal_separator.h"

#include <QLocale>
#include <QString>

namespace velsetup {

namespace {

// '\0' means no separator was set, so the locale's is used.
char override_ = '\0';

char LocaleSeparator() {
    const QString point = QLocale().decimalPoint();
    // Only one printable ASCII character (0x21 to 0x7E) fits in a char; anything else gives '.'.
    if (point.size() == 1 && point.at(0).unicode() > 0x20 && point.at(0).unicode() < 0x7F) {
        return static_cast<char>(point.at(0).unicode());
    }
    return '.';
}

}  // namespace

char ProgramDecimalSeparator() {
    return override_ != '\0' ? override_ : LocaleSeparator();
}

void SetProgramDecimalSeparator(char separator) {
    override_ = separator;
}

}  // namespace velsetup
