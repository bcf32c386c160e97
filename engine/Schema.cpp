/*
 * Creates and frees value buffers, turns their contents into text and reads text back into them.
 * Two readers share the same number parsers: ParseFieldValue takes the decimal separator set for
 * the whole process and keeps the low bits of an integer in a narrower type, while
 * ReadFieldValueExactly is given its separator and checks the range of each integer type. Buffers
 * come from calloc, may move through realloc when a string is read, and go back through
 * FreeFieldValue.
 */
#include "Schema.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <type_traits>

namespace {

// Shared by FloatText and ParseFieldValue, so what is shown and what is typed use the same
// separator; changing it affects both at once.
char g_decimalSeparator = '.';

template <typename T>
T LoadValue(const void* buffer) {
  T value;
  // Copying bytes works at any alignment, which a cast pointer would not.
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

template <typename T>
void StoreValue(void* buffer, T value) {
  std::memcpy(buffer, &value, sizeof value);
}

template <typename T>
std::string IntegerText(T value) {
  // Large enough for the longest 64-bit integer, 20 characters with its sign, so the conversion
  // cannot run out of room.
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// The general float rule: at most 15 significant digits, rounded, trailing
// zeros dropped; fixed notation for decimal exponents -3..15 of the form
// 0.d1d2... x 10^E, else d1.d2...E-ddd with at least three exponent digits.
std::string FloatText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Catches negative zero too, which is shown without its sign.
  if (value == 0) return "0";

  // "d.dddddddddddddde+XX": the 15 correctly rounded significant digits.
  char sci[40];
  // 14 digits after the point and one before it make the 15 significant digits.
  auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 14);
  const std::string_view text(sci, static_cast<std::size_t>(result.ptr - sci));
  const bool negative = text.front() == '-';
  const std::size_t start = negative ? 1 : 0;
  const std::size_t ePos = text.find('e');

  std::string digits;
  for (std::size_t i = start; i < ePos; ++i)
    if (text[i] != '.') digits += text[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  int exponent10 = 0;
  std::string_view expText = text.substr(ePos + 1);
  // from_chars reads a minus but not a plus, so the plus of "e+03" has to go first.
  if (!expText.empty() && expText.front() == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exponent10);
  // The shift by one makes e the number of digits before the separator: 1234.5 is 1.2345e+03, so e
  // is 4.
  const int e = exponent10 + 1;  // value = 0.d1d2... x 10^e

  std::string out;
  if (negative) out += '-';
  if (e >= -3 && e <= 15) {
    if (e >= 1) {
      const auto whole = static_cast<std::size_t>(e);
      if (digits.size() <= whole) {
        out += digits;
        // Puts back zeros that were dropped but belong to the whole part: 1500 has digits "15" and
        // e = 4, so two zeros follow.
        out.append(whole - digits.size(), '0');
      } else {
        // 1234.5 has digits "12345" and e = 4, split into "1234" and "5".
        out.append(digits, 0, whole);
        out += g_decimalSeparator;
        out.append(digits, whole, std::string::npos);
      }
    } else {
      out += '0';
      out += g_decimalSeparator;
      // For 0.00012 e is -3, which gives three zeros after the separator and then "12".
      out.append(static_cast<std::size_t>(-e), '0');
      out += digits;
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += g_decimalSeparator;
      out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    // This form has one digit before the separator, so the exponent goes back by one: 1e15 has e =
    // 16 and is shown as "1E015", 1.5e-7 as "1.5E-007".
    const int shown = e - 1;
    if (shown < 0) out += '-';
    std::string magnitude = IntegerText(shown < 0 ? -shown : shown);
    if (magnitude.size() < 3) out.append(3 - magnitude.size(), '0');
    out += magnitude;
  }
  return out;
}

// Tests the ASCII digits alone, whatever the locale.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads an optional sign and decimal digits with blanks around them; `value` is written only on
// success.
template <typename T>
bool ReadInteger(const std::string& text, T& value) {
  const std::string t = TrimBlanks(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
  }
  // A lone sign or a blank text is no number.
  if (i == t.size()) return false;
  for (std::size_t j = i; j < t.size(); ++j)
    if (!IsDigit(t[j])) return false;
  // Read the magnitude as unsigned and check it against the type's range,
  // so that the most negative value is read as well; an unsigned type takes
  // no negative value but -0.
  using U = std::make_unsigned_t<T>;
  U magnitude = 0;
  auto result = std::from_chars(t.data() + i, t.data() + t.size(), magnitude);
  // A magnitude too large even for the unsigned type fails here: 70000 for int16_t. 40000 still
  // fits 16 bits and is refused by the limit below.
  if (result.ec != std::errc() || result.ptr != t.data() + t.size()) return false;
  U limit = static_cast<U>(std::numeric_limits<T>::max());
  // For int16_t the limit becomes 32768, so "-32768" is read and "-32769" is not.
  if (negative) limit = std::is_signed_v<T> ? static_cast<U>(limit + 1u) : U(0);
  if (magnitude > limit) return false;
  // Negating in unsigned arithmetic avoids overflow at the most negative value, whose magnitude
  // the signed type cannot hold.
  value = negative ? static_cast<T>(U(0) - magnitude) : static_cast<T>(magnitude);
  return true;
}

// Reads [sign] digits [separator digits] [(e|E) [sign] digits], with at
// least one mantissa digit, as the nearest double. Overflow cannot be read;
// a value too small for a double reads as zero.
bool ReadDouble(const std::string& text, double& value, char separator) {
  const std::string t = TrimBlanks(text);
  // from_chars knows only "." and takes no plus, so the text is checked and rewritten character by
  // character first.
  std::string plain;  // the same number with "." as separator and no "+"
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
  }
  if (negative) plain += '-';
  std::size_t mantissaDigits = 0;
  // Decimal exponent of the first significant digit, relative to the
  // written exponent; used to tell overflow from underflow.
  long long leadPosition = 0;
  bool seenNonZero = false;
  long long integerDigitsAfterLead = 0;
  for (; i < t.size() && IsDigit(t[i]); ++i, ++mantissaDigits) {
    plain += t[i];
    // Leading zeros are not counted, so "0012" has two digits from its first significant one.
    if (seenNonZero || t[i] != '0') {
      seenNonZero = true;
      ++integerDigitsAfterLead;
    }
  }
  long long leadingFractionZeros = 0;
  if (i < t.size() && t[i] == separator) {
    plain += '.';
    for (++i; i < t.size() && IsDigit(t[i]); ++i, ++mantissaDigits) {
      plain += t[i];
      if (!seenNonZero) {
        if (t[i] == '0')
          ++leadingFractionZeros;
        else
          seenNonZero = true;
      }
    }
  }
  // "5" and ".5" have a mantissa digit; a lone separator or "e5" has none.
  if (mantissaDigits == 0) return false;
  long long exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    plain += 'e';
    ++i;
    bool expNegative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
      expNegative = t[i] == '-';
      if (expNegative) plain += '-';
      ++i;
    }
    std::size_t expDigits = 0;
    for (; i < t.size() && IsDigit(t[i]); ++i, ++expDigits) {
      plain += t[i];
      // Stops growing at nine digits, so an absurdly long exponent cannot overflow the counter but
      // stays far outside the range of a double.
      if (exponent < 100000000) exponent = exponent * 10 + (t[i] - '0');
    }
    if (expDigits == 0) return false;
    if (expNegative) exponent = -exponent;
  }
  // Whatever is left over makes the text no number, such as the comma of "1,234" when the
  // separator is a point.
  if (i != t.size()) return false;

