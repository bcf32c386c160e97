// Changing a value from one field type to another, as a table's definition
// changes: which type pairs can be changed at all, and for one value whether
// it fits the new type exactly. No GUI and no engine here: the engine
// converts records with it, the program can ask it which types a field may
// take.
#pragma once

#include <string>

#include "VekTypes.h"

// Whether values of type `from` can be changed into type `to` at all:
//   the same type;
//   integer <-> integer (the value must fit);
//   integer -> single/double (the value must be exactly representable);
//   single/double -> integer (integral and in range);
//   single <-> double (exactly representable; infinities and NaN kept);
//   any number <-> string (the shortest text that reads back as the same
//     value; a string is read by the exact rule of ReadFieldValueExactly);
//   char <-> string (a string of at most one byte: the empty string is
//     the zero character);
//   boolean <-> integer (0 and 1) and boolean <-> string ("true"/"false").
// Everything else (char <-> number, boolean <-> char or float) cannot.
bool CanConvert(TFieldKind from, TFieldKind to);

// Converts the value buffer `value` of type `from` and appends the value
// buffer of type `to` (a string as its 32-bit length and bytes) to `out`.
// Returns false, leaving `out` as it was, when the value does not fit the
// new type or the pair cannot be converted.
bool ConvertValue(TFieldKind from, const void* value, TFieldKind to, std::string& out);

// The shortest decimal text that reads back as exactly this number under
// the exact rule ("0.1" for the single nearest 0.1, "1e+20", "INF", "-INF",
// "NAN"); integers in plain decimal, a boolean as "true" or "false", a char
// as its byte. Empty for a string or a code outside 1..12.
std::string RoundTripText(TFieldKind kind, const void* value);
