/*
 * Turns text into value buffers and value buffers into text. Reading goes through ReadValueText,
 * which picks a parser from the field type and the reading rule (Typing, Exact or Csv); the parser
 * works on a local value and stores it only on success, so a refused text leaves the buffer as it
 * was. Writing goes through AppendValueText, in a Shown style for display or a RoundTrip style
 * that keeps the full value. The functions at the end fix the rule or style for their callers.
 */
#include "ValueCodec.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

#include "Bytes.h"
#include "FieldKinds.h"
#include "ValueBytes.h"

namespace {

// The two failures are kept apart because RefuseValue words them differently: "x" is not a number,
// while "300" is a number that a byte cannot hold.
enum class Parsed { kOk, kNotValue, kOutOfRange };

// Takes ASCII digits only and, unlike std::isdigit, depends on no locale and accepts negative char
// values.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The trimming rule of numbers under a reading rule.
std::string_view TrimNumber(std::string_view text, TTextRule rule) {
  return rule == TTextRule::Csv ? TrimSpacesAndTabs(text) : TrimBlanksAndControls(text);
}

// ---- the integer parser ---------------------------------------------------

// [sign] digits, within the range of T; an unsigned type takes -0.
template <typename T>
Parsed ParseInteger(std::string_view text, T& value) {
  // Sign and magnitude are gathered separately, the magnitude in 64 unsigned bits, so the lowest
  // value of a signed type needs no special case. Nothing is trimmed here: callers do that, and a
  // blank left inside is no value. `value` is written only when the result is kOk.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Catches both the empty text and a lone sign.
  if (i == text.size()) return Parsed::kNotValue;
  uint64_t magnitude = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return Parsed::kNotValue;
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    // Tests before multiplying, so the product cannot wrap. With 1844674407370955161 gathered so
    // far, a next digit 5 gives exactly 2^64-1 and passes, while a 6 makes the limit
    // 1844674407370955160 and counts as overflow.
    if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
      overflow = true;  // go on: a later byte may still make it no number at all
    else
      magnitude = magnitude * 10 + digit;
  }
  if (overflow) return Parsed::kOutOfRange;
  if constexpr (std::is_signed_v<T>) {
    const auto max = static_cast<uint64_t>(std::numeric_limits<T>::max());
    // A negative number may be one larger in magnitude: for 16 bits "-32768" passes as 32767 + 1,
    // and "32768" is out of range.
    if (magnitude > (negative ? max + 1 : max)) return Parsed::kOutOfRange;
    // In range, so the two's-complement conversion is exact.
    value = static_cast<T>(static_cast<int64_t>(negative ? uint64_t{0} - magnitude : magnitude));
  } else {
    // "-0" is taken as 0, while "-1" is reported as out of range and not as something that is no
    // number.
    if ((negative && magnitude != 0) || magnitude > std::numeric_limits<T>::max()) return Parsed::kOutOfRange;
    value = static_cast<T>(magnitude);
  }
  return Parsed::kOk;
}

// ---- the float parser -----------------------------------------------------

// "NAN", "INF", "+INF", "-INF" in any case.
template <typename F>
bool ParseSpecialFloat(std::string_view text, F& value) {
  if (EqualsIgnoringAsciiCase(text, "NAN")) {
    value = std::numeric_limits<F>::quiet_NaN();
    return true;
  }
  if (EqualsIgnoringAsciiCase(text, "INF") || EqualsIgnoringAsciiCase(text, "+INF") ||
      EqualsIgnoringAsciiCase(text, "-INF")) {
    // The sign is the first byte, which exists because the text has just matched one of the three
    // spellings.
    value = text[0] == '-' ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    return true;
  }
  return false;
}

// A decimal number [sign] digits [separator digits] [(e|E) [sign] digits]
// with at least one mantissa digit, rewritten for from_chars: "." as the
// separator and no "+". `tiny` tells, for a value beyond the double range,
// whether it is too small rather than too large.
struct TDecimal {
  std::string Plain;
  bool Tiny = false;
};

