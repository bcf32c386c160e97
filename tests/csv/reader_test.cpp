// The reader: the records and lines of well-formed inputs, each fed whole
// and in pieces of a few bytes; faults with their line and column; the
// bytes consumed; the limits on a record; a long input streamed through a
// callback; delimiter detection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CsvReader.h"
#include "CsvTestSupport.h"

namespace {

using csvtest::ChunkedSource;
using csvtest::ReadAll;
using vekcsv::Delimiter;
using vekcsv::ErrorCode;

using namespace std::string_literals;

// Held as a std::string, so + joins it to a literal and substr can cut it short; two of its three
// bytes must come back as plain data.
const std::string kBom = "\xEF\xBB\xBF";  // a UTF-8 byte-order mark

TEST(Reader, RecordsOfWellFormedInputs) {
  struct Case {
    const char* label;
    // A std::string and not a char pointer, since one input holds a NUL; that literal needs its s
    // suffix, or the string would end at the NUL.
    std::string input;
    Delimiter delimiter;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"fields and LF", "a,b,c\nd,e,f\n", Delimiter::kComma, {"1:[a][b][c]", "2:[d][e][f]"}},
      {"last record without a line end", "a,b\nc,d", Delimiter::kComma, {"1:[a][b]", "2:[c][d]"}},
      {"CRLF", "a,b\r\nc,d\r\n", Delimiter::kComma, {"1:[a][b]", "2:[c][d]"}},
      {"lone CR", "a,b\rc,d\r", Delimiter::kComma, {"1:[a][b]", "2:[c][d]"}},
      {"mixed line ends, one line each",
       "a\r\nb\nc\rd",
       Delimiter::kComma,
       {"1:[a]", "2:[b]", "3:[c]", "4:[d]"}},
      {"two lone CRs: an empty line between", "a\r\rb", Delimiter::kComma, {"1:[a]", "2:[]", "3:[b]"}},
      {"quoted: delimiter, doubled quotes, empty",
       "\"a,b\",\"say \"\"hi\"\"\",\"\"\n",
       Delimiter::kComma,
       {"1:q[a,b]q[say \"hi\"]q[]"}},
      {"quoted line ends kept and counted",
       "\"1\r\n2\",x\n\"3\n4\r5\",y\nz,w\n",
       Delimiter::kComma,
       {"1:q[1\\r\\n2][x]", "3:q[3\\n4\\r5][y]", "6:[z][w]"}},
      {"LF CR inside quotes is two lines", "\"a\n\rb\"\nc", Delimiter::kComma, {"1:q[a\\n\\rb]", "4:[c]"}},
      {"quoted field ends the input", "a,\"b\"", Delimiter::kComma, {"1:[a]q[b]"}},
      {"closing quote then CRLF", "\"a\"\r\n\"b\"", Delimiter::kComma, {"1:q[a]", "2:q[b]"}},
      {"blanks are kept", " a , b \n", Delimiter::kComma, {"1:[ a ][ b ]"}},
      {"empty fields", ",,\na,\n", Delimiter::kComma, {"1:[][][]", "2:[a][]"}},
      {"delimiter at the very end", "a,", Delimiter::kComma, {"1:[a][]"}},
      {"empty line inside: one empty field", "a\n\nb\n", Delimiter::kComma, {"1:[a]", "2:[]", "3:[b]"}},
      {"empty line first", "\na\n", Delimiter::kComma, {"1:[]", "2:[a]"}},
      {"empty lines at the end ignored", "a\n\n\r\n\r", Delimiter::kComma, {"1:[a]"}},
      {"empty lines then data", "a\n\r\n\nb", Delimiter::kComma, {"1:[a]", "2:[]", "3:[]", "4:[b]"}},
      {"lone quoted empty field is a record", "\"\"\n", Delimiter::kComma, {"1:q[]"}},
      {"byte-order mark skipped", kBom + "a,b\n", Delimiter::kComma, {"1:[a][b]"}},
      {"byte-order mark then quote", kBom + "\"a\"\n", Delimiter::kComma, {"1:q[a]"}},
      {"byte-order mark later is data", "a\n" + kBom, Delimiter::kComma, {"1:[a]", "2:[\\xEF\\xBB\\xBF]"}},
      {"part of a byte-order mark is data", kBom.substr(0, 2) + "a", Delimiter::kComma, {"1:[\\xEF\\xBBa]"}},
      {"empty input", "", Delimiter::kComma, {}},
      {"only a byte-order mark", kBom, Delimiter::kComma, {}},
      {"only line ends", "\n\r\n\r", Delimiter::kComma, {}},
      {"semicolon: commas are data", "1,5;2\n", Delimiter::kSemicolon, {"1:[1,5][2]"}},
      {"semicolon: quoted semicolon", "a;\"b;c\"\n", Delimiter::kSemicolon, {"1:[a]q[b;c]"}},
      {"tab: commas and blanks are data", "a\tb,c\t d\n", Delimiter::kTab, {"1:[a][b,c][ d]"}},
      {"NUL inside quotes kept", "\"a\0b\"\n"s, Delimiter::kComma, {"1:q[a\\x00b]"}},
      {"bytes that are not UTF-8", "\xFF\xFE,\xC3\n", Delimiter::kComma, {"1:[\\xFF\\xFE][\\xC3]"}},
  };
  // Each input is read five times, in pieces from one byte up to 1 MiB, which holds every input
  // here whole; the result must not depend on the piece size.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every boundary between reads: a CRLF, a doubled quote or the mark
    // split over two reads must read as whole.
    for (std::size_t chunk :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{1} << 20}) {
      SCOPED_TRACE("pieces of " + std::to_string(chunk));
      const csvtest::ReadOutcome outcome = ReadAll(ChunkedSource(c.input, chunk), c.delimiter);
      EXPECT_EQ(outcome.error.code, ErrorCode::kNone) << outcome.error.message;
      EXPECT_EQ(outcome.records, c.records);
      // Bytes that yield no record still count as consumed: the byte-order mark and trailing empty
      // lines. "\n\r\n\r" has no records but 4 bytes consumed.
      EXPECT_EQ(outcome.consumed, c.input.size());
    }
  }
}