  double parsed = 0;
  auto result = std::from_chars(plain.data(), plain.data() + plain.size(), parsed);
  if (result.ptr != plain.data() + plain.size()) return false;
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars reports too large and too small alike, so the position of the first significant
    // digit decides. "1e400" gives 1 + 400, an overflow; "1e-400" gives 1 - 400, which reads as
    // zero; "0.001e400" gives -2 + 400, an overflow.
    leadPosition = integerDigitsAfterLead > 0 ? integerDigitsAfterLead : -leadingFractionZeros;
    if (!seenNonZero || leadPosition + exponent <= 0) {
      // The sign is kept on the zero.
      value = negative ? -0.0 : 0.0;  // underflow
      return true;
    }
    return false;  // overflow
  }
  if (result.ec != std::errc() || std::isinf(parsed)) return false;
  value = parsed;
  return true;
}

// The single nearest to a finite double. Values from halfway between the
// largest single and 2^128 upwards round to infinity: beyond the single
// range, so false. Infinities and NaN stay what they are.
bool ToSingle(double value, float& single) {
  if (!std::isfinite(value)) {
    single = static_cast<float>(value);
    return true;
  }
  const double largest = static_cast<double>(std::numeric_limits<float>::max());
  // The largest single is 2^128 - 2^104 and the next step would be 2^128; this is the midpoint
  // between them.
  const double roundsToInfinity = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  if (std::fabs(value) >= roundsToInfinity) return false;
  const float maxSingle = std::numeric_limits<float>::max();
  // A value between the largest single and the midpoint is set to the largest single by hand, so
  // the cast sees only values within range.
  single = std::fabs(value) <= largest ? static_cast<float>(value) : value < 0 ? -maxSingle : maxSingle;
  return true;
}