// Checks the whole grammar itself, so spellings that from_chars would accept on its own, such as
// "inf", do not get through. `out` must be fresh, because Plain is only appended to. With a comma
// as separator, "+1,5E+03" becomes "1.5e03".
bool ScanDecimal(std::string_view t, char separator, TDecimal& out) {
  std::string& plain = out.Plain;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') plain += '-';
    ++i;
  }
  std::size_t mantissaDigits = 0;
  bool seenNonZero = false;
  long long integerDigitsAfterLead = 0;
  for (; i < t.size() && IsDigit(t[i]); ++i, ++mantissaDigits) {
    plain += t[i];
    // Zeros before the first significant digit do not count towards its position: "0012" counts 2
    // digits.
    if (seenNonZero || t[i] != '0') {
      seenNonZero = true;
      ++integerDigitsAfterLead;
    }
  }
  long long leadingFractionZeros = 0;
  // Digits may be missing on one side of the separator, so ".5" and "5." both pass; the count of
  // mantissa digits refuses a separator alone.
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
      // Stops growing once it has reached 100000000, so a very long exponent cannot overflow the
      // counter. It only has to show the direction; from_chars gets all the digits through Plain.
      if (exponent < 100000000) exponent = exponent * 10 + (t[i] - '0');
    }
    if (expDigits == 0) return false;
    if (expNegative) exponent = -exponent;
  }
  if (i != t.size()) return false;
  // Decimal exponent of the first significant digit, relative to the
  // written exponent.
  const long long leadPosition = integerDigitsAfterLead > 0 ? integerDigitsAfterLead : -leadingFractionZeros;
  // Estimates the size of the number. "123e-400" has its lead at 3, and 3 - 400 = -397 marks it
  // tiny; "1e400" gives 1 + 400 = 401, so it is too large. "0.5" gives 0 and is marked tiny as
  // well, which does no harm because ParseDecimal looks at the mark only after a range error.
  out.Tiny = !seenNonZero || leadPosition + exponent <= 0;
  return true;
}

// The nearest F, rounded once. Beyond the range of F, out of range, except
// that with `tinyAsZero` a value too small reads as zero.
template <typename F>
Parsed ParseDecimal(std::string_view text, char separator, bool tinyAsZero, F& value) {
  TDecimal decimal;
  if (!ScanDecimal(text, separator, decimal)) return Parsed::kNotValue;
  const char* const first = decimal.Plain.data();
  const char* const last = first + decimal.Plain.size();
  F parsed{};
  const auto result = std::from_chars(first, last, parsed, std::chars_format::general);
  if (result.ptr != last) return Parsed::kNotValue;
  // from_chars reports too large and too small with the same error and leaves `parsed` unchanged,
  // so only Tiny can tell the two apart.
  if (result.ec == std::errc::result_out_of_range) {
    if (tinyAsZero && decimal.Tiny) {
      // Keeps the sign: "-1e-400" reads as negative zero.
      value = first[0] == '-' ? -F(0) : F(0);
      return Parsed::kOk;
    }
    return Parsed::kOutOfRange;
  }
  if (result.ec != std::errc() || !std::isfinite(parsed)) return Parsed::kNotValue;
  value = parsed;
  return Parsed::kOk;
}

// The single nearest to a double. Values from halfway between the largest
// single and 2^128 upwards round to infinity: beyond the single range, so
// false. Infinities and NaN stay what they are.
bool ToSingle(double value, float& single) {
  if (!std::isfinite(value)) {
    single = static_cast<float>(value);
    return true;
  }
  const double largest = static_cast<double>(std::numeric_limits<float>::max());
  // The largest single is 2^128 - 2^104, and halfway from there to 2^128 lies 2^128 - 2^103, about
  // 3.40282357E38. "3.4028235E38" is below it and becomes the largest single; "3.4028236E38" is
  // refused.
  const double roundsToInfinity = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  if (std::fabs(value) >= roundsToInfinity) return false;
  const float maxSingle = std::numeric_limits<float>::max();
  // The cast is made only for values within the single range, because C++ does not define it
  // beyond. The narrow band up to the halfway point takes the largest single of its sign instead.
  single = std::fabs(value) <= largest ? static_cast<float>(value) : value < 0 ? -maxSingle : maxSingle;
  return true;
}

