/*
 * Converts the text of a field to the binary value of its kind and back. ReadValue checks kind and
 * buffer, settles strings and chars, deals with blank text, then picks a parser by kind;
 * ParseInteger and ParseFloat return a verdict that Reason turns into a message. AppendValueText
 * goes the other way over the same kinds. The buffer is untyped: a number lies at its start in
 * native byte order, a string as a 4-byte length followed by its bytes. When reading fails, the
 * buffer keeps its old value and `reason` is set.
 */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

#include "CsvText.h"
#include "CsvValues.h"
#include "Schema.h"

namespace vekcsv {

namespace {

enum class Parsed { kOk, kNotValue, kOutOfRange };

template <typename T>
void Store(void* buffer, T value) {
  // Copied bytewise, so the buffer needs no alignment for T and no T object has to exist there.
  std::memcpy(buffer, &value, sizeof value);
}

template <typename T>
T Load(const void* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Folds `text` alone: `upper` must already be in upper case, or a letter in it can't match.
bool EqualsIgnoringCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (Upper(text[i]) != upper[i]) return false;
  return true;
}

// Spaces and tabs around a number are not part of it.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "a double", "an unsigned short integer (word)": the type as the dialogs
// name it, and as the command line does where that differs; `more` joins
// the parentheses ("(word, 0..65535)").
std::string KindName(TFieldKind kind, const std::string& more = {}) {
  const std::string text = FieldKindText(kind);
  const std::string shortName = FieldKindShortName(kind);
  const bool vowel = !text.empty() && std::string_view("aeiou").find(text[0]) != std::string_view::npos;
  std::string aside = shortName != text ? shortName : std::string();
  if (!more.empty()) aside += (aside.empty() ? "" : ", ") + more;
  return (vowel ? "an " : "a ") + text + (aside.empty() ? "" : " (" + aside + ")");
}

template <typename T>
std::string RangeText() {
  return std::to_string(std::numeric_limits<T>::min()) + ".." + std::to_string(std::numeric_limits<T>::max());
}

// [sign] digits, within the range of T.
template <typename T>
Parsed ParseInteger(std::string_view text, T& value) {
  std::size_t i = 0;
  bool negative = false;
  // A sign is consumed here whichever it is; a text of nothing but a sign then fails the next
  // test.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return Parsed::kNotValue;
  uint64_t magnitude = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return Parsed::kNotValue;
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    // Tests before multiplying, so the sum can't wrap. With 1844674407370955161 so far, a digit 5
    // gives exactly the 64-bit maximum and passes; for a digit 6 the quotient is one lower and the
    // test reports overflow.
    if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
      overflow = true;  // go on: a later byte may still make it no number at all
    else
      magnitude = magnitude * 10 + digit;
  }
  if (overflow) return Parsed::kOutOfRange;
  if constexpr (std::is_signed_v<T>) {
    const auto max = static_cast<uint64_t>(std::numeric_limits<T>::max());
    // The negative side reaches one further: for int16_t, 32768 is taken after a minus sign and
    // refused without one.
    if (magnitude > (negative ? max + 1 : max)) return Parsed::kOutOfRange;
    // In range, so the two's-complement conversion is exact.
    value = static_cast<T>(static_cast<int64_t>(negative ? uint64_t{0} - magnitude : magnitude));
  } else {
    // "-0" is zero and passes for an unsigned type; "-1" is a number, so it is out of range and
    // not malformed.
    if ((negative && magnitude != 0) || magnitude > std::numeric_limits<T>::max()) return Parsed::kOutOfRange;
    value = static_cast<T>(magnitude);
  }
  return Parsed::kOk;
}

// [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits], or NAN,
// INF, +INF, -INF in any case, rounded once to the nearest F.
template <typename F>
Parsed ParseFloat(std::string_view text, F& value) {
  // The words are matched whole before the number grammar, which asks for digits. from_chars would
  // also take spellings such as "infinity", and these are kept out that way.
  if (EqualsIgnoringCase(text, "NAN")) {
    value = std::numeric_limits<F>::quiet_NaN();
    return Parsed::kOk;
  }
  if (EqualsIgnoringCase(text, "INF") || EqualsIgnoringCase(text, "+INF") ||
      EqualsIgnoringCase(text, "-INF")) {
    value = text[0] == '-' ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    return Parsed::kOk;
  }
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Reads the first byte unchecked, so `text` must not be empty; ReadValue turns blank text away
  // before it gets here.
  const std::size_t number = text[0] == '+' ? 1 : 0;  // from_chars takes "-" but not "+"
  std::size_t digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && IsDigit(text[i]); ++i) ++digits;
  // Digits on both sides of the point count together: "5." and ".5" pass, "." does not.
  if (digits == 0) return Parsed::kNotValue;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) ++exponentDigits;
    if (exponentDigits == 0) return Parsed::kNotValue;
  }
  // The whole text must fit the grammar before from_chars sees it, so "1.5x" ends here instead of
  // being read as 1.5.
  if (i != text.size()) return Parsed::kNotValue;
  F parsed{};
  const char* const last = text.data() + text.size();
  const auto result = std::from_chars(text.data() + number, last, parsed, std::chars_format::general);
  // Out of range: rounded to infinity, or to zero though not zero.
  if (result.ec == std::errc::result_out_of_range) return Parsed::kOutOfRange;
  if (result.ec != std::errc() || result.ptr != last || !std::isfinite(parsed)) return Parsed::kNotValue;
  value = parsed;
  return Parsed::kOk;
}