// The texts that FormatFieldValue gives for infinities and NaN, in any case.
bool ReadSpecialFloat(const std::string& text, double& value) {
  std::string t = TrimBlanks(text);
  // Only ASCII letters are raised, so the result does not depend on the locale.
  for (char& c : t) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (t == "INF" || t == "+INF") {
    value = std::numeric_limits<double>::infinity();
  } else if (t == "-INF") {
    value = -std::numeric_limits<double>::infinity();
  } else if (t == "NAN") {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    return false;
  }
  return true;
}

template <typename T>
bool StoreExactInteger(const std::string& text, void* buffer) {
  T value{};
  // A failed read returns before the store, so the buffer keeps its old value.
  if (!ReadInteger(text, value)) return false;
  StoreValue(buffer, value);
  return true;
}

}  // namespace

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
  // The table starts at code 1, hence the minus one; its order must stay that of the type codes.
  return IsValidFieldKind(kind) ? kTexts[kind - 1] : "";
}

const char* FieldKindShortName(TFieldKind kind) {
  static const char* const kNames[VEK_FIELD_KIND_COUNT] = {"string", "char",   "short",  "long",
                                                           "int64",  "byte",   "word",   "longword",
                                                           "uint64", "single", "double", "boolean"};
  return IsValidFieldKind(kind) ? kNames[kind - 1] : "";
}

