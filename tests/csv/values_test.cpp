// Field values as CSV text: the strict reading of each type at and beyond
// its edges, the messages, the texts written, and that every written text
// reads back to the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "Bytes.h"
#include "CsvTestSupport.h"
#include "CsvValues.h"
#include "FieldKinds.h"
#include "TableDef.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"
#include "VekTestSupport.h"

namespace {

using namespace std::string_literals;
using vektest::Raw;
using vektest::StringValue;
using vektest::Value;

// A value buffer of the type, freed at the end.
class Buffer {
 public:
  // The kind settles how much memory is allocated, and it is kept because a bare pointer tells
  // neither the type nor the size when the bytes are read back.
  explicit Buffer(TFieldKind kind) : kind_(kind), buffer_(AllocFieldValue(kind)) {}
  // Starts from given bytes rather than a fresh value, for tests that need a known content
  // beforehand. The memory is exactly as long as those bytes, so they must be a complete value of
  // the kind.
  explicit Buffer(TFieldKind kind, const Value& bytes) : kind_(kind), buffer_(std::malloc(bytes.size())) {
    std::memcpy(buffer_, bytes.data(), bytes.size());
  }
  // Frees whatever pointer is held at the end, which need not be the one allocated at the start,
  // since a reader may have replaced it through Get().
  ~Buffer() { FreeFieldValue(buffer_); }
  // A copy would hold the same pointer, and both destructors would free it.
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  // Returns a reference to the pointer itself, so that a reader can put a different buffer in its
  // place and this object still owns the result.
  void*& Get() { return buffer_; }
  // Takes the bytes out as a Value of their own, which stays usable after this buffer is freed.
  Value Bytes() const { return vektest::ReadValue(kind_, buffer_); }