// Quotes the text as it stood in the field, blanks included. `range` is used for the out-of-range
// message alone.
std::string Reason(TFieldKind kind, std::string_view text, Parsed parsed, const std::string& range = {}) {
  if (parsed == Parsed::kOutOfRange)
    return detail::Quoted(text) + " is out of range for " + KindName(kind, range);
  return detail::Quoted(text) + " is not " + KindName(kind);
}

template <typename T>
bool ReadInteger(TFieldKind kind, std::string_view text, void* buffer, std::string& reason) {
  // Parsed into a local first; the caller's buffer is written after success.
  T value{};
  const Parsed parsed = ParseInteger(TrimBlanks(text), value);
  if (parsed != Parsed::kOk) {
    reason = Reason(kind, text, parsed, RangeText<T>());
    return false;
  }
  Store(buffer, value);
  return true;
}

template <typename F>
bool ReadFloat(TFieldKind kind, std::string_view text, void* buffer, std::string& reason) {
  F value{};
  const Parsed parsed = ParseFloat(TrimBlanks(text), value);
  if (parsed != Parsed::kOk) {
    reason = Reason(kind, text, parsed);
    return false;
  }
  Store(buffer, value);
  return true;
}

bool ReadChar(std::string_view text, void* buffer, std::string& reason) {
  // Empty text leaves the code at 0, which matches AppendValueText, where the zero char adds
  // nothing. Blanks are not trimmed, so a single space is the char 20 hex.
  uint8_t code = 0;
  if (text.size() == 1) {
    code = static_cast<uint8_t>(text[0]);  // ASCII, or one byte that is no UTF-8 on its own
  } else if (text.size() == 2 && detail::Utf8SequenceLength(text) == 2 &&
             static_cast<uint8_t>(text[0]) <= 0xC3) {
    // Joins the low five bits of the lead byte and the low six of the second: C3 A9 gives 3 << 6 |
    // 29 hex, which is E9. A lead byte above C3 would give a code beyond FF and not fit the byte.
    code = static_cast<uint8_t>((static_cast<uint8_t>(text[0]) & 0x1F) << 6 |
                                (static_cast<uint8_t>(text[1]) & 0x3F));
  } else if (!text.empty()) {
    reason = detail::Quoted(text) + " is not a char (one character U+0000..U+00FF)";
    return false;
  }
  Store(buffer, code);
  return true;
}

bool ReadBoolean(std::string_view text, void* buffer, std::string& reason) {
  const std::string_view t = TrimBlanks(text);
  for (const char* yes : {"TRUE", "1", "YES", "Y", "ON"}) {
    if (EqualsIgnoringCase(t, yes)) {
      Store(buffer, uint8_t{1});
      return true;
    }
  }
  for (const char* no : {"FALSE", "0", "NO", "N", "OFF"}) {
    if (EqualsIgnoringCase(t, no)) {
      Store(buffer, uint8_t{0});
      return true;
    }
  }
  reason = detail::Quoted(text) + " is not a boolean (true or false, yes or no, y or n, on or off, 1 or 0)";
  return false;
}