std::size_t FieldValueSize(TFieldKind kind) {
  switch (kind) {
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

// The buffer starts zeroed, which is a number 0, false, the zero character or, through its length
// word, an empty string. Throws std::bad_alloc rather than returning null.
void* AllocFieldValue(TFieldKind kind) {
  // A code outside the valid range still gets a real buffer of 8 bytes instead of one of size 0.
  const std::size_t size = IsValidFieldKind(kind) ? FieldValueSize(kind) : 8;
  void* buffer = std::calloc(1, size);
  if (!buffer) throw std::bad_alloc();
  return buffer;
}

void FreeFieldValue(void* buffer) { std::free(buffer); }

void** AllocFieldValues(const TFieldDefBlock& defs) {
  // The parentheses set every pointer to null, which the cleanup below depends on.
  void** values = new void*[defs.Count + 1]();  // + 1: never a zero-length array
  try {
    for (int i = 0; i < defs.Count; ++i) values[i] = AllocFieldValue(defs.Fields[i].Kind);
  } catch (...) {
    // If one allocation fails, the buffers made so far are freed; the remaining entries are null,
    // which free ignores.
    FreeFieldValues(values, defs);
    throw;
  }
  return values;
}

// `defs` must have the same field count as when the array was allocated, as the array does not
// hold its own length.
void FreeFieldValues(void** values, const TFieldDefBlock& defs) {
  if (!values) return;
  for (int i = 0; i < defs.Count; ++i) FreeFieldValue(values[i]);
  delete[] values;
}

void SetDecimalSeparator(char separator) { g_decimalSeparator = separator; }
char DecimalSeparator() { return g_decimalSeparator; }

std::string FormatFieldValue(TFieldKind kind, const void* buffer) {
  if (!buffer) return std::string();
  switch (kind) {
    case fkString: {
      const int32_t length = LoadValue<int32_t>(buffer);
      // A zero or negative length gives an empty text, so no bytes are read beyond the length
      // word.
      if (length <= 0) return std::string();
      return std::string(static_cast<const char*>(buffer) + 4, static_cast<std::size_t>(length));
    }
    case fkChar: return std::string(1, LoadValue<char>(buffer));
    case fkShort: return IntegerText(LoadValue<int16_t>(buffer));
    case fkLong: return IntegerText(LoadValue<int32_t>(buffer));
    case fkInt64: return IntegerText(LoadValue<int64_t>(buffer));
    case fkByte: return IntegerText(LoadValue<uint8_t>(buffer));
    case fkWord: return IntegerText(LoadValue<uint16_t>(buffer));
    case fkLongWord: return IntegerText(LoadValue<uint32_t>(buffer));
    case fkUInt64: return IntegerText(LoadValue<uint64_t>(buffer));
    // A single is widened first and shown with 15 digits, so the single nearest 0.1 appears as
    // 0.100000001490116.
    case fkSingle: return FloatText(static_cast<double>(LoadValue<float>(buffer)));
    case fkDouble: return FloatText(LoadValue<double>(buffer));
    case fkBoolean: return LoadValue<uint8_t>(buffer) != 0 ? "true" : "false";
    default: return std::string();
  }
}

// Gives a char code as UTF-8, with the zero character as an empty text.
std::string CharText(uint8_t code) {
  if (code == 0) return std::string();
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  // Two bytes suffice up to 0xFF: 0xE9 becomes 0xC3 0xA9.
  return {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
}

// Reads typed text into a buffer from AllocFieldValue. The pointer is passed by reference because
// a string may move its buffer, so other copies of the pointer must not be used afterwards.
bool ParseFieldValue(TFieldKind kind, const std::string& text, void*& buffer) {
  if (!buffer) return false;
  switch (kind) {
    case fkString: {
      const std::string t = TrimBlanks(text);
      // Keeps the text plus its four length bytes within the int32_t range.
      if (t.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) - 4) return false;
      void* resized = std::realloc(buffer, 4 + t.size());
      // When realloc fails the old block is still valid, and `buffer` still points to it with the
      // old value.
      if (!resized) return false;
      buffer = resized;
      StoreValue(buffer, static_cast<int32_t>(t.size()));
      if (!t.empty()) std::memcpy(static_cast<char*>(buffer) + 4, t.data(), t.size());
      return true;
    }
    // The text is not trimmed, so a blank can be entered; bytes after the first are ignored.
    case fkChar: StoreValue(buffer, text.empty() ? '\0' : text[0]); return true;
    case fkShort:
    case fkLong:
    case fkByte:
    case fkWord:
    case fkLongWord: {
      // These types are all read as a 32-bit signed number, and narrower ones keep its low bits:
      // 70000 typed into a short is stored as 4464, and -1 in a word as 65535.
      int32_t value = 0;
      if (!ReadInt32(text, value)) return false;
      const auto bits = static_cast<uint32_t>(value);
      if (kind == fkShort || kind == fkWord)
        StoreValue(buffer, static_cast<uint16_t>(bits));
      else if (kind == fkByte)
        StoreValue(buffer, static_cast<uint8_t>(bits));
      else
        StoreValue(buffer, bits);
      return true;
    }
    case fkInt64:
    case fkUInt64: {
      int64_t value = 0;
      if (!ReadInt64(text, value)) return false;
      // Both 64-bit types store the same bits, so -1 in an unsigned field becomes its largest
      // value.
      StoreValue(buffer, value);
      return true;
    }
    case fkSingle: {
      double value = 0;
      if (!ReadDouble(text, value, g_decimalSeparator)) return false;
      float single = 0;
      if (!ToSingle(value, single)) return false;
      StoreValue(buffer, single);
      return true;
    }
    case fkDouble: {
      double value = 0;
      if (!ReadDouble(text, value, g_decimalSeparator)) return false;
      StoreValue(buffer, value);
      return true;
    }
    default: return false;  // booleans are chosen, not typed
  }
}

// Refuses what does not fit instead of cutting it: 70000 for a short returns false here. INF and
// NAN are read as well, which ParseFieldValue does not do.
bool ReadFieldValueExactly(TFieldKind kind, const std::string& text, void*& buffer, char separator) {
  if (!buffer) return false;
  switch (kind) {
    case fkString: return ParseFieldValue(kind, text, buffer);
    case fkChar:
      // Counts bytes, so a character that takes two bytes in UTF-8 is refused.
      if (text.size() > 1) return false;
      StoreValue(buffer, text.empty() ? '\0' : text[0]);
      return true;
    case fkShort: return StoreExactInteger<int16_t>(text, buffer);
    case fkLong: return StoreExactInteger<int32_t>(text, buffer);
    case fkInt64: return StoreExactInteger<int64_t>(text, buffer);
    case fkByte: return StoreExactInteger<uint8_t>(text, buffer);
    case fkWord: return StoreExactInteger<uint16_t>(text, buffer);
    case fkLongWord: return StoreExactInteger<uint32_t>(text, buffer);
    case fkUInt64: return StoreExactInteger<uint64_t>(text, buffer);
    case fkSingle:
    case fkDouble: {
      double value = 0;
      // The special words are tried first because ReadDouble insists on a digit; a failed try
      // leaves `value` untouched.
      if (!ReadSpecialFloat(text, value) && !ReadDouble(text, value, separator)) return false;
      if (kind == fkDouble) {
        StoreValue(buffer, value);
        return true;
      }
      // Rounding to the nearest single is accepted, so "0.1" can be read; only a value beyond the
      // range is refused.
      float single = 0;
      if (!ToSingle(value, single)) return false;
      StoreValue(buffer, single);
      return true;
    }
    default: return false;  // booleans are chosen, not typed
  }
}

bool ReadInt32(const std::string& text, int32_t& value) { return ReadInteger(text, value); }
bool ReadInt64(const std::string& text, int64_t& value) { return ReadInteger(text, value); }

// Strips control characters as well as spaces. The unsigned comparison keeps bytes from 0x80 up,
// which could be negative as char and would then be cut off; a text of blanks alone becomes empty.
std::string TrimBlanks(const std::string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}
