// The value buffers and their text rules: formatting, reading, allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Bytes.h"
#include "FieldKinds.h"
#include "TableDef.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"

namespace {

// A value buffer built from raw bytes, freed with FreeFieldValue.
struct Buffer {
  // The tests hand this member straight to ParseFieldValue, and the destructor frees whatever it
  // holds at the end. Don't keep a copy of the pointer across a parse.
  void* data;
  explicit Buffer(TFieldKind kind) : data(AllocFieldValue(kind)) {}
  ~Buffer() { FreeFieldValue(data); }
  // A copy would hold the same pointer, and the second destructor would free it again.
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
};

// The number of bytes comes from the argument's type, so the rows spell it out: Bytes(int16_t{-1})
// is two bytes, Bytes(-1) would be four.
template <typename T>
std::vector<unsigned char> Bytes(T value) {
  std::vector<unsigned char> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// Builds a string value as the buffers hold it: a 4-byte length, then the text. The copy is
// skipped for empty text, where there is nothing after the length.
std::vector<unsigned char> StringBytes(const std::string& text) {
  std::vector<unsigned char> bytes(4 + text.size());
  const auto length = static_cast<int32_t>(text.size());
  std::memcpy(bytes.data(), &length, 4);
  if (!text.empty()) std::memcpy(bytes.data() + 4, text.data(), text.size());
  return bytes;
}

struct FormatCase {
  const char* label;
  TFieldKind kind;
  std::vector<unsigned char> bytes;
  // A std::string, so that a NUL inside the text counts: the zero char must give a text of length
  // 1, not an empty one.
  std::string expected;
  // Rows without a separator get the point. It matters for the float kinds alone.
  char separator = '.';
};

TEST(FormatFieldValue, RendersEveryTypeByItsRule) {
  const double third = 1.0 / 3.0;
  // Floats are shown with 15 significant digits: fixed from 0.0001 up to below 1e15, otherwise
  // with an exponent of at least three digits and no plus sign. The choice is made after rounding:
  // 999999999999999.9 rounds to 1e15 and so appears as 1E015. A single is shown as the double it
  // equals, so 0.1f gives 0.100000001490116. Kinds 0 and 13 give an empty text.
  const FormatCase cases[] = {
      {"empty string", fkString, StringBytes(""), ""},
      {"string bytes", fkString, StringBytes("ab c"), "ab c"},
      {"string with NUL and high bytes", fkString, StringBytes(std::string("a\0\xff", 3)),
       std::string("a\0\xff", 3)},
      {"negative string length is empty", fkString, Bytes(int32_t{-5}), ""},
      {"char", fkChar, Bytes('x'), "x"},
      {"zero char is one byte", fkChar, Bytes('\0'), std::string(1, '\0')},
      {"short -1", fkShort, Bytes(int16_t{-1}), "-1"},
      {"short min", fkShort, Bytes(int16_t{-32768}), "-32768"},
      {"long max", fkLong, Bytes(int32_t{2147483647}), "2147483647"},
      {"long min", fkLong, Bytes(std::numeric_limits<int32_t>::min()), "-2147483648"},
      {"int64 min", fkInt64, Bytes(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {"byte all bits", fkByte, Bytes(uint8_t{255}), "255"},
      {"word all bits", fkWord, Bytes(uint16_t{0xFFFF}), "65535"},
      {"short all bits", fkShort, Bytes(uint16_t{0xFFFF}), "-1"},
      {"longword all bits", fkLongWord, Bytes(uint32_t{0xFFFFFFFF}), "4294967295"},
      {"uint64 all bits", fkUInt64, Bytes(~uint64_t{0}), "18446744073709551615"},
      {"single 0.1", fkSingle, Bytes(0.1f), "0.100000001490116"},
      {"single 2.5", fkSingle, Bytes(2.5f), "2.5"},
      {"double 0.05", fkDouble, Bytes(0.05), "0.05"},
      {"double 2.5", fkDouble, Bytes(2.5), "2.5"},
      {"double 1e20", fkDouble, Bytes(1e20), "1E020"},
      {"double 1.5e-7", fkDouble, Bytes(1.5e-7), "1.5E-007"},
      {"double 1/3", fkDouble, Bytes(third), "0.333333333333333"},
      {"double -1/3", fkDouble, Bytes(-third), "-0.333333333333333"},
      {"double 0.0001 fixed", fkDouble, Bytes(0.0001), "0.0001"},
      {"double 0.00001 scientific", fkDouble, Bytes(0.00001), "1E-005"},
      {"just below 1e15 fixed", fkDouble, Bytes(999999999999999.0), "999999999999999"},
      {"1e15 scientific", fkDouble, Bytes(1e15), "1E015"},
      {"rounds up to 1e15", fkDouble, Bytes(999999999999999.9), "1E015"},
      {"integer padded with zeros", fkDouble, Bytes(1e14), "100000000000000"},
      {"rounded to 15 digits", fkDouble, Bytes(0.1 + 0.2), "0.3"},
      {"zero", fkDouble, Bytes(0.0), "0"},
      {"negative zero", fkDouble, Bytes(-0.0), "0"},
      {"negative scientific", fkDouble, Bytes(-1.25e-100), "-1.25E-100"},
      {"large exponent", fkDouble, Bytes(1.7976931348623157e308), "1.79769313486232E308"},
      {"denormal", fkDouble, Bytes(4.9406564584124654e-324), "4.94065645841247E-324"},
      {"infinity", fkDouble, Bytes(std::numeric_limits<double>::infinity()), "INF"},
      {"negative infinity", fkSingle, Bytes(-std::numeric_limits<float>::infinity()), "-INF"},
      {"nan", fkDouble, Bytes(std::numeric_limits<double>::quiet_NaN()), "NAN"},
      {"negative nan", fkDouble, Bytes(-std::numeric_limits<double>::quiet_NaN()), "NAN"},
      {"comma separator fixed", fkDouble, Bytes(2.5), "2,5", ','},
      {"comma separator scientific", fkDouble, Bytes(1.5e-7), "1,5E-007", ','},
      {"comma separator single", fkSingle, Bytes(0.1f), "0,100000001490116", ','},
      {"boolean false", fkBoolean, Bytes(uint8_t{0}), "false"},
      {"boolean 1", fkBoolean, Bytes(uint8_t{1}), "true"},
      {"boolean any nonzero", fkBoolean, Bytes(uint8_t{0x80}), "true"},
      {"kind 0", 0, Bytes(uint64_t{42}), ""},
      {"kind 13", 13, Bytes(uint64_t{42}), ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFieldValue(c.kind, c.bytes.data(), c.separator), c.expected) << c.label;
}

// A parse case: the buffer starts with `before`, the text is typed, and the
// buffer must then hold `after` (or be unchanged when `readable` is false).
struct ParseCase {
  const char* label;
  TFieldKind kind;
  std::string text;
  // What the call must return. When it is false, the buffer is compared with its bytes from before
  // the call and `after` isn't looked at.
  bool readable;
  std::vector<unsigned char> after;
  char separator = '.';
};

TEST(ParseFieldValue, StoresTypedTextByTheFieldsType) {
  // A placeholder for rows whose text is refused.
  const std::vector<unsigned char> unchanged;
  // Integers of up to 32 bits are read as a signed 32-bit number and then cut to the field's size:
  // 300 - 256 = 44, 40000 - 65536 = -25536 and 70000 - 65536 = 4464. This is why "-1" gives a
  // longword with all bits set, while 2147483648 is refused although a longword could hold it. The
  // 64-bit kinds behave alike, with the limits of a signed 64-bit number.
  const ParseCase cases[] = {
      {"byte 300 wraps to 44", fkByte, "300", true, Bytes(uint8_t{44})},
      {"byte -1 wraps to 255", fkByte, "-1", true, Bytes(uint8_t{255})},
      {"short 40000 wraps", fkShort, "40000", true, Bytes(int16_t{-25536})},
      {"word 70000 wraps", fkWord, "70000", true, Bytes(uint16_t{4464})},
      {"longword -1 is all bits", fkLongWord, "-1", true, Bytes(uint32_t{0xFFFFFFFF})},
      {"longword above int32 unreadable", fkLongWord, "2147483648", false, unchanged},
      {"long max", fkLong, "2147483647", true, Bytes(int32_t{2147483647})},
      {"long min", fkLong, "-2147483648", true, Bytes(std::numeric_limits<int32_t>::min())},
      {"long 2147483648 unreadable", fkLong, "2147483648", false, unchanged},
      {"long with plus sign", fkLong, "+12", true, Bytes(int32_t{12})},
      {"long trimmed", fkLong, "  -7 \t", true, Bytes(int32_t{-7})},
      {"long with letters", fkLong, "12a", false, unchanged},
      {"long hex unreadable", fkLong, "0x10", false, unchanged},
      {"long empty", fkLong, "", false, unchanged},
      {"long blanks only", fkLong, "   ", false, unchanged},
      {"long sign only", fkLong, "-", false, unchanged},
      {"long inner blank", fkLong, "1 2", false, unchanged},
      {"long decimal point", fkLong, "1.0", false, unchanged},
      {"int64 min", fkInt64, "-9223372036854775808", true, Bytes(std::numeric_limits<int64_t>::min())},
      {"int64 overflow", fkInt64, "9223372036854775808", false, unchanged},
      {"uint64 -1 is all bits", fkUInt64, "-1", true, Bytes(~uint64_t{0})},
      {"uint64 above int64 unreadable", fkUInt64, "18446744073709551615", false, unchanged},
      {"single 0.1 round trip", fkSingle, "0.100000001490116", true, Bytes(0.1f)},
      {"single overflow", fkSingle, "1e39", false, unchanged},
      {"single largest", fkSingle, "3.4028234e38", true, Bytes(std::numeric_limits<float>::max())},
      {"double with exponent", fkDouble, "-1.5E-7", true, Bytes(-1.5e-7)},
      {"double exponent plus", fkDouble, "2e+3", true, Bytes(2000.0)},
      {"double no integer digits", fkDouble, ".5", true, Bytes(0.5)},
      {"double no fraction digits", fkDouble, "5.", true, Bytes(5.0)},
      {"double overflow", fkDouble, "1e309", false, unchanged},
      {"double underflow is zero", fkDouble, "1e-400", true, Bytes(0.0)},
      {"double bare exponent", fkDouble, "1e", false, unchanged},
      {"double only point", fkDouble, ".", false, unchanged},
      {"double INF not typed", fkDouble, "INF", false, unchanged},
      {"double comma separator", fkDouble, "2,5", true, Bytes(2.5), ','},
      {"double point under comma", fkDouble, "2.5", false, unchanged, ','},
      {"char from untrimmed text", fkChar, "  x", true, Bytes(' ')},
      {"char empty is zero", fkChar, "", true, Bytes('\0')},
      {"string trimmed", fkString, "  abc  ", true, StringBytes("abc")},
      {"string emptied", fkString, "", true, StringBytes("")},
      {"string inner blanks kept", fkString, " a  b ", true, StringBytes("a  b")},
      {"boolean not typed", fkBoolean, "true", false, unchanged},
      {"kind outside 1..12", 13, "1", false, unchanged},
  };
  for (const auto& c : cases) {
    // Start from a recognisable value so that "unchanged" is visible.
    void* buffer = AllocFieldValue(c.kind);
    // Kind 13 has a size of 0, so eight bytes of its buffer are watched instead. Otherwise
    // "unchanged" would compare nothing.
    const std::size_t size = IsValidFieldKind(c.kind) ? FieldValueSize(c.kind) : 8;
    std::memset(buffer, 0x5A, size);
    // The first four bytes of a string value are its length, and 0x5A5A5A5A would claim over 1.5
    // billion characters. A length of 0 makes it a proper empty string before the parser sees it.
    if (c.kind == fkString) std::memset(buffer, 0, 4);
    // Taken before the call, because the parser writes to the buffer in place and the old bytes
    // would be gone afterwards.
    const std::vector<unsigned char> before(static_cast<unsigned char*>(buffer),
                                            static_cast<unsigned char*>(buffer) + size);

    EXPECT_EQ(ParseFieldValue(c.kind, c.text, buffer, c.separator), c.readable) << c.label;
    // A refused text must leave the old value as it was. A form can therefore pass on each
    // keystroke without losing the last good value.
    const auto& expected = c.readable ? c.after : before;
    // Checked before the bytes are read below. A null pointer would crash the test instead of
    // failing it.
    ASSERT_NE(buffer, nullptr) << c.label;
    // The length compared is that of the expected bytes, not the size from before the call, since
    // a string value has grown by its text: "abc" needs 4 + 3 bytes.
    EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(buffer),
                                         static_cast<unsigned char*>(buffer) + expected.size()),
              expected)
        << c.label;
    // Frees the pointer as the call left it, which for a string need not be the one allocated
    // above.
    FreeFieldValue(buffer);
  }
}

// Reading exactly: what ParseFieldValue would wrap or cut is refused, and
// every text the display gives reads back.
TEST(ReadFieldValueExactly, RefusesWhatWouldWrapAndReadsEveryShownText) {
  const std::vector<unsigned char> unchanged;
  const double inf = std::numeric_limits<double>::infinity();
  // Several rows repeat a text from the test above with the opposite outcome: byte 300 and
  // longword -1 are refused instead of wrapped, the largest uint64 is read instead of refused, and
  // INF and NAN are accepted. A char takes at most one byte here, where ParseFieldValue stores the
  // first byte of a longer text. Blanks around numbers and strings are still trimmed.
  const ParseCase cases[] = {
      {"byte 300 is out of range", fkByte, "300", false, unchanged},
      {"byte 255", fkByte, "255", true, Bytes(uint8_t{255})},
      {"byte -1 is out of range", fkByte, "-1", false, unchanged},
      {"byte -0 is zero", fkByte, "-0", true, Bytes(uint8_t{0})},
      {"short 40000 is out of range", fkShort, "40000", false, unchanged},
      {"short -32768", fkShort, "-32768", true, Bytes(int16_t{-32768})},
      {"word 65535", fkWord, "65535", true, Bytes(uint16_t{65535})},
      {"word 65536 is out of range", fkWord, "65536", false, unchanged},
      {"longword 4294967295", fkLongWord, "4294967295", true, Bytes(uint32_t{0xFFFFFFFF})},
      {"longword -1 is out of range", fkLongWord, "-1", false, unchanged},
      {"long 2147483648 is out of range", fkLong, "2147483648", false, unchanged},
      {"int64 overflow", fkInt64, "9223372036854775808", false, unchanged},
      {"uint64 largest", fkUInt64, "18446744073709551615", true, Bytes(~uint64_t{0})},
      {"uint64 -1 is out of range", fkUInt64, "-1", false, unchanged},
      {"uint64 2^64 is out of range", fkUInt64, "18446744073709551616", false, unchanged},
      {"integer trimmed", fkLong, " 12\t", true, Bytes(int32_t{12})},
      {"integer empty", fkLong, "", false, unchanged},
      {"integer with letters", fkLong, "12a", false, unchanged},
      {"single 1e39 is out of range", fkSingle, "1e39", false, unchanged},
      {"single INF", fkSingle, "INF", true, Bytes(std::numeric_limits<float>::infinity())},
      {"double -INF", fkDouble, "-INF", true, Bytes(-inf)},
      {"double inf in lower case", fkDouble, " inf ", true, Bytes(inf)},
      {"double NAN", fkDouble, "NAN", true, Bytes(std::numeric_limits<double>::quiet_NaN())},
      {"double shown exponent", fkDouble, "1E020", true, Bytes(1e20)},
      {"double with the given separator", fkDouble, "2,5", true, Bytes(2.5), ','},
      {"double with another separator", fkDouble, "2.5", false, unchanged, ','},
      {"char one byte", fkChar, "x", true, Bytes('x')},
      {"char empty is zero", fkChar, "", true, Bytes('\0')},
      {"char two bytes", fkChar, "xy", false, unchanged},
      {"string trimmed", fkString, "  abc  ", true, StringBytes("abc")},
      {"boolean not typed", fkBoolean, "true", false, unchanged},
  };
  for (const auto& c : cases) {
    void* buffer = AllocFieldValue(c.kind);
    // The kinds in this table all have a size, so no substitute is needed as in the test above.
    const std::size_t size = FieldValueSize(c.kind);
    std::memset(buffer, 0x5A, size);
    // The same preparation as above: a string needs a true length before its value is replaced.
    if (c.kind == fkString) std::memset(buffer, 0, 4);
    const std::vector<unsigned char> before(static_cast<unsigned char*>(buffer),
                                            static_cast<unsigned char*>(buffer) + size);
    EXPECT_EQ(ReadFieldValueExactly(c.kind, c.text, buffer, c.separator), c.readable) << c.label;
    // The NAN row goes through this comparison of bytes as well, so the reader has to produce the
    // usual quiet NaN pattern. As numbers, two NaNs would never compare equal.
    const auto& expected = c.readable ? c.after : before;
    EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(buffer),
                                         static_cast<unsigned char*>(buffer) + expected.size()),
              expected)
        << c.label;
    FreeFieldValue(buffer);
  }
}

TEST(ParseFieldValue, TypingKeepsTheLastReadableValue) {
  // Typing "1", "2", "a" into a long field, then emptying the box.
  Buffer value(fkLong);
  // "1" and "12" are stored. "12a" and the empty text are refused and leave 12 in place, so an
  // emptied box doesn't turn into 0.
  for (const char* text : {"1", "12", "12a", ""}) ParseFieldValue(fkLong, text, value.data);
  EXPECT_EQ(FormatFieldValue(fkLong, value.data), "12");
}

TEST(ParseFieldValue, ShownTextReadsBackToTheSameValue) {
  const double doubles[] = {0.05, 2.5, 1e20, -1.5e-7, 1.0 / 3.0, 1e-300, 123456789012345.0};
  for (double d : doubles) {
    Buffer value(fkDouble);
    ASSERT_TRUE(ParseFieldValue(fkDouble, FormatFieldValue(fkDouble, Bytes(d).data()), value.data)) << d;
    // The texts are compared, not the numbers, because 15 digits don't always identify a double:
    // 1/3 is shown as 0.333333333333333, which reads back as a slightly different value but is
    // shown the same way again.
    EXPECT_EQ(FormatFieldValue(fkDouble, value.data), FormatFieldValue(fkDouble, Bytes(d).data())) << d;
  }
  const float singles[] = {0.1f, 1.5f, 3.0e38f, 1e-38f, -7.25f};
  for (float f : singles) {
    Buffer value(fkSingle);
    ASSERT_TRUE(ParseFieldValue(fkSingle, FormatFieldValue(fkSingle, Bytes(f).data()), value.data)) << f;
    float back = 0;
    std::memcpy(&back, value.data, sizeof back);
    // Singles can be compared exactly. Nine significant digits are enough to identify one, and the
    // display gives up to 15. 1e-38f is below the smallest normal single, so a denormal is covered
    // too.
    EXPECT_EQ(back, f);
  }
}

TEST(ParseFieldValue, StringBufferGrowsAndShrinks) {
  Buffer value(fkString);
  // Far longer than a new string value, which starts as just a length of 0, so the buffer has to
  // grow on the first parse.
  const std::string long_text(100000, 'q');
  ASSERT_TRUE(ParseFieldValue(fkString, long_text, value.data));
  EXPECT_EQ(FormatFieldValue(fkString, value.data), long_text);
  // The shorter text replaces the long one in the same variable. The length must drop to 1, or the
  // rest of the old text would still be shown.
  ASSERT_TRUE(ParseFieldValue(fkString, " z ", value.data));
  EXPECT_EQ(FormatFieldValue(fkString, value.data), "z");
}

TEST(FieldValues, StartZeroFilledWithTheTypesSize) {
  auto defs = std::make_unique<TFieldDefBlock>();
  defs->Count = VEK_FIELD_KIND_COUNT;
  // One field of each kind, with kind k in slot k - 1. The loop below relies on this to find a
  // kind's value.
  for (int k = 1; k <= VEK_FIELD_KIND_COUNT; ++k) defs->Fields[k - 1].Kind = static_cast<TFieldKind>(k);
  // Gives an array with one value buffer per field, owned by the caller. FreeFieldValues needs the
  // same definitions again, so they must not change in between.
  void** values = AllocFieldValues(*defs);
  // Indexed by kind - 1. The second entry, for the char, is never used: its zero value is shown as
  // one NUL byte, which a C string can't express, so the loop builds that text itself.
  const char* expected[] = {"", "", "0", "0", "0", "0", "0", "0", "0", "0", "0", "false"};
  for (int k = 1; k <= VEK_FIELD_KIND_COUNT; ++k) {
    const auto kind = static_cast<TFieldKind>(k);
    EXPECT_EQ(FormatFieldValue(kind, values[k - 1]), kind == fkChar ? std::string(1, '\0') : expected[k - 1])
        << FieldKindText(kind);
  }
  FreeFieldValues(values, *defs);
}

TEST(FieldKind, ListTextsAndSizes) {
  const struct {
    TFieldKind kind;
    const char* text;
    // For a string this is the 4-byte length that starts the buffer, without any text. Code that
    // copies a string value by this size would lose its characters. Kinds outside 1 to 12 have
    // size 0 and an empty text.
    std::size_t size;
  } cases[] = {
      {fkString, "string", 4},
      {fkChar, "char", 1},
      {fkShort, "short(16-bit) integer", 2},
      {fkLong, "long(32-bit) integer", 4},
      {fkInt64, "64-bit integer", 8},
      {fkByte, "byte", 1},
      {fkWord, "unsigned short integer", 2},
      {fkLongWord, "unsigned long integer", 4},
      {fkUInt64, "unsigned 64-bit integer", 8},
      {fkSingle, "single", 4},
      {fkDouble, "double", 8},
      {fkBoolean, "boolean", 1},
      {0, "", 0},
      {13, "", 0},
  };
  for (const auto& c : cases) {
    // Compares the characters, since two equal texts may lie at different addresses.
    EXPECT_STREQ(FieldKindText(c.kind), c.text) << int(c.kind);
    EXPECT_EQ(FieldValueSize(c.kind), c.size) << int(c.kind);
  }
}

}  // namespace
