// Table import: every type read back from its export; columns matched to
// fields by name, by number and by position; the mapping's faults, found
// before anything is read; faulty records listed with their line, column
// and field; and the table exactly as before whenever the import fails or
// is cancelled.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "CsvExport.h"
#include "CsvFile.h"
#include "CsvImport.h"
#include "CsvTables.h"
#include "CsvTestSupport.h"
#include "ForeignTable.h"
#include "VekTestSupport.h"

namespace {

using namespace std::string_literals;
using vekcsv::Delimiter;
using vekcsv::ErrorCode;
using vekcsv::LineEnd;
using vekcsv::Mapping;
using vektest::Raw;
using vektest::Record;
using vektest::StringValue;

// In a mapping, entry i says where field i comes from: a positive number names a column, counted
// from 1, and kByName leaves the field to the header. kOut feeds it from no column, so a number
// field is stored as zero. Fields beyond the end of a shorter list behave as kByName.
constexpr int32_t kByName = Mapping::kByName;
constexpr int32_t kOut = Mapping::kUnmapped;

// The tests compare the whole list at once, so a missing fault, an extra one or a changed order
// all fail. Codes and hints are not in it and are checked apart.
std::vector<std::string> Messages(const vekcsv::ImportResult& result) {
  std::vector<std::string> messages;
  for (const vekcsv::Error& error : result.errors) messages.push_back(error.message);
  return messages;
}

// A small table of goods with an index on Qty, holding two records, so that
// a failed import shows in every order if it left anything behind.
class ImportTest : public ::testing::Test {
 protected:
  // Also called by hand in ShortRowsArePaddedOnlyWhenAskedFor to start again with the two records.
  // Whoever does so must close table_ first, as the same path is created anew.
  void SetUp() override {
    ASSERT_TRUE(vektest::CreateTable(path_, kGoods));
    table_ = vektest::OpenTable(path_);
    ASSERT_NE(table_, nullptr);
    for (const Record& record : kBefore) ASSERT_TRUE(vektest::AddRecord(table_.get(), record));
    // Taken after both records are in, because Unchanged() compares with this snapshot. Reading
    // the table earlier would make each later comparison fail.
    before_ = vektest::ReadAllOrders(table_.get());
  }

  // With the default mapping the fields are matched to the header's names, or by position when
  // options.header is false. The result is returned unchecked, since many tests expect a failure.
  vekcsv::ImportResult Import(const std::string& csv, const vekcsv::ImportOptions& options = {},
                              const Mapping& mapping = {}) {
    return vekcsv::ImportCsv(table_.get(), csvtest::ChunkedSource(csv, 5), options, mapping);
  }

  // The table holds the records it held before, and no more, in every order.
  ::testing::AssertionResult Unchanged() {
    // The count the table keeps of itself is checked apart from the records that its orders yield,
    // so a rollback that restored one but not the other is noticed.
    if (table_->RecordCount != static_cast<int32_t>(kBefore.size()))
      return ::testing::AssertionFailure() << table_->RecordCount << " records";
    if (vektest::ReadAllOrders(table_.get()) != before_)
      return ::testing::AssertionFailure() << "records changed";
    return ::testing::AssertionSuccess();
  }

  // The records added after the two of before, in the order of adding.
  std::vector<Record> Added() {
    // Order 0 is the order of adding, so the new records follow the first two. The table must
    // still hold those two, or the range would begin past its end. Callers that take back() also
    // need at least one record to have been added.
    std::vector<Record> all = vektest::ReadOrder(table_.get(), 0);
    return std::vector<Record>(all.begin() + static_cast<std::ptrdiff_t>(kBefore.size()), all.end());
  }

  // The values stand in the order of kGoods' fields, because a record is compared value by value
  // with what the table returns. A boolean is one byte, 0 or 1. The function is static and needs
  // no fixture state, so kBefore can be built with it.
  static Record Goods(const std::string& name, double price, int32_t qty, bool flag, char code) {
    return {StringValue(name), Raw(price), Raw(qty), Raw<uint8_t>(flag ? 1 : 0), Raw(code)};
  }

