// Names of fields and indexes: the one rule a name must meet, names
// compared without regard to case, and a name's definition slot.
#pragma once

#include <string>
#include <string_view>

#include "VekTypes.h"

// What is wrong with a name, by the rule every name meets: 1..255 bytes,
// no blank or control character at either end, no control character (a
// byte below 0x20, or DEL) anywhere.
enum class TNameFault { None, Empty, BlankAtEnd, TooLong, ControlCharacter };
TNameFault CheckName(std::string_view name);

// True when two names are the same but for case. Letters are folded by
// their simple lower case in ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic ("Größe" and "GRÖSSE" stay different: no letter becomes two);
// bytes that are not valid UTF-8 only match themselves.
bool SameName(std::string_view a, std::string_view b);

// The name held in a slot: its bytes up to the NUL, or all 256 bytes of a
// slot without one (a damaged definition), never beyond the slot.
std::string_view NameOf(const char (&slot)[VEK_NAME_SIZE]);

// Writes a name into a slot with its NUL, cut to the 255 bytes a slot holds.
void WriteName(char (&slot)[VEK_NAME_SIZE], std::string_view name);
