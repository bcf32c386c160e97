// How the program's bytes become screen text: names and string values are
// UTF-8; a char value is one byte, shown as the character with the same code
// (U+0000..U+00FF). Bytes that are not valid UTF-8 show as the replacement
// character; showing never changes the stored bytes.
#pragma once

#include <QString>

#include "VekTypes.h"

// A NUL-terminated name of a definition slot (at most VEK_NAME_SIZE bytes
// are read, so a slot without its terminator is still safe).
QString NameText(const char* name);

// The display text of one value buffer (FormatFieldValue, then as above); a
// char holding the zero byte shows as the empty text.
QString ValueText(TFieldKind kind, const void* buffer);
