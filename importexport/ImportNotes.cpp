/*
 * Turns the result of a refused import or paste into words for people. One table, kHints, ties
 * each hint to its option's caption and to two phrasings. HintText uses the short one after a
 * single fault, and RefusalLines uses the full sentence after a list. RefusalNote picks between
 * these forms and puts in front what was read and what cannot be done with it.
 */
#include "ImportNotes.h"

#include <QLocale>
#include <algorithm>

namespace {

// The option of each hint: its words after a fault, and its sentence after
// a list of faults.
struct THintWords {
  vekcsv::Hint Hint;
  const QString& Caption;
  // Begins with a space because RefusalNote appends it directly to the fault's message.
  const char* After;     // "%1" is the caption
  const char* Sentence;  // "%1" is the caption
};

const THintWords kHints[] = {
    {vekcsv::Hint::kFirstRowNames, kHeaderCaption, " (\"%1\" reads the first row as the header)",
     "The first row names fields of the table: \"%1\" reads it as the header."},
    {vekcsv::Hint::kPadShortRows, kPadCaption, " (\"%1\" reads the missing columns as empty)",
     "\"%1\" reads the missing columns of a short row as empty."},
    {vekcsv::Hint::kEmptyAsZero, kEmptyAsZeroCaption, " (\"%1\" reads it as 0)",
     "\"%1\" reads an empty number as 0."},
    {vekcsv::Hint::kDecimalComma, kDecimalCommaCaption, " (\"%1\" reads it)",
     "\"%1\" reads numbers written with a decimal comma."},
    {vekcsv::Hint::kNoQuote, kNoQuoteCaption, " (\"%1\" reads quotes as part of the values)",
     "\"%1\" reads quotes as part of the values."},
};

}  // namespace

QString SourceWord(TPreviewOf of) {
  return of == TPreviewOf::File ? QStringLiteral("file") : QStringLiteral("text");
}
QString TheSource(TPreviewOf of) {
  return of == TPreviewOf::File ? QStringLiteral("The file") : QStringLiteral("The text");
}
QString Taken(TPreviewOf of) {
  return of == TPreviewOf::File ? QStringLiteral("imported") : QStringLiteral("pasted");
}

QString HintText(vekcsv::Hint hint) {
  for (const THintWords& words : kHints)
    if (words.Hint == hint) return QString::fromLatin1(words.After).arg(words.Caption);
  // A hint without an entry in kHints adds nothing, so callers can append the result
  // unconditionally.
  return QString();
}

QStringList RefusalLines(const vekcsv::ImportResult& result) {
  QStringList lines;
  // With errorCount and valueErrors both 12, the limit reached and 5 errors kept, this gives "12
  // values could not be read; the first 5:". A single fault of another sort among the 12 changes
  // the wording to "faults were found".
  if (result.errorCount > 1) {
    QString summary = QStringLiteral("%1 %2").arg(
        QLocale().toString(static_cast<qlonglong>(result.errorCount)),
        result.valueErrors == result.errorCount ? QStringLiteral("values could not be read")
                                                : QStringLiteral("faults were found"));
    if (result.errorLimitReached) summary += QStringLiteral("; the first %1").arg(result.errors.size());
    lines.append(summary + QLatin1Char(':'));
  }
  for (const vekcsv::Error& error : result.errors) lines.append(QString::fromUtf8(error.message));
  // Walks the options rather than the faults, so an option is named once however many faults carry
  // its hint, in the order of kHints.
  for (const THintWords& words : kHints) {
    const auto given = [&words](const vekcsv::Error& error) { return error.hint == words.Hint; };
    if (std::any_of(result.errors.begin(), result.errors.end(), given))
      lines.append(QString::fromLatin1(words.Sentence).arg(words.Caption));
  }
  return lines;
}

QString RefusalNote(const vekcsv::ImportResult& result, TPreviewOf of) {
  const QString head = QStringLiteral("%1 cannot be %2: ").arg(TheSource(of), Taken(of));
  // Both counts are checked because errors may hold fewer entries than errorCount: one listed
  // fault out of several still needs the summary line.
  if (result.errors.size() == 1 && result.errorCount == 1) {
    const vekcsv::Error& error = result.errors.front();
    return head + QString::fromUtf8(error.message) + HintText(error.hint);
  }
  return head + RefusalLines(result).join(QLatin1Char('\n'));
}
