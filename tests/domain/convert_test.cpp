// Changing a value's type: which type pairs convert, and for each pair a
// value that fits, one that does not, and the edges.
#include "Convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "FieldKinds.h"
#include "ValueCodec.h"

namespace {

// The byte count is the size of T, so the callers name the type: B<uint8_t>(0) is one byte, while
// a plain B(0) would be the four bytes of an int and match no byte field. The bytes are in the
// machine's own order, as in a value buffer.
template <typename T>
std::string B(T value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// Lays out a string value: a 4-byte length, then the text without a terminator. S("42") is six
// bytes, and S("") is four zero bytes rather than an empty buffer.
std::string S(const std::string& text) { return B(static_cast<int32_t>(text.size())) + text; }

struct Case {
  TFieldKind from;
  std::string value;  // the value buffer's bytes
  TFieldKind to;
  // No value means the conversion must be refused. That differs from an expected empty string,
  // which is S("") and has four bytes.
  std::optional<std::string> expected;  // the new buffer's bytes; none when it does not fit
};

// Labels a failing row with its source type, its value as text and its target type, since the rows
// carry no label of their own.
std::string Show(const Case& c) {
  return std::string(FieldKindShortName(c.from)) + " " + RoundTripText(c.from, c.value.data()) + " -> " +
         FieldKindShortName(c.to);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();

TEST(ConvertTest, EachPairConvertsWhatFitsAndRefusesTheRest) {
  // The limits for floats come from their significands. 2^24 = 16777216 fits a single and 16777217
  // doesn't; 2^53 + 1 doesn't fit a double, yet INT64_MIN does, being a power of two. In the other
  // direction 18446744073709549568 is 2^64 - 2048, the largest double below 2^64, so it still fits
  // an unsigned 64-bit integer, while the next double, 2^64 itself, is refused.
  const std::vector<Case> cases = {
      // integer <-> integer: within the new range, the edges of it, beyond it
      {fkLong, B<int32_t>(-32768), fkShort, B<int16_t>(-32768)},
      {fkLong, B<int32_t>(-32769), fkShort, std::nullopt},
      {fkLong, B<int32_t>(32767), fkShort, B<int16_t>(32767)},
      {fkLong, B<int32_t>(32768), fkShort, std::nullopt},
      {fkShort, B<int16_t>(-1), fkWord, std::nullopt},
      {fkShort, B<int16_t>(0), fkByte, B<uint8_t>(0)},
      {fkWord, B<uint16_t>(255), fkByte, B<uint8_t>(255)},
      {fkWord, B<uint16_t>(256), fkByte, std::nullopt},
      {fkInt64, B<int64_t>(INT64_MIN), fkInt64, B<int64_t>(INT64_MIN)},
      {fkInt64, B<int64_t>(INT64_MIN), fkLong, std::nullopt},
      {fkInt64, B<int64_t>(INT64_MAX), fkUInt64, B<uint64_t>(INT64_MAX)},
      {fkUInt64, B<uint64_t>(UINT64_MAX), fkInt64, std::nullopt},
      {fkUInt64, B<uint64_t>(uint64_t{1} << 63), fkInt64, std::nullopt},
      {fkLongWord, B<uint32_t>(UINT32_MAX), fkInt64, B<int64_t>(UINT32_MAX)},
      {fkLongWord, B<uint32_t>(UINT32_MAX), fkLong, std::nullopt},
      {fkByte, B<uint8_t>(200), fkShort, B<int16_t>(200)},
      // integer -> single/double: exactly representable only
      {fkLong, B<int32_t>(16777216), fkSingle, B<float>(16777216.0f)},
      {fkLong, B<int32_t>(16777217), fkSingle, std::nullopt},
      {fkLong, B<int32_t>(-16777217), fkDouble, B<double>(-16777217.0)},
      {fkInt64, B<int64_t>((int64_t{1} << 53) + 1), fkDouble, std::nullopt},
      {fkInt64, B<int64_t>(INT64_MIN), fkDouble, B<double>(-9223372036854775808.0)},
      {fkUInt64, B<uint64_t>(UINT64_MAX), fkDouble, std::nullopt},
      {fkUInt64, B<uint64_t>(uint64_t{1} << 63), fkSingle, B<float>(9223372036854775808.0f)},
      // single/double -> integer: integral and in range
      {fkDouble, B<double>(-3.0), fkShort, B<int16_t>(-3)},
      {fkDouble, B<double>(2.5), fkLong, std::nullopt},
      {fkDouble, B<double>(-0.0), fkByte, B<uint8_t>(0)},
      {fkDouble, B<double>(-1.0), fkByte, std::nullopt},
      {fkDouble, B<double>(255.0), fkByte, B<uint8_t>(255)},
      {fkDouble, B<double>(256.0), fkByte, std::nullopt},
      {fkDouble, B<double>(18446744073709549568.0), fkUInt64, B<uint64_t>(18446744073709549568ull)},
      {fkDouble, B<double>(18446744073709551616.0), fkUInt64, std::nullopt},
      {fkDouble, B<double>(-9223372036854775808.0), fkInt64, B<int64_t>(INT64_MIN)},
      {fkDouble, B<double>(9223372036854775808.0), fkInt64, std::nullopt},
      {fkDouble, B<double>(kInf), fkInt64, std::nullopt},
      {fkDouble, B<double>(std::nan("")), fkLong, std::nullopt},
      {fkSingle, B<float>(1e10f), fkInt64, B<int64_t>(10000000000)},
      {fkSingle, B<float>(0.5f), fkInt64, std::nullopt},
      // single <-> double: exact, infinities and NaN kept
      {fkSingle, B<float>(0.1f), fkDouble, B<double>(static_cast<double>(0.1f))},
      {fkDouble, B<double>(0.5), fkSingle, B<float>(0.5f)},
      {fkDouble, B<double>(0.1), fkSingle, std::nullopt},
      {fkDouble, B<double>(1e300), fkSingle, std::nullopt},
      {fkDouble, B<double>(-kInf), fkSingle, B<float>(-kInfF)},
      // numbers -> string: the shortest text that reads back
      {fkShort, B<int16_t>(-32768), fkString, S("-32768")},
      {fkUInt64, B<uint64_t>(UINT64_MAX), fkString, S("18446744073709551615")},
      {fkInt64, B<int64_t>(INT64_MIN), fkString, S("-9223372036854775808")},
      {fkSingle, B<float>(0.1f), fkString, S("0.1")},
      {fkDouble, B<double>(0.1), fkString, S("0.1")},
      {fkDouble, B<double>(1.0 / 3), fkString, S("0.3333333333333333")},
      {fkDouble, B<double>(1e20), fkString, S("1e+20")},
      {fkDouble, B<double>(-kInf), fkString, S("-INF")},
      {fkDouble, B<double>(std::nan("")), fkString, S("NAN")},
      // string -> numbers: the exact rule
      {fkString, S(" 42 "), fkByte, B<uint8_t>(42)},
      {fkString, S("256"), fkByte, std::nullopt},
      {fkString, S("-1"), fkLongWord, std::nullopt},
      {fkString, S("18446744073709551615"), fkUInt64, B<uint64_t>(UINT64_MAX)},
      {fkString, S("4x"), fkLong, std::nullopt},
      {fkString, S(""), fkLong, std::nullopt},
      {fkString, S("2.5"), fkLong, std::nullopt},
      {fkString, S("2.5"), fkDouble, B<double>(2.5)},
      {fkString, S("2,5"), fkDouble, std::nullopt},
      {fkString, S("1e+20"), fkDouble, B<double>(1e20)},
      {fkString, S("1e999"), fkDouble, std::nullopt},
      {fkString, S("inf"), fkSingle, B<float>(kInfF)},
      {fkString, S("0.1"), fkSingle, B<float>(0.1f)},
      // char <-> string: one character (UTF-8 up to U+00FF, or a byte that
      // is no UTF-8 on its own), the zero character as the empty string
      {fkChar, B<char>('x'), fkString, S("x")},
      {fkChar, B<char>('\0'), fkString, S("")},
      {fkChar, B<char>('\xE9'), fkString, S("\xC3\xA9")},
      {fkString, S("\xC3\xA9"), fkChar, B<char>('\xE9')},
      {fkString, S("\xE9"), fkChar, B<char>('\xE9')},
      {fkString, S("\xC4\x80"), fkChar, std::nullopt},
      {fkString, S("y"), fkChar, B<char>('y')},
      {fkString, S(""), fkChar, B<char>('\0')},
      {fkString, S("yz"), fkChar, std::nullopt},
      // boolean <-> integer (0 and 1) and <-> string
      {fkBoolean, B<uint8_t>(0), fkLong, B<int32_t>(0)},
      {fkBoolean, B<uint8_t>(7), fkByte, B<uint8_t>(1)},
      {fkUInt64, B<uint64_t>(1), fkBoolean, B<uint8_t>(1)},
      {fkShort, B<int16_t>(0), fkBoolean, B<uint8_t>(0)},
      {fkShort, B<int16_t>(2), fkBoolean, std::nullopt},
      {fkShort, B<int16_t>(-1), fkBoolean, std::nullopt},
      {fkBoolean, B<uint8_t>(2), fkString, S("true")},
      {fkBoolean, B<uint8_t>(0), fkString, S("false")},
      {fkString, S("true"), fkBoolean, B<uint8_t>(1)},
      {fkString, S("false"), fkBoolean, B<uint8_t>(0)},
      {fkString, S("yes"), fkBoolean, std::nullopt},
      // the same type: the value as it is
      {fkString, S("same"), fkString, S("same")},
      {fkBoolean, B<uint8_t>(9), fkBoolean, B<uint8_t>(9)},
  };
  for (const Case& c : cases) {
    // The output starts with text in it, so the checks below can tell appending from overwriting:
    // a converted value must follow "kept", and a refused one must leave "kept" alone, with no
    // half-written length or digits behind it.
    std::string out = "kept";
    const bool ok = ConvertValue(c.from, c.value.data(), c.to, out);
    // A failure here doesn't end the loop, so one run reports each wrong row.
    EXPECT_EQ(ok, c.expected.has_value()) << Show(c);
    // The bytes are compared when the row expects a value and got one. The other branch also
    // covers a conversion that was wrongly refused, which must still have appended nothing.
    if (c.expected && ok)
      EXPECT_EQ(out, "kept" + *c.expected) << Show(c);
    else
      EXPECT_EQ(out, "kept") << Show(c) << ": a refused value appends nothing";
  }
}

TEST(ConvertTest, PairsWithoutARuleAreRefusedWhateverTheValue) {
  // The nine numeric kinds. Each converts to and from a string, and none converts to or from a
  // char, so text is the one way between a number and a character that these checks leave open.
  const TFieldKind numbers[] = {fkShort,    fkLong,   fkInt64,  fkByte,  fkWord,
                                fkLongWord, fkUInt64, fkSingle, fkDouble};
  for (TFieldKind n : numbers) {
    EXPECT_FALSE(CanConvert(fkChar, n)) << FieldKindShortName(n);
    EXPECT_FALSE(CanConvert(n, fkChar)) << FieldKindShortName(n);
    EXPECT_TRUE(CanConvert(n, fkString)) << FieldKindShortName(n);
    EXPECT_TRUE(CanConvert(fkString, n)) << FieldKindShortName(n);
  }
  EXPECT_FALSE(CanConvert(fkBoolean, fkChar));
  // A boolean pairs with the integers and with strings, as the table of the test above shows, but
  // not with a char or with the two float types.
  EXPECT_FALSE(CanConvert(fkBoolean, fkSingle));
  EXPECT_FALSE(CanConvert(fkDouble, fkBoolean));
  // 13 and 0 lie just outside the valid kinds 1 to 12. An unknown kind has to be refused on either
  // side of the pair, not used as an index.
  EXPECT_FALSE(CanConvert(fkString, 13));
  EXPECT_FALSE(CanConvert(0, fkString));
  std::string out;
  const char zero[8] = {};
  // ConvertValue has to agree with CanConvert by itself, even for a zero value that would fit any
  // number, and must leave the output empty. A caller that skips CanConvert therefore still gets a
  // refusal.
  EXPECT_FALSE(ConvertValue(fkChar, zero, fkLong, out));
  EXPECT_TRUE(out.empty());
}

// The text a number becomes reads back as the same number, for random bit
// patterns of both float types.
TEST(ConvertTest, NumbersThroughTheirTextComeBackBitForBit) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(27);
  for (int i = 0; i < 20000; ++i) {
    // Raw bit patterns reach values that random decimal numbers would hardly hit: denormals, both
    // infinities, NaNs and extreme exponents. About one single in 256 has the exponent of an
    // infinity or a NaN.
    const uint64_t bits = random();
    for (TFieldKind kind : {fkSingle, fkDouble}) {
      std::string value(FieldValueSize(kind), '\0');
      // Copies as many bytes as the kind holds: four of the eight for a single, all eight for a
      // double.
      std::memcpy(value.data(), &bits, value.size());
      std::string text, back;
      ASSERT_TRUE(ConvertValue(kind, value.data(), fkString, text));
      // The text is itself a string value buffer, so it can be handed straight back as the source
      // of the second conversion. Messages skip its first 4 bytes, the length, to show just the
      // characters.
      ASSERT_TRUE(ConvertValue(fkString, text.data(), kind, back)) << text.substr(4);
      const double d = kind == fkSingle ? static_cast<double>(*reinterpret_cast<const float*>(value.data()))
                                        : *reinterpret_cast<const double*>(value.data());
      // A NaN loses its sign and payload bits when it becomes "NAN", so its bytes can't come back
      // and the text is checked instead. Other values are compared as bytes rather than as
      // numbers, which also catches a -0.0 that returns as 0.0.
      if (std::isnan(d))
        EXPECT_EQ(text.substr(4), "NAN");
      else
        EXPECT_EQ(back, value) << FieldKindShortName(kind) << " " << text.substr(4);
    }
  }
}

}  // namespace