bool ReadString(std::string_view text, void*& buffer, std::string& reason) {
  // Keeps the length and the 4 bytes in front of it together within int32_t.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) - 4) {
    reason = "a text of " + std::to_string(text.size()) + " bytes is too long for a string";
    return false;
  }
  // The block must come from the malloc family. realloc may move it, so the caller's pointer is
  // updated through the reference; the result is held apart first because on failure the old block
  // is still valid and still the caller's.
  void* resized = std::realloc(buffer, 4 + text.size());
  if (resized == nullptr) {
    reason = "no memory for a string of " + std::to_string(text.size()) + " bytes";
    return false;
  }
  buffer = resized;
  Store(buffer, static_cast<int32_t>(text.size()));
  if (!text.empty()) std::memcpy(static_cast<char*>(buffer) + 4, text.data(), text.size());
  return true;
}

template <typename T>
void AppendInteger(T value, std::string& out) {
  // Room for the longest 64-bit value, -9223372036854775808, at 20 characters. to_chars adds no
  // terminating zero, hence the end pointer in the append.
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

template <typename F>
void AppendFloat(F value, std::string& out) {
  // Spelled out by hand in the forms ParseFloat accepts, so these values can be read back too.
  if (std::isnan(value)) {
    out += "NAN";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-INF" : "INF";
  } else {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);  // shortest that reads back
    out.append(text, result.ptr);
  }
}

}  // namespace

bool ReadValue(TFieldKind kind, std::string_view text, const ValueOptions& options, void*& buffer,
               std::string& reason) {
  if (!IsValidFieldKind(kind)) {
    reason = "no field type " + std::to_string(kind);
    return false;
  }
  if (buffer == nullptr) {
    reason = "no value buffer";
    return false;
  }
  // Strings and chars go first because an empty field is a value for them and blanks are content;
  // the blank test below would refuse or zero them.
  switch (kind) {
    case fkString: return ReadString(text, buffer, reason);
    case fkChar: return ReadChar(text, buffer, reason);
    default: break;
  }
  if (TrimBlanks(text).empty()) {
    if (options.empty_numbers_as_zero) {
      // All bytes zero is 0 for the integers, 0.0 for the floats and false for a boolean, so one
      // call serves them all.
      std::memset(buffer, 0, FieldValueSize(kind));
      return true;
    }
    reason = "an empty field is not " + KindName(kind);
    return false;
  }
  switch (kind) {
    case fkShort: return ReadInteger<int16_t>(kind, text, buffer, reason);
    case fkLong: return ReadInteger<int32_t>(kind, text, buffer, reason);
    case fkInt64: return ReadInteger<int64_t>(kind, text, buffer, reason);
    case fkByte: return ReadInteger<uint8_t>(kind, text, buffer, reason);
    case fkWord: return ReadInteger<uint16_t>(kind, text, buffer, reason);
    case fkLongWord: return ReadInteger<uint32_t>(kind, text, buffer, reason);
    case fkUInt64: return ReadInteger<uint64_t>(kind, text, buffer, reason);
    case fkSingle: return ReadFloat<float>(kind, text, buffer, reason);
    case fkDouble: return ReadFloat<double>(kind, text, buffer, reason);
    // fkBoolean has no case of its own and arrives here.
    default: return ReadBoolean(text, buffer, reason);
  }
}

// Adds to `out` without clearing it. A null buffer or an unlisted kind adds nothing.
void AppendValueText(TFieldKind kind, const void* buffer, std::string& out) {
  if (buffer == nullptr) return;
  switch (kind) {
    case fkString: {
      const auto length = Load<int32_t>(buffer);
      // The sign is tested before the cast: a length of -1 would turn into a huge size_t.
      if (length > 0) out.append(static_cast<const char*>(buffer) + 4, static_cast<std::size_t>(length));
      return;
    }
    case fkChar: out += CharText(Load<uint8_t>(buffer)); return;
    case fkShort: return AppendInteger(Load<int16_t>(buffer), out);
    case fkLong: return AppendInteger(Load<int32_t>(buffer), out);
    case fkInt64: return AppendInteger(Load<int64_t>(buffer), out);
    case fkByte: return AppendInteger(Load<uint8_t>(buffer), out);
    case fkWord: return AppendInteger(Load<uint16_t>(buffer), out);
    case fkLongWord: return AppendInteger(Load<uint32_t>(buffer), out);
    case fkUInt64: return AppendInteger(Load<uint64_t>(buffer), out);
    case fkSingle: return AppendFloat(Load<float>(buffer), out);
    case fkDouble: return AppendFloat(Load<double>(buffer), out);
    case fkBoolean: out += Load<uint8_t>(buffer) != 0 ? "true" : "false"; return;
    default: return;
  }
}

std::string ValueText(TFieldKind kind, const void* buffer) {
  std::string out;
  AppendValueText(kind, buffer, out);
  return out;
}

}  // namespace vekcsv
