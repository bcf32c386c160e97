// vektool run as a user runs it: each command line with its exit status,
// its output and what the table file holds afterwards (read through the
// engine).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ToolRun.h"
#include "VekTestSupport.h"

namespace {

using namespace vektest;

using tooltest::Result;
using tooltest::RunTool;

class VektoolTest : public ::testing::Test {
 protected:
  // For the test's own file access. The test process doesn't change directory, so it needs the
  // folder in front, whereas the command lines name the same file without it.
  std::string Path(const std::string& name) { return dir_.Path() + "/" + name; }

  // t.vek of one field a holding one record (1), and one.csv to import
  // another (2).
  void MakeOneRecordTable() {
    ASSERT_TRUE(CreateTable(Path("t.vek"), {{{"a", fkLong}}, {}}));
    {
      TablePtr table = OpenTable(Path("t.vek"));
      ASSERT_TRUE(table);
      ASSERT_TRUE(AddRecord(table.get(), {Raw(int32_t{1})}));
    }
    WriteFileBytes(Path("one.csv"), "a\n2\n");
  }

  TempDir dir_;
};

// One command line: what it must exit with, and texts its standard output
// and standard error must hold ("" for empty; nullptr: not checked).
struct Case {
  // Names the case in failure messages; it plays no part in the run.
  const char* label;
  std::vector<std::string> args;
  int status;
  // A text to be found anywhere in the stream, not the whole of it, so a long expected text must
  // match as one unbroken piece, spaces and line breaks included.
  const char* out;
  const char* err;
};

// How the command line's run differs from the case; "" when it does not.
std::string Differs(const std::string& folder, const Case& c) {
  const Result r = RunTool(folder, c.args);
  auto holds = [](const std::string& text, const char* part) {
    return *part == '\0' ? text.empty() : text.find(part) != std::string::npos;
  };
  std::string out;
  if (r.status != c.status)
    out += "exit status " + std::to_string(r.status) + ", not " + std::to_string(c.status) + "; ";
  if (c.out && !holds(r.out, c.out)) out += "standard output: " + r.out + "; ";
  if ((c.err && !holds(r.err, c.err)) || !out.empty()) out += "standard error: " + r.err;
  return out;
}

void Expect(const std::string& folder, const Case& c) {
  SCOPED_TRACE(c.label);
  EXPECT_EQ(Differs(folder, c), "");
}

TEST_F(VektoolTest, HelpVersionAndUsageErrors) {
  const Case cases[] = {
      {"no command", {}, 2, "", "Usage: vektool COMMAND"},
      {"--help", {"--help"}, 0, "Usage: vektool COMMAND", ""},
      {"--version", {"--version"}, 0, "vektool 1.2", ""},
      {"help of a command", {"create", "--help"}, 0, "Usage: vektool create FILE", ""},
      {"help of a command after its arguments",
       {"show", "x.vek", "--count", "3", "--help"},
       0,
       "Usage: vektool show",
       ""},
      {"--help COMMAND", {"--help", "info"}, 0, "Usage: vektool info FILE", ""},
      {"unknown command", {"frobnicate"}, 2, "", "'frobnicate' is not a command"},
      {"unknown option", {"show", "x.vek", "--colour"}, 2, "", "unknown option '--colour'"},
      {"create without fields", {"create", "x.vek"}, 2, "", "at least one --field"},
      {"create with an unknown type",
       {"create", "x.vek", "--field", "a:text"},
       2,
       "",
       "'text' is not a field type"},
      {"create with a field without type", {"create", "x.vek", "--field", "a"}, 2, "", "NAME:TYPE"},
      {"create with an index of an unknown field",
       {"create", "x.vek", "--field", "a:long", "--index", "i:b"},
       2,
       "",
       "names no field 'b'"},
      {"create with two fields of one name",
       {"create", "x.vek", "--field", "a:long", "--field", "A:byte"},
       2,
       "",
       "two fields are named 'A'"},
      {"a count that is not a number",
       {"show", "x.vek", "--count", "many"},
       2,
       "",
       "--count takes a whole number"},
      {"an option without its value", {"show", "x.vek", "--from"}, 2, "", "--from needs a value"},
  };
  for (const Case& c : cases) Expect(dir_.Path(), c);
  EXPECT_FALSE(std::filesystem::exists(Path("x.vek"))) << "a usage error made a file";
}

TEST_F(VektoolTest, CreateInfoAndShow) {
  // An index is given as NAME:KEY,KEY, where a key is a field's name in any case or its number
  // from 1. "ByPrice:Price,1" thus means fields 3 and 1, and "ByName:name" finds Name. Types may
  // be written in any case or by their long name. The second case needs the file that the first
  // one makes.
  const Case made[] = {
      {"create",
       {"create", "parts.vek", "--field", "Id:long", "--field", "Name:string", "--field", "Price:DOUBLE",
        "--field", "Ok:boolean", "--field", "Size:short(16-bit) integer", "--index", "ByName:name", "--index",
        "ByPrice:Price,1"},
       0,
       "created parts.vek: 5 field(s), 2 index(es)",
       ""},
      {"create does not replace a file",
       {"create", "parts.vek", "--field", "a:long"},
       1,
       "",
       "parts.vek exists already"},
  };
  for (const Case& c : made) Expect(dir_.Path(), c);
  {
    TablePtr table = OpenTable(Path("parts.vek"));
    ASSERT_TRUE(table);
    // Reads the definition back through the engine, so that what create stored is compared and not
    // just what it printed. Key fields are numbers from 1.
    EXPECT_EQ(
        DefOfTable(table.get()),
        (TableDef{
            {{"Id", fkLong}, {"Name", fkString}, {"Price", fkDouble}, {"Ok", fkBoolean}, {"Size", fkShort}},
            {{"ByName", {2}}, {"ByPrice", {3, 1}}}}));
    // A value's C++ type must have the width of its field: int32_t for long, int16_t for short,
    // uint8_t for boolean. Nut is added before Bolt so that the order of adding differs from the
    // order by name, and its lower price puts Bolt second in ByPrice.
    ASSERT_TRUE(AddRecord(
        table.get(), {Raw(int32_t{2}), StringValue("Nut"), Raw(0.25), Raw(uint8_t{1}), Raw(int16_t{-3})}));
    ASSERT_TRUE(AddRecord(table.get(), {Raw(int32_t{10}), StringValue("Bolt\nM4"), Raw(1.5), Raw(uint8_t{0}),
                                        Raw(int16_t{300})}));
  }
  // Column widths follow the rows that are printed. The escaped `Bolt\nM4` takes 8 characters, so
  // Name is padded to 8 plus 2 spaces between columns; with --from 9 there are no rows, and the
  // names stand just 2 spaces apart. Starting past the end is no error, unlike an index that
  // doesn't exist.
  const Case cases[] = {
      {"info",
       {"info", "parts.vek"},
       0,
       "format: 4\nrecords: 2\nfields: 5\n    1  Id     long(32-bit) integer\n    2  Name   string\n",
       ""},
      {"info names the keys of each index", {"info", "parts.vek"}, 0, "    2  ByPrice  Price, Id\n", ""},
      {"show in the order of adding, numbers right-aligned, a line break escaped",
       {"show", "parts.vek"},
       0,
       "Id  Name      Price  Ok     Size\n"
       " 2  Nut        0.25  true     -3\n"
       "10  Bolt\\nM4    1.5  false   300\n",
       ""},
      {"show by index name",
       {"show", "parts.vek", "--index", "byname", "--count", "1"},
       0,
       "Id  Name      Price  Ok     Size\n10  Bolt\\nM4    1.5  false   300\n",
       ""},
      {"show by index number from a position",
       {"show", "parts.vek", "--index", "2", "--from", "2"},
       0,
       "Id  Name      Price  Ok     Size\n10  Bolt\\nM4    1.5  false   300\n",
       ""},
      {"show from beyond the last record prints the names",
       {"show", "parts.vek", "--from", "9"},
       0,
       "Id  Name  Price  Ok  Size\n",
       ""},
      {"an index the table does not have", {"show", "parts.vek", "--index", "3"}, 2, "", "no index '3'"},
      {"a missing file", {"info", "missing.vek"}, 1, "", "missing.vek does not exist"},
  };
  for (const Case& c : cases) Expect(dir_.Path(), c);
}

// --where on show, export and count: every operator, conditions together,
// seeks and scans, values read by the exact rule, and what is refused.
TEST_F(VektoolTest, WhereShowsOnlyTheRecordsThatMatch) {
  Expect(dir_.Path(),
         {"create",
          {"create", "p.vek", "--field", "Id:long", "--field", "Name:string", "--field", "Price:double",
           "--field", "C:char", "--index", "ByName:Name", "--index", "ByPrice:Price"},
          0,
          nullptr,
          ""});
  {
    TablePtr table = OpenTable(Path("p.vek"));
    ASSERT_TRUE(table);
    const std::vector<Record> rows = {
        {Raw(int32_t{1}), StringValue("Bolt"), Raw(2.5), Raw(uint8_t{'b'})},
        {Raw(int32_t{2}), StringValue("nut"), Raw(-0.0), Raw(uint8_t{0})},
        {Raw(int32_t{3}), StringValue("Bolt M4"), Raw(std::nan("")), Raw(uint8_t{'b'})},
        {Raw(int32_t{4}), StringValue(""), Raw(0.0), Raw(uint8_t{'x'})},
        {Raw(int32_t{5}), StringValue("washer"), Raw(10.0), Raw(uint8_t{0xE9})},
    };
    for (const Record& r : rows) ASSERT_TRUE(AddRecord(table.get(), r));
  }
  auto where = [](std::vector<std::string> args, std::vector<std::string> conds) {
    for (const std::string& c : conds) {
      args.push_back("--where");
      args.push_back(c);
    }
    return args;
  };
  const std::vector<std::string> count = {"count", "p.vek"};
  const Case cases[] = {
      {"count without a condition", count, 0, "5\n", ""},
      {"equal, by name in any case", where(count, {"name = Bolt"}), 0, "1\n", ""},
      {"equal reads the value trimmed", where(count, {"Name=  Bolt  "}), 0, "1\n", ""},
      {"not equal", where(count, {"Name != Bolt"}), 0, "4\n", ""},
      {"less, by field number", where(count, {"1 < 3"}), 0, "2\n", ""},
      {"at most", where(count, {"Id <= 3"}), 0, "3\n", ""},
      {"greater", where(count, {"Price > 0"}), 0, "3\n", ""},
      {"at least, NAN after every number", where(count, {"Price >= 10"}), 0, "2\n", ""},
      {"-0 equals 0", where(count, {"Price = -0"}), 0, "2\n", ""},
      {"NAN equals NAN", where(count, {"Price = nan"}), 0, "1\n", ""},
      {"contains, bytes and case", where(count, {"Name ~ o"}), 0, "2\n", ""},
      {"contains the empty string", where(count, {"Name ~"}), 0, "5\n", ""},
      {"starts with", where(count, {"Name ^ Bolt"}), 0, "2\n", ""},
      {"empty string", where(count, {"Name empty"}), 0, "1\n", ""},
      {"empty char", where(count, {"C EMPTY"}), 0, "1\n", ""},
      {"a char", where(count, {"C = b"}), 0, "2\n", ""},
      {"all must hold", where(count, {"Name ^ Bolt", "Price < 3"}), 0, "1\n", ""},
      {"a range that holds nothing", where(count, {"Price > 5", "Price < 1"}), 0, "0\n", ""},
      {"show in the index order, the positions of the view",
       where({"show", "p.vek", "--index", "ByPrice", "--from", "2"}, {"Id >= 2"}), 0,
       "Id  Name     Price  C\n 4               0  x\n 5  washer      10  \xC3\xA9\n 3  Bolt M4    NAN  b\n",
       ""},
      {"show a count of the view", where({"show", "p.vek", "--count", "1"}, {"Name ^ B"}), 0,
       "Id  Name  Price  C\n 1  Bolt    2.5  b\n", ""},
      {"export the view", where({"export", "p.vek", "--index", "ByName"}, {"Price <= 2.5"}), 0,
       "Id,Name,Price,C\n4,,0,x\n1,Bolt,2.5,b\n2,nut,-0,\n", ""},
      {"no operator", where(count, {"Name Bolt"}), 2, "",
       "--where \"Name Bolt\": \"Name Bolt\" is no condition"},
      {"no such field", where(count, {"Weight > 3"}), 2, "",
       "--where \"Weight > 3\": no field named 'Weight'; the fields are: Id, Name, Price, C"},
      {"no such field, an unknown operator after it", where(count, {"tz == X"}), 2, "",
       "no field named 'tz'; the fields are: Id, Name, Price, C"},
      {"== is no operator", where(count, {"Name == Bolt"}), 2, "",
       "--where \"Name == Bolt\": '==' is not an operator; the operators are = != < <= > >=, ~ or contains, "
       "^ or starts with, and empty or is empty"},
      {"<> is no operator", where({"show", "p.vek"}, {"Id <> 3"}), 2, "", "'<>' is not an operator"},
      {"=> is no operator", where({"export", "p.vek"}, {"Id=>3"}), 2, "", "'=>' is not an operator"},
      {"a value that starts with an operator, after a blank", where(count, {"Name = =Bolt"}), 0, "0\n", ""},
      {"contains in words", where(count, {"Name contains o"}), 0, "2\n", ""},
      {"starts with in words, any case", where(count, {"Name Starts With Bolt"}), 0, "2\n", ""},
      {"is empty in words", where(count, {"Name is empty"}), 0, "1\n", ""},
      {"a field number out of range", where(count, {"9 > 1"}), 2, "",
       "no field number 9; the fields are 1..4"},
      {"an operator that does not apply", where(count, {"Price ~ 3"}), 2, "",
       "contains does not apply to Price, a double"},
      {"a value the exact rule refuses", where(count, {"Id = 3.5"}), 2, "", "Id: \"3.5\" is not"},
      {"a value out of range", where(count, {"Id > 99999999999"}), 2, "", "Id:"},
      {"a char of two characters", where(count, {"C = ab"}), 2, "", "C:"},
      {"--where needs its condition", {"count", "p.vek", "--where"}, 2, "", "--where"},
  };
  for (const Case& c : cases) Expect(dir_.Path(), c);
}

// A thousand conditions and more: show, count and export keep each one (a
// filter first, in the middle and last; the rest hold for every record),
// at and past the depth of SQLite's expressions that a query of them all
// would exceed, and as many as SQLite's default build takes parameters.
TEST_F(VektoolTest, WhereTakesAThousandConditionsAndMore) {
  ASSERT_TRUE(
      CreateTable(Path("t.vek"), {{{"Id", fkLong}, {"Name", fkString}}, {{"ByName", {2}}, {"ById", {1}}}}));
  {
    TablePtr table = OpenTable(Path("t.vek"));
    ASSERT_TRUE(table);
    for (int32_t i = 0; i < 40; ++i)
      ASSERT_TRUE(
          AddRecord(table.get(), {Raw(i), StringValue((i % 2 ? "odd " : "even ") + std::to_string(i))}));
  }
  auto many = [](std::vector<std::string> args, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
      args.push_back("--where");
      if (k == 0)
        args.push_back("Id >= 10");
      else if (k == n / 2)
        args.push_back("Name ^ odd");
      else if (k == n - 1)
        args.push_back("Id < 30");
      else
        args.push_back(k % 2 ? "Id != " + std::to_string(1000 + k) : "Name != none " + std::to_string(k));
    }
    return args;
  };
  const Case cases[] = {
      {"999 conditions", many({"count", "t.vek"}, 999), 0, "10\n", ""},
      {"1000 conditions", many({"count", "t.vek"}, 1000), 0, "10\n", ""},
      {"1001 conditions", many({"count", "t.vek"}, 1001), 0, "10\n", ""},
      {"1001 conditions in an index order",
       many({"show", "t.vek", "--index", "ByName", "--count", "2"}, 1001), 0,
       "Id  Name\n11  odd 11\n13  odd 13\n", ""},
      {"1001 conditions in the order of their index", many({"export", "t.vek", "--index", "ById"}, 1001), 0,
       "Id,Name\n11,odd 11\n13,odd 13\n15,odd 15\n", ""},
      {"32767 conditions", many({"count", "t.vek"}, 32767), 0, "10\n", ""},
  };
  for (const Case& c : cases) Expect(dir_.Path(), c);
}

