/*
 * Changes one field value from one type to another, or refuses it when the new type cannot hold it
 * exactly. ConvertValue first asks CanConvert about the pair, then deals with equal types,
 * strings, booleans and numbers in that order, so each branch can rely on the earlier ones having
 * taken their pairs. Integers pass through a sign and a 64-bit magnitude, so one set of range
 * checks serves every integer type, and floats pass through double. Bytes are appended to the
 * caller's string only after the last check that can refuse the value.
 */
#include "Convert.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "FieldKinds.h"
#include "ValueBuffers.h"
#include "ValueBytes.h"
#include "ValueCodec.h"

namespace {

bool IsInteger(TFieldKind k) {
  return k == fkShort || k == fkLong || k == fkInt64 || k == fkByte || k == fkWord || k == fkLongWord ||
         k == fkUInt64;
}

template <typename T>
void Append(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// An integer value of any integer type: its magnitude and sign, so that the
// whole range of both int64 and uint64 is held.
struct Integer {
  bool negative = false;
  uint64_t magnitude = 0;
};

// The default gives zero, so callers check with IsInteger or CanConvert first that the kind is an
// integer.
Integer LoadInteger(TFieldKind kind, const void* p) {
  auto fromSigned = [](int64_t v) {
    // Subtracting in unsigned arithmetic gives the lowest int64 its magnitude 2^63, where negating
    // the signed value would overflow.
    return v < 0 ? Integer{true, uint64_t{0} - static_cast<uint64_t>(v)}
                 : Integer{false, static_cast<uint64_t>(v)};
  };
  switch (kind) {
    case fkShort: return fromSigned(LoadValue<int16_t>(p));
    case fkLong: return fromSigned(LoadValue<int32_t>(p));
    case fkInt64: return fromSigned(LoadValue<int64_t>(p));
    case fkByte: return {false, LoadValue<uint8_t>(p)};
    case fkWord: return {false, LoadValue<uint16_t>(p)};
    case fkLongWord: return {false, LoadValue<uint32_t>(p)};
    case fkUInt64: return {false, LoadValue<uint64_t>(p)};
    default: return {};
  }
}

template <typename T>
bool StoreIntegerAs(const Integer& v, std::string& out) {
  using U = std::make_unsigned_t<T>;
  if (v.negative && v.magnitude != 0) {
    if constexpr (std::is_signed_v<T>) {
      // A signed type reaches one further below zero than above: for int16_t, -32768 passes with
      // magnitude 32768 and -32769 is refused.
      if (v.magnitude > static_cast<uint64_t>(std::numeric_limits<T>::max()) + 1) return false;
      Append(out, static_cast<T>(U(0) - static_cast<U>(v.magnitude)));
      return true;
    } else {
      return false;
    }
  }
  if (v.magnitude > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
  Append(out, static_cast<T>(v.magnitude));
  return true;
}

bool StoreInteger(TFieldKind kind, const Integer& v, std::string& out) {
  switch (kind) {
    case fkShort: return StoreIntegerAs<int16_t>(v, out);
    case fkLong: return StoreIntegerAs<int32_t>(v, out);
    case fkInt64: return StoreIntegerAs<int64_t>(v, out);
    case fkByte: return StoreIntegerAs<uint8_t>(v, out);
    case fkWord: return StoreIntegerAs<uint16_t>(v, out);
    case fkLongWord: return StoreIntegerAs<uint32_t>(v, out);
    case fkUInt64: return StoreIntegerAs<uint64_t>(v, out);
    default: return false;
  }
}

// A float value that is integral and within the 65-bit range of Integer.
bool FloatToInteger(double d, Integer& v) {
  // Infinities, NaN and fractions such as 2.5 have no integer equal to them.
  if (!std::isfinite(d) || std::trunc(d) != d) return false;
  const double m = std::fabs(d);
  // This must come before the cast, which is undefined for a double of 2^64 or more.
  if (m >= 18446744073709551616.0) return false;  // 2^64
  v = Integer{d < 0, static_cast<uint64_t>(m)};
  return true;
}

// The integer as a double when it is exactly one (and as a single when
// `single`): no bits below the type's precision.
bool IntegerToFloat(const Integer& v, bool single, double& d) {
  // The significant bits a single and a double hold. 16777216 shifts down to 1 and passes for a
  // single; 16777217 is odd, needs 25 bits and is refused.
  const int precision = single ? 24 : 53;
  uint64_t m = v.magnitude;
  // Zero has no set bit, so the shifting loop would never end on it.
  if (m != 0) {
    while ((m & 1) == 0) m >>= 1;
    if (m >> precision) return false;
  }
  d = static_cast<double>(v.magnitude);
  if (v.negative) d = -d;
  return true;
}

void StoreFloat(TFieldKind kind, double d, std::string& out) {
  if (kind == fkSingle)
    Append(out, static_cast<float>(d));
  else
    Append(out, d);
}

double LoadFloat(TFieldKind kind, const void* p) {
  return kind == fkSingle ? static_cast<double>(LoadValue<float>(p)) : LoadValue<double>(p);
}

void AppendString(std::string& out, const std::string& text) {
  Append(out, static_cast<int32_t>(text.size()));
  out += text;
}

}  // namespace

bool CanConvert(TFieldKind from, TFieldKind to) {
  if (!IsValidFieldKind(from) || !IsValidFieldKind(to)) return false;
  if (from == to) return true;
  if (IsNumberKind(from) && IsNumberKind(to)) return true;
  if (from == fkString || to == fkString) return true;  // numbers, char and boolean all have a text
  // Strings are already accepted above, so a boolean pairs only with integers from here on, and a
  // char with nothing else.
  if (from == fkBoolean) return IsInteger(to);
  if (to == fkBoolean) return IsInteger(from);
  return false;
}

bool ConvertValue(TFieldKind from, const void* value, TFieldKind to, std::string& out) {
  if (!CanConvert(from, to)) return false;
  if (from == to) {
    if (from == fkString) {
      const int32_t length = LoadValue<int32_t>(value);
      if (length < 0) return false;
      // The length word and the bytes lie together in the buffer and are copied as one block.
      out.append(static_cast<const char*>(value), 4 + static_cast<std::size_t>(length));
    } else {
      out.append(static_cast<const char*>(value), FieldValueSize(from));
    }
    return true;
  }
  if (to == fkString) {
    AppendString(out, RoundTripText(from, value));
    return true;
  }
  if (from == fkString) {
    const int32_t length = LoadValue<int32_t>(value);
    if (length < 0) return false;
    const std::string text(static_cast<const char*>(value) + 4, static_cast<std::size_t>(length));
    if (to == fkBoolean) {
      // Exact comparison: "True" or a text with blanks around it is refused.
      if (text != "true" && text != "false") return false;
      Append(out, static_cast<uint8_t>(text == "true" ? 1 : 0));
      return true;
    }
    // A char reads its one character as CSV files and RoundTripText write
    // it (UTF-8 for U+0080..U+00FF); numbers by the exact rule.
    void* buffer = AllocFieldValue(to);
    // The separator is a fixed '.', so the result does not depend on how the program shows
    // numbers.
    const bool ok =
        ReadValueText(to, text, {to == fkChar ? TTextRule::Csv : TTextRule::Exact, '.', false}, buffer);
    if (ok) out.append(static_cast<const char*>(buffer), FieldValueSize(to));
    // The scratch buffer is freed whether or not the text could be read.
    FreeFieldValue(buffer);
    return ok;
  }
  if (from == fkBoolean)
    return StoreInteger(to, Integer{false, LoadValue<uint8_t>(value) != 0 ? 1u : 0u}, out);
  if (to == fkBoolean) {
    const Integer v = LoadInteger(from, value);
    // Only 0 and 1 are booleans; 2 and -1 are refused.
    if (v.magnitude > 1 || (v.negative && v.magnitude != 0)) return false;
    Append(out, static_cast<uint8_t>(v.magnitude));
    return true;
  }
  if (IsInteger(from) && IsInteger(to)) return StoreInteger(to, LoadInteger(from, value), out);
  if (IsInteger(from)) {
    double d = 0;
    if (!IntegerToFloat(LoadInteger(from, value), to == fkSingle, d)) return false;
    StoreFloat(to, d, out);
    return true;
  }
  // Only float sources are left here. Going to single, the range is tested before the trial cast,
  // and the value must come back unchanged: 0.5 passes, the double 0.1 does not.
  const double d = LoadFloat(from, value);
  if (IsInteger(to)) {
    Integer v;
    // Two separate refusals: 2.5 fails as no integer, 300.0 passes that but fails the range of a
    // byte.
    return FloatToInteger(d, v) && StoreInteger(to, v, out);
  }
  // single <-> double: a double must be exactly a single.
  if (to == fkSingle && std::isfinite(d) &&
      (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()) ||
       static_cast<double>(static_cast<float>(d)) != d))
    return false;
  StoreFloat(to, d, out);
  return true;
}
