// Bytes as text: UTF-8 sequences, how bytes appear in messages, trimming,
// and comparing without regard to ASCII case. Text is bytes here; nothing
// converts encodings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The length of the valid UTF-8 sequence at the start of `bytes` (1..4),
// or 0 when it does not start with one (overlong forms, surrogates and
// code points beyond U+10FFFF are not valid).
std::size_t Utf8SequenceLength(std::string_view bytes);

// `bytes` for a message: control bytes, DEL and bytes that are not valid
// UTF-8 as \xNN, and cut after `limit` characters with "...".
std::string ShownBytes(std::string_view bytes, std::size_t limit = 40);

// ShownBytes within double quotes.
std::string QuotedBytes(std::string_view bytes);

// A char value as UTF-8 text: the character whose code is the byte
// (U+0000..U+00FF, so E9 is "\xC3\xA9"), and the zero character as the
// empty text. The one rule for a char in every text shown or written.
std::string CharText(uint8_t code);

// The two trimming rules. Typed text (values typed into a box, names given
// on the command line) loses blanks and control characters, every byte up
// to 0x20, at both ends. A CSV field keeps its control characters: only
// spaces and tabs around a number are not part of it.
std::string_view TrimBlanksAndControls(std::string_view text);
std::string_view TrimSpacesAndTabs(std::string_view text);

// ASCII letters folded to lower case; every other byte kept.
char AsciiLower(char c);
std::string AsciiLower(std::string_view text);

// Equal bytes but for the case of ASCII letters.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