// A float under a rule: the typed rules read a double, too small as zero,
// and round it to a single; the CSV rule rounds once to the type.
template <typename F>
Parsed ParseFloat(std::string_view text, const TReadOptions& options, F& value) {
  // "INF" and "NAN" are values under the Exact and Csv rules, but cannot be typed. The Csv rule
  // uses "." whatever separator the options hold. For a single, "1E-50" becomes 0 under the typed
  // rules, because the double is rounded down to it, but is out of range under Csv.
  if (options.Rule != TTextRule::Typing && ParseSpecialFloat(text, value)) return Parsed::kOk;
  if (options.Rule == TTextRule::Csv) return ParseDecimal(text, '.', false, value);
  double wide = 0;
  const Parsed parsed = ParseDecimal(text, options.DecimalSeparator, true, wide);
  if (parsed != Parsed::kOk) return parsed;
  if constexpr (std::is_same_v<F, float>) {
    return ToSingle(wide, value) ? Parsed::kOk : Parsed::kOutOfRange;
  } else {
    value = wide;
    return Parsed::kOk;
  }
}

// ---- reading one value ----------------------------------------------------

bool Refuse(std::string* reason, std::string text) {
  // Returns false so that a caller can refuse and explain in one return statement; `reason` may be
  // null.
  if (reason) *reason = std::move(text);
  return false;
}

template <typename T>
std::string RangeText() {
  return std::to_string(std::numeric_limits<T>::min()) + ".." + std::to_string(std::numeric_limits<T>::max());
}

bool RefuseValue(std::string* reason, TFieldKind kind, std::string_view text, Parsed parsed,
                 const std::string& range = {}) {
  // Leaves before any message is put together when nobody asked for one.
  if (!reason) return false;
  if (parsed == Parsed::kOutOfRange)
    return Refuse(reason, QuotedBytes(text) + " is out of range for " + FieldKindWithArticle(kind, range));
  return Refuse(reason, QuotedBytes(text) + " is not " + FieldKindWithArticle(kind));
}

template <typename T>
bool ReadInteger(TFieldKind kind, std::string_view text, TTextRule rule, void* buffer, std::string* reason) {
  T value{};
  // T is the type the text is read as, which need not be the field's own: under the Typing rule an
  // unsigned 64-bit field is read as int64_t. T must have the size of the stored value, since
  // StoreValue writes sizeof(T) bytes.
  const Parsed parsed = ParseInteger(TrimNumber(text, rule), value);
  if (parsed != Parsed::kOk) return RefuseValue(reason, kind, text, parsed, RangeText<T>());
  StoreValue(buffer, value);
  return true;
}

// The typing rule of the narrower integers: read as a signed 32-bit
// integer, then wrapped to the stored width.
bool ReadWrappedInteger(TFieldKind kind, std::string_view text, void* buffer, std::string* reason) {
  int32_t value = 0;
  const Parsed parsed = ParseInteger(TrimBlanksAndControls(text), value);
  if (parsed != Parsed::kOk) return RefuseValue(reason, kind, text, parsed, RangeText<int32_t>());
  // Going through uint32_t makes the wrapping well defined, and the narrower casts then keep the
  // low bits. For a byte, "300" stores 300 - 256 = 44; for a word, "-1" stores 65535. A longword
  // typed as "4000000000" is refused, because it does not fit the signed 32-bit reading.
  const auto bits = static_cast<uint32_t>(value);
  // Short and word share a branch because the same 16 bits serve both; only the reader of the
  // buffer decides on the sign.
  if (kind == fkShort || kind == fkWord)
    StoreValue(buffer, static_cast<uint16_t>(bits));
  else if (kind == fkByte)
    StoreValue(buffer, static_cast<uint8_t>(bits));
  else
    StoreValue(buffer, bits);
  return true;
}

template <typename F>
bool ReadFloat(TFieldKind kind, std::string_view text, const TReadOptions& options, void* buffer,
               std::string* reason) {
  F value{};
  const Parsed parsed = ParseFloat(TrimNumber(text, options.Rule), options, value);
  // No range is passed on, so an out-of-range message for a float names no limits.
  if (parsed != Parsed::kOk) return RefuseValue(reason, kind, text, parsed);
  StoreValue(buffer, value);
  return true;
}

