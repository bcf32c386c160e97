// The one rule of names through the engine and vektool: a new table takes
// no two fields, and no two indexes, of the same name; vektool finds a
// field and an index by any spelling of its name; and a file made before
// the rule, holding two names that are the same now, still opens and has
// each found by its own bytes.
#include <string>
#include <vector>

#include "ForeignTable.h"
#include "NamePairs.h"
#include "ToolRun.h"
#include "VekTestSupport.h"

namespace {

using namespace vektest;
using nametest::NamePair;
using nametest::PairsOfNames;
using tooltest::Result;
using tooltest::RunTool;

TEST(EngineNames, CreateRefusesTwoFieldsOrTwoIndexesOfTheSameName) {
  TempDir dir;
  for (const NamePair& pair : PairsOfNames()) {
    SCOPED_TRACE(pair.label);
    const std::string both = " are both named " + QuotedBytes(pair.b);
    EXPECT_EQ(CreateTable(dir.File("fields.vek"), {{{pair.a, fkString}, {pair.b, fkLong}}, {}}), !pair.same);
    if (pair.same) {
      EXPECT_TRUE(ReasonIs("fields 1 and 2" + both));
    }
    EXPECT_EQ(CreateTable(dir.File("indexes.vek"), {{{"Key", fkLong}}, {{pair.a, {1}}, {pair.b, {1}}}}),
              !pair.same);
    if (pair.same) {
      EXPECT_TRUE(ReasonIs("indexes 1 and 2" + both));
    }
  }
}

// A table of one field and one index, both named `name`, holding one
// record ("v").
void MakeNamedTable(const std::string& path, const std::string& name) {
  ASSERT_TRUE(CreateTable(path, {{{name, fkString}}, {{name, {1}}}})) << VEKLastError();
  TablePtr table = OpenTable(path);
  ASSERT_NE(table, nullptr) << VEKLastError();
  ASSERT_TRUE(AddRecord(table.get(), {StringValue("v")})) << VEKLastError();
}

TEST(ToolNames, FieldsAndIndexesAreFoundByAnySpellingOfTheirNames) {
  TempDir dir;
  for (const NamePair& pair : PairsOfNames()) {
    SCOPED_TRACE(pair.label);
    const std::string path = dir.File("t.vek");
    MakeNamedTable(path, pair.a);
    if (::testing::Test::HasFatalFailure()) return;

    const Result where = RunTool(dir.Path(), {"count", "t.vek", "--where", pair.b + " = v"});
    EXPECT_EQ(where.status, pair.same ? 0 : 2) << where.err;
    if (pair.same) {
      EXPECT_EQ(where.out, "1\n");
    }

    const Result show = RunTool(dir.Path(), {"show", "t.vek", "--index", pair.b});
    EXPECT_EQ(show.status, pair.same ? 0 : 2) << show.err;
    if (!pair.same) {
      EXPECT_NE(show.err.find("the table has no index"), std::string::npos) << show.err;
    }

    // alter finds them in the definitions it changes.
    const Result alter = RunTool(
        dir.Path(), {"alter", "t.vek", "--drop-index", pair.b, "--rename-field", pair.b + "=Renamed"});
    EXPECT_EQ(alter.status, pair.same ? 0 : 2) << alter.err;
    TablePtr table = OpenTable(path);
    ASSERT_NE(table, nullptr) << VEKLastError();
    const TableDef expected =
        pair.same ? TableDef{{{"Renamed", fkString}}, {}} : TableDef{{{pair.a, fkString}}, {{pair.a, {1}}}};
    EXPECT_EQ(DefOfTable(table.get()), expected);
  }
}

// TIẾNG and tiếng, and an index on each: the same name now, as an engine
// that folded fewer letters accepted them.
const std::string kUpper = "TI\xE1\xBA\xBENG";
const std::string kLower = "ti\xE1\xBA\xBFng";

TEST(ToolNames, AFileHoldingTwoNamesThatAreTheSameFindsEachByItsOwnBytes) {
  TempDir dir;
  const std::string path = dir.File("old.vek");
  const TableDef def = {{{"Id", fkLong}, {kUpper, fkString}, {kLower, fkString}},
                        {{"By" + kUpper, {2}}, {"By" + kLower, {3}}}};
  ASSERT_NO_THROW(CreateForeignTable(path, def));
  {
    TablePtr table = OpenTable(path);
    ASSERT_NE(table, nullptr) << VEKLastError();
    ASSERT_TRUE(AddRecord(table.get(), {Raw(int32_t{1}), StringValue("b"), StringValue("a")}));
    ASSERT_TRUE(AddRecord(table.get(), {Raw(int32_t{2}), StringValue("a"), StringValue("b")}));
    ASSERT_TRUE(AddRecord(table.get(), {Raw(int32_t{3}), StringValue("a"), StringValue("c")}));
  }
  const struct {
    const char* label;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"the capitals' field", {"count", "old.vek", "--where", kUpper + " = a"}, "2\n"},
      {"the small letters' field", {"count", "old.vek", "--where", kLower + " = a"}, "1\n"},
      {"another spelling: the first", {"count", "old.vek", "--where", "Ti\xE1\xBA\xBFng = a"}, "2\n"},
      {"the capitals' index",
       {"show", "old.vek", "--index", "By" + kUpper, "--count", "1"},
       "Id  " + kUpper + "  " + kLower + "\n 2  a      b\n"},
      {"the small letters' index",
       {"show", "old.vek", "--index", "By" + kLower, "--count", "1"},
       "Id  " + kUpper + "  " + kLower + "\n 1  b      a\n"},
  };
  for (const auto& c : cases) {
    const Result r = RunTool(dir.Path(), c.args);
    EXPECT_EQ(r.status, 0) << c.label << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.label;
  }

  // Dropping one of them by its bytes leaves the other and its values.
  const Result alter =
      RunTool(dir.Path(), {"alter", "old.vek", "--drop-index", "By" + kLower, "--drop-field", kLower});
  ASSERT_EQ(alter.status, 0) << alter.err;
  TablePtr table = OpenTable(path);
  ASSERT_NE(table, nullptr) << VEKLastError();
  EXPECT_EQ(DefOfTable(table.get()),
            (TableDef{{{"Id", fkLong}, {kUpper, fkString}}, {{"By" + kUpper, {2}}}}));
  EXPECT_EQ(ReadOrder(table.get(), 1).front(), (Record{Raw(int32_t{2}), StringValue("a")}));
}

}  // namespace