// delete: the records at the positions of an order, in one change; a
// range past the last record, or any usage error, deletes nothing.
TEST_F(VektoolTest, DeleteRecordsAtPositionsOfAnOrder) {
  // Id 1..10 in the order of adding; Name falls as Id rises, so ByName
  // lists them backwards.
  ASSERT_TRUE(CreateTable(Path("t.vek"), {{{"Id", fkLong}, {"Name", fkString}}, {{"ByName", {2}}}}));
  {
    // The table is opened inside a block so that the handle is gone before the tool runs on the
    // file.
    TablePtr table = OpenTable(Path("t.vek"));
    ASSERT_TRUE(table);
    // Id 1 gets "n99" and Id 10 gets "n90". The numbers all have two digits, so their order as
    // text is their order as numbers; with more than 90 records that would no longer hold.
    for (int32_t id = 1; id <= 10; ++id)
      ASSERT_TRUE(AddRecord(table.get(), {Raw(id), StringValue("n" + std::to_string(100 - id))}));
  }
  // Opens the table anew on each call, so it sees what the tool's process left in the file and
  // holds no handle while the next command runs. Order 0 is the order of adding, and positions
  // start at 1. If the table can't be opened the list is empty, which matches none of the expected
  // lists.
  const auto idsLeft = [this] {
    std::vector<int32_t> ids;
    TablePtr table = OpenTable(Path("t.vek"));
    if (!table) return ids;
    for (int32_t position = 1; position <= table->RecordCount; ++position) {
      Record record;
      // EXPECT and not ASSERT, because an ASSERT returns without a value and this lambda returns
      // the list.
      EXPECT_TRUE(GetRecord(table.get(), 0, position, record));
      ids.push_back(Load<int32_t>(record[0]));
    }
    return ids;
  };
  // Pairs a command with the records it must leave, so that a refused delete is checked for its
  // effect as well as for its message.
  struct Step {
    Case run;
    std::vector<int32_t> left;  // the Ids left afterwards, in the order of adding
  };
  const std::vector<int32_t> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The steps act on one table in turn, so their order matters. Positions 3 and 4 of the order of
  // adding are Ids 3 and 4. ByName then reads 10, 9, 8, 7, 6, 5, 2, 1, and its position 2 is Id 9.
  // After that it reads 10, 8, 7, 6, 5, 2, 1, and positions 5 to 7 are Ids 5, 2 and 1, which
  // leaves 6, 7, 8, 10. Before these, --from 8 --count 4 reaches position 11 of 10 and is refused
  // whole.
  const Step steps[] = {
      {{"no --from", {"delete", "t.vek"}, 2, "", "--from POSITION is missing"}, all},
      {{"no file", {"delete", "--from", "1"}, 2, "", "the table FILE is missing"}, all},
      {{"position 0", {"delete", "t.vek", "--from", "0"}, 2, "", "--from takes a whole number from 1"}, all},
      {{"a negative count", {"delete", "t.vek", "--from", "1", "--count", "-1"}, 2, "", "--count takes"},
       all},
      {{"an index the table does not have",
        {"delete", "t.vek", "--index", "2", "--from", "1"},
        2,
        "",
        "no index '2'"},
       all},
      {{"a range past the last record deletes none",
        {"delete", "t.vek", "--from", "8", "--count", "4"},
        1,
        "",
        "t.vek has 10 record(s): no record at position 11; nothing was deleted"},
       all},
      {{"a position past the last record",
        {"delete", "t.vek", "--from", "11"},
        1,
        "",
        "no record at position 11"},
       all},
      {{"two in the order of adding",
        {"delete", "t.vek", "--from", "3", "--count", "2"},
        0,
        "deleted 2 record(s) from t.vek\n",
        ""},
       {1, 2, 5, 6, 7, 8, 9, 10}},
      {{"one by default, in an index order by name",
        {"delete", "t.vek", "--index", "byname", "--from", "2"},
        0,
        "deleted 1 record(s) from t.vek\n",
        ""},
       {1, 2, 5, 6, 7, 8, 10}},
      {{"three in an index order by number, up to the last",
        {"delete", "t.vek", "--index", "1", "--from", "5", "--count=3"},
        0,
        "deleted 3 record(s) from t.vek\n",
        ""},
       {6, 7, 8, 10}},
      {{"none",
        {"delete", "t.vek", "--from", "1", "--count", "0"},
        0,
        "deleted 0 record(s) from t.vek\n",
        ""},
       {6, 7, 8, 10}},
      {{"help", {"delete", "--help"}, 0, "Usage: vektool delete FILE [--index NAME|N] --from POSITION", ""},
       {6, 7, 8, 10}},
      {{"a file that is no table",
        {"delete", "missing.vek", "--from", "1"},
        1,
        "",
        "missing.vek does not exist"},
       {6, 7, 8, 10}},
  };
  for (const Step& step : steps) {
    Expect(dir_.Path(), step.run);
    // The label is added by hand, since the trace set inside Expect ended when it returned.
    EXPECT_EQ(idsLeft(), step.left) << step.run.label;
  }
  // The right Ids alone would not show that the index still agrees with the records after the
  // deletes; check looks at that as well.
  Expect(dir_.Path(), {"the file checks whole", {"check", "t.vek"}, 0, nullptr, ""});
}

