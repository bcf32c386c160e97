// How the program's bytes become screen text: names and string values are
// UTF-8; a char value is one byte, shown as the character with the same code
// (U+0000..U+00FF). Bytes that are not valid UTF-8 show as the replacement
// character; showing never changes the stored bytes.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "VekTypes.h"

// The name held in a definition slot (NameOf: a slot without its
// terminator is still safe).
QString NameText(const char (&name)[VEK_NAME_SIZE]);

// The display text of one value buffer (FormatFieldValue with the user's
// decimal separator, then as above); a char shows as its character
// (CharText), the zero byte as the empty text.
QString ValueText(TFieldKind kind, const void* buffer);

// The text that the exact rule, with the user's decimal separator, reads
// back as this very value (a number in its shortest such form, -0 as "-0"):
// for a box whose value is read again when the dialog closes. A char shows
// as in ValueText.
QString ExactValueText(TFieldKind kind, const void* buffer);

// The bytes the value rules read from what was typed into a value box of a
// field of this type: UTF-8, but for a char the one byte of its character
// (U+0000..U+00FF), of the first character when `wholeText` is false; no
// bytes (nullopt) when the character does not fit in a byte, or with
// `wholeText` when there is more than one.
std::optional<std::string> TypedBytes(TFieldKind kind, const QString& text, bool wholeText);
