// Values of table fields as CSV text: the strict reading of a field into a
// value buffer, by the CSV rule of the value codec (ValueCodec.h).
//
// Value buffers are those of VekTypes.h (a string is an int32 length and its
// bytes). The rules do not depend on the locale or on the program's display
// settings: the decimal separator is "." unless a comma is asked for.
#pragma once

#include <string>
#include <string_view>

#include "VekTypes.h"

namespace vekcsv {

struct ValueOptions {
  // An empty field (or one of blanks only) of a number or boolean field
  // reads as 0 (false) instead of being an error.
  bool emptyNumbersAsZero = false;
  // The separator of a single's or a double's decimals: '.' or ','. With
  // ',' a point is no part of a number ("1.5" is refused, "1,5" is 1.5).
  char decimalSeparator = '.';
};

// Reads `text`, the bytes of one field, as a value of `kind` into `buffer`:
//   string   the bytes exactly as they are: nothing trimmed, UTF-8 not
//            checked. `buffer` must come from AllocFieldValue (malloc) and
//            is reallocated to 4 + length bytes, so it may move.
//   char     the empty text is the zero character; otherwise exactly one
//            character U+0000..U+00FF as UTF-8 (C3 A9 reads as the byte E9),
//            or exactly one byte that is not valid UTF-8 on its own (80..FF),
//            kept as it is. Nothing trimmed.
//   integers an optional sign and decimal digits, within the type's own
//            range (byte 0..255, short -32768..32767, word 0..65535, long
//            -2147483648..2147483647, longword 0..4294967295, int64, uint64
//            0..18446744073709551615).
//   single, double  [sign] digits [. digits] or [sign] . digits (the
//            point, or the comma, as options.decimalSeparator says), then an
//            optional exponent e|E [sign] digits; or NAN, INF, +INF, -INF in
//            any case. The value is rounded once, to the nearest of the
//            type; a value that rounds to infinity, or to zero when it is
//            not zero, is out of range.
//   boolean  true, yes, y, on or 1 for true; false, no, n, off or 0 for
//            false; in any case.
// Numbers and booleans may have spaces and tabs around them; an empty text
// is an error unless options.emptyNumbersAsZero. Whether the field was
// quoted makes no difference.
// Returns true with the value stored. Otherwise returns false with
// `buffer` untouched and `reason` saying why, for people, naming the type
// as the dialogs do and, where it differs, as the command line does, e.g.
//   "abc" is not a double
//   "300" is out of range for a byte (0..255)
//   an empty field is not an unsigned short integer (word)
bool ReadValue(TFieldKind kind, std::string_view text, const ValueOptions& options, void*& buffer,
               std::string& reason);

// Whether `text`, refused as a single or a double with the decimal point,
// is one written with a decimal comma ("1,5"): for a message that names
// the option which reads it.
bool ReadsWithDecimalComma(TFieldKind kind, std::string_view text);

// The text written for a value, which ReadValue reads back to the same
// value, is RoundTripText (ValueCodec.h).

}  // namespace vekcsv