  // Index fields are numbered from 1, so {3} is Qty. The index is read as order 1, after order 0,
  // the order of adding.
  const vektest::TableDef kGoods = {
      {{"Name", fkString}, {"Price", fkDouble}, {"Qty", fkLong}, {"Flag", fkBoolean}, {"Code", fkChar}},
      {{"ByQty", {3}}}};
  // The quantities fall, 9 then 1, so the two orders differ: order 0 gives "old one", "old two"
  // and order 1 gives "old two", "old one". Equal orders would hide a mix-up between them.
  const std::vector<Record> kBefore = {Goods("old one", 1.25, 9, true, 'a'),
                                       Goods("old two", 2.5, 1, false, 'b')};

  vektest::TempDir dir_;
  // Must be declared after dir_, since members are initialised in the order of declaration and
  // this one calls dir_. Members are destroyed in reverse, so table_ is released before the folder
  // object goes.
  std::string path_ = dir_.File("goods.vek");
  vektest::TablePtr table_;
  std::vector<std::vector<Record>> before_;
};

// Every type's edge values, exported and imported into an empty table of
// the same fields, with each delimiter and line end.
TEST_F(ImportTest, EveryTypeReadsBackFromItsExport) {
  const std::string sourcePath = dir_.File("every.vek");
  ASSERT_TRUE(vektest::CreateTable(sourcePath, csvtest::kEveryType));
  vektest::TablePtr source = vektest::OpenTable(sourcePath);
  ASSERT_NE(source, nullptr);
  for (const Record& record : csvtest::kEdgeRecords) ASSERT_TRUE(vektest::AddRecord(source.get(), record));
  // Kept to show at the end that six exports and imports into other tables left the source as it
  // was.
  const std::vector<Record> expected = vektest::ReadOrder(source.get(), 0);

  // Gives each of the six pairs of delimiter and line end a table file of its own, copy1.vek to
  // copy6.vek, so no round sees the records of another.
  int copies = 0;
  for (Delimiter delimiter : {Delimiter::kComma, Delimiter::kSemicolon, Delimiter::kTab}) {
    for (LineEnd lineEnd : {LineEnd::kLf, LineEnd::kCrLf}) {
      SCOPED_TRACE(std::string("delimiter ") + static_cast<char>(delimiter) +
                   (lineEnd == LineEnd::kCrLf ? ", CRLF" : ", LF"));
      std::string text;
      ASSERT_TRUE(
          vekcsv::ExportTable(source.get(), 1, vekcsv::StringSink(text), {delimiter, lineEnd, true}).ok);
      const std::string copyPath = dir_.File("copy" + std::to_string(++copies) + ".vek");
      ASSERT_TRUE(vektest::CreateTable(copyPath, csvtest::kEveryType));
      vektest::TablePtr copy = vektest::OpenTable(copyPath);
      ASSERT_NE(copy, nullptr);
      // Only the delimiter has to be told to the import. The line end is left unset, so both LF
      // and CRLF must be read without being announced.
      vekcsv::ImportOptions options;
      options.delimiter = delimiter;
      const vekcsv::ImportResult result = vekcsv::ImportCsv(copy.get(), vekcsv::StringSource(text), options);
      ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0].message);
      EXPECT_EQ(result.imported, 3);
      EXPECT_EQ(result.read, 3);
      EXPECT_TRUE(result.notes.empty());
      // Exported in the order of the index: the same records, in that order.
      const std::vector<Record> back = vektest::ReadOrder(copy.get(), 0);
      // The export ran in order 1 of the source, so the copy's order of adding must equal the
      // source's order 1, not its order 0.
      const std::vector<Record> byCount = vektest::ReadOrder(source.get(), 1);
      ASSERT_EQ(back.size(), byCount.size());
      // Compared as described text, record by record, so that a failure names the record and shows
      // its values. The sizes were asserted equal first, which keeps byCount[i] within range.
      for (std::size_t i = 0; i < back.size(); ++i)
        EXPECT_EQ(vektest::Describe(back[i]), vektest::Describe(byCount[i])) << "record " << i + 1;
    }
  }
  EXPECT_EQ(vektest::ReadOrder(source.get(), 0), expected);
}

