// Ordinary text as it is pasted or imported: tab-separated lines from
// browsers and terminals with quotes inside values, decimal commas, a
// header read as data or one column wider than the records; the delimiter
// and the quote character found from the text as the preview finds them,
// then the records added, or the refusal with every fault counted and the
// option that reads it. And rows of varying length without a header, padded
// to the widest row or the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CsvImport.h"
#include "CsvIo.h"
#include "CsvReader.h"
#include "ValueCodec.h"
#include "VekTestSupport.h"

namespace {

using vekcsv::Hint;

// Every record of the table in the order of adding, its values as the CSV
// export writes them, between bars.
std::vector<std::string> Records(TTableRec* table) {
  std::vector<std::string> records;
  const TFieldDefBlock& defs = *table->FieldDefs;
  for (int32_t position = 1; position <= table->RecordCount; ++position) {
    EXPECT_TRUE(VEKGet(table, 0, position, table->ReadBuffers, 0));
    std::string text;
    for (int f = 0; f < defs.Count; ++f)
      text += (f > 0 ? "|" : "") + RoundTripText(defs.Fields[f].Kind, table->ReadBuffers[f]);
    records.push_back(text);
  }
  return records;
}

std::vector<std::string> Messages(const vekcsv::ImportResult& result) {
  std::vector<std::string> messages;
  for (const vekcsv::Error& error : result.errors) messages.push_back(error.message);
  return messages;
}

std::vector<Hint> Hints(const vekcsv::ImportResult& result) {
  std::vector<Hint> hints;
  for (const vekcsv::Error& error : result.errors) hints.push_back(error.hint);
  return hints;
}

class PasteTest : public ::testing::Test {
 protected:
  // A new empty table of these fields.
  vektest::TablePtr NewTable(const std::vector<vektest::FieldDef>& fields) {
    const std::string path = dir_.File("t" + std::to_string(++tables_) + ".vek");
    EXPECT_TRUE(vektest::CreateTable(path, {fields, {}}));
    return vektest::OpenTable(path);
  }