// Covers files that aren't tables, then the opposite: a table that another process has open is not
// refused, for reading or for writing.
TEST_F(VektoolTest, FilesTheEngineRefuses) {
  WriteFileBytes(Path("notes.vek"), "not a table\n");
  ASSERT_TRUE(CreateTable(Path("open.vek"), {{{"a", fkLong}}, {}}));
  // Held open by another program (a forked child) while vektool runs.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  // `ready` carries the child's word that it has the table open, `done` the parent's word that it
  // may end. Both are made before the fork so that both processes have them. The child also holds
  // a copy of done[1], so its read ends with the byte written below and not by the parent closing
  // the pipe.
  ASSERT_EQ(pipe(done), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    // Opened after the fork, so the handle belongs to the child alone. SQLite, which the table
    // files are built on, doesn't allow a connection to be carried across a fork.
    TTableRec* table = VEKOpen(Path("open.vek").c_str());
    char c = table ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has tried to open the table, so the commands below can't run before it
  // is held. 'n' would mean that the open failed and there is nothing to test beside.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  const Case cases[] = {
      {"not a table file", {"info", "notes.vek"}, 1, "", "notes.vek is not a table file"},
      {"a folder", {"info", "."}, 1, "", "is a folder"},
  };
  for (const Case& cs : cases) Expect(dir_.Path(), cs);
  // Beside that program, the tool reads the table and writes to it.
  WriteFileBytes(Path("two.csv"), "a\n1\n2\n");
  // These run in order on one table, which starts empty: the import adds 1 and 2, the delete takes
  // position 1, the value 1, and the export must then give just the 2.
  const Case beside[] = {
      {"count beside another program", {"count", "open.vek"}, 0, "0", ""},
      {"import as a second writer", {"import", "open.vek", "two.csv"}, 0, nullptr, ""},
      {"show beside another program", {"show", "open.vek"}, 0, "2", ""},
      {"check beside another program", {"check", "open.vek"}, 0, nullptr, ""},
      {"delete as a second writer",
       {"delete", "open.vek", "--from", "1"},
       0,
       "deleted 1 record(s) from open.vek",
       ""},
      {"export beside another program", {"export", "open.vek"}, 0, "a\n2\n", ""},
      {"info beside another program", {"info", "open.vek"}, 0, "1", ""},
  };
  for (const Case& cs : beside) Expect(dir_.Path(), cs);
  (void)!write(done[1], "x", 1);
  // Reaps the child, so that it has let go of the table before the fixture goes away.
  waitpid(holder, nullptr, 0);
}

