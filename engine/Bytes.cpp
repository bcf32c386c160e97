/*
 * Classifies and rewrites text byte by byte, without a locale and without state between calls.
 * ShownBytes walks its input with Utf8SequenceLength, copying what is valid and escaping the rest.
 * The trimming functions return views into the caller's bytes, so these must outlive the result.
 */
#include "Bytes.h"

std::size_t Utf8SequenceLength(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // 80..BF are continuation bytes and C0, C1 could start overlong forms alone; like F5..FF they
  // fall through to the last branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  // The second byte has the narrowed range: E0 80 80 fails as 80 is below A0, while E2 82 AC
  // passes.
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

std::string ShownBytes(std::string_view bytes, std::size_t limit) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  std::size_t characters = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Tested while bytes remain, so a text of exactly `limit` characters gets no dots. An escaped
    // byte counts as one character though it prints as four.
    if (characters == limit) {
      out += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = Utf8SequenceLength(bytes.substr(i));
    if (length == 0 || c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      // Advances by one byte, so a valid sequence right after a broken one is still recognized.
      i += 1;
    } else {
      out.append(bytes, i, length);
      i += length;
    }
    ++characters;
  }
  return out;
}

std::string QuotedBytes(std::string_view bytes) { return '"' + ShownBytes(bytes) + '"'; }

std::string CharText(uint8_t code) {
  if (code == 0) return std::string();
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  // For FF, the top two bits give C3 and the low six give BF.
  return {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
}

// Compared as unsigned: where char is signed, bytes from 80 up would be negative and get trimmed
// as well.
std::string_view TrimBlanksAndControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

std::string_view TrimSpacesAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}
