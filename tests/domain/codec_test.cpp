// The value codec: the three reading rules side by side on the same texts,
// and the two writing styles side by side on the same values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "FieldKinds.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"

namespace {

// What a rule makes of a text: the stored value as its round-trip text, or
// nullopt when the text is refused.
using Answer = std::optional<std::string>;
const Answer kRefused = std::nullopt;

Answer ReadUnder(TTextRule rule, TFieldKind kind, const std::string& text, char separator) {
  void* buffer = AllocFieldValue(kind);
  std::string reason;
  const bool read = ReadValueText(kind, text, {rule, separator, false}, buffer, &reason);
  Answer answer = read ? Answer(RoundTripText(kind, buffer)) : kRefused;
  // A refusal always says why; a reading never does.
  EXPECT_EQ(read, reason.empty()) << text << ": " << reason;
  FreeFieldValue(buffer);
  return answer;
}

TEST(ValueCodec, TheReadingRulesSideBySide) {
  const struct Case {
    const char* label;
    TFieldKind kind;
    std::string text;
    Answer typing, exact, csv;
    char separator = '.';
  } cases[] = {
      // Integers: typing wraps what a signed 32-bit integer holds; the
      // exact rules keep to the type's own range.
      {"byte beyond its range", fkByte, "300", "44", kRefused, kRefused},
      {"byte negative", fkByte, "-1", "255", kRefused, kRefused},
      {"short beyond its range", fkShort, "40000", "-25536", kRefused, kRefused},
      {"longword beyond 32 signed bits", fkLongWord, "4294967295", kRefused, "4294967295", "4294967295"},
      {"uint64 negative", fkUInt64, "-1", "18446744073709551615", kRefused, kRefused},
      {"uint64 minus zero", fkUInt64, "-0", "0", "0", "0"},
      {"int64 one beyond", fkInt64, "9223372036854775808", kRefused, kRefused, kRefused},
      {"word with plus sign", fkWord, "+65535", "65535", "65535", "65535"},
      {"long in blanks", fkLong, " \t12 ", "12", "12", "12"},
      {"long with a carriage return", fkLong, "12\r", "12", "12", kRefused},
      {"long of two numbers", fkLong, "1 2", kRefused, kRefused, kRefused},
      {"long in hexadecimal", fkLong, "0x10", kRefused, kRefused, kRefused},
      {"long empty", fkLong, "", kRefused, kRefused, kRefused},
      // Floats: the separator is passed in (CSV always reads "."); too small
      // is zero when typed, out of range in a CSV file; only the exact rules
      // read infinities and NaN.
      {"double with the comma separator", fkDouble, "2,5", "2.5", "2.5", kRefused, ','},
      {"double with a point under a comma", fkDouble, "2.5", kRefused, kRefused, "2.5", ','},
      {"double too small", fkDouble, "1e-400", "0", "0", kRefused},
      {"double too large", fkDouble, "1e400", kRefused, kRefused, kRefused},
      {"double infinity", fkDouble, "inf", kRefused, "INF", "INF"},
      {"double minus infinity", fkDouble, "-INF", kRefused, "-INF", "-INF"},
      {"double not a number", fkDouble, "NaN", kRefused, "NAN", "NAN"},
      {"double without integer digits", fkDouble, ".5", "0.5", "0.5", "0.5"},
      {"double without fraction digits", fkDouble, "5.", "5", "5", "5"},
      {"double with an exponent and no digits", fkDouble, "1e", kRefused, kRefused, kRefused},
      {"single beyond its range", fkSingle, "1e39", kRefused, kRefused, kRefused},
      {"single rounded", fkSingle, "0.1", "0.1", "0.1", "0.1"},
      // Char: typing takes the first byte; exact takes one byte; CSV one
      // character U+0000..U+00FF in UTF-8.
      {"char of two letters", fkChar, "ab", "a", kRefused, kRefused},
      {"char e acute in UTF-8", fkChar, "\xC3\xA9", "\xC3\x83", kRefused, "\xC3\xA9"},
      {"char empty", fkChar, "", "", "", ""},
      {"char blank", fkChar, " ", " ", " ", " "},
      // Strings: typed text loses its blanks at the ends, a CSV field keeps
      // every byte.
      {"string in blanks", fkString, "  a b \x01", "a b", "a b", "  a b \x01"},
      // Booleans are chosen in the windows, read from words in a CSV file.
      {"boolean yes", fkBoolean, "yes", kRefused, kRefused, "true"},
      {"boolean zero in blanks", fkBoolean, " 0 ", kRefused, kRefused, "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ReadUnder(TTextRule::Typing, c.kind, c.text, c.separator), c.typing) << "typing";
    EXPECT_EQ(ReadUnder(TTextRule::Exact, c.kind, c.text, c.separator), c.exact) << "exact";
    EXPECT_EQ(ReadUnder(TTextRule::Csv, c.kind, c.text, c.separator), c.csv) << "csv";
  }
}

TEST(ValueCodec, ARefusalSaysWhyAndLeavesTheValue) {
  const struct {
    TTextRule rule;
    TFieldKind kind;
    const char* text;
    const char* reason;
  } cases[] = {
      {TTextRule::Exact, fkByte, "300", "\"300\" is out of range for a byte (0..255)"},
      {TTextRule::Csv, fkWord, "x", "\"x\" is not an unsigned short integer (word)"},
      {TTextRule::Csv, fkDouble, "", "an empty field is not a double"},
      {TTextRule::Typing, fkBoolean, "true", "a boolean is chosen, not typed"},
  };
  for (const auto& c : cases) {
    void* buffer = AllocFieldValue(c.kind);
    std::memset(buffer, 0x5A, FieldValueSize(c.kind));
    std::string reason;
    EXPECT_FALSE(ReadValueText(c.kind, c.text, {c.rule, '.', false}, buffer, &reason)) << c.text;
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(*static_cast<unsigned char*>(buffer), 0x5A) << c.text;
    FreeFieldValue(buffer);
  }
}

TEST(ValueCodec, EmptyNumbersReadAsZeroOnlyWhenAskedInACsvFile) {
  for (const TFieldKind kind : {fkLong, fkDouble, fkBoolean}) {
    void* buffer = AllocFieldValue(kind);
    std::memset(buffer, 0x5A, FieldValueSize(kind));
    EXPECT_TRUE(ReadValueText(kind, " ", {TTextRule::Csv, '.', true}, buffer)) << int(kind);
    EXPECT_EQ(RoundTripText(kind, buffer), kind == fkBoolean ? "false" : "0") << int(kind);
    EXPECT_FALSE(ReadValueText(kind, " ", {TTextRule::Exact, '.', true}, buffer)) << int(kind);
    FreeFieldValue(buffer);
  }
}

template <typename T>
std::vector<unsigned char> Bytes(T value) {
  std::vector<unsigned char> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

TEST(ValueCodec, TheWritingStylesSideBySide) {
  const struct {
    const char* label;
    TFieldKind kind;
    std::vector<unsigned char> bytes;
    std::string display, roundTrip;
    char separator = '.';
  } cases[] = {
      {"a third", fkDouble, Bytes(1.0 / 3.0), "0.333333333333333", "0.3333333333333333"},
      {"a large double", fkDouble, Bytes(1e20), "1E020", "1e+20"},
      {"minus zero", fkDouble, Bytes(-0.0), "0", "-0"},
      {"a tenth in a single", fkSingle, Bytes(0.1f), "0.100000001490116", "0.1"},
      {"a comma separator", fkSingle, Bytes(0.1f), "0,100000001490116", "0.1", ','},
      {"char e acute", fkChar, Bytes(uint8_t{0xE9}), "\xE9", "\xC3\xA9"},
      {"char zero", fkChar, Bytes(uint8_t{0}), std::string(1, '\0'), ""},
      {"uint64 at its top", fkUInt64, Bytes(std::numeric_limits<uint64_t>::max()), "18446744073709551615",
       "18446744073709551615"},
      {"boolean", fkBoolean, Bytes(uint8_t{7}), "true", "true"},
      {"no such type", 13, Bytes(uint64_t{1}), "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFieldValue(c.kind, c.bytes.data(), c.separator), c.display) << c.label;
    std::string out = "x";
    AppendValueText(c.kind, c.bytes.data(), TTextStyle::RoundTrip, out, c.separator);
    EXPECT_EQ(out, "x" + c.roundTrip) << c.label;
  }
}

}  // namespace