// import and delete while another program changes the table: a change that
// ends while they wait moves them to the newest state, where they go on
// (the table was opened before it, so its state is older); one that holds
// the table past the engine's wait makes them say that the table is busy,
// changing nothing, exit status 1.
TEST_F(VektoolTest, ImportAndDeleteBesideAnotherProgramsChange) {
  struct Step {
    Case run;
    bool otherEnds;               // the other program commits its add a moment after the command starts
    std::vector<int32_t> values;  // the table's values afterwards, in the order of adding
  };
  const Step steps[] = {
      {{"an import waits for another program's change",
        {"import", "t.vek", "one.csv"},
        0,
        "imported 1 record(s) into t.vek",
        ""},
       true,
       {1, 900, 2}},
      {{"a delete waits for another program's change",
        {"delete", "t.vek", "--from", "1"},
        0,
        "deleted 1 record(s) from t.vek",
        ""},
       true,
       {900}},
      {{"an import beside a program that holds the table",
        {"import", "t.vek", "one.csv"},
        1,
        "",
        "t.vek is busy: another program is changing it; nothing was imported"},
       false,
       {1, 900}},
      {{"a delete beside a program that holds the table",
        {"delete", "t.vek", "--from", "1"},
        1,
        "",
        "t.vek is busy: another program is changing it; nothing was deleted"},
       false,
       {1, 900}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.run.label);
    ASSERT_NO_FATAL_FAILURE(MakeOneRecordTable());
    const std::string path = Path("t.vek");
    // The other program: 1 begins a batch that adds 900, 2 commits it, 3
    // rolls it back.
    Peer other([path](int code) {
      static TablePtr table;
      if (code == 1) {
        table = OpenTable(path);
        if (!table || !VEKBeginBatch(table.get()) || !AddRecord(table.get(), {Raw(int32_t{900})}))
          return std::string("the other program cannot change the table");
        return std::string();
      }
      const bool ended = VEKEndBatch(table.get(), code == 2 ? 1 : 0) != 0;
      table.reset();
      return ended ? std::string() : std::string("its batch did not end");
    });
    ASSERT_EQ(other.Do(1), "");
    std::string differs;
    std::thread command([&] { differs = Differs(dir_.Path(), step.run); });
    if (step.otherEnds) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      EXPECT_EQ(other.Do(2), "");
    }
    command.join();
    EXPECT_EQ(differs, "");
    if (!step.otherEnds) {
      EXPECT_EQ(other.Do(2), "");
    }
    std::vector<int32_t> values;
    TablePtr table = OpenTable(path);
    ASSERT_TRUE(table);
    for (const Record& record : ReadOrder(table.get(), 0)) values.push_back(Load<int32_t>(record[0]));
    EXPECT_EQ(values, step.values);
  }
}

// backup writes a whole copy under a hidden name and renames it; while
// another program adds records the copy holds one state of the table.
TEST_F(VektoolTest, BackupBesideAWriter) {
  ASSERT_TRUE(CreateTable(Path("t.vek"), {{{"a", fkLong}}, {{"by_a", {1}}}}));
  // Takes the name that one backup must refuse and a later one, with --force, must replace. It is
  // no table, so counting it afterwards shows that its contents really were exchanged.
  WriteFileBytes(Path("other"), "not a table\n");
  const pid_t writer = fork();
  if (writer == 0) {
    // The writer opens its own handle after the fork and adds its records one call at a time, so a
    // backup may fall between any two of them.
    TTableRec* table = VEKOpen(Path("t.vek").c_str());
    for (int32_t i = 0; table && i < 400; ++i) {
      // VEKAdd takes one pointer per field. The table has a single long field, so the address of
      // the int32_t counter serves as its value.
      void* values[] = {&i};
      if (!VEKAdd(table, 0, values)) _exit(1);
    }
    VEKClose(table);
    _exit(table ? 0 : 1);
  }
  // How many records copy.vek holds depends on the timing, so no number is expected here; that
  // check finds the copy whole is what counts. The refusals name the target: a file that exists,
  // and the table reached by another spelling of its path, which --force doesn't override.
  const Case cases[] = {
      {"a copy beside a writer", {"backup", "t.vek", "copy.vek"}, 0, "copied to copy.vek", ""},
      {"the copy is whole", {"check", "copy.vek"}, 0, "all is well", ""},
      {"no copy over an existing file", {"backup", "t.vek", "other"}, 1, "", "other exists already"},
      {"no copy over the table itself",
       {"backup", "t.vek", "./t.vek", "--force"},
       1,
       "",
       "is the table itself"},
      {"a copy needs its name", {"backup", "t.vek"}, 2, "", "COPY"},
  };
  for (const Case& c : cases) Expect(dir_.Path(), c);
  int status = 0;
  // From here on the table no longer changes, which is what lets the next cases expect exactly
  // 400.
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  // Status 0 means that the table opened and all 400 adds succeeded, so the backup didn't make a
  // write fail.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const Case after[] = {
      {"replaced with --force", {"backup", "t.vek", "other", "--force"}, 0, "400 record(s) copied", ""},
      {"the replaced copy", {"count", "other"}, 0, "400", ""},
  };
  for (const Case& c : after) Expect(dir_.Path(), c);
  // Looks for temporary copies left by successful and by refused backups alike. directory_iterator
  // doesn't return "." and "..", so any name with a leading dot is a leftover.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
}

// import, export and check, with the table read back through the engine.
TEST_F(VektoolTest, ImportExportAndCheck) {
  ASSERT_TRUE(CreateTable(Path("t.vek"),
                          {{{"Id", fkLong}, {"Name", fkString}, {"Price", fkDouble}}, {{"ByName", {2}}}}));
  // Line ends are CRLF, one value has a comma inside quotes, one has doubled quotes, and the price
  // column is headed Cost. That last point makes the first import fail until --map ties Cost to
  // Price.
  WriteFileBytes(Path("good.csv"),
                 "Id,Name,Cost\r\n1,Bolt,0.1\r\n2,\"Nut, M4\",-0\r\n3,\"say \"\"hi\"\"\",INF\r\n");
  std::string big = "Id;Name;Price\n";
  for (int i = 0; i < 5000; ++i) big += std::to_string(i) + ";n" + std::to_string(i) + ";1.5\n";
  big += "5000;last;1.5.5\n";
  WriteFileBytes(Path("bad-last-row.csv"), big);
  WriteFileBytes(Path("ragged.csv"), "Id,Name,Price\n1,a\n");
  // The order matters: the check for 0 records follows the first refused import, and the show
  // after two more refusals must still list just the 3 good records. Show prints -0 as 0, export
  // as -0. Export to a file reports on standard error and leaves standard output empty.
  const Case cases[] = {
      {"a header column that feeds no field",
       {"import", "t.vek", "good.csv"},
       1,
       "",
       "no column of the header is named \"Price\""},
      {"nothing was imported", {"check", "t.vek"}, 0, "all is well: 0 record(s)", ""},
      {"a column mapped by name",
       {"import", "t.vek", "good.csv", "--map", "Cost=Price"},
       0,
       "imported 3 record(s) into t.vek",
       ""},
      {"a bad value in the last of 5001 rows: nothing imported",
       {"import", "t.vek", "bad-last-row.csv"},
       1,
       "",
       "line 5002, column 3 (Price): \"1.5.5\" is not a double"},
      {"a ragged row", {"import", "t.vek", "ragged.csv"}, 1, "", "line 2"},
      {"the records are those of the good file",
       {"show", "t.vek", "--index", "ByName"},
       0,
       "Id  Name      Price\n"
       " 1  Bolt        0.1\n"
       " 2  Nut, M4       0\n"
       " 3  say \"hi\"    INF\n",
       ""},
      {"export in index order to standard output",
       {"export", "t.vek", "--index", "ByName"},
       0,
       "Id,Name,Price\n1,Bolt,0.1\n2,\"Nut, M4\",-0\n3,\"say \"\"hi\"\"\",INF\n",
       ""},
      {"export to a file",
       {"export", "t.vek", "-o", "out.csv", "--delimiter", "tab"},
       0,
       "",
       "exported 3 record(s) to out.csv"},
      {"check", {"check", "t.vek"}, 0, "t.vek: all is well: 3 record(s), 1 index(es)", ""},
      {"import of a missing file", {"import", "t.vek", "missing.csv"}, 1, "", "missing.csv: No such file"},
      {"a delimiter that is none of the three",
       {"export", "t.vek", "--delimiter", "|"},
       2,
       "",
       "the delimiter is , ; or tab"},
  };
  for (const Case& c : cases) Expect(dir_.Path(), c);
  // Compares the whole file, where a Case would look for a piece of it. With tabs as the delimiter
  // the comma in "Nut, M4" needs no quotes, while the value that contains quotes keeps them. Lines
  // end in LF although the imported file had CRLF.
  EXPECT_EQ(ReadFileBytes(Path("out.csv")),
            "Id\tName\tPrice\n1\tBolt\t0.1\n2\tNut, M4\t-0\n3\t\"say \"\"hi\"\"\"\tINF\n");

  // Standard input to import, and export piped into another command.
  const Result piped =
      RunTool(dir_.Path(), {"import", "t.vek", "-", "--no-header", "--delimiter", ";"}, "4;Washer;2\n");
  // Without a header the columns go to the fields by position: 4 to Id, Washer to Name, 2 to
  // Price.
  EXPECT_EQ(piped.status, 0) << piped.err;
  const Result counted = RunTool(dir_.Path(), {"export", "t.vek"});
  ASSERT_EQ(counted.status, 0);
  // One header line, the three records of good.csv and the one from standard input. Counting line
  // feeds works because no value contains one.
  EXPECT_EQ(std::count(counted.out.begin(), counted.out.end(), '\n'), 5);
  const std::string pipeline = std::string(VEKTOOL_EXE) + " export t.vek | head -n 2";
  // popen's shell starts in the test's own directory, hence the cd; the quotes keep a folder name
  // with spaces together.
  FILE* shell = popen(("cd '" + dir_.Path() + "' && " + pipeline).c_str(), "r");
  ASSERT_NE(shell, nullptr);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, shell)) text += buffer;
  // A pipeline's status is that of its last command, here head, so this says nothing about how
  // export itself ended. That export writes proper rows into a pipe is checked by the text.
  EXPECT_EQ(pclose(shell), 0);
  EXPECT_EQ(text, "Id,Name,Price\n1,Bolt,0.1\n");
}