 private:
  TFieldKind kind_;
  void* buffer_;
};

// The outcome of one reading, kept apart from the buffer so that it can be checked after the
// buffer is gone.
struct Reading {
  bool ok;
  Value bytes;  // the buffer afterwards
  // Left to the reader to fill; the tests compare it only for refused texts and otherwise print it
  // when a reading fails unexpectedly.
  std::string reason;
};

// Reads one text into a fresh buffer of the kind. The decimal separator is not passed and so stays
// at its default, the point; a test of the comma has to call vekcsv::ReadValue itself.
Reading Read(TFieldKind kind, const std::string& text, bool emptyAsZero = false) {
  Buffer buffer(kind);
  Reading reading;
  reading.ok = vekcsv::ReadValue(kind, text, vekcsv::ValueOptions{emptyAsZero}, buffer.Get(), reading.reason);
  // Must be taken before the return, because the buffer is freed when the function ends. It is
  // filled after a refusal too.
  reading.bytes = buffer.Bytes();
  return reading;
}

// Both sides of a comparison go through the same escaping, so a failed check prints control
// characters and stray bytes in a form that can be read.
std::string Hex(const Value& bytes) { return csvtest::Escaped(bytes); }

// Results are compared as bytes and not as numbers. Compared as numbers, -0.0 would equal 0.0 and
// hide a lost sign, while a NaN would not even equal itself.
TEST(ReadValue, AcceptsEachTypesValuesUpToItsEdges) {
  struct Case {
    const char* label;
    TFieldKind kind;
    // A std::string and not a char pointer, because some rows contain a NUL byte, at which a
    // pointer's text would end.
    std::string text;
    Value expected;
    // Has a default so that rows may leave it out; only the last five set it.
    bool emptyAsZero = false;
  };
  // The single just above 1 is 1 + 2^-23, about 1.00000012. The midpoint to its upper neighbour is
  // 1.000000178813934326..., and the text 1.0000001788139343 lies just below it, so one rounding
  // gives this value. A double would land on the midpoint, and the tie would then go to the even
  // neighbour above.
  const float nextAfterOne = std::nextafter(1.0f, 2.0f);
  // Edges of a single come from rounding: 3.40282356e38 is above the largest single but below the
  // halfway point near 3.40282357e38, so it still reads as the maximum. The smallest subnormal is
  // about 1.4e-45, and 1e-45 is more than half of it, so it rounds up to it. 16777217 lies midway
  // between 16777216 and 16777218 and goes to the even one. A char takes either the UTF-8 form of
  // U+0080..U+00FF or one lone byte, so both C3 A9 and E9 give E9.
  const Case cases[] = {
      {"byte 0", fkByte, "0", Raw<uint8_t>(0)},
      {"byte 255", fkByte, "255", Raw<uint8_t>(255)},
      {"byte with blanks", fkByte, " \t7 ", Raw<uint8_t>(7)},
      {"byte with plus and leading zeros", fkByte, "+007", Raw<uint8_t>(7)},
      {"byte minus zero", fkByte, "-0", Raw<uint8_t>(0)},
      {"short min", fkShort, "-32768", Raw<int16_t>(-32768)},
      {"short max", fkShort, "32767", Raw<int16_t>(32767)},
      {"word max", fkWord, "65535", Raw<uint16_t>(65535)},
      {"long min", fkLong, "-2147483648", Raw<int32_t>(std::numeric_limits<int32_t>::min())},
      {"long max", fkLong, "2147483647", Raw<int32_t>(2147483647)},
      {"longword max", fkLongWord, "4294967295", Raw<uint32_t>(4294967295u)},
      {"int64 min", fkInt64, "-9223372036854775808", Raw(std::numeric_limits<int64_t>::min())},
      {"int64 max", fkInt64, "9223372036854775807", Raw(std::numeric_limits<int64_t>::max())},
      {"uint64 max", fkUInt64, "18446744073709551615", Raw(std::numeric_limits<uint64_t>::max())},
      {"uint64 leading zeros", fkUInt64, "000000000000000000000000001", Raw<uint64_t>(1)},
      {"double", fkDouble, "1.5", Raw(1.5)},
      {"double 0.1 exactly rounded", fkDouble, "0.1", Raw(0.1)},
      {"double minus zero", fkDouble, "-0", Raw(-0.0)},
      {"double max", fkDouble, "1.7976931348623157e308", Raw(std::numeric_limits<double>::max())},
      {"double smallest subnormal", fkDouble, "5e-324", Raw(std::numeric_limits<double>::denorm_min())},
      {"double exponent forms", fkDouble, "+2.5E-3", Raw(2.5e-3)},
      {"double point first", fkDouble, "-.5", Raw(-0.5)},
      {"double point last", fkDouble, "5.", Raw(5.0)},
      {"double exponent with plus", fkDouble, "1e+2", Raw(100.0)},
      {"double with blanks", fkDouble, " 3.25\t", Raw(3.25)},
      {"double zero with huge exponent", fkDouble, "0e999999", Raw(0.0)},
      {"double NAN", fkDouble, "NAN", Raw(std::numeric_limits<double>::quiet_NaN())},
      {"double nan any case", fkDouble, "nAn", Raw(std::numeric_limits<double>::quiet_NaN())},
      {"double INF", fkDouble, "inf", Raw(std::numeric_limits<double>::infinity())},
      {"double +INF", fkDouble, "+Inf", Raw(std::numeric_limits<double>::infinity())},
      {"double -INF", fkDouble, "-INF", Raw(-std::numeric_limits<double>::infinity())},
      {"single max", fkSingle, "3.4028235e38", Raw(std::numeric_limits<float>::max())},
      {"single rounds down to max", fkSingle, "3.40282356e38", Raw(std::numeric_limits<float>::max())},
      {"single negative max", fkSingle, "-3.4028235e38", Raw(-std::numeric_limits<float>::max())},
      {"single smallest subnormal", fkSingle, "1e-45", Raw(std::numeric_limits<float>::denorm_min())},
      {"single 0.1 rounded as a single", fkSingle, "0.1", Raw(0.1f)},
      {"single 2^24 + 1 rounds to even", fkSingle, "16777217", Raw(16777216.0f)},
      // Just below the midpoint of two singles, but the nearest double is
      // the midpoint itself: rounding through a double would go up.
      {"single rounded once", fkSingle, "1.0000001788139343", Raw(nextAfterOne)},
      {"single NAN", fkSingle, "nan", Raw(std::numeric_limits<float>::quiet_NaN())},
      {"single -INF", fkSingle, "-inf", Raw(-std::numeric_limits<float>::infinity())},
      {"char empty is zero", fkChar, "", Raw<uint8_t>(0)},
      {"char ASCII", fkChar, "A", Raw<uint8_t>('A')},
      {"char blank", fkChar, " ", Raw<uint8_t>(' ')},
      {"char quote", fkChar, "\"", Raw<uint8_t>('"')},
      {"char NUL byte", fkChar, "\0"s, Raw<uint8_t>(0)},
      {"char e acute as UTF-8", fkChar, "\xC3\xA9", Raw<uint8_t>(0xE9)},
      {"char U+0080", fkChar, "\xC2\x80", Raw<uint8_t>(0x80)},
      {"char U+00FF", fkChar, "\xC3\xBF", Raw<uint8_t>(0xFF)},
      {"char lone byte E9", fkChar, "\xE9", Raw<uint8_t>(0xE9)},
      {"char lone byte C3", fkChar, "\xC3", Raw<uint8_t>(0xC3)},
      {"boolean true", fkBoolean, "true", Raw<uint8_t>(1)},
      {"boolean TRUE", fkBoolean, "TRUE", Raw<uint8_t>(1)},
      {"boolean False", fkBoolean, "False", Raw<uint8_t>(0)},
      {"boolean 1", fkBoolean, "1", Raw<uint8_t>(1)},
      {"boolean 0 with blanks", fkBoolean, " 0 ", Raw<uint8_t>(0)},
      {"boolean Y", fkBoolean, "Y", Raw<uint8_t>(1)},
      {"boolean n", fkBoolean, "n", Raw<uint8_t>(0)},
      {"boolean Yes", fkBoolean, "Yes", Raw<uint8_t>(1)},
      {"boolean NO", fkBoolean, "NO", Raw<uint8_t>(0)},
      {"boolean on with blanks", fkBoolean, " on\t", Raw<uint8_t>(1)},
      {"boolean Off", fkBoolean, "Off", Raw<uint8_t>(0)},
      {"string empty", fkString, "", StringValue("")},
      {"string blanks kept", fkString, " a b \t", StringValue(" a b \t")},
      {"string bytes not UTF-8", fkString, "\xFF\xFE\xC3", StringValue("\xFF\xFE\xC3")},
      {"string line ends and NUL", fkString, "x\r\ny\0z"s, StringValue("x\r\ny\0z"s)},
      {"string long", fkString, std::string(100000, 'q'), StringValue(std::string(100000, 'q'))},
      {"empty byte as zero", fkByte, "", Raw<uint8_t>(0), true},
      {"blank double as zero", fkDouble, "  ", Raw(0.0), true},
      {"empty boolean as false", fkBoolean, "", Raw<uint8_t>(0), true},
      {"empty single as zero", fkSingle, "", Raw(0.0f), true},
      {"empty string is still empty", fkString, "", StringValue(""), true},
  };
  for (const Case& c : cases) {
    // Names the row in any failure below. The checks are EXPECT and not ASSERT, so one bad row
    // does not stop the rest from running.
    SCOPED_TRACE(c.label);
    const Reading reading = Read(c.kind, c.text, c.emptyAsZero);
    EXPECT_TRUE(reading.ok) << reading.reason;
    EXPECT_EQ(Hex(reading.bytes), Hex(c.expected));
  }
}

// Two refusals are told apart: a text shaped like a number but too large or too small is out of
// range, and any other is not a value of the type. The shape comes first, so
// 99999999999999999999999x is no integer, although its digits alone would be out of range.
TEST(ReadValue, RefusesWhatIsNotExactlyAValueOfTheType) {
  // The end shared by the messages for booleans, which list the accepted spellings.
  const std::string kBooleans = "(true or false, yes or no, y or n, on or off, 1 or 0)";
  struct Case {
    const char* label;
    TFieldKind kind;
    std::string text;
    // The whole message, compared exactly, so a change of its wording has to be made here as well.
    std::string reason;
  };
  // A number that is not zero but would round to zero is refused, such as 1e-400 for a double or
  // 1e-46 for a single, whereas 0e999999 is a true zero and is accepted above. C1 A9 would decode
  // to 69, the letter i, but is longer than that letter needs and so is no valid UTF-8. In the
  // messages, valid UTF-8 stays as it is, control characters and stray bytes appear as \x and two
  // digits, and a text of 100 letters is cut to 40 and three points.
  const Case cases[] = {
      {"byte over", fkByte, "256", "\"256\" is out of range for a byte (0..255)"},
      {"byte negative", fkByte, "-1", "\"-1\" is out of range for a byte (0..255)"},
      {"short over", fkShort, "32768",
       "\"32768\" is out of range for a short(16-bit) integer (short, -32768..32767)"},
      {"short under", fkShort, "-32769",
       "\"-32769\" is out of range for a short(16-bit) integer (short, -32768..32767)"},
      {"word over", fkWord, "65536",
       "\"65536\" is out of range for an unsigned short integer (word, 0..65535)"},
      {"long over", fkLong, "2147483648",
       "\"2147483648\" is out of range for a long(32-bit) integer (long, -2147483648..2147483647)"},
      {"long under", fkLong, "-2147483649",
       "\"-2147483649\" is out of range for a long(32-bit) integer (long, -2147483648..2147483647)"},
      {"longword over", fkLongWord, "4294967296",
       "\"4294967296\" is out of range for an unsigned long integer (longword, 0..4294967295)"},
      {"longword negative", fkLongWord, "-1",
       "\"-1\" is out of range for an unsigned long integer (longword, 0..4294967295)"},
      {"int64 over", fkInt64, "9223372036854775808",
       "\"9223372036854775808\" is out of range for a 64-bit integer "
       "(int64, -9223372036854775808..9223372036854775807)"},
      {"int64 under", fkInt64, "-9223372036854775809",
       "\"-9223372036854775809\" is out of range for a 64-bit integer "
       "(int64, -9223372036854775808..9223372036854775807)"},
      {"uint64 over", fkUInt64, "18446744073709551616",
       "\"18446744073709551616\" is out of range for an unsigned 64-bit integer (uint64, "
       "0..18446744073709551615)"},
      {"uint64 far over", fkUInt64, "99999999999999999999999",
       "\"99999999999999999999999\" is out of range for an unsigned 64-bit integer "
       "(uint64, 0..18446744073709551615)"},
      {"too many digits and a letter", fkUInt64, "99999999999999999999999x",
       "\"99999999999999999999999x\" is not an unsigned 64-bit integer (uint64)"},
      {"letters", fkLong, "12a", "\"12a\" is not a long(32-bit) integer (long)"},
      {"blank inside", fkLong, "1 2", "\"1 2\" is not a long(32-bit) integer (long)"},
      {"hexadecimal", fkLong, "0x10", "\"0x10\" is not a long(32-bit) integer (long)"},
      {"exponent in an integer", fkLong, "1e3", "\"1e3\" is not a long(32-bit) integer (long)"},
      {"point in an integer", fkLong, "1.0", "\"1.0\" is not a long(32-bit) integer (long)"},
      {"sign alone", fkLong, "-", "\"-\" is not a long(32-bit) integer (long)"},
      {"two signs", fkLong, "--1", "\"--1\" is not a long(32-bit) integer (long)"},
      {"other blanks are not trimmed", fkLong, "\r5\n",
       "\"\\x0D5\\x0A\" is not a long(32-bit) integer (long)"},
      {"non-ASCII digit", fkLong, "\xD9\xA1", "\"\xD9\xA1\" is not a long(32-bit) integer (long)"},
      {"not a double", fkDouble, "abc", "\"abc\" is not a double"},
      {"decimal comma", fkDouble, "1,5", "\"1,5\" is not a double"},
      {"exponent without digits", fkDouble, "1e", "\"1e\" is not a double"},
      {"exponent alone", fkDouble, "e5", "\"e5\" is not a double"},
      {"point alone", fkDouble, ".", "\".\" is not a double"},
      {"two points", fkDouble, "1.2.3", "\"1.2.3\" is not a double"},
      {"infinity spelt out", fkDouble, "infinity", "\"infinity\" is not a double"},
      {"negative NaN", fkDouble, "-nan", "\"-nan\" is not a double"},
      {"NaN with payload", fkDouble, "nan(1)", "\"nan(1)\" is not a double"},
      {"hexadecimal float", fkDouble, "0x1p3", "\"0x1p3\" is not a double"},
      {"double overflow", fkDouble, "1e309", "\"1e309\" is out of range for a double"},
      {"double negative overflow", fkDouble, "-1.8e308", "\"-1.8e308\" is out of range for a double"},
      {"double underflow to zero", fkDouble, "1e-400", "\"1e-400\" is out of range for a double"},
      {"single over after rounding", fkSingle, "3.4028236e38",
       "\"3.4028236e38\" is out of range for a single"},
      {"single negative over", fkSingle, "-1e39", "\"-1e39\" is out of range for a single"},
      {"single underflow to zero", fkSingle, "1e-46", "\"1e-46\" is out of range for a single"},
      {"char two characters", fkChar, "ab", "\"ab\" is not a char (one character U+0000..U+00FF)"},
      {"char beyond U+00FF", fkChar, "\xC4\x80", "\"\xC4\x80\" is not a char (one character U+0000..U+00FF)"},
      {"char euro sign", fkChar, "\xE2\x82\xAC",
       "\"\xE2\x82\xAC\" is not a char (one character U+0000..U+00FF)"},
      {"char two lone bytes", fkChar, "\xE9\xE9",
       "\"\\xE9\\xE9\" is not a char (one character U+0000..U+00FF)"},
      {"char overlong form", fkChar, "\xC1\xA9",
       "\"\\xC1\\xA9\" is not a char (one character U+0000..U+00FF)"},
      {"char not trimmed", fkChar, "\xC3\xA9 ", "\"\xC3\xA9 \" is not a char (one character U+0000..U+00FF)"},
      {"boolean 2", fkBoolean, "2", "\"2\" is not a boolean " + kBooleans},
      {"boolean t", fkBoolean, "t", "\"t\" is not a boolean " + kBooleans},
      {"boolean yeah", fkBoolean, "yeah", "\"yeah\" is not a boolean " + kBooleans},
      {"boolean o", fkBoolean, "o", "\"o\" is not a boolean " + kBooleans},
      {"boolean yes with a quote", fkBoolean, "'yes'", "\"'yes'\" is not a boolean " + kBooleans},
      {"blanks only", fkLong, " \t ", "an empty field is not a long(32-bit) integer (long)"},
      {"long text is cut", fkDouble, std::string(100, 'x'),
       "\"" + std::string(40, 'x') + "...\" is not a double"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Empty fields are not asked to be zero here, which is why the row of blanks is refused, with
    // the message for an empty field.
    const Reading reading = Read(c.kind, c.text);
    EXPECT_FALSE(reading.ok);
    EXPECT_EQ(reading.reason, c.reason);
  }
}

TEST(ReadValue, AnEmptyFieldIsNoNumberUnlessAskedFor) {
  // Relies on the kinds from fkShort to fkBoolean following one another. Strings and chars have to
  // stay outside this range, because an empty text is a valid value for them and the refusal
  // expected below would fail.
  for (TFieldKind kind = fkShort; kind <= fkBoolean; ++kind) {
    SCOPED_TRACE(FieldKindText(kind));
    const Reading refused = Read(kind, "");
    EXPECT_FALSE(refused.ok);
    // The type as the dialogs name it, and as the command line does where
    // that differs.
    const std::string text = FieldKindText(kind), shortName = FieldKindShortName(kind);
    // Builds the message from the two names. fkLong gives "an empty field is not a long(32-bit)
    // integer (long)", fkUInt64 gets "an" because its name starts with "unsigned", and fkDouble
    // has no part in brackets because both of its names are "double".
    EXPECT_EQ(refused.reason, std::string("an empty field is not a") +
                                  (std::string("aeiou").find(text[0]) != std::string::npos ? "n " : " ") +
                                  text + (shortName != text ? " (" + shortName + ")" : ""));
    const Reading zero = Read(kind, "", true);
    EXPECT_TRUE(zero.ok) << zero.reason;
    // One expected value serves all these kinds, since zero bytes throughout are the integer 0,
    // the floating-point +0.0 and false alike.
    EXPECT_EQ(zero.bytes, Value(FieldValueSize(kind), '\0'));
  }
}

// With the decimal comma a single's or a double's decimals follow a comma
// and a point is no part of a number; other types read as ever. A text
// refused with the point that reads with the comma is told apart, for the
// message that names the option.
TEST(ReadValue, TheDecimalCommaReadsSinglesAndDoubles) {
  struct Case {
    const char* label;
    TFieldKind kind;
    std::string text;
    // Empty can mark a refusal because no accepted row in this table expects a value of no bytes.
    Value expected;       // empty: refused
    std::string reason;   // when refused
    // True only where the comma makes the difference: 7 reads either way and 1,5,5 reads neither
    // way, so both have false.
    bool readsWithComma;  // ReadsWithDecimalComma of the text
  };
  // The message for 1.5 names the separator in force, while 1,5,5 gets the plain one. 1,5e39 is
  // well formed with the comma but too large for a single, so it does not count as readable with
  // the comma. In a long the comma is refused, and in a string it is an ordinary character.
  const Case cases[] = {
      {"double", fkDouble, "1,5", Raw(1.5), "", true},
      {"single", fkSingle, "-0,25", Raw(-0.25f), "", true},
      {"with an exponent", fkDouble, "2,5E-3", Raw(2.5e-3), "", true},
      {"in blanks", fkDouble, " 3,25\t", Raw(3.25), "", true},
      {"without a separator", fkDouble, "7", Raw(7.0), "", false},
      {"infinity", fkDouble, "-INF", Raw(-std::numeric_limits<double>::infinity()), "", false},
      {"a point", fkDouble, "1.5", {}, "\"1.5\" is not a double (the decimal separator is a comma)", false},
      {"two commas", fkDouble, "1,5,5", {}, "\"1,5,5\" is not a double", false},
      {"beyond the range", fkSingle, "1,5e39", {}, "\"1,5e39\" is out of range for a single", false},
      {"a comma in a long", fkLong, "1,5", {}, "\"1,5\" is not a long(32-bit) integer (long)", false},
      {"a comma in a string", fkString, "1,5", StringValue("1,5"), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Made here and not through Read(), which has no parameter for the separator.
    Buffer buffer(c.kind);
    std::string reason;
    // The options are, in order, empty as zero and the decimal separator.
    const bool ok = vekcsv::ReadValue(c.kind, c.text, vekcsv::ValueOptions{false, ','}, buffer.Get(), reason);
    EXPECT_EQ(ok, !c.expected.empty());
    if (ok) {
      EXPECT_EQ(Hex(buffer.Bytes()), Hex(c.expected));
    } else {
      EXPECT_EQ(reason, c.reason);
    }
    // With the point, the same text is refused or reads alike.
    const Reading point = Read(c.kind, c.text);
    EXPECT_EQ(vekcsv::ReadsWithDecimalComma(c.kind, c.text), c.readsWithComma);
    // Checked in one direction only. A false answer says nothing about the reading with the point:
    // 7 is accepted there, 1,5,5 is refused.
    if (c.readsWithComma) {
      EXPECT_FALSE(point.ok);
    }
  }
}

// Covers both kinds of refusal, out of range (256 for a byte) and badly formed (12x for an int64),
// since a reader could fail at either stage with the buffer already half written.
TEST(ReadValue, ARefusedTextLeavesTheBufferAlone) {
  struct Case {
    const char* label;
    TFieldKind kind;
    // Not zero in any row, so a reader that cleared the buffer before refusing would be noticed.
    Value before;
    std::string text;
  };
  const Case cases[] = {
      {"byte", fkByte, Raw<uint8_t>(42), "256"}, {"int64", fkInt64, Raw<int64_t>(-5), "12x"},
      {"double", fkDouble, Raw(2.5), "1e999"},   {"single", fkSingle, Raw(2.5f), "1e39"},
      {"char", fkChar, Raw<uint8_t>('z'), "zz"}, {"boolean", fkBoolean, Raw<uint8_t>(1), "nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Buffer buffer(c.kind, c.before);
    // Keeps the pointer to show that a refusal does not swap in another buffer, which equal bytes
    // alone would not reveal.
    void* const where = buffer.Get();
    std::string reason;
    EXPECT_FALSE(vekcsv::ReadValue(c.kind, c.text, {}, buffer.Get(), reason));
    EXPECT_EQ(buffer.Get(), where);
    EXPECT_EQ(buffer.Bytes(), c.before);
  }
}

// Checks the exact text written for chosen values; the next test checks that the texts read back.
TEST(RoundTripText, WritesEachTypeAsItReadsBack) {
  struct Case {
    const char* label;
    TFieldKind kind;
    Value bytes;
    std::string text;
  };
  // Numbers are written with as few digits as will read back: the single 0.1 gives 0.1 and not the
  // longer digits it has as a double. Some values do not keep their bytes: a NaN loses its sign
  // and payload and becomes NAN, a boolean byte of 2 becomes true, which reads back as 1, and a
  // string whose length is negative is written as empty.
  const Case cases[] = {
      {"short min", fkShort, Raw<int16_t>(-32768), "-32768"},
      {"long min", fkLong, Raw(std::numeric_limits<int32_t>::min()), "-2147483648"},
      {"int64 min", fkInt64, Raw(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {"byte max", fkByte, Raw<uint8_t>(255), "255"},
      {"word max", fkWord, Raw<uint16_t>(65535), "65535"},
      {"longword max", fkLongWord, Raw<uint32_t>(4294967295u), "4294967295"},
      {"uint64 max", fkUInt64, Raw(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {"single 0.1 not widened", fkSingle, Raw(0.1f), "0.1"},
      {"single max", fkSingle, Raw(std::numeric_limits<float>::max()), "3.4028235e+38"},
      {"single smallest subnormal", fkSingle, Raw(std::numeric_limits<float>::denorm_min()), "1e-45"},
      {"single 2^24", fkSingle, Raw(16777216.0f), "16777216"},
      {"single minus zero", fkSingle, Raw(-0.0f), "-0"},
      {"single NaN", fkSingle, Raw(std::numeric_limits<float>::quiet_NaN()), "NAN"},
      {"single -INF", fkSingle, Raw(-std::numeric_limits<float>::infinity()), "-INF"},
      {"double 0.1", fkDouble, Raw(0.1), "0.1"},
      {"double a third", fkDouble, Raw(1.0 / 3), "0.3333333333333333"},
      {"double minus zero", fkDouble, Raw(-0.0), "-0"},
      {"double max", fkDouble, Raw(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
      {"double smallest subnormal", fkDouble, Raw(std::numeric_limits<double>::denorm_min()), "5e-324"},
      {"double negative NaN with payload", fkDouble, Raw<uint64_t>(0xFFF0000000000123ull), "NAN"},
      {"double INF", fkDouble, Raw(std::numeric_limits<double>::infinity()), "INF"},
      {"double -INF", fkDouble, Raw(-std::numeric_limits<double>::infinity()), "-INF"},
      {"boolean false", fkBoolean, Raw<uint8_t>(0), "false"},
      {"boolean true", fkBoolean, Raw<uint8_t>(1), "true"},
      {"boolean any other byte is true", fkBoolean, Raw<uint8_t>(2), "true"},
      {"char zero is empty", fkChar, Raw<uint8_t>(0), ""},
      {"char ASCII", fkChar, Raw<uint8_t>('A'), "A"},
      {"char E9 as UTF-8", fkChar, Raw<uint8_t>(0xE9), "\xC3\xA9"},
      {"char 80 as UTF-8", fkChar, Raw<uint8_t>(0x80), "\xC2\x80"},
      {"string bytes as they are", fkString, StringValue("a,\"b\"\r\n\xFF"), "a,\"b\"\r\n\xFF"},
      {"string with NUL", fkString, StringValue("a\0b"s), "a\0b"s},
      {"string negative length", fkString, Raw<int32_t>(-3), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Only the address is passed, so the kind alone decides how the bytes are interpreted, and
    // they must form a complete value of it.
    EXPECT_EQ(Hex(RoundTripText(c.kind, c.bytes.data())), Hex(c.text));
  }
}

// Every char, and many values of every number type chosen from their
// bits, read back from their text to the same bits (a NaN to a NaN).
TEST(RoundTripText, ReadsBackToTheSameBits) {
  // Returns an AssertionResult so that a failure shows the value, its text and what was read back.
  // An ASSERT inside would not compile, because it returns nothing from a function that must
  // return a value.
  const auto roundTrip = [](TFieldKind kind, const Value& bytes) -> ::testing::AssertionResult {
    const std::string text = RoundTripText(kind, bytes.data());
    const Reading reading = Read(kind, text);
    // Stops here on a refusal, because the bytes in the buffer are then no result of the reading.
    if (!reading.ok) return ::testing::AssertionFailure() << Hex(text) << ": " << reading.reason;
    // Equal bits are the rule, so -0.0 has to come back as -0.0; the two checks below make the
    // exception for NaNs.
    bool same = reading.bytes == bytes;
    // Every NaN is written as NAN and reads back as one quiet NaN, so 0xFFF0000000000123 returns
    // with other bits and only being a NaN can be required.
    if (!same && kind == fkDouble)
      same = std::isnan(vektest::Load<double>(bytes)) && std::isnan(vektest::Load<double>(reading.bytes));
    if (!same && kind == fkSingle)
      same = std::isnan(vektest::Load<float>(bytes)) && std::isnan(vektest::Load<float>(reading.bytes));
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << FieldKindText(kind) << " " << Hex(bytes) << " wrote " << Hex(text)
                                         << " read back " << Hex(reading.bytes);
  };
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  // Code 0 makes the trip through an empty text.
  for (int code = 0; code < 256; ++code) ASSERT_TRUE(roundTrip(fkChar, Raw(static_cast<uint8_t>(code))));
  // The fixed seed gives the same values in each run, so a failure can be repeated.
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 100000; ++i) {
    const uint64_t bits = random();
    // The bits are taken as they are, not converted as a number, so all exponents occur, along
    // with infinities and NaNs. ASSERT ends the test at the first failure instead of reporting
    // thousands.
    ASSERT_TRUE(roundTrip(fkDouble, Raw(bits)));
    ASSERT_TRUE(roundTrip(fkSingle, Raw(static_cast<uint32_t>(bits))));
    ASSERT_TRUE(roundTrip(fkInt64, Raw(bits)));
    // The shift is between 0 and 63, which keeps it defined for 64 bits and varies the length of
    // the number. Unshifted, nearly all values would have 19 or 20 digits, and short ones would
    // hardly be tried.
    ASSERT_TRUE(roundTrip(fkUInt64, Raw(bits >> (bits % 64))));
    // Takes bits 7 to 38. The different shifts here and below give each type another part of the
    // same random number. The unsigned type only carries the bits, whose top one becomes the sign
    // of the long.
    ASSERT_TRUE(roundTrip(fkLong, Raw(static_cast<uint32_t>(bits >> 7))));
    ASSERT_TRUE(roundTrip(fkLongWord, Raw(static_cast<uint32_t>(bits >> 13))));
    ASSERT_TRUE(roundTrip(fkShort, Raw(static_cast<uint16_t>(bits >> 3))));
    ASSERT_TRUE(roundTrip(fkWord, Raw(static_cast<uint16_t>(bits >> 5))));
    ASSERT_TRUE(roundTrip(fkByte, Raw(static_cast<uint8_t>(bits >> 9))));
  }
  // Subnormals and the neighbours of the edges, which random bits rarely hit.
  for (uint32_t bits : {0x00000001u, 0x007FFFFFu, 0x00800000u, 0x7F7FFFFFu, 0x80000001u, 0xFF7FFFFFu})
    ASSERT_TRUE(roundTrip(fkSingle, Raw(bits)));
  // In order: the smallest and the largest subnormal, the smallest normal number, the largest
  // finite one, then the negative number nearest to zero and the lowest finite one. The singles
  // above follow the same pattern.
  for (uint64_t bits : {0x1ull, 0x000FFFFFFFFFFFFFull, 0x0010000000000000ull, 0x7FEFFFFFFFFFFFFFull,
                        0x8000000000000001ull, 0xFFEFFFFFFFFFFFFFull})
    ASSERT_TRUE(roundTrip(fkDouble, Raw(bits)));
}

}  // namespace
