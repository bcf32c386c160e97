#include "Names.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Bytes.h"

namespace {

// The code point of the valid UTF-8 sequence of `length` bytes at `bytes`.
char32_t Decode(std::string_view bytes, std::size_t length) {
  const auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]));
  };
  if (length == 1) return byte(0);
  char32_t code = byte(0) & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < length; ++i) code = code << 6 | (byte(i) & 0x3F);
  return code;
}

// The simple lower case of the capital letters of the scripts SameName
// folds; every other code point as it is.
char32_t FoldCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;  // Latin-1, not the multiplication sign
  if (c >= 0x100 && c <= 0x17F) {                            // Latin Extended-A: pairs of capital, small
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;  // no simple pair
    const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x178) return 0xFF;  // Y with diaeresis
    return oddCapitals ? (c % 2 == 1 ? c + 1 : c) : (c % 2 == 0 ? c + 1 : c);
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

// The next unit of a name for comparing: a folded code point, or a byte
// that does not start valid UTF-8 as a value above the code point range.
char32_t NextUnit(std::string_view text, std::size_t& at) {
  const std::size_t length = Utf8SequenceLength(text.substr(at));
  if (length == 0) return 0x110000 + static_cast<unsigned char>(text[at++]);
  const char32_t code = Decode(text.substr(at), length);
  at += length;
  return FoldCase(code);
}

}  // namespace

TNameFault CheckName(std::string_view name) {
  if (name.empty()) return TNameFault::Empty;
  if (TrimBlanksAndControls(name).size() != name.size()) return TNameFault::BlankAtEnd;
  if (name.size() > VEK_NAME_SIZE - 1) return TNameFault::TooLong;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return TNameFault::ControlCharacter;
  return TNameFault::None;
}

bool SameName(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
    if (NextUnit(a, i) != NextUnit(b, j)) return false;
  return i == a.size() && j == b.size();
}

std::string_view NameOf(const char (&slot)[VEK_NAME_SIZE]) {
  const void* nul = std::memchr(slot, 0, VEK_NAME_SIZE);
  return std::string_view(slot, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - slot)
                                    : std::size_t{VEK_NAME_SIZE});
}

void WriteName(char (&slot)[VEK_NAME_SIZE], std::string_view name) {
  const std::size_t length = name.size() < VEK_NAME_SIZE - 1 ? name.size() : std::size_t{VEK_NAME_SIZE - 1};
  if (length > 0) std::memcpy(slot, name.data(), length);
  slot[length] = '\0';
}