// Files as they come from elsewhere, cut to a few lines each: each command
// line with its exit status and the key words of its message; the table
// then holds all the file's records or none.
TEST_F(VektoolTest, ImportFilesAsTheyCome) {
  // The string fields and the differing names, such as Mac for a column headed Assignment, decide
  // which imports match by name without regard to case and which need --map.
  ASSERT_TRUE(CreateTable(Path("distro.vek"), {{{"Version", fkString}, {"Codename", fkString}}, {}}));
  ASSERT_TRUE(
      CreateTable(Path("zones.vek"), {{{"Code", fkString}, {"Place", fkString}, {"Zone", fkString}}, {}}));
  ASSERT_TRUE(CreateTable(Path("oui.vek"), {{{"Assignment", fkString}, {"Organization", fkString}}, {}}));
  ASSERT_TRUE(CreateTable(Path("mac.vek"), {{{"Mac", fkString}, {"Name", fkString}}, {}}));
  ASSERT_TRUE(
      CreateTable(Path("flags.vek"), {{{"Name", fkString}, {"Active", fkBoolean}, {"Count", fkWord}}, {}}));
  // The last rows end early: the columns they lack feed no field.
  WriteFileBytes(Path("debian.csv"),
                 "version,codename,series,created,release,eol\n"
                 "1.1,Buzz,buzz,1993-08-16,1996-06-17,1997-06-05\n"
                 "13,Trixie,trixie,2023-06-10\n"
                 "14,Forky,forky,2025-06-10\n");
  // The comment lines have no place in the data, and "AE,OM" puts a comma into a file separated by
  // tabs. Read without --comment, the file is therefore taken to be separated by commas.
  WriteFileBytes(Path("zone.tab"),
                 "# tz zone descriptions\n"
                 "#\n"
                 "#codes\tcoordinates\tTZ\n"
                 "AD\t+4230+00131\tEurope/Andorra\n"
                 "AE,OM\t+2518+05518\tAsia/Dubai\n");
  // Tabs between the columns, a comma in every row: a comma fits as well.
  WriteFileBytes(Path("oui.tsv"),
                 "Assignment\tOrganization, Name\n"
                 "00-22-72\tAmerican Micro-Fuel, Corp.\n"
                 "00-D0-EF\tIGT, Inc.\n");
  WriteFileBytes(Path("oui-commas.csv"),
                 "Registry,Assignment,Organization Name\nMA-L,00-22-72,American Micro-Fuel Device Corp.\n");
  WriteFileBytes(Path("flags.csv"), "Name,Active,Count\na,Y,1\nb,n,2\nc,Yes,3\nd,OFF,4\ne,on,5\n");
  WriteFileBytes(Path("empty-number.csv"), "Name,Active,Count\nf,true,\n");
  // 2500 faults, well beyond the 20 that are listed, so the message has to count the rest and
  // write the total with a thousands separator.
  std::string manyBad = "Name,Active,Count\n";
  for (int i = 0; i < 2500; ++i) manyBad += "g,maybe,1\n";
  WriteFileBytes(Path("many-bad.csv"), manyBad);
  const Case cases[] = {
      {"short rows refused, --pad named",
       {"import", "distro.vek", "debian.csv"},
       1,
       "",
       "line 3: 4 fields, but the header has 6"},
      {"the option named", {"import", "distro.vek", "debian.csv"}, 1, "", "--pad reads the missing columns"},
      {"short rows padded",
       {"import", "distro.vek", "debian.csv", "--pad"},
       0,
       "imported 3 record(s)",
       nullptr},
      {"comment lines read as data: the delimiter's guess said",
       {"import", "zones.vek", "zone.tab", "--no-header"},
       1,
       "",
       "the delimiter was taken to be ','; the file also has tabs: try --delimiter tab"},
      {"comment lines skipped",
       {"import", "zones.vek", "zone.tab", "--no-header", "--comment", "#"},
       0,
       "imported 2 record(s)",
       nullptr},
      {"a comment character that is no single character",
       {"import", "zones.vek", "zone.tab", "--comment", "##"},
       2,
       "",
       "--comment takes one printable"},
      {"commas inside tab-separated fields: the guess said",
       {"import", "oui.vek", "oui.tsv"},
       1,
       "",
       "the delimiter was taken to be ','; the file also has tabs: try --delimiter tab"},
      {"and --map, before anything is read",
       {"import", "oui.vek", "oui.tsv", "--map", "Assignment=1"},
       2,
       "",
       "the delimiter was taken to be ','; the file also has tabs: try --delimiter tab"},
      {"the delimiter given",
       {"import", "oui.vek", "oui.tsv", "--delimiter", "tab", "--map", "organization, name=Organization"},
       0,
       "imported 2 record(s)",
       nullptr},
      {"--map without regard to case",
       {"import", "mac.vek", "oui-commas.csv", "--map", "assignment=Mac", "--map", "ORGANIZATION NAME=Name"},
       0,
       "imported 1 record(s)",
       nullptr},
      {"--map of a column the header lacks",
       {"import", "mac.vek", "oui-commas.csv", "--map", "Assignmnt=Mac"},
       2,
       "",
       "no column named 'Assignmnt' in the header; the columns are: Registry, Assignment, Organization Name"},
      {"the usage error points to the command's help",
       {"import", "mac.vek", "oui-commas.csv", "--map", "Assignmnt=Mac"},
       2,
       "",
       "Try 'vektool import --help'."},
      {"booleans as Y/N, yes/no, on/off",
       {"import", "flags.vek", "flags.csv"},
       0,
       "imported 5 record(s)",
       nullptr},
      {"an empty number",
       {"import", "flags.vek", "empty-number.csv"},
       1,
       "",
       "line 2, column 3 (Count): an empty field is not an unsigned short integer (word)"},
      {"an empty number names its option",
       {"import", "flags.vek", "empty-number.csv"},
       1,
       "",
       "--empty-as-zero reads an empty number as 0"},
      {"every fault counted",
       {"import", "flags.vek", "many-bad.csv"},
       1,
       "",
       "2,500 values could not be read; the first 20:\n  line 2, column 2 (Active): \"maybe\" is not a "
       "boolean"},
      {"the records, booleans written as true and false",
       {"export", "flags.vek"},
       0,
       "Name,Active,Count\na,true,1\nb,false,2\nc,true,3\nd,false,4\ne,true,5\n",
       ""},
      {"nothing of the failed imports", {"check", "zones.vek"}, 0, "all is well: 2 record(s)", ""},
  };
  for (const Case& c : cases) Expect(dir_.Path(), c);
}