  vektest::TempDir dir_;
  int tables_ = 0;
};

// The quote character found from the text, as the preview finds it.
constexpr char kFound = 1;

TEST_F(PasteTest, TextAsBrowsersTerminalsAndSpreadsheetsMakeIt) {
  struct Case {
    const char* label;
    std::string text;
    bool header;
    char quote;  // kFound, or the one chosen
    char decimal;
    bool pad;
    std::vector<std::string> records;  // added; empty: refused
    std::vector<std::string> refusal;  // the faults listed
    std::vector<Hint> hints;
    int64_t faults;  // counted
  };
  std::string manyBad;
  for (int i = 1; i <= 7; ++i) manyBad += std::to_string(i) + "\tn\t" + std::to_string(i) + ",5\n";
  const Case cases[] = {
      {"quotes inside values: read as text",
       "500001\tQuote \"x\" 1824\t1.5\n500002\tBy \"y\"\t2\n",
       false,
       kFound,
       '.',
       false,
       {"500001|Quote \"x\" 1824|1.5", "500002|By \"y\"|2"},
       {},
       {},
       0},
      {"quotes inside values: refused when read with quotes",
       "500001\tQuote \"x\" 1824\t1.5\n500002\tBy \"y\"\t2\n",
       false,
       '"',
       '.',
       false,
       {},
       {"line 1, column 2: a quote inside an unquoted field"},
       {Hint::kNoQuote},
       1},
      {"our own copy: quoted fields read with quotes",
       "Id\tName\tPrice\n1\t\"say \"\"hi\"\"\"\t1.5\n2\t\"a\tb\"\t2\n",
       true,
       kFound,
       '.',
       false,
       {"1|say \"hi\"|1.5", "2|a\tb|2"},
       {},
       {},
       0},
      {"decimal commas: refused with the point, the option named",
       "1\ta\t1,5\n2\tb\t2,25\n",
       false,
       kFound,
       '.',
       false,
       {},
       {"line 1, column 3 (Price): \"1,5\" is not a double",
        "line 2, column 3 (Price): \"2,25\" is not a double"},
       {Hint::kDecimalComma, Hint::kDecimalComma},
       2},
      {"decimal commas: read with the comma",
       "1\ta\t1,5\n2\tb\t2,25\n",
       false,
       kFound,
       ',',
       false,
       {"1|a|1.5", "2|b|2.25"},
       {},
       {},
       0},
      {"decimal commas between semicolons",
       "Id;Name;Price\n1;a;1,5\n2;b;-0,5e1\n",
       true,
       kFound,
       ',',
       false,
       {"1|a|1.5", "2|b|-5"},
       {},
       {},
       0},
      {"a point where the comma separates decimals",
       "1\ta\t1.5\n",
       false,
       kFound,
       ',',
       false,
       {},
       {"line 1, column 3 (Price): \"1.5\" is not a double (the decimal separator is a comma)"},
       {Hint::kNone},
       1},
      {"a header read as data: it says so",
       "Id\tName\tPrice\n1\ta\t1.5\n",
       false,
       kFound,
       '.',
       false,
       {},
       {"line 1, column 1 (Id): \"Id\" is not a long(32-bit) integer (long)",
        "line 1, column 3 (Price): \"Price\" is not a double"},
       {Hint::kFirstRowNames, Hint::kFirstRowNames},
       2},
      {"a header one column wider than the records",
       "Id\tName\tPrice\tNote\n1\ta\t1.5\n",
       true,
       kFound,
       '.',
       false,
       {},
       {"line 2: 3 fields, but the header has 4"},
       {Hint::kPadShortRows},
       1},
      {"a header one column wider, short rows padded",
       "Id\tName\tPrice\tNote\n1\ta\t1.5\n",
       true,
       kFound,
       '.',
       true,
       {"1|a|1.5"},
       {},
       {},
       0},
      {"every fault counted, five listed",
       manyBad,
       false,
       kFound,
       '.',
       false,
       {},
       {"line 1, column 3 (Price): \"1,5\" is not a double",
        "line 2, column 3 (Price): \"2,5\" is not a double",
        "line 3, column 3 (Price): \"3,5\" is not a double",
        "line 4, column 3 (Price): \"4,5\" is not a double",
        "line 5, column 3 (Price): \"5,5\" is not a double"},
       std::vector<Hint>(5, Hint::kDecimalComma),
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const vektest::TablePtr table = NewTable({{"Id", fkLong}, {"Name", fkString}, {"Price", fkDouble}});
    ASSERT_NE(table, nullptr);
    const auto open = [&c] { return vekcsv::StringSource(c.text); };
    const vekcsv::Detection detection = vekcsv::DetectDelimiter(open, {}, c.decimal == ',');
    EXPECT_TRUE(detection.detected);
    vekcsv::ImportOptions options;
    options.delimiter = detection.delimiter;
    options.quote = c.quote == kFound ? detection.quote : c.quote;
    options.header = c.header;
    options.decimalSeparator = c.decimal;
    options.padShortRows = c.pad;
    options.maxErrors = 5;
    const vekcsv::ImportResult result = vekcsv::ImportCsv(table.get(), open(), options);
    EXPECT_EQ(result.ok, c.refusal.empty());
    EXPECT_EQ(Messages(result), c.refusal);
    EXPECT_EQ(Hints(result), c.hints);
    EXPECT_EQ(result.errorCount, c.faults);
    EXPECT_EQ(Records(table.get()), c.records);
    // The preview's check of the same text finds the same faults.
    const vekcsv::ImportResult check = vekcsv::CheckCsv(*table->FieldDefs, open(), options, {}, 20);
    EXPECT_EQ(Messages(check), c.refusal);
  }
}

TEST_F(PasteTest, TheDecimalCommaIsNoDelimiterToo) {
  const vektest::TablePtr table = NewTable({{"Id", fkLong}, {"Price", fkDouble}});
  vekcsv::ImportOptions options;
  options.decimalSeparator = ',';
  const vekcsv::ImportResult result =
      vekcsv::ImportCsv(table.get(), vekcsv::StringSource("Id,Price\n"), options);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(Messages(result),
            std::vector<std::string>{"the decimal separator cannot be the comma that is the delimiter"});
  EXPECT_EQ(result.errors.front().code, vekcsv::ErrorCode::kBadArgument);
}

// A first row is a header when it names the table's fields, exactly or
// but for case by the rule of field names, with one column more at most.
TEST_F(PasteTest, AFirstRowThatNamesTheFields) {
  const auto block =
      vektest::MakeFieldBlock({{"Id", fkLong}, {"\xC3\x89tat", fkString}, {"Price", fkDouble}});
  struct Case {
    const char* label;
    std::vector<std::string> cells;
    bool names;
  };
  const Case cases[] = {
      {"every field, in order", {"Id", "\xC3\x89tat", "Price"}, true},
      {"another order, other case, blanks around", {" PRICE", "id\t", "\xC3\xA9TAT"}, true},
      {"some fields, a blank cell", {"Id", "", "Price"}, true},
      {"every field and one column more", {"#", "Id", "\xC3\x89tat", "Price"}, true},
      {"every field and two columns more", {"Id", "\xC3\x89tat", "Price", "Note", "More"}, false},
      {"some fields and one column more", {"Id", "Price", "Note"}, false},
      {"values", {"1", "a", "1.5"}, false},
      {"one value among the names", {"Id", "a", "Price"}, false},
      {"blank cells only", {"", " "}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    vekcsv::Record record;
    for (const std::string& cell : c.cells) record.fields.push_back({cell, false});
    EXPECT_EQ(vekcsv::NamesFields(*block, record), c.names);
  }
}

// Without a header, short rows padded: the widest row or the table's
// fields set the width, not the first row; a row wider than the table
// gives its last columns to no field, which is noted once.
TEST_F(PasteTest, ShortRowsWithoutAHeaderTakeTheWidestRowOrTheTable) {
  struct Case {
    const char* label;
    std::string text;
    bool pad;
    std::vector<int32_t> columns;  // the mapping
    std::vector<std::string> records;
    std::vector<std::string> refusal;
    std::vector<Hint> hints;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"rows wider than the first",
       "AD\t+4230\tAndorra\nAQ\t-7750\tMcMurdo\tSouth Pole\nAQ\t-6617\tCasey\tCasey\textra\n",
       true,
       {},
       {"AD|+4230|Andorra", "AQ|-7750|McMurdo", "AQ|-6617|Casey"},
       {},
       {},
       {"line 2: the columns from 4 on feed no field and are ignored"}},
      {"a first row narrower than the table", "a\tb\nc\td\te\n", true, {}, {"a|b|", "c|d|e"}, {}, {}, {}},
      {"a column beyond every row reads as empty",
       "a\tb\n",
       true,
       {5, 1},
       {"|a|"},
       {},
       {},
       {"column 2 feeds no field and is ignored"}},
      {"not padded: a wider row refused",
       "AD\t+4230\tAndorra\nAQ\t-7750\tMcMurdo\tSouth Pole\n",
       false,
       {},
       {},
       {"line 2: 4 fields, but the first record has 3"},
       {Hint::kNone},
       {}},
      {"not padded: a first row narrower than the table refused",
       "a\tb\nc\td\te\n",
       false,
       {},
       {},
       {"line 1: field \"Zone\" is field 3, but the first record has 2 columns"},
       {Hint::kPadShortRows},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const vektest::TablePtr table = NewTable({{"Code", fkString}, {"Place", fkString}, {"Zone", fkString}});
    ASSERT_NE(table, nullptr);
    vekcsv::ImportOptions options;
    options.delimiter = vekcsv::Delimiter::kTab;
    options.header = false;
    options.padShortRows = c.pad;
    vekcsv::Mapping mapping;
    mapping.columns = c.columns;
    const vekcsv::ImportResult result =
        vekcsv::ImportCsv(table.get(), vekcsv::StringSource(c.text), options, mapping);
    EXPECT_EQ(Messages(result), c.refusal);
    EXPECT_EQ(Hints(result), c.hints);
    EXPECT_EQ(result.notes, c.notes);
    EXPECT_EQ(Records(table.get()), c.records);
  }
}

}  // namespace