bool ReadChar(std::string_view text, TTextRule rule, void* buffer, std::string* reason) {
  uint8_t code = 0;
  // Typing uses the untrimmed text, so a blank is a character like any other: " A" stores the
  // blank.
  if (rule == TTextRule::Typing) {
    code = text.empty() ? 0 : static_cast<uint8_t>(text[0]);
  } else if (text.size() == 1) {
    code = static_cast<uint8_t>(text[0]);  // ASCII, or one byte that is no UTF-8 on its own
  } else if (rule == TTextRule::Csv && text.size() == 2 && Utf8SequenceLength(text) == 2 &&
             static_cast<uint8_t>(text[0]) <= 0xC3) {
    // Joins the 5 payload bits of the lead byte with the 6 of the second. C3 A9 gives 3 << 6 = C0,
    // plus 29, which is E9. The limit of C3 on the lead byte keeps the result within one byte.
    code = static_cast<uint8_t>((static_cast<uint8_t>(text[0]) & 0x1F) << 6 |
                                (static_cast<uint8_t>(text[1]) & 0x3F));
  } else if (!text.empty()) {
    return Refuse(reason, QuotedBytes(text) + " is not a char (one character U+0000..U+00FF)");
  }
  // An empty text arrives here under every rule with the code still 0, and so stores the zero
  // character.
  StoreValue(buffer, code);
  return true;
}

bool ReadBoolean(std::string_view text, void* buffer, std::string* reason) {
  // Reached only under the Csv rule, because ReadValueText refuses booleans under the others. Only
  // 1 and 0 are ever stored, whichever word was used.
  const std::string_view t = TrimSpacesAndTabs(text);
  for (const char* yes : {"TRUE", "1", "YES", "Y", "ON"}) {
    if (EqualsIgnoringAsciiCase(t, yes)) {
      StoreValue(buffer, uint8_t{1});
      return true;
    }
  }
  for (const char* no : {"FALSE", "0", "NO", "N", "OFF"}) {
    if (EqualsIgnoringAsciiCase(t, no)) {
      StoreValue(buffer, uint8_t{0});
      return true;
    }
  }
  return Refuse(
      reason, QuotedBytes(text) + " is not a boolean (true or false, yes or no, y or n, on or off, 1 or 0)");
}

bool ReadString(std::string_view text, void*& buffer, std::string* reason) {
  // Keeps the length word and the text together within what an int32 can count: the longest text
  // is 2147483643 bytes.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) - 4)
    return Refuse(reason, "a text of " + std::to_string(text.size()) + " bytes is too long for a string");
  // The buffer must come from the malloc family, as AllocFieldValue's does, and `text` must not
  // point into it, because realloc may move or free the old bytes before they are copied. If
  // realloc fails, the old buffer is still valid and still the caller's.
  void* resized = std::realloc(buffer, 4 + text.size());
  if (resized == nullptr)
    return Refuse(reason, "no memory for a string of " + std::to_string(text.size()) + " bytes");
  buffer = resized;
  StoreValue(buffer, static_cast<int32_t>(text.size()));
  // The view of an empty text may hold a null pointer, which memcpy must not be given.
  if (!text.empty()) std::memcpy(static_cast<char*>(buffer) + 4, text.data(), text.size());
  return true;
}

// ---- writing one value ----------------------------------------------------

