// The writer: where it quotes, its line ends, a failing sink, and that the
// reader gives back exactly the fields and values written, for every
// delimiter and line end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Bytes.h"
#include "CsvReader.h"
#include "CsvTestSupport.h"
#include "CsvValues.h"
#include "CsvWriter.h"
#include "FieldKinds.h"
#include "TableDef.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"
#include "VekTestSupport.h"

namespace {

using namespace std::string_literals;
using csvtest::Escaped;
using vekcsv::Delimiter;
using vekcsv::LineEnd;
using vektest::Raw;
using vektest::StringValue;
using vektest::Value;

using Rows = std::vector<std::vector<std::string>>;

// The text is complete only after Flush, so it is called before `out` is returned. Default options
// give commas and LF. A failed flush marks the test failed but still returns whatever reached the
// string.
std::string Write(const Rows& rows, vekcsv::WriterOptions options = {}) {
  std::string out;
  vekcsv::Writer writer(vekcsv::StringSink(out), options);
  for (const auto& row : rows) writer.WriteRecord(row);
  EXPECT_TRUE(writer.Flush());
  return out;
}

// Next refills the same record, so the bytes are copied out row by row. The row is added before
// its fields, so a record without fields would still count. Ok() afterwards tells an error from
// the plain end of the text.
Rows ReadBack(const std::string& text, Delimiter delimiter) {
  vekcsv::Reader reader(vekcsv::StringSource(text), delimiter);
  vekcsv::Record record;
  Rows rows;
  while (reader.Next(record)) {
    rows.emplace_back();
    for (const auto& field : record.fields) rows.back().push_back(field.bytes);
  }
  EXPECT_TRUE(reader.Ok()) << reader.LastError().message;
  return rows;
}

TEST(Writer, QuotesOnlyWhereTheReaderNeedsIt) {
  struct Case {
    const char* label;
    Rows rows;
    vekcsv::WriterOptions options;
    // A std::string, because the NUL case has a zero byte inside; a plain C string would end there
    // and hide the rest.
    std::string expected;
  };
  const vekcsv::WriterOptions comma{}, semicolon{Delimiter::kSemicolon}, tab{Delimiter::kTab};
  // Quoting adds two outer quotes and doubles inner ones: the 8 bytes of say "hi" become 12. A
  // lone empty field gets quotes, while two empty fields need only their comma. A record of no
  // fields gives the same text as one empty field, so it cannot come back as written and is left
  // out of the read-back test.
  const Case cases[] = {
      {"plain fields", {{"a", "b c"}}, comma, "a,b c\n"},
      {"the delimiter", {{"a,b", "c"}}, comma, "\"a,b\",c\n"},
      {"another delimiter's byte is plain", {{"a,b", "c;d"}}, semicolon, "a,b;\"c;d\"\n"},
      {"tab", {{"a\tb", "c,d"}}, tab, "\"a\tb\"\tc,d\n"},
      {"quotes doubled", {{"say \"hi\""}}, comma, "\"say \"\"hi\"\"\"\n"},
      {"CR", {{"a\rb"}}, comma, "\"a\rb\"\n"},
      {"LF", {{"a\nb"}}, comma, "\"a\nb\"\n"},
      {"NUL", {{"a\0b"s}}, comma, "\"a\0b\"\n"s},
      {"blanks are plain", {{" a ", "\t"}}, comma, " a ,\t\n"},
      {"bytes that are not UTF-8 are plain", {{"\xFF\xC3"}}, comma, "\xFF\xC3\n"},
      {"a lone empty field", {{""}}, comma, "\"\"\n"},
      {"a record of no fields", {{}}, comma, "\"\"\n"},
      {"two empty fields", {{"", ""}}, comma, ",\n"},
      {"a leading byte-order mark", {{"\xEF\xBB\xBFx", "y"}}, comma, "\"\xEF\xBB\xBFx\",y\n"},
      {"the mark elsewhere is plain",
       {{"a", "\xEF\xBB\xBF"}, {"\xEF\xBB\xBF"}},
       comma,
       "a,\xEF\xBB\xBF\n\xEF\xBB\xBF\n"},
      {"CRLF line ends", {{"a"}, {"b", "c"}}, {Delimiter::kComma, LineEnd::kCrLf}, "a\r\nb,c\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case has its own writer, so its first field stands at the very start of the output, the
    // one place where the byte-order mark is quoted.
    EXPECT_EQ(Escaped(Write(c.rows, c.options)), Escaped(c.expected));
  }
}

TEST(Writer, FieldsReadBackAsWritten) {
  // Each piece is 8 special bytes and a running number, so a lost or swapped piece changes the
  // result. The loop stops at 200010 bytes, after 16240 pieces.
  const std::string large = [] {
    std::string s;
    for (int i = 0; s.size() < 200000; ++i) s += "\"x\",;\t\r\n" + std::to_string(i);
    return s;
  }();
  const std::vector<std::string> tricky = {
      "",     "\"",  "\"\"", ",", ";",    "\t",   "\r",    "\n",           "\r\n",
      "\n\r", "\0"s, "a\"b", " ", "\xC3", "\xFF", "x\0y"s, "\xEF\xBB\xBF", "\xEF\xBB\xBFz",
      large};
  Rows rows;
  // This row has to stay first: after any other row the mark would be plain data.
  rows.push_back({"\xEF\xBB\xBF"});  // a first field that looks like the mark
  rows.push_back(tricky);
  for (const std::string& field : tricky) rows.push_back({field});  // one-field records, the last one empty
  // The text ends this record right after a comma, and the next record is a lone empty field at
  // the very end.
  rows.push_back({"last", ""});
  rows.push_back({""});
  for (Delimiter delimiter : {Delimiter::kComma, Delimiter::kSemicolon, Delimiter::kTab}) {
    for (LineEnd lineEnd : {LineEnd::kLf, LineEnd::kCrLf}) {
      SCOPED_TRACE(std::string("delimiter ") + static_cast<char>(delimiter) +
                   (lineEnd == LineEnd::kCrLf ? ", CRLF" : ", LF"));
      // Comparing whole rows checks record boundaries as well as bytes. EXPECT_TRUE keeps the huge
      // field out of a failure message.
      EXPECT_TRUE(ReadBack(Write(rows, {delimiter, lineEnd}), delimiter) == rows);
    }
  }
}

TEST(Writer, ASinkThatFailsIsNotCalledAgain) {
  int calls = 0;
  // Only the first call fails; a second would succeed. A writer that tried again could therefore
  // report success, and `calls` would show it.
  vekcsv::Writer writer([&calls](std::string_view) { return ++calls > 1 ? true : false; });
  const std::string field(40000, 'x');
  // Ten records make 400010 bytes with their line ends, so plenty is still to be written after the
  // first failure, wherever it comes.
  for (int i = 0; i < 10; ++i) writer.WriteRecord({field});
  EXPECT_FALSE(writer.Flush());
  EXPECT_FALSE(writer.Ok());
  EXPECT_EQ(calls, 1);
}

// A record of each type's edge values, written as RoundTripText writes them and
// read back with ReadValue, gives the same value buffers.
TEST(Writer, EdgeValuesOfEveryTypeReadBack) {
  struct Item {
    TFieldKind kind;
    Value bytes;
  };
  // Kind and byte width must agree, hence the explicit uint8_t for small literals. Char 0xE9
  // travels as the two bytes C3 A9 and char 0 as an empty field, yet each must return as one byte.
  const std::vector<Item> items = {
      {fkDouble, Raw(std::numeric_limits<double>::quiet_NaN())},
      {fkDouble, Raw(-0.0)},
      {fkDouble, Raw(std::numeric_limits<double>::infinity())},
      {fkDouble, Raw(-std::numeric_limits<double>::infinity())},
      {fkDouble, Raw(std::numeric_limits<double>::denorm_min())},
      {fkSingle, Raw(std::numeric_limits<float>::quiet_NaN())},
      {fkSingle, Raw(-0.0f)},
      {fkSingle, Raw(-std::numeric_limits<float>::infinity())},
      {fkSingle, Raw(std::numeric_limits<float>::max())},
      {fkUInt64, Raw(std::numeric_limits<uint64_t>::max())},
      {fkInt64, Raw(std::numeric_limits<int64_t>::min())},
      {fkLongWord, Raw(std::numeric_limits<uint32_t>::max())},
      {fkLong, Raw(std::numeric_limits<int32_t>::min())},
      {fkWord, Raw(std::numeric_limits<uint16_t>::max())},
      {fkShort, Raw(std::numeric_limits<int16_t>::min())},
      {fkByte, Raw<uint8_t>(255)},
      {fkBoolean, Raw<uint8_t>(1)},
      {fkBoolean, Raw<uint8_t>(0)},
      {fkChar, Raw<uint8_t>(0xE9)},
      {fkChar, Raw<uint8_t>(0)},
      {fkChar, Raw<uint8_t>(',')},
      {fkChar, Raw<uint8_t>('"')},
      {fkChar, Raw<uint8_t>('\n')},
      {fkString, StringValue("say \"hi\", then; go\ttab")},
      {fkString, StringValue("line\r\nend\rcr\nlf")},
      {fkString, StringValue("\xFF\xFE not UTF-8 \xC3")},
      {fkString, StringValue("")},
      {fkString, StringValue("\0"s)},
  };
  for (Delimiter delimiter : {Delimiter::kComma, Delimiter::kSemicolon, Delimiter::kTab}) {
    for (LineEnd lineEnd : {LineEnd::kLf, LineEnd::kCrLf}) {
      SCOPED_TRACE(std::string("delimiter ") + static_cast<char>(delimiter) +
                   (lineEnd == LineEnd::kCrLf ? ", CRLF" : ", LF"));
      std::string text;
      vekcsv::Writer writer(vekcsv::StringSink(text), {delimiter, lineEnd});
      for (const Item& item : items) writer.WriteField(RoundTripText(item.kind, item.bytes.data()));
      writer.EndRecord();
      // Each value also alone in its record, the last record last.
      for (const Item& item : items) {
        writer.WriteField(RoundTripText(item.kind, item.bytes.data()));
        writer.EndRecord();
      }
      // The reader below takes `text` as it stands, so a failed flush ends the test here.
      ASSERT_TRUE(writer.Flush());

      vekcsv::Reader reader(vekcsv::StringSource(text), delimiter);
      vekcsv::Record record;
      std::vector<std::string> fields;
      while (reader.Next(record))
        for (const auto& field : record.fields) fields.push_back(field.bytes);
      ASSERT_TRUE(reader.Ok()) << reader.LastError().message;
      // Fields are gathered without their record boundaries: 28 items written twice give 56. The
      // pairing below relies on this count, with field 28 matching item 0 again.
      ASSERT_EQ(fields.size(), 2 * items.size());
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const Item& item = items[i % items.size()];
        SCOPED_TRACE(std::string(FieldKindText(item.kind)) + " " + Escaped(item.bytes));
        void* buffer = AllocFieldValue(item.kind);
        std::string reason;
        // EXPECT lets the loop go on to free the buffer; an ASSERT would return and leak it.
        // Reading a long string may replace the buffer, so the pointer freed is the one left
        // afterwards.
        EXPECT_TRUE(vekcsv::ReadValue(item.kind, fields[i], {}, buffer, reason)) << reason;
        const Value back = vektest::ReadValue(item.kind, buffer);
        FreeFieldValue(buffer);
        // The text of a NaN does not carry its exact bits, so only being NaN is checked.
        // Everything else is compared byte for byte, which tells -0.0 from 0.0 where == would not.
        // The kind is tested first so that Load never takes a double from a shorter value.
        if (item.kind == fkDouble && std::isnan(vektest::Load<double>(item.bytes)))
          EXPECT_TRUE(std::isnan(vektest::Load<double>(back)));
        else if (item.kind == fkSingle && std::isnan(vektest::Load<float>(item.bytes)))
          EXPECT_TRUE(std::isnan(vektest::Load<float>(back)));
        else
          EXPECT_EQ(Escaped(back), Escaped(item.bytes));
      }
    }
  }
}

}  // namespace
