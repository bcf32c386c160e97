#include "Locale.h"

#include <QByteArray>
#include <QLocale>

#include "Schema.h"

char DecimalSeparatorOf(const QLocale& locale) {
  const QByteArray separator = locale.decimalPoint().toUtf8();
  return separator.size() == 1 ? separator.front() : '.';
}

void UseUserDecimalSeparator() { SetDecimalSeparator(DecimalSeparatorOf(QLocale::system())); }
