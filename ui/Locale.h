// The user's locale settings that the value text rules use.
#pragma once

class QLocale;

// The decimal separator of the locale as one byte; "." when the locale's
// separator is not a single byte.
char DecimalSeparatorOf(const QLocale& locale);

// The decimal separator the windows show and read floats with, "." until
// the program sets the user's. The value text rules take it as an argument.
void SetDecimalSeparator(char separator);
char DecimalSeparator();

// Sets the separator (SetDecimalSeparator) from the user's locale. Called
// once at start-up, after QApplication exists.
void UseUserDecimalSeparator();
