// The twelve field types: their names as the dialogs and the command line
// give them, and the size of their value buffers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "VekTypes.h"

// True for the twelve type codes 1..12.
constexpr bool IsValidFieldKind(TFieldKind kind) { return kind >= fkString && kind <= fkBoolean; }

// True for the nine number types, short..double.
constexpr bool IsNumberKind(TFieldKind kind) { return kind >= fkShort && kind <= fkDouble; }

// The text of a type in the dialogs' type lists ("string", "char",
// "short(16-bit) integer", ...); empty for a code outside 1..12.
const char* FieldKindText(TFieldKind kind);

// The short name of a type, as the command line names it ("string", "char",
// "short", "long", "int64", "byte", "word", "longword", "uint64", "single",
// "double", "boolean"); empty for a code outside 1..12.
const char* FieldKindShortName(TFieldKind kind);

// The type for messages: "a double", "an unsigned short integer (word)":
// as the dialogs name it with its article, and as the command line does
// where that differs; `more` joins the parentheses ("(word, 0..65535)").
std::string FieldKindWithArticle(TFieldKind kind, const std::string& more = {});

// The type named by its short name or its dialog text, in any ASCII case;
// 0 for no type.
TFieldKind FieldKindNamed(std::string_view name);

// Size of a freshly allocated value buffer of the type: 4 for a string (its
// length word), else the size of the value; 0 for a code outside 1..12.
std::size_t FieldValueSize(TFieldKind kind);