// The column in a message is the number of the field, not of the byte: in ab,c"d the quote is the
// fifth byte but is reported at column 2. The line is the one the fault stands on, except for an
// unclosed quote, which is reported where it opens, since the end of the input says nothing about
// where to look.
TEST(Reader, FaultsNameTheirLineAndColumn) {
  struct Case {
    const char* label;
    std::string input;
    ErrorCode code;
    std::string message;
    // Counts the records returned before the fault. The record holding the fault is not returned,
    // not even its good fields: "x\n\"a\"b,c\n" gives 1.
    std::size_t recordsBefore;
  };
  // Inputs with a NUL carry the s suffix so that their full length is kept. The binary input is
  // split after \x7F because a hex escape takes in as many hex digits as follow it, and the E of
  // ELF is one.
  const Case cases[] = {
      {"unclosed quote: the line it opens on", "a,b\nc,\"d\ne\n", ErrorCode::kUnclosedQuote,
       "line 2, column 2: a quoted field is not closed before the end of the input", 1},
      {"unclosed quote alone", "\"", ErrorCode::kUnclosedQuote,
       "line 1, column 1: a quoted field is not closed before the end of the input", 0},
      {"quote inside an unquoted field", "ab,c\"d\n", ErrorCode::kStrayQuote,
       "line 1, column 2: a quote inside an unquoted field", 0},
      {"text after a closing quote", "x\n\"a\"b,c\n", ErrorCode::kStrayQuote,
       "line 2, column 1: text after the closing quote of a quoted field", 1},
      {"a blank after a closing quote", "\"a\" ,b", ErrorCode::kStrayQuote,
       "line 1, column 1: text after the closing quote of a quoted field", 0},
      {"a fault after a quoted line end is on its own line", "\"a\r\nb\",\"c\"x", ErrorCode::kStrayQuote,
       "line 2, column 2: text after the closing quote of a quoted field", 0},
      {"lines after lone CRs", "a\rb\rc,d\"\r", ErrorCode::kStrayQuote,
       "line 3, column 2: a quote inside an unquoted field", 2},
      {"NUL outside quotes", "a,b\nc,d\0\n"s, ErrorCode::kNotText,
       "line 2, column 2: a NUL byte outside quotes: not a text file", 1},
      {"NUL after a closing quote", "\"a\"\0"s, ErrorCode::kNotText,
       "line 1, column 1: a NUL byte outside quotes: not a text file", 0},
      {"NUL in an empty field", "a,\0"s, ErrorCode::kNotText,
       "line 1, column 2: a NUL byte outside quotes: not a text file", 0},
      {"a binary file",
       "\x7F"
       "ELF\x02\x01\x01\0\0\0"s,
       ErrorCode::kNotText, "line 1, column 1: a NUL byte outside quotes: not a text file", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // One byte at a time and all at once: a fault must have the same place and wording whether its
    // bytes come in one read or in many.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{1} << 20}) {
      vekcsv::Reader reader(ChunkedSource(c.input, chunk), Delimiter::kComma);
      vekcsv::Record record;
      std::size_t records = 0;
      while (reader.Next(record)) ++records;
      // Next returns false both at the end and at a fault, so the loop alone can't tell them
      // apart; the checks on LastError do.
      EXPECT_EQ(records, c.recordsBefore);
      EXPECT_EQ(reader.LastError().code, c.code);
      EXPECT_EQ(reader.LastError().message, c.message);
      // The fault stays: nothing more is read.
      EXPECT_FALSE(reader.Next(record));
      EXPECT_EQ(reader.LastError().message, c.message);
    }
  }
}

