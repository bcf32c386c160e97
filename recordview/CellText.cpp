#include "CellText.h"

#include <QLocale>
#include <QStringList>

#include "FieldKinds.h"
#include "ValueCodec.h"

std::optional<std::string> ExactTextBeyondCell(TFieldKind kind, const void* buffer, char separator) {
  if (!buffer || !IsNumberKind(kind)) return std::nullopt;
  // A number's buffer is at most 8 bytes: the shown text is read back
  // without allocating.
  alignas(8) unsigned char back[8] = {};
  void* readBack = back;
  const std::string exact = RoundTripText(kind, buffer);
  if (ReadFieldValueExactly(kind, FormatFieldValue(kind, buffer, separator), readBack, separator) &&
      RoundTripText(kind, readBack) == exact)
    return std::nullopt;
  return exact;
}

QString CellTipText(const QString& shown, bool cutOff, const QString& exact) {
  QStringList lines;
  if (cutOff) {
    if (shown.size() <= kTipTextLimit) {
      lines.append(shown);
    } else {
      // Never half of a character outside the basic plane.
      const qsizetype cut = shown.at(kTipTextLimit - 1).isHighSurrogate() ? kTipTextLimit - 1 : kTipTextLimit;
      lines.append(shown.left(cut) +
                   QStringLiteral("… (%1 characters in all)").arg(QLocale().toString(shown.size())));
    }
  }
  if (!exact.isEmpty()) lines.append(QStringLiteral("Exact value, as copied and exported: %1").arg(exact));
  return lines.join(QLatin1Char('\n'));
}

QString PlainTipText(const QString& text) {
  QString rich = text.toHtmlEscaped();
  // A blank after a blank would be folded into it.
  rich.replace(QStringLiteral("  "), QStringLiteral(" &nbsp;"));
  rich.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  return QStringLiteral("<qt>%1</qt>").arg(rich);
}
