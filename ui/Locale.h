// The user's locale settings that the value text rules use.
#pragma once

class QLocale;

// The decimal separator of the locale as one byte; "." when the locale's
// separator is not a single byte.
char DecimalSeparatorOf(const QLocale& locale);

// Sets the separator of the value text rules (SetDecimalSeparator) from the
// user's locale. Called once at start-up, after QApplication exists.
void UseUserDecimalSeparator();