template <typename T>
void AppendInteger(T value, std::string& out) {
  // The longest 64-bit integers take 20 characters with their sign, so to_chars cannot run out of
  // room.
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

// The display rule: at most 15 significant digits, rounded, trailing zeros
// dropped; fixed notation for decimal exponents -3..15 of the form
// 0.d1d2... x 10^E, else d1.d2...E-ddd with at least three exponent digits.
void AppendShownFloat(double value, char separator, std::string& out) {
  if (std::isnan(value)) {
    out += "NAN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-INF" : "INF";
    return;
  }
  // Catches negative zero too, which is therefore shown as "0" without its sign.
  if (value == 0) {
    out += '0';
    return;
  }
  // "d.dddddddddddddde+XX": the 15 correctly rounded significant digits.
  char sci[40];
  // Precision 14 means one digit before the point and 14 after. Rounding here hides binary noise:
  // 0.1 + 0.2 comes out as 3.00000000000000e-01 and, once the zeros are dropped, is shown as
  // "0.3".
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
  // from_chars accepts a minus sign but no plus, so the "+" has to go first.
  if (!expText.empty() && expText.front() == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exponent10);
  const int e = exponent10 + 1;  // value = 0.d1d2... x 10^e

  if (negative) out += '-';
  // 1234.5 has the digits 12345 and e = 4, which puts the separator after the fourth digit. At the
  // upper edge 1E14 has e = 15 and gets 14 zeros appended; 1E15 has e = 16 and is shown as
  // "1E015".
  if (e >= -3 && e <= 15) {
    if (e >= 1) {
      const auto whole = static_cast<std::size_t>(e);
      if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
      } else {
        out.append(digits, 0, whole);
        out += separator;
        out.append(digits, whole, std::string::npos);
      }
    } else {
      out += '0';
      out += separator;
      // At the lower edge 0.0001 has e = -3, so three zeros go between the separator and the digit
      // 1. 0.00001 has e = -4 and is shown as "1E-005".
      out.append(static_cast<std::size_t>(-e), '0');
      out += digits;
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += separator;
      out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    const int shown = e - 1;
    if (shown < 0) out += '-';
    std::string magnitude;
    AppendInteger(shown < 0 ? -shown : shown, magnitude);
    // Pads to three digits but never cuts: 5 becomes "005" and 308 stays as it is.
    if (magnitude.size() < 3) out.append(3 - magnitude.size(), '0');
    out += magnitude;
  }
}

// The round-trip rule: the shortest text that reads back to the same bits.
template <typename F>
void AppendRoundTripFloat(F value, std::string& out) {
  // F must stay the field's own type. The single nearest to 0.1 is written as "0.1", but widened
  // to a double first it would need 0.10000000149011612. Negative zero keeps its sign here, and
  // the separator is "." in every locale.
  if (std::isnan(value)) {
    out += "NAN";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-INF" : "INF";
  } else {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
  }
}

template <typename F>
void AppendFloat(F value, TTextStyle style, char separator, std::string& out) {
  // Widening a single is exact, but its rounding error then shows within 15 digits: a single 0.1
  // is shown as 0.100000001490116.
  if (style == TTextStyle::Shown)
    AppendShownFloat(static_cast<double>(value), separator, out);
  else
    AppendRoundTripFloat(value, out);
}

}  // namespace

// The buffer must already be one allocated for `kind`: fixed-size values are written in place, and
// only a string may replace the pointer. The order of the steps matters, as text types leave
// first, then empty CSV fields, then typed integers, and the last switch takes what remains.
bool ReadValueText(TFieldKind kind, std::string_view text, const TReadOptions& options, void*& buffer,
                   std::string* reason) {
  if (!IsValidFieldKind(kind)) return Refuse(reason, "no field type " + std::to_string(kind));
  if (buffer == nullptr) return Refuse(reason, "no value buffer");
  const TTextRule rule = options.Rule;
  switch (kind) {
    case fkString:
      // Blanks around a CSV string belong to the value and are kept; under the other rules they
      // are trimmed.
      return ReadString(rule == TTextRule::Csv ? text : TrimBlanksAndControls(text), buffer, reason);
    case fkChar: return ReadChar(text, rule, buffer, reason);
    case fkBoolean:
      if (rule != TTextRule::Csv) return Refuse(reason, "a boolean is chosen, not typed");
      break;
    default: break;
  }
  // Strings and chars have already returned, so an empty field is a question only for numbers and
  // booleans. With EmptyNumbersAsZero the zero bytes mean 0, 0.0 or false. Under the other rules
  // an empty text goes on to the parsers, which refuse it.
  if (rule == TTextRule::Csv && TrimSpacesAndTabs(text).empty()) {
    if (options.EmptyNumbersAsZero) {
      std::memset(buffer, 0, FieldValueSize(kind));
      return true;
    }
    return Refuse(reason, "an empty field is not " + FieldKindWithArticle(kind));
  }
  if (rule == TTextRule::Typing) {
    switch (kind) {
      case fkShort:
      case fkLong:
      case fkByte:
      case fkWord:
      case fkLongWord: return ReadWrappedInteger(kind, text, buffer, reason);
      case fkInt64:
      // Both types are read as signed 64-bit, so "-1" typed into an unsigned field stores 2^64-1,
      // while typing "18446744073709551615" is out of range.
      case fkUInt64: return ReadInteger<int64_t>(kind, text, rule, buffer, reason);
      default: break;
    }
  }
  // Integers get here only under the Exact and Csv rules and are held to their own range: "300"
  // for a byte is refused, not wrapped. Floats come here under all three.
  switch (kind) {
    case fkShort: return ReadInteger<int16_t>(kind, text, rule, buffer, reason);
    case fkLong: return ReadInteger<int32_t>(kind, text, rule, buffer, reason);
    case fkInt64: return ReadInteger<int64_t>(kind, text, rule, buffer, reason);
    case fkByte: return ReadInteger<uint8_t>(kind, text, rule, buffer, reason);
    case fkWord: return ReadInteger<uint16_t>(kind, text, rule, buffer, reason);
    case fkLongWord: return ReadInteger<uint32_t>(kind, text, rule, buffer, reason);
    case fkUInt64: return ReadInteger<uint64_t>(kind, text, rule, buffer, reason);
    case fkSingle: return ReadFloat<float>(kind, text, options, buffer, reason);
    case fkDouble: return ReadFloat<double>(kind, text, options, buffer, reason);
    // Only a boolean is left for the default, because the other eleven types have been handled
    // above.
    default: return ReadBoolean(text, buffer, reason);
  }
}

