// Names of fields and indexes: the one rule a name must meet, the one rule
// of when two names are the same (without regard to case), and a name's
// definition slot. Everything that compares names without regard to case,
// from the engine to the dialogs, goes through SameName or FoldedName.
#pragma once

#include <string>
#include <string_view>

#include "VekTypes.h"

// What is wrong with a name, by the rule every name meets: 1..255 bytes,
// no blank or control character at either end, no control character (a
// byte below 0x20, or DEL) anywhere.
enum class TNameFault { None, Empty, BlankAtEnd, TooLong, ControlCharacter };
TNameFault CheckName(std::string_view name);

// The caseless form of a name, to be compared, never shown or stored: two
// names are the same when their caseless forms are equal. It is Unicode's
// canonical caseless match, NFD(CaseFold(NFD(name))) with full, default
// case folding (ICU's u_strFoldCase with U_FOLD_CASE_DEFAULT between two
// NFD normalizations), so "Größe" is "GRÖSSE", ς is σ is Σ, ſ is s, Ա is
// ա, ﬁ is FI, and a letter with its accents composed is the same as with
// them decomposed. Compatibility forms stay apart (² is not 2, Ａ is not A:
// no NFKC_Casefold, which would also drop default-ignorable characters),
// as do I and ı (the Turkish dotless i; default folding is not Turkish).
// Bytes that are not valid UTF-8 are not text: each only matches itself,
// and the text on either side of it folds on its own. A text of more than
// 1 MiB (a CSV header's cell, never a name) only matches itself. Throws
// std::bad_alloc when memory runs out.
std::string FoldedName(std::string_view name);

// True when two names are the same without regard to case: equal caseless
// forms (FoldedName). ASCII-only names take no detour through Unicode.
bool SameName(std::string_view a, std::string_view b);

// The position (from 0) among `count` names, nameAt(0)..nameAt(count - 1),
// of the one that is `name`: the first with exactly its bytes, else the
// first that is the same name (SameName); -1 when none is. A table file
// made before names were folded this fully may hold two names that are the
// same now (it still opens): each is still found by its own bytes, and any
// other spelling finds the first. nameAt(i) returns something a
// std::string_view is made from (a view or a string); `name` is folded
// once, each other name once.
template <typename NameAt>
int FindSameName(int count, const NameAt& nameAt, std::string_view name) {
  for (int i = 0; i < count; ++i)
    if (std::string_view(nameAt(i)) == name) return i;
  const std::string key = FoldedName(name);
  for (int i = 0; i < count; ++i)
    if (FoldedName(nameAt(i)) == key) return i;
  return -1;
}

// The name held in a slot: its bytes up to the NUL, or all 256 bytes of a
// slot without one (a damaged definition), never beyond the slot.
std::string_view NameOf(const char (&slot)[VEK_NAME_SIZE]);

// Writes a name into a slot with its NUL, cut to the 255 bytes a slot holds.
void WriteName(char (&slot)[VEK_NAME_SIZE], std::string_view name);