// Ordinary text: Debian's own zone.tab, tab-separated rows of three and
// four columns under comment lines; tab-separated lines with quotes inside
// values and decimal commas; a header read as data. Each command line
// with its exit status and the words of its message.
TEST_F(VektoolTest, ImportOrdinaryText) {
  const std::string zoneTab = "/usr/share/zoneinfo/zone.tab";  // installed by tzdata
  const std::string zones = ReadFileBytes(zoneTab);
  ASSERT_FALSE(zones.empty()) << zoneTab << " is missing: install tzdata";
  int64_t rows = 0;
  for (std::size_t at = 0; at < zones.size();) {
    std::size_t end = zones.find('\n', at);
    if (end == std::string::npos) end = zones.size();
    if (end > at && zones[at] != '#') ++rows;
    at = end + 1;
  }
  const std::string imported = "imported " + std::to_string(rows) + " record(s)";
  ASSERT_TRUE(
      CreateTable(Path("tz.vek"), {{{"Code", fkString}, {"Coordinates", fkString}, {"Zone", fkString}}, {}}));
  ASSERT_TRUE(CreateTable(
      Path("tz4.vek"),
      {{{"Code", fkString}, {"Coordinates", fkString}, {"Zone", fkString}, {"Comments", fkString}}, {}}));
  const TableDef prices = {{{"Id", fkLong}, {"Name", fkString}, {"Price", fkDouble}}, {}};
  for (const char* table : {"prices.vek", "given.vek", "said.vek", "quoted.vek"})
    ASSERT_TRUE(CreateTable(Path(table), prices));
  WriteFileBytes(Path("prices.tsv"), "Id\tName\tPrice\n500001\tQuote \"x\" 1824\t1,5\n500002\tb\t2,25\n");
  WriteFileBytes(Path("say.csv"), "Id,Name,Price\n3,say \"hi\",1\n");
  const Case cases[] = {
      {"zone.tab: rows of three and four columns into three fields",
       {"import", "tz.vek", zoneTab, "--comment", "#", "--no-header", "--pad"},
       0,
       imported.c_str(),
       "the columns from 4 on feed no field and are ignored"},
      {"into four fields: the short rows padded",
       {"import", "tz4.vek", zoneTab, "--comment", "#", "--no-header", "--pad"},
       0,
       imported.c_str(),
       ""},
      {"the fourth column kept",
       {"show", "tz4.vek", "--where", "Zone = Antarctica/McMurdo"},
       0,
       "New Zealand time - McMurdo, South Pole",
       ""},
      {"decimal commas refused, every one counted",
       {"import", "prices.vek", "prices.tsv"},
       1,
       "",
       "2 values could not be read:\n  line 2, column 3 (Price): \"1,5\" is not a double\n"
       "  line 3, column 3 (Price): \"2,25\" is not a double"},
      {"and the option named",
       {"import", "prices.vek", "prices.tsv"},
       1,
       "",
       "(--decimal-comma reads numbers written with a decimal comma, as 1,5)"},
      {"--decimal-comma: the quotes inside a value read as text",
       {"import", "prices.vek", "prices.tsv", "--decimal-comma"},
       0,
       "imported 2 record(s)",
       ""},
      {"the values",
       {"show", "prices.vek"},
       0,
       "500001  Quote \"x\" 1824    1.5\n500002  b                2.25\n",
       ""},
      {"the delimiter given: quotes still found to be text",
       {"import", "given.vek", "prices.tsv", "--decimal-comma", "--delimiter", "tab"},
       0,
       "imported 2 record(s)",
       ""},
      {"--decimal-comma with the comma delimiter",
       {"import", "given.vek", "prices.tsv", "--decimal-comma", "--delimiter", ","},
       2,
       "",
       "--decimal-comma needs a delimiter other than the comma"},
      {"a header read as data: it says so",
       {"import", "said.vek", "prices.tsv", "--no-header", "--decimal-comma"},
       1,
       "",
       "(the first line names fields of the table: without --no-header it is read as the header)"},
      {"a quote inside a comma-separated value",
       {"import", "quoted.vek", "say.csv"},
       1,
       "",
       "line 2, column 2: a quote inside an unquoted field"},
      {"--no-quote reads it, and the delimiter is found so",
       {"import", "quoted.vek", "say.csv", "--no-quote"},
       0,
       "imported 1 record(s)",
       ""},
      {"nothing of the failed imports", {"check", "said.vek"}, 0, "all is well: 0 record(s)", ""},
  };
  for (const Case& c : cases) Expect(dir_.Path(), c);
}

// Text in another encoding is stored as UTF-8 when its encoding is given
// (or a byte-order mark says it); without, it is stored as it is, with a
// word. A char's byte reads the same in show and in export.
TEST_F(VektoolTest, EncodingsAndTheCharOfAByte) {
  const TableDef people = {{{"Name", fkString}, {"Initial", fkChar}}, {}};
  // A table for each way of reading, so one import's records don't appear in another's export.
  // bad.vek is used for the refused imports.
  for (const char* table : {"given.vek", "marked.vek", "asis.vek", "bad.vek"})
    ASSERT_TRUE(CreateTable(Path(table), people));
  // A \x escape takes in as many hex digits as follow it. Here a comma, a line break or an 'n'
  // ends each one; a letter from a to f straight after it would be read as part of the number.
  WriteFileBytes(Path("latin1.csv"), "Name,Initial\nJos\xE9,\xE9\nM\xFCnchen,\xFC\n");
  std::string utf16 = "\xFF\xFE";  // little-endian, each Latin-1 byte a unit
  // Puts a zero byte after each character, so E9 becomes E9 00, the little-endian unit for U+00E9.
  // The braces matter: they make a string of two characters, where parentheses would ask for `c`
  // copies of '\0'.
  for (char c : std::string("Name,Initial\nJos\xE9,\xE9\n")) utf16 += std::string{c, '\0'};
  WriteFileBytes(Path("utf16.csv"), utf16);
  // Initial is a char of one byte, so its accented letter is stored as one byte and becomes two in
  // the output. Columns are padded by characters and not by bytes: "München" is 7 characters in 8
  // bytes, and "José" gets 5 spaces to reach 7 plus the 2 between columns. The second import into
  // asis.vek adds its two records again; its case looks at the message alone.
  const Case cases[] = {
      {"--encoding windows-1252",
       {"import", "given.vek", "latin1.csv", "--encoding", "windows-1252"},
       0,
       "imported 2 record(s)",
       ""},
      {"show prints a char's byte as its character in UTF-8",
       {"show", "given.vek"},
       0,
       "Name     Initial\nJos\xC3\xA9     \xC3\xA9\nM\xC3\xBCnchen  \xC3\xBC\n",
       ""},
      {"export writes the same",
       {"export", "given.vek"},
       0,
       "Name,Initial\nJos\xC3\xA9,\xC3\xA9\nM\xC3\xBCnchen,\xC3\xBC\n",
       ""},
      {"UTF-16 found from its byte-order mark",
       {"import", "marked.vek", "utf16.csv"},
       0,
       "imported 1 record(s)",
       ""},
      {"converted", {"export", "marked.vek"}, 0, "Name,Initial\nJos\xC3\xA9,\xC3\xA9\n", ""},
      {"without --encoding: kept, with a word",
       {"import", "asis.vek", "latin1.csv"},
       0,
       "imported 2 record(s)",
       "is not UTF-8 text; its bytes are kept as they are"},
      {"and the option that reads it",
       {"import", "asis.vek", "latin1.csv"},
       0,
       nullptr,
       "--encoding windows-1252"},
      {"an encoding that is none of the four",
       {"import", "bad.vek", "latin1.csv", "--encoding", "ebcdic"},
       2,
       "",
       "the encoding is utf-8, windows-1252, latin-1 or utf-16, not 'ebcdic'"},
      {"UTF-16 given for a file without its mark",
       {"import", "bad.vek", "latin1.csv", "--encoding", "utf-16"},
       1,
       "",
       "UTF-16 text must begin with a byte-order mark"},
  };
  for (const Case& c : cases) Expect(dir_.Path(), c);
}