TEST_F(ImportTest, MatchesHeaderNamesWithoutCaseInAnyOrder) {
  // " NAME " matches Name, so blanks around a header name are dropped as well as case. The quoted
  // comma stays inside the value. The last value is the two-byte UTF-8 form of U+00E9 and ends up
  // as the single byte E9, because a char field holds one byte.
  const vekcsv::ImportResult result = Import(
      "qty, NAME ,price,Comment,flag,CODE\n"
      "3,first,1.5,not read,true,x\n"
      "-4,\"second, with a comma\",-0.25,,0,\xC3\xA9\n");
  ASSERT_TRUE(result.ok) << Messages(result)[0];
  EXPECT_EQ(result.imported, 2);
  EXPECT_EQ(result.notes, (std::vector<std::string>{"column 4 \"Comment\" feeds no field and is ignored"}));
  EXPECT_EQ(Added(), (std::vector<Record>{Goods("first", 1.5, 3, true, 'x'),
                                          Goods("second, with a comma", -0.25, -4, false, '\xE9')}));
  // The new records took their places in the index too.
  EXPECT_EQ(vektest::ReadOrder(table_.get(), 1).front(),
            Goods("second, with a comma", -0.25, -4, false, '\xE9'));
}

TEST_F(ImportTest, AnExactNameWinsOverOneThatDiffersInCase) {
  const std::string path = dir_.File("cases.vek");
  // Such a table comes from elsewhere: the engine makes none.
  ASSERT_NO_THROW(vektest::CreateForeignTable(path, {{{"a", fkLong}, {"A", fkLong}}, {}}));
  vektest::TablePtr table = vektest::OpenTable(path);
  ASSERT_NE(table, nullptr);
  // Field "a" takes the column "a", which is the second and holds 2, and field "A" takes 1.
  // Without the preference for an exact name each field would match both columns, and that is
  // refused as a mapping fault.
  const vekcsv::ImportResult result = vekcsv::ImportCsv(table.get(), vekcsv::StringSource("A,a\n1,2\n"), {});
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(vektest::ReadOrder(table.get(), 0), (std::vector<Record>{{Raw<int32_t>(2), Raw<int32_t>(1)}}));
}

