// The words of the import's and the paste's notes and messages: how they
// name what is read, the options that read what a fault refuses, and the
// list of faults of a refusal. No widgets.
#pragma once

#include <QString>
#include <QStringList>

#include "CsvImport.h"
#include "CsvTypes.h"

// What the preview is of: a CSV file, whose first row holds the field names
// unless the user says otherwise; or the clipboard's text ("Paste records"),
// whose header is chosen by its first record (ChooseHeaderFromFirstRecord).
enum class TPreviewOf { File, Clipboard };

// The captions of the preview's options, as messages name them (without
// their access-key mark); a list's with the choice that reads a fault.
inline const QString kHeaderCaption = QStringLiteral("First row holds field names");
inline const QString kPadCaption = QStringLiteral("Short rows: missing columns are empty");
inline const QString kEmptyAsZeroCaption = QStringLiteral("Empty numbers and booleans read as zero");
inline const QString kNoQuoteCaption = QStringLiteral("Quote character: None");
inline const QString kDecimalCommaCaption = QStringLiteral("Decimal separator: Comma (,)");

// The faults a refusal in the preview lists at most.
inline constexpr std::size_t kPreviewFaults = 5;

// How the notes name what is read: "file" or "text"; "The file" or "The
// text"; "imported" or "pasted".
QString SourceWord(TPreviewOf of);
QString TheSource(TPreviewOf of);
QString Taken(TPreviewOf of);

// The option that reads what a fault with this hint refuses, in
// parentheses after its message: " (\"...\" reads it as 0)"; empty for none.
QString HintText(vekcsv::Hint hint);

// A refusal's faults for people: how many there were when more than one
// (and that only the first are listed, when so), each one's message, then
// a sentence for each option that reads what some of them refuse.
QStringList RefusalLines(const vekcsv::ImportResult& result);

// The note of a preview whose records cannot be taken: "The text cannot
// be pasted: " and the one fault with its option, or the RefusalLines of
// several.
QString RefusalNote(const vekcsv::ImportResult& result, TPreviewOf of);
