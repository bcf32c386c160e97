/*
 * Answers questions about a field type from its code: its names, the reverse search from a name to
 * a code, and the size of its value. The name tables are indexed by code minus one, so their order
 * must follow the type codes, and FieldKindNamed finds codes by walking the same tables.
 */
#include "FieldKinds.h"

#include "Bytes.h"

const char* FieldKindText(TFieldKind kind) {
  static const char* const kTexts[VEK_FIELD_KIND_COUNT] = {"string",
                                                           "char",
                                                           "short(16-bit) integer",
                                                           "long(32-bit) integer",
                                                           "64-bit integer",
                                                           "byte",
                                                           "unsigned short integer",
                                                           "unsigned long integer",
                                                           "unsigned 64-bit integer",
                                                           "single",
                                                           "double",
                                                           "boolean"};
  // The range check comes before the index, so a code of 0 never reads kTexts[-1].
  return IsValidFieldKind(kind) ? kTexts[kind - 1] : "";
}

const char* FieldKindShortName(TFieldKind kind) {
  static const char* const kNames[VEK_FIELD_KIND_COUNT] = {"string", "char",   "short",  "long",
                                                           "int64",  "byte",   "word",   "longword",
                                                           "uint64", "single", "double", "boolean"};
  return IsValidFieldKind(kind) ? kNames[kind - 1] : "";
}

std::string FieldKindWithArticle(TFieldKind kind, const std::string& more) {
  const std::string text = FieldKindText(kind);
  const std::string shortName = FieldKindShortName(kind);
  const bool vowel = !text.empty() && std::string_view("aeiou").find(text[0]) != std::string_view::npos;
  // The short name is added only where it differs: a byte with `more` "0..255" becomes "a byte
  // (0..255)", without repeating "byte".
  std::string aside = shortName != text ? shortName : std::string();
  if (!more.empty()) aside += (aside.empty() ? "" : ", ") + more;
  return (vowel ? "an " : "a ") + text + (aside.empty() ? "" : " (" + aside + ")");
}

TFieldKind FieldKindNamed(std::string_view name) {
  // Codes are tried in ascending order, short name before dialog text, and the first match wins.
  for (TFieldKind kind = fkString; kind <= fkBoolean; ++kind)
    if (EqualsIgnoringAsciiCase(name, FieldKindShortName(kind)) ||
        EqualsIgnoringAsciiCase(name, FieldKindText(kind)))
      return kind;
  return 0;
}

std::size_t FieldValueSize(TFieldKind kind) {
  switch (kind) {
    // Only the length word is counted; the string's bytes follow it and need room of their own.
    case fkString: return 4;
    case fkChar:
    case fkByte:
    case fkBoolean: return 1;
    case fkShort:
    case fkWord: return 2;
    case fkLong:
    case fkLongWord:
    case fkSingle: return 4;
    case fkInt64:
    case fkUInt64:
    case fkDouble: return 8;
    default: return 0;
  }
}
