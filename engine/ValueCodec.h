// Values as text: one reader and one writer for every field type, with the
// rules of the places that read and write text as options.
//
// Reading rules (TTextRule):
//   Typing  a new record's value box, as typed values always were read:
//           string  the text trimmed of blanks and control characters;
//           char  the first byte of the untrimmed text, 0 for an empty text;
//           short, long, byte, word, longword  read as a signed 32-bit
//             integer and wrapped to the stored width; int64, uint64 read
//             as signed 64-bit;
//           single, double  [sign] digits [separator digits] [e [sign]
//             digits] (at least one digit), a value beyond the type's range
//             refused, one too small read as zero.
//   Exact   finding and editing: only a text that stands for a value of
//           the type exactly, never wrapped or cut:
//           string  as Typing;  char  the empty text or exactly one byte;
//           integers  [sign] digits within the type's own range (0..255
//             for a byte, -0 taken by unsigned types);
//           single, double  as Typing, and "INF", "+INF", "-INF", "NAN" in
//             any case.
//   Csv     a field of a CSV file:
//           string  the bytes exactly as they are;
//           char  the empty text, one character U+0000..U+00FF as UTF-8
//             (C3 A9 reads as the byte E9), or one byte that is no UTF-8 on
//             its own (80..FF);
//           integers  as Exact;  single, double  as Exact with "." as the
//             separator, rounded once to the nearest of the type, a value
//             that rounds to infinity or to zero (though not zero) refused;
//           boolean  true, yes, y, on, 1 / false, no, n, off, 0, any case;
//           an empty number or boolean is an error unless EmptyNumbersAsZero.
//   Numbers lose blanks and control characters at both ends under Typing
//   and Exact, spaces and tabs under Csv. Booleans are chosen, not typed:
//   Typing and Exact read none.
//
// Writing styles (TTextStyle):
//   Shown     as the program and the tool show a value: strings their bytes,
//             a char its one byte (even a zero byte), integers in decimal,
//             single/double "%g"-like with 15 significant digits ("1E020",
//             "1.5E-007", "INF", "-INF", "NAN") and the given separator,
//             booleans "true"/"false".
//   RoundTrip what the Csv rule reads back to the same value: a char as the
//             UTF-8 of its code point (zero as the empty text), floats in the
//             shortest form that reads back to the same bits ("-0", "INF",
//             "-INF", "NAN"), the rest as Shown.
// The decimal separator is always passed in; "." unless given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "VekTypes.h"

enum class TTextRule { Typing, Exact, Csv };

struct TReadOptions {
  TTextRule Rule = TTextRule::Exact;
  char DecimalSeparator = '.';      // Typing and Exact; Csv reads "."
  bool EmptyNumbersAsZero = false;  // Csv: an empty number or boolean reads as 0 (false)
};

// Reads `text` as a value of `kind` into `buffer` (from AllocFieldValue: a
// string buffer is reallocated to 4 + length bytes, so it may move).
// Returns true with the value stored. Otherwise false with `buffer`
// untouched and `reason` (if given) saying why, for people, naming the type
// as FieldKindWithArticle does:
//   "abc" is not a double
//   "300" is out of range for a byte (0..255)
//   an empty field is not an unsigned short integer (word)
bool ReadValueText(TFieldKind kind, std::string_view text, const TReadOptions& options, void*& buffer,
                   std::string* reason = nullptr);

enum class TTextStyle { Shown, RoundTrip };

// Appends the text of the value in `buffer` to `out`; nothing for a null
// buffer or a code outside 1..12.
void AppendValueText(TFieldKind kind, const void* buffer, TTextStyle style, std::string& out,
                     char separator = '.');

// The Shown text of a value.
std::string FormatFieldValue(TFieldKind kind, const void* buffer, char separator = '.');
// The RoundTrip text of a value.
std::string RoundTripText(TFieldKind kind, const void* buffer);

// The Typing rule with this separator.
bool ParseFieldValue(TFieldKind kind, std::string_view text, void*& buffer, char separator = '.');
// The Exact rule with this separator.
bool ReadFieldValueExactly(TFieldKind kind, std::string_view text, void*& buffer, char separator);

// An optional sign and decimal digits, trimmed of blanks and control
// characters; false on anything else, on empty text and beyond the type.
bool ReadInt32(std::string_view text, int32_t& value);
bool ReadInt64(std::string_view text, int64_t& value);