TEST(Reader, ErrorFieldsGiveLineAndColumn) {
  vekcsv::Reader reader(vekcsv::StringSource("a,b\n\"x\ny\",\"z\"w\n"), Delimiter::kComma);
  vekcsv::Record record;
  // The body is empty because only the error left after the last call matters here.
  while (reader.Next(record)) {
  }
  EXPECT_EQ(reader.LastError().code, ErrorCode::kStrayQuote);
  EXPECT_EQ(reader.LastError().line, 3);
  EXPECT_EQ(reader.LastError().column, 2);
}

// The c has been read when the source fails, but it isn't returned as a record: without a line end
// or the end of the input, nothing shows that it is complete. The fault names its line, 3, and no
// column.
TEST(Reader, AFailedReadEndsWithAnErrorAfterTheRecordsBefore) {
  int calls = 0;
  // A source returns the number of bytes it wrote to the buffer, 0 at the end of the input and a
  // negative number on failure.
  vekcsv::ReadFn source = [&calls](char* buffer, std::size_t) -> std::ptrdiff_t {
    if (++calls > 1) return -1;
    // Five bytes leave out the literal's closing NUL, which would otherwise be read as a NUL
    // outside quotes.
    std::memcpy(buffer, "a\nb\nc", 5);
    return 5;
  };
  const csvtest::ReadOutcome outcome = ReadAll(source, Delimiter::kComma);
  EXPECT_EQ(outcome.records, (std::vector<std::string>{"1:[a]", "2:[b]"}));
  EXPECT_EQ(outcome.error.code, ErrorCode::kReadFailed);
  EXPECT_EQ(outcome.error.message, "line 3: cannot read the input");
}

// BytesConsumed must give the end of the record just returned, not how far the source has been
// read. The ends add up as 3 for the mark plus 6 for the first line, 9; 6 more for the quoted
// record and its LF, 15; 1 for the empty line, 16; and 4 for the last record, 20.
TEST(Reader, BytesConsumedEndsAfterEachRecord) {
  const std::string input = kBom + "ab,c\r\n\"x\ny\"\n\nlast";
  vekcsv::Reader reader(ChunkedSource(input, 2), Delimiter::kComma);
  vekcsv::Record record;
  std::vector<uint64_t> ends;
  while (reader.Next(record)) ends.push_back(reader.BytesConsumed());
  EXPECT_TRUE(reader.Ok());
  EXPECT_EQ(ends, (std::vector<uint64_t>{9, 15, 16, 20}));
  // The empty line between the data is one of the four, as it is returned as a record.
  EXPECT_EQ(reader.RecordsRead(), 4);
}

