// Field types, value buffers and the text rules for values.
//
// No GUI here: the program, the engine and the tests all use these.
// Text is bytes; these functions do not convert encodings.
#pragma once

#include <cstddef>
#include <string>

#include "VekTypes.h"

// True for the twelve type codes 1..12.
constexpr bool IsValidFieldKind(TFieldKind kind) { return kind >= fkString && kind <= fkBoolean; }

// The text of a type in the dialogs' type lists ("string", "char", ...);
// empty for a code outside 1..12.
const char* FieldKindText(TFieldKind kind);

// The short name of a type, as the command line names it ("string", "char",
// "short", "long", "int64", "byte", "word", "longword", "uint64", "single",
// "double", "boolean"); empty for a code outside 1..12.
const char* FieldKindShortName(TFieldKind kind);

// Size of a freshly allocated value buffer of the type: 4 for a string (its
// length word), else the size of the value; 0 for a code outside 1..12.
std::size_t FieldValueSize(TFieldKind kind);

// A zero-filled value buffer of the type's size (a string buffer holds length
// 0). A code outside 1..12 gets an 8-byte zero buffer so that readers of a
// damaged definition never run off its end. Never returns null (throws
// std::bad_alloc when memory is exhausted).
void* AllocFieldValue(TFieldKind kind);

// Releases a buffer from AllocFieldValue or ParseFieldValue; null is allowed.
void FreeFieldValue(void* buffer);

// The entry buffers: one value buffer per field of the block, in field
// order, all zero-filled. Freed with FreeFieldValues and the same block.
void** AllocFieldValues(const TFieldDefBlock& defs);
void FreeFieldValues(void** values, const TFieldDefBlock& defs);

// The decimal separator of float texts, "." until the program sets the
// user's.
void SetDecimalSeparator(char separator);
char DecimalSeparator();

// The display text of one value buffer:
//   string  the N bytes; char  one byte, even a zero byte;
//   signed  "%d";  unsigned  "%u" over the full width;
//   single/double  "%g" with 15 significant digits ("1E020", "1.5E-007",
//   "INF", "-INF", "NAN"); boolean  "true" or "false".
// A code outside 1..12 gives the empty text.
std::string FormatFieldValue(TFieldKind kind, const void* buffer);

// A char value as UTF-8 text: the character whose code is the byte
// (U+0000..U+00FF, so E9 is "\xC3\xA9"), and the zero character as the
// empty text. The one rule for a char in every text shown or written.
std::string CharText(uint8_t code);

// Stores the typed text into an entry buffer of the type:
//   string  the text trimmed of blanks (buffer resized to 4 + length);
//   char  the first byte of the untrimmed text, 0 for an empty text;
//   short, long, byte, word, longword  read as a signed 32-bit integer,
//     wrapped to the stored width; int64, uint64  read as signed 64-bit;
//   single, double  read as a float with the decimal separator and an
//     optional exponent; a value beyond the type's range cannot be read.
// Returns false and leaves the buffer untouched when the text cannot be
// read, for booleans (they are not typed) and for a code outside 1..12.
bool ParseFieldValue(TFieldKind kind, const std::string& text, void*& buffer);

// Stores the text into a value buffer of the type only when it stands for a
// value of the type exactly, never wrapped or cut:
//   string  the text trimmed of blanks;  char  the empty text (the zero
//     character) or exactly one byte;
//   integers  an optional sign and decimal digits, trimmed of blanks,
//     within the type's own range (0..255 for a byte, 0..2^64-1 for an
//     unsigned 64-bit integer);
//   single, double  as ParseFieldValue reads them with `separator` as the
//     decimal separator, and the texts FormatFieldValue gives for
//     infinities and NaN ("INF", "-INF", "NAN", in any case).
// Returns false and leaves the buffer untouched otherwise, and for booleans.
bool ReadFieldValueExactly(TFieldKind kind, const std::string& text, void*& buffer, char separator);

// Reads an optional sign and decimal digits, trimmed of blanks; false on
// anything else, on empty text and on overflow of the type.
bool ReadInt32(const std::string& text, int32_t& value);
bool ReadInt64(const std::string& text, int64_t& value);

// Removes blanks and control characters (bytes up to 0x20) at both ends.
std::string TrimBlanks(const std::string& text);
