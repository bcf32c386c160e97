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
//   any number <-> string (RoundTripText, the shortest text that reads
//     back as the same value; a string is read by the Exact rule with "."
//     as the separator, ValueCodec.h);
//   char <-> string (one character: the char's RoundTripText, its code
//     point in UTF-8, read back by the Csv rule; the empty string is the
//     zero character);
//   boolean <-> integer (0 and 1) and boolean <-> string ("true"/"false").
// Everything else (char <-> number, boolean <-> char or float) cannot.
bool CanConvert(TFieldKind from, TFieldKind to);

// Converts the value buffer `value` of type `from` and appends the value
// buffer of type `to` (a string as its 32-bit length and bytes) to `out`.
// Returns false, leaving `out` as it was, when the value does not fit the
// new type or the pair cannot be converted.
bool ConvertValue(TFieldKind from, const void* value, TFieldKind to, std::string& out);