// The byte limit counts the content of the fields, without delimiters, enclosing quotes or the
// line end of the record. So 01234,56789 is exactly 10, and a doubled quote counts once:
// "0123""567890" holds 4 + 1 + 6 = 11 and is refused. A line end inside quotes is content, so nine
// digits with CR and LF are 11 as well.
TEST(Reader, RecordsBeyondTheLimitsAreFaults) {
  struct Case {
    const char* label;
    std::string input;
    // Filled in the order bytes, then fields. Each case sets one of them tight and leaves the
    // other far out of reach, so that only the tight one can fail.
    vekcsv::ReaderLimits limits;
    std::string message;  // empty: read without a fault
  };
  // A delimiter at the end opens one more field, so a,b,c, has four and breaks a limit of three.
  // The message gives the limit in MiB when it is a whole MiB and in bytes for small ones.
  const Case cases[] = {
      {"exactly the byte limit", "01234,56789\n", {10, 100}, ""},
      {"one byte over, unquoted",
       "x\n01234,567890\n",
       {10, 100},
       "line 2, column 2: the record is larger than 10 bytes"},
      {"one byte over, quoted",
       "\"0123\"\"567890\"",
       {10, 100},
       "line 1, column 1: the record is larger than 10 bytes"},
      {"over in a quoted line end",
       "\"012345678\r\n\"",
       {10, 100},
       "line 2, column 1: the record is larger than 10 bytes"},
      {"the limit is per record", "0123456789\n0123456789\n", {10, 100}, ""},
      {"exactly the field limit", "a,b,c\n", {100, 3}, ""},
      {"one field over", "a,b,c,\n", {100, 3}, "line 1, column 4: more than 3 fields in one record"},
      {"limits in MiB",
       std::string((1 << 20) + 1, 'x'),
       {1 << 20, 100},
       "line 1, column 1: the record is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Pieces of 7 bytes make records of about 10 bytes span reads, so the count must carry over
    // from one read to the next.
    const csvtest::ReadOutcome outcome = ReadAll(ChunkedSource(c.input, 7), Delimiter::kComma, c.limits);
    EXPECT_EQ(outcome.error.message, c.message);
    EXPECT_EQ(outcome.error.code, c.message.empty() ? ErrorCode::kNone : ErrorCode::kTooLarge);
  }
}

// A generated input of 50 MB read through a callback: the reader keeps up
// with it record by record (the 64 KiB reads never hold a whole record
// boundary in the same place twice, as the records are 61..67 bytes).
TEST(Reader, StreamsALongInput) {
  // The ull makes the shift 64 bits wide, to match the counters it is compared with.
  const uint64_t target = 50ull << 20;
  uint64_t generated = 0;
  int64_t made = 0;
  // Rows made but not yet handed out. A row that doesn't fit in the buffer leaves its rest here
  // for the next call.
  std::string pending;
  vekcsv::ReadFn source = [&](char* buffer, std::size_t capacity) -> std::ptrdiff_t {
    // Rows are added whole until the target is reached, so the input ends with a complete row and
    // may run a little past the target. After that pending drains, and an empty one makes the
    // source return 0, which ends the input.
    while (pending.size() < capacity && generated + pending.size() < target) {
      const std::string n = std::to_string(++made);
      pending += n + ",\"text, with \"\"quotes\"\"\r\nand a line end\",plain " + n + "\n";
    }
    const std::size_t size = std::min(capacity, pending.size());
    std::memcpy(buffer, pending.data(), size);
    pending.erase(0, size);
    // Must follow the erase in step with it: generated plus pending.size() is the total made so
    // far, and the loop above relies on that sum to stop.
    generated += size;
    return static_cast<std::ptrdiff_t>(size);
  };
  vekcsv::Reader reader(source, Delimiter::kComma);
  vekcsv::Record record;
  int64_t records = 0;
  // One flag for all rows instead of an expectation per field keeps the test fast and a failure
  // short.
  bool allAsMade = true;
  while (reader.Next(record)) {
    ++records;
    const std::string n = std::to_string(records);
    allAsMade = allAsMade && record.line == 2 * records - 1 && record.fields.size() == 3 &&
                record.fields[0].bytes == n &&
                record.fields[1].bytes == "text, with \"quotes\"\r\nand a line end" &&
                record.fields[2].bytes == "plain " + n;
    // Leaving here keeps the first wrong record in place for the message below; another Next would
    // overwrite it.
    if (!allAsMade) break;
  }
  EXPECT_TRUE(allAsMade) << "record " << records << ": " << csvtest::Describe(record);
  EXPECT_TRUE(reader.Ok()) << reader.LastError().message;
  // Together with the byte count below, this shows that no row was lost at a boundary between
  // reads and that the source was read to its end.
  EXPECT_EQ(records, made);
  EXPECT_EQ(reader.BytesConsumed(), generated);
  EXPECT_GE(generated, target);
}

TEST(Reader, RefusesADelimiterOutsideTheThree) {
  // The constructor has no result to return, so a bad delimiter shows only at the first Next,
  // which fails without giving a record.
  vekcsv::Reader reader(vekcsv::StringSource("a|b\n"), static_cast<Delimiter>('|'));
  vekcsv::Record record;
  EXPECT_FALSE(reader.Next(record));
  EXPECT_EQ(reader.LastError().code, ErrorCode::kBadArgument);
}

// Lines that start with the comment character, and empty lines with them,
// are no records; the lines after them keep their numbers.
TEST(Reader, CommentLinesAreSkipped) {
  struct Case {
    const char* label;
    std::string input;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"comment lines first", "# a comment\n# another, with a comma\na,b\n", {"3:[a][b]"}},
      {"between records, with CRLF and lone CR", "a\r\n#x\r\n#y\rb\n", {"1:[a]", "4:[b]"}},
      {"empty lines are skipped too", "#x\n\na\n\n\nb\n", {"3:[a]", "6:[b]"}},
      {"a comment ending the input", "a\n#x", {"1:[a]"}},
      {"only comments", "#x\n#y\n", {}},
      {"after a byte-order mark", kBom + "#x\na\n", {"2:[a]"}},
      {"not after blanks", " #x\n", {"1:[ #x]"}},
      {"not inside a record", "a,#b\n", {"1:[a][#b]"}},
      {"not inside quotes at the start of a line", "\"a\n#b\"\n", {"1:q[a\\n#b]"}},
      {"a quoted # is data", "\"#a\",b\n", {"1:q[#a][b]"}},
  };
  vekcsv::ReaderOptions options;
  // Setting this also changes empty lines: without a comment character an empty line between
  // records is a record with one empty field, with one it is dropped.
  options.comment = '#';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      vekcsv::Reader reader(ChunkedSource(c.input, chunk), options);
      vekcsv::Record record;
      std::vector<std::string> records;
      while (reader.Next(record)) records.push_back(csvtest::Describe(record));
      EXPECT_TRUE(reader.Ok()) << reader.LastError().message;
      EXPECT_EQ(records, c.records) << "pieces of " << chunk;
      // Skipped comment lines are part of the bytes consumed, though no record accounts for them.
      EXPECT_EQ(reader.BytesConsumed(), c.input.size());
    }
  }
}