TEST_F(ImportTest, ColumnsByNumberByPositionOrLeftOut) {
  struct Case {
    const char* label;
    std::string csv;
    bool header;
    std::vector<int32_t> columns;
    Record expected;
    std::vector<std::string> notes;
  };
  // In "one column for two fields" the third entry sends column 1, headed Name, to Qty as well, so
  // the text 7 becomes both the string "7" and the number 7. In the last case column 1, headed
  // Spare, feeds Price. It is in use, so no note says that it is ignored.
  const Case cases[] = {
      {"left out on purpose: zero",
       "name,qty,flag,code\nx,5,true,c\n",
       true,
       {kByName, kOut},
       Goods("x", 0.0, 5, true, 'c'),
       {}},
      {"by number, in any order",
       "c,true,5,2.5,x\n",
       false,
       {5, 4, 3, 2, 1},
       Goods("x", 2.5, 5, true, 'c'),
       {}},
      {"one column for two fields",
       "Name,Code\n7,7\n",
       true,
       {kByName, kOut, 1, kOut, kByName},
       Goods("7", 0.0, 7, false, '7'),
       {}},
      {"without a header, by position",
       "x,2.5,5,true,c,extra\n",
       false,
       {},
       Goods("x", 2.5, 5, true, 'c'),
       {"column 6 feeds no field and is ignored"}},
      {"numbers and names mixed",
       "Spare,Qty,Name\n1.5,5,x\n",
       true,
       {kByName, 1, kByName, kOut, kOut},
       Goods("x", 1.5, 5, false, '\0'),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    vekcsv::ImportOptions options;
    options.header = c.header;
    const vekcsv::ImportResult result = Import(c.csv, options, Mapping{c.columns});
    ASSERT_TRUE(result.ok) << Messages(result)[0];
    EXPECT_EQ(result.notes, c.notes);
    // The table is not emptied between the cases, so Added() grows by one record each time and
    // only its last belongs to this case.
    EXPECT_EQ(Added().back(), c.expected);
  }
}

TEST_F(ImportTest, AMappingThatCannotWorkIsRefusedBeforeAnyRecord) {
  struct Case {
    const char* label;
    std::string csv;
    bool header;
    std::vector<int32_t> columns;
    ErrorCode code;
    std::vector<std::string> messages;
  };
  // A valid record for all five fields, so that no bad value can be the cause of a refusal.
  const std::string data = "x,1.5,3,true,c\n";
  const Case cases[] = {
      {"a field no column is named",
       "name,price,qty,flag\n" + data,
       true,
       {},
       ErrorCode::kMapping,
       {"line 1: no column of the header is named \"Code\""}},
      {"several fields no column is named",
       "NAME,QTY\n" + data,
       true,
       {},
       ErrorCode::kMapping,
       {"line 1: no column of the header is named \"Price\"",
        "line 1: no column of the header is named \"Flag\"",
        "line 1: no column of the header is named \"Code\""}},
      {"no column named as a field: the wrong delimiter",
       "name;price;qty;flag;code\n" + data,
       true,
       {},
       ErrorCode::kMapping,
       {"line 1: no column of the header is named as a field of the table (is the delimiter right?)"}},
      {"two columns match one field",
       "name,NAME,price,qty,flag,code\n" + data,
       true,
       {},
       ErrorCode::kMapping,
       {"line 1: columns 1 and 2 of the header both match field \"Name\""}},
      {"a column beyond the header",
       "name,price,qty,flag,code\n" + data,
       true,
       {9},
       ErrorCode::kMapping,
       {"line 1: field \"Name\" is to come from column 9, but the header has 5 columns"}},
      {"without a header, too few columns",
       "x,1.5\n",
       false,
       {},
       ErrorCode::kMapping,
       {"line 1: field \"Qty\" is field 3, but the first record has 2 columns",
        "line 1: field \"Flag\" is field 4, but the first record has 2 columns",
        "line 1: field \"Code\" is field 5, but the first record has 2 columns"}},
      {"every field left out",
       "name,price,qty,flag,code\n" + data,
       true,
       {kOut, kOut, kOut, kOut, kOut},
       ErrorCode::kMapping,
       {"line 1: no column feeds a field of the table"}},
      {"a mapping longer than the fields",
       data,
       false,
       {1, 2, 3, 4, 5, 6},
       ErrorCode::kBadArgument,
       {"the mapping is for 6 fields; the table has 5"}},
      {"a negative column number",
       data,
       false,
       {-2},
       ErrorCode::kBadArgument,
       {"a column number in the mapping is negative"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    vekcsv::ImportOptions options;
    options.header = c.header;
    const vekcsv::ImportResult result = Import(c.csv, options, Mapping{c.columns});
    EXPECT_FALSE(result.ok);
    // The header, or the first record when there is none, may be looked at to check the mapping,
    // but no record counts as read.
    EXPECT_EQ(result.read, 0);
    EXPECT_EQ(result.imported, 0);
    EXPECT_EQ(Messages(result), c.messages);
    for (const vekcsv::Error& error : result.errors) EXPECT_EQ(error.code, c.code);
    EXPECT_TRUE(Unchanged());
  }
}

// Good records around the faulty ones are not added either: nothing is.
// Every fault is counted, however many are listed.
TEST_F(ImportTest, FaultyRecordsAreListedAndNothingIsAdded) {
  const std::string csv =
      "Name,Price,Qty,Flag,Code\n"      // line 1
      "good,1,2,true,a\n"               // 2
      "bad price,abc,2,true,a\n"        // 3
      "\"two\nlines\",1,1e3,maybe,a\n"  // 4 and 5: two faults in one record
      "good,1,2,true,a\n"               // 6
      "short,1,2,true\n"                // 7
      "good,1,2,true,a\n";              // 8
  struct Case {
    const char* label;
    std::size_t maxErrors;
    std::vector<std::string> messages;
    bool limitReached;
  };
  // The order is that of the input, and within a record that of the columns. 1e3 is refused for a
  // long although it is a whole number, because exponents are not taken for integers.
  const std::vector<std::string> all = {
      "line 3, column 2 (Price): \"abc\" is not a double",
      "line 4, column 3 (Qty): \"1e3\" is not a long(32-bit) integer (long)",
      "line 4, column 4 (Flag): \"maybe\" is not a boolean (true or false, yes or no, y or n, on or off, 1 "
      "or 0)",
      "line 7: 4 fields, but the header has 5",
  };
  // errorLimitReached means that a fault was left out of the list, not that the list is full: four
  // faults with a limit of 4 leave it false. A limit of 0 still lists one, so a failed import can
  // say why.
  const Case cases[] = {
      {"every fault", 20, all, false},
      {"up to the limit", 2, {all[0], all[1]}, true},
      {"the limit reached by the last fault", 4, all, false},
      {"a limit of 0 lists one", 0, {all[0]}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    vekcsv::ImportOptions options;
    options.maxErrors = c.maxErrors;
    const vekcsv::ImportResult result = Import(csv, options);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.imported, 0);
    EXPECT_EQ(Messages(result), c.messages);
    EXPECT_EQ(result.errorLimitReached, c.limitReached);
    // The counts do not depend on maxErrors. Of the four faults three are bad values; the fourth,
    // the short record, is counted in errorCount but not in valueErrors.
    EXPECT_EQ(result.errorCount, 4);
    EXPECT_EQ(result.valueErrors, 3);
    EXPECT_EQ(result.read, 6);
    EXPECT_TRUE(Unchanged());
  }
  // Run again with the default options, whose limit must leave room for all four faults, to check
  // the codes, places and hint that the messages alone do not prove.
  const vekcsv::ImportResult result = Import(csv);
  ASSERT_EQ(result.errors.size(), 4u);
  EXPECT_EQ(result.errors[1].code, ErrorCode::kBadValue);
  EXPECT_EQ(result.errors[1].line, 4);
  EXPECT_EQ(result.errors[1].column, 3);
  EXPECT_EQ(result.errors[3].code, ErrorCode::kRagged);
  EXPECT_EQ(result.errors[3].line, 7);
  EXPECT_EQ(result.errors[3].hint, vekcsv::Hint::kPadShortRows);
}

TEST_F(ImportTest, AFaultOfTheTextEndsTheImport) {
  struct Case {
    const char* label;
    std::string csv;
    std::vector<std::string> messages;
  };
  const std::string header = "Name,Price,Qty,Flag,Code\n";
  // Each text goes on after its fault or leaves a field open, and no later record is reported,
  // since after a broken quote the bounds of records can no longer be relied on. Faults found
  // earlier stay in the list, as the bad value before the NUL byte shows. That text needs the s
  // suffix: as a plain C string it would end at the NUL.
  const Case cases[] = {
      {"a stray quote",
       header + "a,1,2,true,c\nb,\"1\"x,2,true,c\nc,1,2,true,c\n",
       {"line 3, column 2: text after the closing quote of a quoted field"}},
      {"a bad value, then a NUL byte",
       header + "a,x,2,true,c\nb,1,2,true,\0\nc,1,2,true,c\n"s,
       {"line 2, column 2 (Price): \"x\" is not a double",
        "line 3, column 5: a NUL byte outside quotes: not a text file"}},
      {"an unclosed quote",
       header + "a,1,2,true,c\n\"b,1,2,true,c\n",
       {"line 3, column 1: a quoted field is not closed before the end of the input"}},
      {"a record beyond the limit",
       header + "a,1,2,true,c\n" + std::string(2000, 'x') + ",1,2,true,c\n",
       {"line 3, column 1: the record is larger than 1000 bytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    vekcsv::ImportOptions options;
    // Low enough for the field of 2000 bytes to pass it, while the header and the other records,
    // some tens of bytes at most, stay well below.
    options.limits.maxRecordBytes = 1000;
    const vekcsv::ImportResult result = Import(c.csv, options);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(Messages(result), c.messages);
    EXPECT_TRUE(Unchanged());
  }
}

TEST_F(ImportTest, EmptyInputs) {
  struct Case {
    const char* label;
    std::string csv;
    bool header;
    bool ok;
    std::vector<std::string> messages;
  };
  // The header option decides: with no bytes at all, an import that expects a header fails and one
  // that expects none succeeds with 0 records. Blank lines do not count as a header, and a
  // byte-order mark is not part of the first name, or "Name" would not match in the last case.
  const Case cases[] = {
      {"no bytes, a header expected", "", true, false, {"the input is empty: there is no header"}},
      {"only a byte-order mark and line ends",
       "\xEF\xBB\xBF\r\n\r\n",
       true,
       false,
       {"the input is empty: there is no header"}},
      {"no bytes, no header expected", "", false, true, {}},
      {"a header and no records", "\xEF\xBB\xBFName,Price,Qty,Flag,Code\r\n", true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    vekcsv::ImportOptions options;
    options.header = c.header;
    const vekcsv::ImportResult result = Import(c.csv, options);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.imported, 0);
    EXPECT_EQ(Messages(result), c.messages);
    // A successful import has an empty error list, so the first error may be looked at only after
    // a failure.
    if (!c.ok) {
      EXPECT_EQ(result.errors[0].code, ErrorCode::kEmptyInput);
    }
    EXPECT_TRUE(Unchanged());
  }
}

TEST_F(ImportTest, EmptyNumbersAreZeroOnlyWhenAskedFor) {
  // One record of five empty fields. Only Price, Qty and Flag object: an empty string is a value
  // for Name, and Code takes it as the zero character even without the option.
  const std::string csv = "Name,Price,Qty,Flag,Code\n,,,,\n";
  vekcsv::ImportResult result = Import(csv);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(Messages(result),
            (std::vector<std::string>{"line 2, column 2 (Price): an empty field is not a double",
                                      "line 2, column 3 (Qty): an empty field is not a long(32-bit) "
                                      "integer (long)",
                                      "line 2, column 4 (Flag): an empty field is not a boolean"}));
  EXPECT_TRUE(Unchanged());
  vekcsv::ImportOptions options;
  options.emptyNumbersAsZero = true;
  result = Import(csv, options);
  ASSERT_TRUE(result.ok);
  // Exactly one record in the list, so the refused first import left nothing behind either.
  EXPECT_EQ(Added(), (std::vector<Record>{Goods("", 0.0, 0, false, '\0')}));
}

// A short record is refused, with the option that reads it; with that
// option its missing last columns read as empty, which a number field takes
// only as the empty number.
TEST_F(ImportTest, ShortRowsArePaddedOnlyWhenAskedFor) {
  // Note matches no field, so a record that lacks only this column loses nothing when padded,
  // while one that ends earlier lacks values of real fields.
  const std::string header = "Name,Price,Qty,Flag,Code,Note\n";
  struct Case {
    const char* label;
    std::string records;
    bool pad, emptyAsZero;
    std::vector<std::string> messages;  // empty: imported
    std::vector<vekcsv::Hint> hints;
    Record added;
  };
  // "c,1,2" has three of six fields. Padded, its Flag is empty and refused unless empty numbers
  // count as zero; its Code becomes the zero character either way. A hint names the option that
  // would let the record in. A long row gets kNone, as no option drops surplus fields.
  const Case cases[] = {
      {"a short row refused",
       "a,1,2,true,c,note\nb,1,2,true,c\n",
       false,
       false,
       {"line 3: 5 fields, but the header has 6"},
       {vekcsv::Hint::kPadShortRows},
       {}},
      {"padded: the missing column feeds no field",
       "b,1,2,true,c\n",
       true,
       false,
       {},
       {},
       Goods("b", 1, 2, true, 'c')},
      {"padded: a missing number is an empty one",
       "c,1,2\n",
       true,
       false,
       {"line 2, column 4 (Flag): an empty field is not a boolean"},
       {vekcsv::Hint::kEmptyAsZero},
       {}},
      {"padded, empty numbers zero", "c,1,2\n", true, true, {}, {}, Goods("c", 1, 2, false, '\0')},
      {"a long row refused however padded",
       "d,1,2,true,c,note,more\n",
       true,
       true,
       {"line 2: 7 fields, but the header has 6"},
       {vekcsv::Hint::kNone},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    vekcsv::ImportOptions options;
    options.padShortRows = c.pad;
    options.emptyNumbersAsZero = c.emptyAsZero;
    const vekcsv::ImportResult result = Import(header + c.records, options);
    EXPECT_EQ(Messages(result), c.messages);
    std::vector<vekcsv::Hint> hints;
    for (const vekcsv::Error& error : result.errors) hints.push_back(error.hint);
    EXPECT_EQ(hints, c.hints);
    EXPECT_EQ(result.ok, c.messages.empty());
    if (result.ok) {
      EXPECT_EQ(Added().back(), c.added);
      // Released before SetUp() creates the table again at the same path. SetUp() also renews
      // before_, which the Unchanged() of later cases relies on.
      table_ = nullptr;  // a fresh table for the next case
      SetUp();
    } else {
      EXPECT_TRUE(Unchanged());
    }
  }
}

// Comment lines are skipped; text in another encoding is stored as UTF-8;
// UTF-8 is stored as it is, and a string that is not UTF-8 is noted.
TEST_F(ImportTest, CommentLinesAndEncodings) {
  const std::string latin1 =
      "# goods of the shop\n"
      "Name;Price;Qty;Flag;Code\n"
      "# the first\n"
      "Jos\xE9;1.5;3;Y;\xE9\n";
  struct Case {
    const char* label;
    vekcsv::Encoding encoding;
    Record added;
    std::vector<std::string> notes;
  };
  // The string becomes the bytes C3 A9 when the encoding is known and keeps its lone E9 otherwise.
  // The char field holds E9 in both cases, and only the string is noted.
  const Case cases[] = {
      {"Windows-1252", vekcsv::Encoding::kWindows1252, Goods("Jos\xC3\xA9", 1.5, 3, true, '\xE9'), {}},
      {"UTF-8: kept and noted",
       vekcsv::Encoding::kUtf8,
       Goods("Jos\xE9", 1.5, 3, true, '\xE9'),
       {"line 4, column 1 (Name): \"Jos\\xE9\" is not UTF-8 text; its bytes are kept as they are"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    vekcsv::ImportOptions options;
    options.delimiter = Delimiter::kSemicolon;
    options.comment = '#';
    options.encoding = c.encoding;
    const vekcsv::ImportResult result = Import(latin1, options);
    ASSERT_TRUE(result.ok) << Messages(result)[0];
    EXPECT_EQ(result.read, 1);
    EXPECT_EQ(Added().back(), c.added);
    EXPECT_EQ(result.notes, c.notes);
    EXPECT_EQ(result.notUtf8, !c.notes.empty());
  }
}

// The input changes while it is read (a file still being written): nothing
// is kept, whatever was read.
TEST_F(ImportTest, AnInputThatChangesWhileItIsReadAddsNothing) {
  const std::string csvPath = dir_.File("growing.csv");
  std::string csv = "Name,Price,Qty,Flag,Code\n";
  for (int i = 0; i < 20000; ++i) csv += "item " + std::to_string(i) + ",0.5,1,true,z\n";
  vektest::WriteFileBytes(csvPath, csv);
  vekcsv::InputFile file;
  std::string why;
  ASSERT_TRUE(file.Open(csvPath, why)) << why;
  vekcsv::ReadFn inner = file.Source();
  bool appended = false;
  // The line is added at the first read, after Open() has recorded the file's state. The stream is
  // a temporary, closed at the end of its statement, so the bytes are in the file before inner
  // reads. The line is itself a valid record: only the check for a change can make this import
  // fail.
  const vekcsv::ReadFn source = [&](char* buffer, std::size_t capacity) {
    if (!appended) {
      appended = true;
      std::ofstream(csvPath, std::ios::app | std::ios::binary) << "late,1,1,true,z\n";
    }
    return inner(buffer, capacity);
  };
  vekcsv::ImportOptions options;
  // An empty answer means no change; any other text is the reason, which the import puts after its
  // own words in the message. The file is captured by reference and must outlive the import.
  options.inputChanged = [&file] { return file.Changed(); };
  const vekcsv::ImportResult result = vekcsv::ImportCsv(table_.get(), source, options);
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].code, ErrorCode::kInputChanged);
  EXPECT_EQ(result.errors[0].message, "the input changed while it was read: its size changed");
  EXPECT_EQ(result.imported, 0);
  EXPECT_TRUE(Unchanged());
}

// A check reads as the import does, without a table: the faults of the
// records it reads, none of those after.
TEST(CheckCsv, FindsTheFaultsOfTheRecordsItReads) {
  // Zeroed first, then filled by hand, since a check needs only the field definitions. Count must
  // match the entries filled in.
  TFieldDefBlock fields{};
  fields.Count = 2;
  std::strcpy(fields.Fields[0].Name, "Name");
  fields.Fields[0].Kind = fkString;
  std::strcpy(fields.Fields[1].Name, "Qty");
  fields.Fields[1].Kind = fkWord;
  struct Case {
    const char* label;
    std::string csv;
    int64_t records;
    std::vector<std::string> messages;
  };
  // The same text with a bad value in its second record fails when up to 20 records may be read
  // and passes when only 1 may. The limit is an upper bound: fewer records are no fault.
  const Case cases[] = {
      {"good records", "Name,Qty\na,1\nb,2\n", 20, {}},
      {"a bad value",
       "Name,Qty\na,1\nb,x\n",
       20,
       {"line 3, column 2 (Qty): \"x\" is not an unsigned short integer (word)"}},
      {"a bad value beyond the records read", "Name,Qty\na,1\nb,x\n", 1, {}},
      {"a stray quote", "Name,Qty\na,1\"\n", 20, {"line 2, column 2: a quote inside an unquoted field"}},
      {"a header naming no field",
       "Item,Count\na,1\n",
       20,
       {"line 1: no column of the header is named as a field of the table (is the delimiter right?)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const vekcsv::ImportResult result =
        vekcsv::CheckCsv(fields, vekcsv::StringSource(c.csv), {}, {}, c.records);
    EXPECT_EQ(result.ok, c.messages.empty());
    EXPECT_EQ(Messages(result), c.messages);
    EXPECT_EQ(result.imported, 0);
  }
}

TEST_F(ImportTest, ReportsProgressAndRollsBackWhenCancelled) {
  std::string csv = "Name,Price,Qty,Flag,Code\n";
  for (int i = 0; i < 10000; ++i)
    csv += "item " + std::to_string(i) + ",0.5," + std::to_string(i) + ",true,z\n";
  // One call after each 4096 records and one at the end, so 10000 records make three: 4096, 8192
  // and 10000.
  std::vector<std::pair<int64_t, uint64_t>> calls;
  vekcsv::ImportResult result =
      vekcsv::ImportCsv(table_.get(), vekcsv::StringSource(csv), {}, {},
                        [&](int64_t records, uint64_t bytes) { calls.emplace_back(records, bytes); });
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.imported, 10000);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].first, 4096);
  // The items are numbered from 0, so after 4096 records the next to be read is item 4096. The
  // bytes reported are those before it, header included, and not how far the source has been read
  // ahead.
  EXPECT_EQ(calls[0].second, csv.find("item 4096,"));
  EXPECT_EQ(calls[1].first, 8192);
  EXPECT_EQ(calls[2], (std::pair<int64_t, uint64_t>{10000, csv.size()}));
  EXPECT_EQ(table_->RecordCount, 10002);

  // Again into a fresh table, cancelled part-way.
  table_.reset();
  // Created anew because the first import was kept, and before_ describes a table with only the
  // two records.
  ASSERT_TRUE(vektest::CreateTable(path_, kGoods));
  table_ = vektest::OpenTable(path_);
  ASSERT_NE(table_, nullptr);
  for (const Record& record : kBefore) ASSERT_TRUE(vektest::AddRecord(table_.get(), record));
  std::atomic<bool> cancel{false};
  // The flag is set from within the progress call, at the first one, so the import is stopped at a
  // known point with thousands of records read and as many still to come. It must then undo those
  // and report 0 imported.
  result = vekcsv::ImportCsv(
      table_.get(), vekcsv::StringSource(csv), {}, {},
      [&](int64_t records, uint64_t) { cancel = records >= 4096; }, &cancel);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.imported, 0);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].code, ErrorCode::kCancelled);
  EXPECT_TRUE(Unchanged());
}

// The engine fails part-way (a file size limit under the table): the
// import reports it and the table is as it was.
TEST_F(ImportTest, AnEngineFailureLeavesTheTableAsItWas) {
  // Closed here because the child opens the same file for itself, and the parent must later read
  // what is on the disk, not what it held in memory.
  table_.reset();
  std::string csv = "Name,Price,Qty,Flag,Code\n";
  // Names of more than 100 bytes make over two million bytes of text for a limit of 262144, so the
  // limit is met in the middle of the import.
  for (int i = 0; i < 20000; ++i) csv += std::string(100, 'n') + std::to_string(i) + ",0.5,1,true,z\n";
  // A process that lowers its hard limit cannot in general raise it again, so this is done in a
  // child, leaving the other tests unaffected. The child returns the reason for a failure, or an
  // empty string when all went well.
  const vektest::ChildResult child = vektest::RunInChild([&]() -> std::string {
    vektest::TablePtr table = vektest::OpenTable(path_);
    if (!table) return "cannot open the table";
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit fails with an error the engine can report; by
    // default the signal would end the process.
    const rlimit limit{256 * 1024, 256 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
    const vekcsv::ImportResult result = vekcsv::ImportCsv(table.get(), vekcsv::StringSource(csv), {});
    if (result.ok) return "the import succeeded";
    if (result.errors.empty() || result.errors.back().code != ErrorCode::kEngine)
      return "not an engine failure: " + (result.errors.empty() ? "" : result.errors.back().message);
    if (table->RecordCount != 2) return "record count " + std::to_string(table->RecordCount);
    return std::string();
  });
  EXPECT_TRUE(child.Ok()) << child.Text();
  // The child checked only the count in its own open table. Opening the file again shows that the
  // rollback reached the disk, in every order.
  table_ = vektest::OpenTable(path_);
  ASSERT_NE(table_, nullptr);
  EXPECT_TRUE(Unchanged());
}

}  // namespace
