// The program's decimal separator: the user's locale's separator, read where numbers are typed
// and shown.
#pragma once

namespace velsetup {

// The separator in force: the one set last, else the user's locale's ("." when the locale's is
// not a single ASCII character).
char ProgramDecimalSeparator();
// Sets the separator in force; '\0' goes back to the locale's.
void SetProgramDecimalSeparator(char separator);

}  // namespace velsetup
