/*
 * Keeps the process-wide decimal separator, read anew each time a value is formatted.
 */
#include "Locale.h"

#include <QByteArray>
#include <QLocale>

namespace {

char g_decimalSeparator = '.';

}  // namespace

void SetDecimalSeparator(char separator) { g_decimalSeparator = separator; }
char DecimalSeparator() { return g_decimalSeparator; }

char DecimalSeparatorOf(const QLocale& locale) {
  const QByteArray separator = locale.decimalPoint().toUtf8();
  // U+066B takes two bytes in UTF-8, so it gives '.'.
  return separator.size() == 1 ? separator.front() : '.';
}

void UseUserDecimalSeparator() { SetDecimalSeparator(DecimalSeparatorOf(QLocale::system())); }