// Appends to `out` and leaves what it already holds, so a caller can build a line from several
// values. A null buffer or an unknown type adds nothing.
void AppendValueText(TFieldKind kind, const void* buffer, TTextStyle style, std::string& out,
                     char separator) {
  if (buffer == nullptr) return;
  switch (kind) {
    case fkString: {
      const auto length = LoadValue<int32_t>(buffer);
      // A negative length in a damaged buffer counts as no text and does not become a huge size.
      if (length > 0) out.append(static_cast<const char*>(buffer) + 4, static_cast<std::size_t>(length));
      return;
    }
    case fkChar:
      // The byte E9 is shown as that single byte, but in the RoundTrip style becomes the UTF-8
      // pair C3 A9, which ReadChar turns back into E9 under the Csv rule.
      if (style == TTextStyle::Shown)
        out += LoadValue<char>(buffer);
      else
        out += CharText(LoadValue<uint8_t>(buffer));
      return;
    case fkShort: return AppendInteger(LoadValue<int16_t>(buffer), out);
    case fkLong: return AppendInteger(LoadValue<int32_t>(buffer), out);
    case fkInt64: return AppendInteger(LoadValue<int64_t>(buffer), out);
    // to_chars treats uint8_t as a number, so the value 65 gives "65" and not "A".
    case fkByte: return AppendInteger(LoadValue<uint8_t>(buffer), out);
    case fkWord: return AppendInteger(LoadValue<uint16_t>(buffer), out);
    case fkLongWord: return AppendInteger(LoadValue<uint32_t>(buffer), out);
    case fkUInt64: return AppendInteger(LoadValue<uint64_t>(buffer), out);
    case fkSingle: return AppendFloat(LoadValue<float>(buffer), style, separator, out);
    case fkDouble: return AppendFloat(LoadValue<double>(buffer), style, separator, out);
    case fkBoolean: out += LoadValue<uint8_t>(buffer) != 0 ? "true" : "false"; return;
    default: return;
  }
}

std::string FormatFieldValue(TFieldKind kind, const void* buffer, char separator) {
  std::string out;
  AppendValueText(kind, buffer, TTextStyle::Shown, out, separator);
  return out;
}

std::string RoundTripText(TFieldKind kind, const void* buffer) {
  std::string out;
  // No separator is passed, because the RoundTrip style does not use one.
  AppendValueText(kind, buffer, TTextStyle::RoundTrip, out);
  return out;
}

bool ParseFieldValue(TFieldKind kind, std::string_view text, void*& buffer, char separator) {
  // Under the Typing rule "300" for a byte is accepted and stored as 44.
  return ReadValueText(kind, text, {TTextRule::Typing, separator, false}, buffer);
}

bool ReadFieldValueExactly(TFieldKind kind, std::string_view text, void*& buffer, char separator) {
  // The Exact rule refuses that same "300", because it never wraps a number to fit.
  return ReadValueText(kind, text, {TTextRule::Exact, separator, false}, buffer);
}

bool ReadInt32(std::string_view text, int32_t& value) {
  // `value` keeps what it held when the result is false, since ParseInteger assigns it only after
  // the range check.
  return ParseInteger(TrimBlanksAndControls(text), value) == Parsed::kOk;
}

bool ReadInt64(std::string_view text, int64_t& value) {
  return ParseInteger(TrimBlanksAndControls(text), value) == Parsed::kOk;
}
