// What a cell of the record list says beyond the text it shows: the exact
// value where the shown text stands for another one, and the tooltip of a
// cell.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "VekTypes.h"

// The text that copy and export write for the value (RoundTripText), when
// the text its cell shows (the display rule, with this decimal separator)
// stands for another value: -0 shows as "0", a double with more
// significant digits than the 15 shown as its rounding. Nothing when the
// shown text reads back as the value itself (other notations of the same
// value, such as "1E020", and a single shown with more digits than it
// needs, read back the same), and for strings, chars and booleans, which
// their cells show whole.
std::optional<std::string> ExactTextBeyondCell(TFieldKind kind, const void* buffer, char separator);

// The tooltip of a cell, as plain text: the whole text when it is cut off,
// and the exact value when there is one; empty when neither (the cell then
// has no tooltip). A very long text is cut after kTipTextLimit characters,
// with its length said.
inline constexpr qsizetype kTipTextLimit = 2000;
QString CellTipText(const QString& shown, bool cutOff, const QString& exact);

// A plain text as a tooltip shows it: never as markup, lines kept, runs of
// blanks kept, long lines wrapped at blanks.
QString PlainTipText(const QString& text);