TEST(Reader, RefusesACommentCharacterThatCouldBeData) {
  // The tab is refused although the delimiter here is the comma, and so are control characters and
  // bytes beyond ASCII.
  for (const char comment : {'"', ',', ' ', '\t', '\n', '\x7F', '\xE9'}) {
    // Traced as a number, since several of these characters can't be printed.
    SCOPED_TRACE(static_cast<int>(comment));
    vekcsv::ReaderOptions options;
    options.comment = comment;
    vekcsv::Reader reader(vekcsv::StringSource("a\n"), options);
    vekcsv::Record record;
    // The input holds none of these characters: the options themselves are refused, before any
    // data is looked at.
    EXPECT_FALSE(reader.Next(record));
    EXPECT_EQ(reader.LastError().code, ErrorCode::kBadArgument);
  }
}

// A delimiter fits when it splits every record looked at into the same number of fields, more than
// one. With name;price, x;1,5 and y;2,25 the comma gives 1, 2 and 2 fields and the semicolon 2
// each time, so the semicolon is chosen. When none fits, the result is the comma with detected
// false, so a caller must look at the flag to tell a guess from a find.
TEST(DetectDelimiter, ChoosesTheDelimiterThatSplitsEveryLineAlike) {
  struct Case {
    const char* label;
    std::string sample;
    // Says whether the sample is the entire input. If not, its last line may be cut anywhere and
    // is left out: a;b, c;d, e;f;g fits the semicolon with two fields each, but as a whole input
    // the third line has three and nothing fits.
    bool whole;
    Delimiter delimiter;
    bool detected;
  };
  // Twenty records of two fields and one of three: the semicolon is found only if the last one is
  // not looked at.
  std::string twentyThenRagged;
  for (int i = 0; i < 20; ++i) twentyThenRagged += "a;b\n";
  twentyThenRagged += "c;d;e\n";
  const Case cases[] = {
      {"comma", "a,b,c\n1,2,3\n", true, Delimiter::kComma, true},
      {"semicolon with decimal commas", "name;price\nx;1,5\ny;2,25\n", true, Delimiter::kSemicolon, true},
      {"tab with commas in text", "a\tb\nx, y\tz\n", true, Delimiter::kTab, true},
      {"delimiters in quotes do not count", "\"a,b\";c\n\"d,e\";f\n", true, Delimiter::kSemicolon, true},
      {"a quoted line end", "\"x\ny\";b\nc;d\n", true, Delimiter::kSemicolon, true},
      {"comma first when several fit", "a,b;c\nd,e;f\n", true, Delimiter::kComma, true},
      {"one line", "a;b", true, Delimiter::kSemicolon, true},
      {"one column", "a\nb\n", true, Delimiter::kComma, false},
      {"counts differ", "a,b\nc,d,e\n", true, Delimiter::kComma, false},
      {"a fault in the text", "a,b\"\nc,d\n", true, Delimiter::kComma, false},
      {"an empty line inside", "a;b\n\nc;d\n", true, Delimiter::kComma, false},
      {"empty", "", true, Delimiter::kComma, false},
      {"cut last line not looked at", "a;b\nc;d\ne;f;g", false, Delimiter::kSemicolon, true},
      {"the same line looked at when whole", "a;b\nc;d\ne;f;g", true, Delimiter::kComma, false},
      {"a quoted field cut by the sample's end", "a;b\n\"c\nd", false, Delimiter::kSemicolon, true},
      {"no whole line in a cut sample", "a;b;c", false, Delimiter::kComma, false},
      {"only the first 20 records", twentyThenRagged, true, Delimiter::kSemicolon, true},
      {"a first line longer than the sample, whole", std::string(70000, 'x') + ",y\n1,2\n", true,
       Delimiter::kComma, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const vekcsv::Detection detection = vekcsv::DetectDelimiter(c.sample, c.whole);
    EXPECT_EQ(detection.delimiter, c.delimiter);
    EXPECT_EQ(detection.detected, c.detected);
  }
}

// Detection from whole records, however long, read as the import will
// read them (comment lines skipped, text converted); and which other
// delimiters the records hold, for a message when they do not fit.
TEST(DetectDelimiter, FromWholeRecordsOfTheInputAsItIsRead) {
  struct Case {
    const char* label;
    std::string input;
    vekcsv::ReaderOptions options;
    Delimiter delimiter;
    bool detected;
    // Delimiters that occur in the records but were not chosen. Those in skipped comment lines
    // don't count, which is why the same input has none with comments skipped and two without.
    std::vector<Delimiter> others;
  };
  // Far longer than a 64 KiB read, so the first record is complete only after many reads.
  const std::string longName(200 * 1024, 'n');
  vekcsv::ReaderOptions comments;
  comments.comment = '#';
  vekcsv::ReaderOptions utf16;
  utf16.encoding = vekcsv::Encoding::kUtf16;
  // The UTF-16 literal is split where a digit or the letter a would otherwise be taken into the
  // escape before it: \0 followed by 1 would be read as the one octal escape \01.
  const Case cases[] = {
      {"a first line of 200 KiB", longName + ",b,c\n1,2,3\n", {}, Delimiter::kComma, true, {}},
      {"a quoted first field of 200 KiB",
       "\"" + longName + "\n\";b\n1;2\n",
       {},
       Delimiter::kSemicolon,
       true,
       {}},
      {"comment lines skipped", "# zone; comments\n#\na\tb\n1\t2\n", comments, Delimiter::kTab, true, {}},
      {"comment lines read as records",
       "# zone; comments\n#\na\tb\n1\t2\n",
       {},
       Delimiter::kComma,
       false,
       {Delimiter::kSemicolon, Delimiter::kTab}},
      {"UTF-16 converted",
       "\xFF\xFE"
       "a\0;\0b\0\n\0"
       "1\0;\0"
       "2\0"s,
       utf16,
       Delimiter::kSemicolon,
       true,
       {}},
      {"tabs inside comma fields",
       "name,place\nx,a\tb\ny,c\td\n",
       {},
       Delimiter::kComma,
       true,
       {Delimiter::kTab}},
      {"nothing fits: the comma's records",
       "a;b,c\nd\n",
       {},
       Delimiter::kComma,
       false,
       {Delimiter::kSemicolon}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int opened = 0;
    const vekcsv::Detection detection = vekcsv::DetectDelimiter(
        [&] {
          ++opened;
          return ChunkedSource(c.input, 4096);
        },
        c.options);
    EXPECT_EQ(detection.delimiter, c.delimiter);
    EXPECT_EQ(detection.detected, c.detected);
    EXPECT_EQ(detection.others, c.others);
    EXPECT_GE(opened, 1);
    // There are three delimiters, so the input may be opened at most once for each; for a large
    // file every further pass would cost time.
    EXPECT_LE(opened, 3);
  }
}

// Detection from a source that cannot be rewound (standard input): the
// source given back yields the whole input from its first byte.
TEST(DetectDelimiter, FromASourceGivesEveryByteBack) {
  struct Case {
    const char* label;
    std::string input;
    Delimiter delimiter;
    bool detected;
  };
  std::string longInput;
  // The quoted semicolon must not count: each row has two fields, not three.
  for (int i = 0; longInput.size() < 200 * 1024; ++i) longInput += "row " + std::to_string(i) + ";\"x;y\"\n";
  const Case cases[] = {
      {"longer than the sample", longInput, Delimiter::kSemicolon, true},
      {"a first line longer than a read", std::string(100 * 1024, 'h') + "\th\n1\t2\n", Delimiter::kTab,
       true},
      // All of it fits in the sample, so its last line counts.
      {"short, no last line end", "a\tb\nc\td", Delimiter::kTab, true},
      {"empty", "", Delimiter::kComma, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Once a source has returned 0 it must not be called again, as a terminal could then wait for
    // more typing. These two flags record whether that happens.
    bool calledAfterEnd = false, ended = false;
    vekcsv::ReadFn inner = ChunkedSource(c.input, 7);
    vekcsv::ReadFn source = [&](char* buffer, std::size_t capacity) {
      // Checked before the call to inner, while ended still tells how the previous call went.
      calledAfterEnd = calledAfterEnd || ended;
      const std::ptrdiff_t n = inner(buffer, capacity);
      ended = n == 0;
      return n;
    };
    // Replaces source with one that first gives back the bytes read for detection and then goes on
    // with the rest, so the loop below reads through the new one.
    const vekcsv::Detection detection = vekcsv::DetectDelimiter(source);
    EXPECT_EQ(detection.delimiter, c.delimiter);
    EXPECT_EQ(detection.detected, c.detected);
    std::string again;
    char buffer[1000];
    for (std::ptrdiff_t n; (n = source(buffer, sizeof buffer)) > 0;)
      again.append(buffer, static_cast<std::size_t>(n));
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not 200 KiB of text.
    EXPECT_TRUE(again == c.input) << again.size() << " bytes read again of " << c.input.size();
    // Checked after the input has been read back, so it covers both detection and the source it
    // leaves behind.
    EXPECT_FALSE(calledAfterEnd);
  }
}

}  // namespace

namespace {

// Every record of the input read with these options, described.
csvtest::ReadOutcome ReadWith(const std::string& input, const vekcsv::ReaderOptions& options) {
  // Pieces of 3 bytes, so that most fields and quotes are split between reads.
  vekcsv::Reader reader(ChunkedSource(input, 3), options);
  vekcsv::Record record;
  csvtest::ReadOutcome outcome;
  while (reader.Next(record)) outcome.records.push_back(csvtest::Describe(record));
  // Taken after the loop, when Next has returned false: it holds the fault, or kNone at a normal
  // end.
  outcome.error = reader.LastError();
  return outcome;
}

// Without a quote character a quote is a byte of its field wherever it
// stands, and fields end at the delimiter and the line end only.
TEST(Reader, WithoutAQuoteCharacterQuotesAreText) {
  struct Case {
    const char* label;
    std::string input;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"a quote inside a value",
       "500001\tQuote \"x\" 1824\tParis\n",
       {"1:[500001][Quote \"x\" 1824][Paris]"}},
      {"a quote at a field's start", "\"a\tb\"\n", {"1:[\"a][b\"]"}},
      {"doubled quotes stay doubled", "\"\"\t\"\"\"\"\n", {"1:[\"\"][\"\"\"\"]"}},
      {"no line end inside quotes", "\"a\nb\"\tc\n", {"1:[\"a]", "2:[b\"][c]"}},
  };
  vekcsv::ReaderOptions options;
  options.delimiter = Delimiter::kTab;
  // A NUL stands for no quote character.
  options.quote = '\0';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const csvtest::ReadOutcome outcome = ReadWith(c.input, options);
    EXPECT_EQ(outcome.error.code, ErrorCode::kNone) << outcome.error.message;
    EXPECT_EQ(outcome.records, c.records);
  }
  // Read with quotes, the first is refused.
  options.quote = '"';
  EXPECT_EQ(ReadWith(cases[0].input, options).error.message,
            "line 1, column 2: a quote inside an unquoted field");
  // Other quote characters are refused as an argument, even for an input without quotes.
  options.quote = '\'';
  EXPECT_EQ(ReadWith("a", options).error.code, ErrorCode::kBadArgument);
}

// Tab-separated text is found when tabs split every record however many
// fields each has, and is read without quotes when its quotes open no
// field; with decimal commas the comma is not tried.
TEST(DetectDelimiter, TabsInEveryRecordAndQuotesThatOpenNoField) {
  struct Case {
    const char* label;
    std::string input;
    char comment;
    bool decimalComma;
    Delimiter delimiter;
    bool detected;
    char quote;
  };
  // Tabs needn't split the records alike, but each record must have one: the line "# comments"
  // read as a record has none and rules the tab out. Against a comma that fits too, the number of
  // fields decides: tabs giving 3 and 4 win over the comma's 2 and 2, but at 2 each the comma
  // wins. Quotes are given up only if none opens a field; a"b" inside a value allows it, while a
  // field that starts with a quote and then breaks the rules leaves the text undetected.
  const Case cases[] = {
      {"rows of three and four fields, a comma in one",
       "# comments\nAD\t+4230+00131\tEurope/Andorra\nAQ\t-7750+16636\tAntarctica/McMurdo\tMcMurdo, South "
       "Pole\n",
       '#', false, Delimiter::kTab, true, '"'},
      {"the same with its comment lines read as records",
       "# comments\nAD\t+4230+00131\tEurope/Andorra\nAQ\t-7750+16636\tAntarctica/McMurdo\tMcMurdo, South "
       "Pole\n",
       '\0', false, Delimiter::kComma, false, '"'},
      {"a row without a tab", "a\tb\nc\n", '\0', false, Delimiter::kComma, false, '"'},
      {"quotes inside values", "500001\tQuote \"x\" 1824\tParis\n500002\tBy \"y\"\tRome\n", '\0', false,
       Delimiter::kTab, true, '\0'},
      {"quotes inside values, rows of two lengths", "1\tQuote \"x\"\n2\tb\tc\n", '\0', false, Delimiter::kTab,
       true, '\0'},
      {"quoted fields, as our copy writes them", "Id\tName\n1\t\"say \"\"hi\"\"\"\n2\t\"a\tb\"\n", '\0',
       false, Delimiter::kTab, true, '"'},
      {"a quote opening a field refused further on", "a\t\"b\" c\nd\te\n", '\0', false, Delimiter::kComma,
       false, '"'},
      {"no quotes at all", "a\tb\nc\td\n", '\0', false, Delimiter::kTab, true, '"'},
      {"decimal commas in tab-separated lines: tabs split more", "1\tn\t1,5\n2\tm\t2,5\tnote\n", '\0', false,
       Delimiter::kTab, true, '"'},
      {"a comma in every tab-separated line: split alike, the comma first", "a\tb, c\nd\te, f\n", '\0', false,
       Delimiter::kComma, true, '"'},
      {"decimal commas split alike by the comma", "1;2,5\n2;3,5\n", '\0', false, Delimiter::kComma, true,
       '"'},
      {"the comma not tried", "1;2,5\n2;3,5\n", '\0', true, Delimiter::kSemicolon, true, '"'},
      {"nothing fits: the semicolon assumed", "a\nb\n", '\0', true, Delimiter::kSemicolon, false, '"'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    vekcsv::ReaderOptions options;
    options.comment = c.comment;
    const vekcsv::Detection detection =
        vekcsv::DetectDelimiter([&] { return ChunkedSource(c.input, 5); }, options, c.decimalComma);
    EXPECT_EQ(detection.delimiter, c.delimiter);
    EXPECT_EQ(detection.detected, c.detected);
    EXPECT_EQ(detection.quote, c.quote);
    // The quote found for the delimiter chosen, as when it is chosen by hand.
    options.delimiter = detection.delimiter;
    EXPECT_EQ(vekcsv::DetectQuote([&] { return ChunkedSource(c.input, 5); }, options), c.quote);
  }
  // Only tab-separated text goes without quotes unless none is asked for;
  // then every delimiter is tried so.
  vekcsv::ReaderOptions commas;
  // Opens a new source at each call, so the three detections below each read from the start.
  const auto quoted = [] { return vekcsv::StringSource("a,Quote \"x\"\nb,c\n"); };
  EXPECT_EQ(vekcsv::DetectQuote(quoted, commas), '"');
  EXPECT_FALSE(vekcsv::DetectDelimiter(quoted, commas).detected);
  // With no quote character asked for, the inner quotes are text and the comma splits both records
  // in two, so the input refused above is now detected.
  commas.quote = '\0';
  const vekcsv::Detection bare = vekcsv::DetectDelimiter(quoted, commas);
  EXPECT_TRUE(bare.detected);
  EXPECT_EQ(bare.delimiter, Delimiter::kComma);
  EXPECT_EQ(bare.quote, '\0');
}

}  // namespace