// What is not a regular file is read once, as it comes: a pipe, standard
// input; a folder is refused.
TEST_F(VektoolTest, ImportReadsAPipeOnce) {
  ASSERT_TRUE(CreateTable(Path("t.vek"), {{{"Name", fkString}, {"Qty", fkLong}}, {}}));
  ASSERT_EQ(::mkfifo(Path("pipe.csv").c_str(), 0600), 0);
  // Opening a named pipe for writing blocks until someone opens it for reading, so this must run
  // beside the tool. The text is offered once: a tool that read the file once to find the
  // delimiter and again for the rows would get nothing the second time.
  std::thread writer([&] {
    const int fd = ::open(Path("pipe.csv").c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::string text = "Name;Qty\nBolt;1\nNut;2\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
  });
  Expect(dir_.Path(), {"a named pipe", {"import", "t.vek", "pipe.csv"}, 0, "imported 2 record(s)", ""});
  // A std::thread destroyed before it is joined ends the whole program, so nothing between its
  // start and this line may return early, as an ASSERT would.
  writer.join();
  Expect(dir_.Path(), {"a folder", {"import", "t.vek", "."}, 1, "", ".: is a folder, not a CSV file"});
}

TEST_F(VektoolTest, CheckFindsAnOrderThatDisagreesWithTheRecords) {
  ASSERT_TRUE(CreateTable(Path("t.vek"), {{{"Id", fkLong}}, {{"ById", {1}}}}));
  {
    TablePtr table = OpenTable(Path("t.vek"));
    // The records go in through the engine, so the table and its index agree until the statement
    // below alters one stored count.
    for (int32_t i = 0; i < 10; ++i) ASSERT_TRUE(AddRecord(table.get(), {Raw(i)}));
  }
  sqlite3* db = nullptr;
  // The table file is an SQLite database, so it can be changed here without the engine, which
  // would keep the count right. The engine's handle went out of scope with the block above.
  ASSERT_EQ(sqlite3_open(Path("t.vek").c_str(), &db), SQLITE_OK);
  // SQLITE_OK also comes back when the WHERE clause matches no row. If the stored layout changed
  // so that nothing is updated, this line would pass and the check below would fail instead.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE vek_ranges1 SET n = n + 1 WHERE lo = 0", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Closed before the tool runs, so check meets the altered file with no other connection to it.
  sqlite3_close(db);
  Expect(dir_.Path(), {"a count one too high", {"check", "t.vek"}, 1, "", "is damaged"});
}

// A table on which someone ran the sqlite3 shell's VACUUM, ANALYZE or
// both: every command reads and changes it, and check finds it sound; a
// table the shell added to it is still refused.
TEST_F(VektoolTest, TablesTheSqliteShellMaintainedStillOpen) {
  const TableDef def{{{"Id", fkLong}, {"Name", fkString}}, {{"ByName", {2}}}};
  for (const char* sql : {"VACUUM", "ANALYZE", "VACUUM; ANALYZE", "ANALYZE; CREATE TABLE extra(x)"}) {
    SCOPED_TRACE(sql);
    ::unlink(Path("t.vek").c_str());
    ASSERT_TRUE(CreateTable(Path("t.vek"), def));
    {
      TablePtr table = OpenTable(Path("t.vek"));
      ASSERT_TRUE(table);
      for (int32_t i = 0; i < 10; ++i)
        ASSERT_TRUE(AddRecord(table.get(), {Raw(i), StringValue("n" + std::to_string(i))}));
    }
    const int status = RunSqliteShell(Path("t.vek"), sql);
    if (status == 127) GTEST_SKIP() << "no sqlite3 shell on PATH";
    ASSERT_EQ(status, 0);
    if (std::string(sql).find("extra") != std::string::npos) {
      Expect(dir_.Path(), {"a table added",
                           {"check", "t.vek"},
                           1,
                           "",
                           "t.vek is damaged: its schema does not match its definitions"});
      continue;
    }
    const Case cases[] = {
        {"check", {"check", "t.vek"}, 0, "all is well: 10 record(s), 1 index(es)", ""},
        {"count", {"count", "t.vek", "--where", "Name ^ n"}, 0, "10\n", ""},
        {"show", {"show", "t.vek", "--index", "ByName", "--count", "1"}, 0, "Id  Name\n 0  n0\n", ""},
        {"delete", {"delete", "t.vek", "--from", "1"}, 0, "deleted 1 record(s)", ""},
        {"alter", {"alter", "t.vek", "--add-index", "ById:Id"}, 0, "altered t.vek", ""},
        {"check after the changes", {"check", "t.vek"}, 0, "all is well: 9 record(s), 2 index(es)", ""},
    };
    for (const Case& c : cases) Expect(dir_.Path(), c);
  }
}

// What stands where a table keeps its write-ahead log (-wal) and the log's
// shared index (-shm): a symbolic link, which the engine refuses for them,
// or a folder. Each refusal names that file and why; a table whose shared
// index is a folder still reads.
TEST_F(VektoolTest, FilesBesideTheTableAreNamed) {
  MakeOneRecordTable();
  if (HasFatalFailure()) return;
  const std::string link = " is a symbolic link, which the engine refuses for the files beside a table";
  const std::string walLink = "t.vek-wal" + link, shmLink = "t.vek-shm" + link;
  const std::string walFolder = "t.vek-wal is a folder, where the table's write-ahead log must be a file";
  const std::string shmFolder =
      "t.vek-shm is a folder, where the shared index of the table's write-ahead log must be a file";
  const struct {
    const char* suffix;
    bool folder;  // else a symbolic link to nowhere
    Case c;
  } cases[] = {
      {"-wal", false, {"count, the log a symbolic link", {"count", "t.vek"}, 1, "", walLink.c_str()}},
      {"-wal",
       false,
       {"import, the log a symbolic link", {"import", "t.vek", "one.csv"}, 1, "", walLink.c_str()}},
      {"-shm", false, {"show, the index a symbolic link", {"show", "t.vek"}, 1, "", shmLink.c_str()}},
      {"-wal", true, {"count, the log a folder", {"count", "t.vek"}, 1, "", walFolder.c_str()}},
      {"-wal",
       true,
       {"delete, the log a folder", {"delete", "t.vek", "--from", "1"}, 1, "", walFolder.c_str()}},
      {"-shm", true, {"count, the index a folder", {"count", "t.vek"}, 0, "1\n", ""}},
      {"-shm",
       true,
       {"import, the index a folder", {"import", "t.vek", "one.csv"}, 1, "", shmFolder.c_str()}},
      {"-shm",
       true,
       {"delete, the index a folder", {"delete", "t.vek", "--from", "1"}, 1, "", shmFolder.c_str()}},
  };
  for (const auto& c : cases) {
    const std::string name = Path("t.vek") + c.suffix;
    if (c.folder)
      ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
    else
      ASSERT_EQ(::symlink(Path("nowhere").c_str(), name.c_str()), 0);
    Expect(dir_.Path(), c.c);
    if (c.folder)
      ::rmdir(name.c_str());
    else
      ::unlink(name.c_str());
  }
  Expect(dir_.Path(), {"nothing changed", {"count", "t.vek"}, 0, "1\n", ""});
}

// On a read-only file system the table reads, and each command that would
// change it, or make a table beside it, says that the file system is
// read-only.
TEST_F(VektoolTest, AReadOnlyFileSystemIsNamed) {
  MakeOneRecordTable();
  if (HasFatalFailure()) return;
  const char* readOnly = "no permission to write t.vek (the file system is read-only)";
  const Case cases[] = {
      {"count", {"count", "t.vek"}, 0, "1\n", ""},
      {"check", {"check", "t.vek"}, 0, "all is well", ""},
      {"import", {"import", "t.vek", "one.csv"}, 1, "", readOnly},
      {"delete", {"delete", "t.vek", "--from", "1"}, 1, "", readOnly},
      {"alter", {"alter", "t.vek", "--add-field", "b:long"}, 1, "", readOnly},
      {"create", {"create", "n.vek", "--field", "a:long"}, 1, "", "(the file system is read-only)"},
  };
  const ChildResult child = RunInChild([&]() -> std::string {
    if (std::string skip = MountReadOnly(dir_.Path()); !skip.empty()) return skip;
    std::string wrong;
    for (const Case& c : cases)
      if (const std::string d = Differs(dir_.Path(), c); !d.empty())
        wrong += std::string(c.label) + ": " + d + "\n";
    return wrong;
  });
  if (child.message.rfind("skip:", 0) == 0) GTEST_SKIP() << child.message;
  EXPECT_TRUE(child.Ok()) << child.Text();
  Expect(dir_.Path(), {"nothing changed", {"count", "t.vek"}, 0, "1\n", ""});
}

// backup of a table that check finds damaged copies nothing: it says what
// is damaged and leaves a copy made before as it was.
TEST_F(VektoolTest, BackupRefusesADamagedTable) {
  ASSERT_TRUE(CreateTable(Path("t.vek"), {{{"Id", fkLong}}, {{"ById", {1}}}}));
  {
    TablePtr table = OpenTable(Path("t.vek"));
    for (int32_t i = 0; i < 10; ++i) ASSERT_TRUE(AddRecord(table.get(), {Raw(i)}));
  }
  Expect(dir_.Path(),
         {"a copy of the sound table", {"backup", "t.vek", "good.vek"}, 0, "10 record(s) copied", ""});
  const std::string good = ReadFileBytes(Path("good.vek"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Path("t.vek").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE vek_ranges1 SET n = n + 1 WHERE lo = 0", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const char* damaged = "t.vek is damaged: the ranges of the order of index 1 count 11 records";
  const Case cases[] = {
      {"check finds the damage", {"check", "t.vek"}, 1, "", damaged},
      {"no copy of it", {"backup", "t.vek", "new.vek"}, 1, "", "; nothing was copied to new.vek"},
      {"no copy of it over a good one",
       {"backup", "t.vek", "good.vek", "--force"},
       1,
       "",
       "; nothing was copied to good.vek"},
      {"the good copy as it was", {"check", "good.vek"}, 0, "all is well: 10 record(s)", ""},
  };
  for (const Case& c : cases) Expect(dir_.Path(), c);
  EXPECT_TRUE(Differs(dir_.Path(), {"says what", {"backup", "t.vek", "new.vek"}, 1, "", damaged}).empty());
  EXPECT_FALSE(std::filesystem::exists(Path("new.vek")));
  EXPECT_TRUE(FileHolds(Path("good.vek"), good));
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
}

// alter: command lines applied in order, each with its exit status and
// output; refusals leave the table as it was, and the table read back
// through the engine holds the converted records.
TEST_F(VektoolTest, AlterChangesFieldsAndIndexesInTheOrderGiven) {
  const TableDef def{{{"Id", fkLong}, {"Name", fkString}, {"Price", fkDouble}, {"Qty", fkShort}},
                     {{"ByName", {2}}}};
  ASSERT_TRUE(CreateTable(Path("parts.vek"), def));
  {
    TablePtr table = OpenTable(Path("parts.vek"));
    ASSERT_TRUE(table);
    // Qty is 12 in the first record and 300 in the second. A byte holds at most 255, so changing
    // the field to byte must fail at record 2, after record 1 has already fitted.
    ASSERT_TRUE(AddRecord(table.get(), {Raw(int32_t{7}), StringValue("Nut"), Raw(0.25), Raw(int16_t{12})}));
    ASSERT_TRUE(AddRecord(table.get(), {Raw(int32_t{3}), StringValue("Bolt"), Raw(1.5), Raw(int16_t{300})}));
  }
  // Keeps the file's bytes, so that the refusals can be held to leaving it untouched, not just to
  // keeping its records.
  const std::string before = ReadFileBytes(Path("parts.vek"));
  // Changes are judged in the order given: ByKey asks for Key before the rename has made it, so it
  // is refused, although the same pair the other way round succeeds further down. A wrong name or
  // form gives status 2; a change that the table's indexes, values or types stand against gives 1.
  const Case refused[] = {
      {"help", {"alter", "--help"}, 0, "Usage: vektool alter FILE", ""},
      {"nothing to change", {"alter", "parts.vek"}, 2, "", "alter: nothing to change"},
      {"no file", {"alter", "--drop-index", "ByName"}, 2, "", "the table FILE is missing"},
      {"an unknown option",
       {"alter", "parts.vek", "--drop-table", "x"},
       2,
       "",
       "unknown option '--drop-table'"},
      {"a type that is none",
       {"alter", "parts.vek", "--retype-field", "Id:text"},
       2,
       "",
       "'text' is not a field type"},
      {"a rename without =",
       {"alter", "parts.vek", "--rename-field", "Id"},
       2,
       "",
       "--rename-field takes OLD=NEW"},
      {"a field the table does not have",
       {"alter", "parts.vek", "--drop-field", "Cost"},
       2,
       "",
       "the table has no field 'Cost'"},
      {"a field added twice",
       {"alter", "parts.vek", "--add-field", "NAME:char"},
       2,
       "",
       "the table has a field 'NAME' already"},
      {"an index on a field renamed before it",
       {"alter", "parts.vek", "--add-index", "ByKey:Key", "--rename-field", "Id=Key"},
       2,
       "",
       "index 'ByKey' names no field 'Key'"},
      {"an index on a dropped field",
       {"alter", "parts.vek", "--drop-field", "name"},
       1,
       "",
       "index ByName uses field Name, which is removed: remove the index or change its key fields"},
      {"a value that does not fit",
       {"alter", "parts.vek", "--retype-field", "qty:byte"},
       1,
       "",
       "vektool: parts.vek: record 2 (in the order of adding), field Qty: \"300\" does not fit byte\n"},
      {"a type pair without a rule",
       {"alter", "parts.vek", "--retype-field", "Qty:char"},
       1,
       "",
       "field Qty cannot be changed from short(16-bit) integer to char"},
      {"a missing file",
       {"alter", "missing.vek", "--drop-index", "ByName"},
       1,
       "",
       "missing.vek does not exist"},
  };
  for (const Case& c : refused) Expect(dir_.Path(), c);
  EXPECT_TRUE(FileHolds(Path("parts.vek"), before));

  // In the first command Key can be indexed because the rename comes before it, and the drop of
  // ByName and the later rename of Name don't disturb each other. With Price gone, Qty moves up to
  // field 3 and Note follows as 4. Once Qty is text it is aligned to the left, so the shown lines
  // end in spaces: "12" padded to 3, 2 between columns, then the empty Note.
  const Case changed[] = {
      {"fields and indexes at once, in order",
       {"alter", "parts.vek", "--rename-field", "id=Key", "--add-index", "ByKey:key",
        "--retype-field=qty:long", "--add-field", "Note:string", "--drop-index", "byname", "--drop-field",
        "PRICE", "--rename-field", "Name=Title", "--add-index", "ByQty:Qty,Key"},
       0,
       "altered parts.vek: 4 field(s), 2 index(es)\n",
       ""},
      {"info",
       {"info", "parts.vek"},
       0,
       "fields: 4\n    1  Key    long(32-bit) integer\n    2  Title  string\n    3  Qty    long(32-bit) "
       "integer\n"
       "    4  Note   string\nindexes: 2\n    1  ByKey  Key\n    2  ByQty  Qty, Key\n",
       ""},
      {"numbers to text and an index on it",
       {"alter", "parts.vek", "--retype-field", "Qty:string", "--add-index", "ByQtyText:Qty"},
       0,
       nullptr,
       ""},
      {"show in the new index's order",
       {"show", "parts.vek", "--index", "ByQtyText"},
       0,
       "Key  Title  Qty  Note\n  7  Nut    12   \n  3  Bolt   300  \n",
       ""},
      {"check", {"check", "parts.vek"}, 0, nullptr, ""},
  };
  for (const Case& c : changed) Expect(dir_.Path(), c);
  TablePtr table = OpenTable(Path("parts.vek"));
  ASSERT_TRUE(table);
  std::vector<Record> records;
  // `records` is declared outside because the macro puts its statement in a block of its own. A
  // throw while reading is then reported as a failure of this line.
  ASSERT_NO_THROW(records = ReadOrder(table.get(), 0));
  // The records keep their order of adding, 7 before 3, although ByKey would list them the other
  // way round. The old numbers have become the texts "12" and "300", and the added Note is an
  // empty string in records that existed before it.
  EXPECT_EQ(records, (std::vector<Record>{
                         {Raw(int32_t{7}), StringValue("Nut"), StringValue("12"), StringValue("")},
                         {Raw(int32_t{3}), StringValue("Bolt"), StringValue("300"), StringValue("")}}));
}

}  // namespace
