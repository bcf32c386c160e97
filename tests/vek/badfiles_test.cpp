// Bad input: files that are not intact tables, bad arguments to every
// operation, definitions outside the model's limits, and the lock that keeps
// an open table's file to its one user; each refusal with its reason.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ForeignTable.h"
#include "VekTestSupport.h"

namespace {

using namespace vektest;

TableDef SmallDef() {
  return {{{"name", fkString}, {"n", fkLong}, {"ok", fkBoolean}}, {{"by_name", {1}}, {"by_n_ok", {2, 3}}}};
}

Record SmallRecord(int i) {
  // Some values longer than a storage page.
  const std::size_t pad = static_cast<std::size_t>(i % 5) * 200 + (i % 50 == 0 ? 6000 : 0);
  return {StringValue("r" + std::to_string((i * 7) % 23) + std::string(pad, 'q')),
          Raw(static_cast<int32_t>(i % 4 - 2)), Raw(static_cast<uint8_t>(i % 3))};
}

// Creates a table file at path holding records 0..count-1.
void MakeTable(const std::string& path, int count) {
  ASSERT_TRUE(CreateTable(path, SmallDef()));
  TablePtr table = OpenTable(path);
  ASSERT_NE(table, nullptr);
  for (int i = 0; i < count; ++i) ASSERT_TRUE(AddRecord(table.get(), SmallRecord(i)));
}

std::vector<Record> SmallRecords(int count) {
  std::vector<Record> records;
  for (int i = 0; i < count; ++i) records.push_back(SmallRecord(i));
  return records;
}

// ============================================================ bad files

// Whether the reason of the last failure names the file at path and says it
// is damaged or no table file.
::testing::AssertionResult ReasonIsABadFile(const std::string& path) {
  const auto damaged = ReasonHas(path + " is damaged");
  if (damaged) return damaged;
  return ReasonHas(path + " is not a table file");
}

// Opens path; a null result is fine, for the reason that the file is
// damaged or no table file. A table that does open must be usable:
// definitions within the model's limits, and every read either failing
// cleanly, for the reason that the file is damaged, or giving well-formed
// values. Nothing may crash. Counts the tables that opened in opened.
void ExpectNullOrUsable(const std::string& path, int& opened) {
  TablePtr table = OpenTable(path);
  if (!table) {
    EXPECT_TRUE(ReasonIsABadFile(path));
    return;
  }
  ++opened;
  const std::string wrong = CheckDefinitions(table.get());
  ASSERT_EQ(wrong, "") << "opened with damaged definitions";
  for (int32_t index = 0; index <= table->IndexDefs->Count; ++index) {
    for (int32_t position = 1; position <= table->RecordCount && position <= 2000; ++position) {
      if (VEKGet(table.get(), index, position, table->ReadBuffers, 0) == 0) {
        ASSERT_TRUE(ReasonHas(path + " is damaged")) << "index " << index << " position " << position;
        continue;
      }
      for (int f = 0; f < table->FieldDefs->Count; ++f) {
        ASSERT_NE(table->ReadBuffers[f], nullptr);
        if (table->FieldDefs->Fields[f].Kind == fkString) {
          int32_t length;
          std::memcpy(&length, table->ReadBuffers[f], 4);
          ASSERT_GE(length, 0);
          volatile char last = length > 0 ? static_cast<const char*>(table->ReadBuffers[f])[3 + length] : 0;
          (void)last;
        }
      }
    }
  }
  // Changing a damaged table may fail, but must not crash.
  Record record;
  for (int f = 0; f < table->FieldDefs->Count; ++f) {
    const TFieldKind kind = table->FieldDefs->Fields[f].Kind;
    record.push_back(kind == fkString ? StringValue("x") : Value(FieldValueSize(kind), '\0'));
  }
  AddRecord(table.get(), record);
  if (table->RecordCount > 0) VEKDel(table.get(), 0, 1);
}

struct NotATable {
  const char* name;
  void (*make)(const std::string& path);  // null: nothing at the path
  const char* reason;                     // what the reason says after the file's name
};

void PrintTo(const NotATable& c, std::ostream* out) { *out << c.name; }

void MakeFolder(const std::string& path) { std::filesystem::create_directory(path); }
void MakeEmptyFile(const std::string& path) { WriteFileBytes(path, ""); }
void MakeTextFile(const std::string& path) { WriteFileBytes(path, "name,n,ok\nabc,1,true\n"); }

void MakeRandomBytes(const std::string& path, std::size_t size, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  WriteFileBytes(path, bytes);
}
void MakeRandom100(const std::string& path) { MakeRandomBytes(path, 100, 1); }
void MakeRandom4096(const std::string& path) { MakeRandomBytes(path, 4096, 2); }
void MakeRandom65536(const std::string& path) { MakeRandomBytes(path, 65536, 3); }

// A file that starts like a database but is random after the header magic.
void MakeSqliteMagicThenRandom(const std::string& path) {
  MakeRandomBytes(path, 8192, 4);
  std::string bytes = ReadFileBytes(path);
  bytes.replace(0, 16, std::string("SQLite format 3\0", 16));
  WriteFileBytes(path, bytes);
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string text = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(text);
  }
}

void MakeSqliteDatabase(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("sqlite3_open failed");
  }
  try {
    Exec(db, sql);
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
}

void MakeForeignDatabase(const std::string& path) {
  MakeSqliteDatabase(path,
                     "CREATE TABLE people(name TEXT, age INTEGER);"
                     "INSERT INTO people VALUES('ann', 31), ('bob', 42);");
}

// A database of someone else that happens to use the same table names as
// many engines would; without our marker it is still not ours.
void MakeLookalikeDatabase(const std::string& path) {
  MakeSqliteDatabase(path,
                     "CREATE TABLE fields(pos INTEGER, name TEXT, kind INTEGER);"
                     "CREATE TABLE indexes(pos INTEGER, name TEXT, keys BLOB);"
                     "CREATE TABLE records(id INTEGER PRIMARY KEY, data BLOB);"
                     "INSERT INTO fields VALUES(1, 'a', 4);");
}

void MakeEmptyDatabase(const std::string& path) { MakeSqliteDatabase(path, "PRAGMA user_version = 1;"); }

class NotATableTest : public ::testing::TestWithParam<NotATable> {};

// VEKOpen refuses what is not a table, and leaves it as it was.
TEST_P(NotATableTest, OpenReturnsNullAndChangesNothing) {
  TempDir dir;
  const std::string path = dir.File("input.vek");
  if (GetParam().make) GetParam().make(path);
  const bool isFile = std::filesystem::is_regular_file(path);
  const std::string before = isFile ? ReadFileBytes(path) : "";
  const auto entriesBefore = dir.Entries();

  TablePtr table = OpenTable(path);
  EXPECT_EQ(table, nullptr);
  EXPECT_TRUE(ReasonHas(path + GetParam().reason));
  table.reset();
  if (isFile) {
    EXPECT_TRUE(FileHolds(path, before));
  }
  EXPECT_EQ(dir.Entries(), entriesBefore);
}

const char* const kNoDatabase = " is not a table file (it is not an SQLite database)";
const char* const kOtherApplication = " is not a table file (it is a database of another application)";

INSTANTIATE_TEST_SUITE_P(
    Engine, NotATableTest,
    ::testing::Values(NotATable{"MissingPath", nullptr, " does not exist"},
                      NotATable{"Folder", MakeFolder, " is a folder, not a table file"},
                      NotATable{"EmptyFile", MakeEmptyFile, " is not a table file (it is empty)"},
                      NotATable{"TextFile", MakeTextFile, kNoDatabase},
                      NotATable{"Random100Bytes", MakeRandom100, kNoDatabase},
                      NotATable{"Random4096Bytes", MakeRandom4096, kNoDatabase},
                      NotATable{"Random65536Bytes", MakeRandom65536, kNoDatabase},
                      NotATable{"SqliteMagicThenRandom", MakeSqliteMagicThenRandom, kNoDatabase},
                      NotATable{"ForeignDatabase", MakeForeignDatabase, kOtherApplication},
                      NotATable{"LookalikeDatabase", MakeLookalikeDatabase, kOtherApplication},
                      NotATable{"EmptyDatabase", MakeEmptyDatabase, kOtherApplication}),
    [](const ::testing::TestParamInfo<NotATable>& param) { return std::string(param.param.name); });

TEST(BadFilesTest, OpenRefusesNullAndEmptyPaths) {
  EXPECT_EQ(VEKOpen(nullptr), nullptr);
  EXPECT_TRUE(ReasonIs("no path was given"));
  EXPECT_EQ(VEKOpen(""), nullptr);
  EXPECT_TRUE(ReasonIs("the path is empty"));
}

// A table file cut short anywhere either does not open or opens usable.
TEST(BadFilesTest, TruncatedTableIsRefusedOrUsable) {
  TempDir dir;
  const std::string good = dir.File("good.vek");
  MakeTable(good, 300);
  if (HasFatalFailure()) return;
  const std::string bytes = ReadFileBytes(good);
  const std::size_t size = bytes.size();
  ASSERT_GT(size, 3 * 4096u);
  std::vector<std::size_t> lengths = {1,        16,          99,          100,     101,  512,
                                      1024,     4095,        4096,        4097,    8192, size / 3,
                                      size / 2, size - 4096, size - 4095, size - 1};
  for (std::size_t length = 3 * 4096; length < size; length += 4096) lengths.push_back(length);
  const std::string path = dir.File("cut.vek");
  int opened = 0;
  for (std::size_t length : lengths) {
    SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(size) + " bytes");
    WriteFileBytes(path, std::string_view(bytes).substr(0, length));
    ExpectNullOrUsable(path, opened);
    if (HasFatalFailure()) return;
  }
  RecordProperty("opened", opened);
  RecordProperty("tried", static_cast<int>(lengths.size()));
}

// A table file with bytes changed anywhere either does not open or opens
// usable.
TEST(BadFilesTest, DamagedTableIsRefusedOrUsable) {
  TempDir dir;
  const std::string good = dir.File("good.vek");
  MakeTable(good, 300);
  if (HasFatalFailure()) return;
  const std::string bytes = ReadFileBytes(good);
  const std::string path = dir.File("damaged.vek");
  std::mt19937_64 rng(2024);
  int opened = 0;
  const int variants = 150;
  for (int variant = 0; variant < variants; ++variant) {
    std::string damaged = bytes;
    const std::size_t flips = 1 + rng() % 16;
    // A third of the variants damage the first page, where the database
    // header and the schema live.
    const std::size_t span = variant % 3 == 0 ? std::min<std::size_t>(4096, bytes.size()) : bytes.size();
    std::string where;
    for (std::size_t i = 0; i < flips; ++i) {
      const std::size_t at = rng() % span;
      damaged[at] = static_cast<char>(damaged[at] ^ static_cast<char>(1 + rng() % 255));
      where += " " + std::to_string(at);
    }
    SCOPED_TRACE("variant " + std::to_string(variant) + ", bytes changed at" + where);
    WriteFileBytes(path, damaged);
    ExpectNullOrUsable(path, opened);
    if (HasFatalFailure()) return;
  }
  RecordProperty("opened", opened);
  RecordProperty("tried", variants);
}

// A table file that another program changed through SQLite: a trigger on
// every table that empties it on each insert, and a table of its own. The
// engine either refuses the file or keeps its records intact through a
// change.
TEST(BadFilesTest, TamperedTableIsRefusedOrKeepsItsRecords) {
  TempDir dir;
  const std::string path = dir.File("tampered.vek");
  MakeTable(path, 10);
  if (HasFatalFailure()) return;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  std::vector<std::string> tables;
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'table'", -1, &stmt, nullptr),
            SQLITE_OK);
  while (sqlite3_step(stmt) == SQLITE_ROW)
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  std::string sql = "CREATE TABLE extra(x);";
  for (std::size_t i = 0; i < tables.size(); ++i)
    sql += "CREATE TRIGGER wipe" + std::to_string(i) + " AFTER INSERT ON \"" + tables[i] +
           "\" BEGIN DELETE FROM \"" + tables[i] + "\"; END;";
  EXPECT_NO_THROW(Exec(db, sql.c_str()));
  sqlite3_close(db);

  TablePtr table = OpenTable(path);
  if (!table) {
    EXPECT_TRUE(ReasonIs(path + " is damaged: its schema does not match its definitions"));
    return;
  }
  ASSERT_EQ(CheckDefinitions(table.get()), "");
  if (!AddRecord(table.get(), SmallRecord(10))) return;
  std::vector<Record> expected = SmallRecords(11);
  std::vector<std::vector<Record>> orders;
  ASSERT_NO_THROW(orders = ReadAllOrders(table.get()));
  EXPECT_EQ(orders, ExpectedOrders(SmallDef(), expected));
  table.reset();
  table = OpenTable(path);
  ASSERT_NE(table, nullptr);
  ASSERT_NO_THROW(orders = ReadAllOrders(table.get()));
  EXPECT_EQ(orders, ExpectedOrders(SmallDef(), expected));
}

// A table file on which someone ran the sqlite3 shell. VACUUM writes the
// schema's rows in another order and ANALYZE adds its statistics table:
// the table opens, checks sound, reads, changes and opens again. A table,
// an index or a column that the shell added, changed or took away makes
// the file refused, as before.
TEST(BadFilesTest, TheSqliteShellsMaintenanceKeepsATableAndItsChangesAreRefused) {
  struct ShellCase {
    const char* label;
    const char* sql;
    bool opens;
  };
  const ShellCase cases[] = {
      {"VACUUM", "VACUUM", true},
      {"ANALYZE", "ANALYZE", true},
      {"VACUUM, then ANALYZE", "VACUUM; ANALYZE", true},
      {"ANALYZE, then VACUUM", "ANALYZE; VACUUM", true},
      {"the statistics of an index gone again", "CREATE INDEX e ON vek_records(k2); ANALYZE; DROP INDEX e",
       true},
      {"an extra table", "CREATE TABLE extra(x)", false},
      {"an extra table after ANALYZE", "ANALYZE; CREATE TABLE extra(x)", false},
      {"an extra index", "CREATE INDEX e ON vek_records(k2)", false},
      {"an index dropped", "DROP INDEX vek_ix1", false},
      {"a column added", "ALTER TABLE vek_records ADD COLUMN x", false},
      {"a column renamed", "ALTER TABLE vek_records RENAME COLUMN k1 TO kx", false},
      {"a view", "CREATE VIEW v AS SELECT id FROM vek_records", false},
  };
  TempDir dir;
  const std::string original = dir.File("original.vek");
  MakeTable(original, 120);
  if (HasFatalFailure()) return;
  const std::string bytes = ReadFileBytes(original);
  const std::vector<Record> records = SmallRecords(120);
  for (const ShellCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir.File("t.vek");
    WriteFileBytes(path, bytes);
    const int status = RunSqliteShell(path, c.sql);
    if (status == 127) GTEST_SKIP() << "no sqlite3 shell on PATH";
    ASSERT_EQ(status, 0) << c.sql;
    TablePtr table = OpenTable(path);
    if (!c.opens) {
      EXPECT_EQ(table, nullptr);
      EXPECT_TRUE(ReasonIs(path + " is damaged: its schema does not match its definitions"));
      continue;
    }
    ASSERT_NE(table, nullptr) << VEKLastError();
    EXPECT_TRUE(VEKCheck(table.get())) << VEKLastError();
    std::vector<std::vector<Record>> orders;
    ASSERT_NO_THROW(orders = ReadAllOrders(table.get()));
    EXPECT_EQ(orders, ExpectedOrders(SmallDef(), records));
    const Value key = StringValue("r5");
    const TViewCondition condition{1, voStartsWith, {0, 0, 0}, key.data()};
    const int32_t view = VEKOpenView(table.get(), 1, &condition, 1, nullptr, nullptr);
    EXPECT_GT(VEKViewCount(table.get(), view), 0) << VEKLastError();
    ASSERT_TRUE(AddRecord(table.get(), SmallRecord(120))) << VEKLastError();
    table.reset();
    table = OpenTable(path);
    ASSERT_NE(table, nullptr) << VEKLastError();
    EXPECT_TRUE(VEKCheck(table.get())) << VEKLastError();
    ASSERT_NO_THROW(orders = ReadAllOrders(table.get()));
    EXPECT_EQ(orders, ExpectedOrders(SmallDef(), SmallRecords(121)));
  }
}

// A table file whose range or group tables another program changed: the
// counts of an order's groups that do not add up to the record count make
// reads of that order fail on first use, and the ranges of a group that do
// not add up to its count or start elsewhere make reads in that group fail;
// everything else that disagrees with the records is found by VEKCheck.
// Either way with the reason, and never a crash.
TEST(BadFilesTest, DamagedRangesAreRefusedOrFoundByTheCheck) {
  const std::string firstBoundary2 =
      "(SELECT lo, k2, k3, id FROM vek_ranges2 WHERE lo = 1 ORDER BY lo, k2, k3, id LIMIT 1)";
  // The table has one group per order: these make a second group of an
  // order start at its second range, as a larger table has it.
  auto twoGroups = [](int index, const std::string& keys) {
    const std::string ranges = "vek_ranges" + std::to_string(index),
                      groups = "vek_groups" + std::to_string(index);
    return "INSERT INTO " + groups + " SELECT lo, " + keys + ", id, (SELECT sum(n) FROM " + ranges +
           " WHERE lo = 1) FROM " + ranges + " WHERE lo = 1 ORDER BY lo, " + keys + ", id LIMIT 1; UPDATE " +
           groups + " SET n = (SELECT n FROM " + ranges + " WHERE lo = 0) WHERE lo = 0;";
  };
  const struct {
    const char* label;
    std::string sql;
    int32_t index;      // the order whose ranges are damaged
    bool readsRefused;  // a read deep in that order fails (else only the check finds it)
    std::string words;  // what VEKCheck says after "... is damaged: "
  } cases[] = {
      {"a count one too high", "UPDATE vek_ranges1 SET n = n + 1 WHERE lo = 0", 1, true,
       "the ranges of the order of index 1 count 3001 records, not the record count 3000"},
      {"a count moved to another range",
       "UPDATE vek_ranges2 SET n = n + 1 WHERE lo = 0; UPDATE vek_ranges2 SET n = n - 1 WHERE (lo, k2, k3, "
       "id) = " +
           firstBoundary2,
       2, false, "the ranges of the order of index 2 count 400 records in range 1, more than it holds"},
      {"a range row missing",
       "DELETE FROM vek_ranges1 WHERE lo = 1 AND id = (SELECT max(id) FROM vek_ranges1)", 1, true,
       "the ranges of the order of index 1 count"},
      {"no first range", "DELETE FROM vek_ranges1 WHERE lo = 0", 1, true,
       "the ranges of the order of index 1 have no first range"},
      {"two first ranges", "INSERT INTO vek_ranges2 VALUES(0, 1, 1, 1, 0)", 2, true,
       "the ranges of the order of index 2 have more than one first range"},
      {"a row that is no range", "INSERT INTO vek_ranges0 VALUES(7, 1, 0)", 0, false,
       "the ranges of the order of index 0 hold a row that is no range"},
      {"a boundary of text", "UPDATE vek_ranges1 SET k1 = 'text' WHERE lo = 1", 1, true,
       "the ranges of the order of index 1 hold a boundary that is not a key"},
      {"a count of text", "UPDATE vek_ranges1 SET n = 'many' WHERE lo = 0", 1, true,
       "the ranges of the order of index 1 hold a row number or count that is not a number"},
      {"a negative count", "UPDATE vek_ranges2 SET n = -1 WHERE lo = 0", 2, true,
       "the ranges of the order of index 2 hold a count outside 0..2147483647"},
      {"boundaries moved past the end", "UPDATE vek_ranges1 SET id = id + 100000 WHERE lo = 1", 1, false,
       "the ranges of the order of index 1 count 366 records in range 1, fewer than it holds"},
      // Row 6 holds ok = 2, whose sort key (true) does not give it back: its
      // bytes keep it beside the key.
      {"a sort key that does not match its value", "UPDATE vek_records SET k3 = 0 WHERE id = 6", 2, false,
       "the sort key of field 3 in row 6 does not match its value"},
      {"a key column that holds no value of its field", "UPDATE vek_records SET k1 = 5 WHERE id = 5", 1,
       false, "the record in row 5 does not match the field definitions"},
      // A string's key is its value: changed, the record is out of its place.
      {"a string key changed", "UPDATE vek_records SET k1 = x'00' WHERE id = 5", 1, false,
       "the ranges of the order of index 1 count"},
      {"a record count that does not match the records",
       "UPDATE vek_meta SET record_count = 2999; UPDATE vek_ranges0 SET n = n - 1 WHERE lo = 0;"
       "UPDATE vek_ranges1 SET n = n - 1 WHERE lo = 0; UPDATE vek_ranges2 SET n = n - 1 WHERE lo = 0",
       0, false, "its record count 2999 does not match the 3000 records it holds"},
      {"two groups, whole", twoGroups(1, "k1"), 1, false, ""},
      {"group counts that do not add up", "UPDATE vek_groups1 SET n = n + 1 WHERE lo = 0", 1, true,
       "the groups of the order of index 1 count 3001 records, not the record count 3000"},
      {"a group missing", twoGroups(2, "k2, k3") + "DELETE FROM vek_groups2 WHERE lo = 1", 2, true,
       "the groups of the order of index 2 count"},
      {"no first group", twoGroups(1, "k1") + "DELETE FROM vek_groups1 WHERE lo = 0", 1, true,
       "the groups of the order of index 1 have no first group"},
      {"a row that is no group", "INSERT INTO vek_groups1 VALUES(7, 1, 1, 0)", 1, true,
       "the groups of the order of index 1 hold a row that is no group"},
      {"a group boundary of text", twoGroups(1, "k1") + "UPDATE vek_groups1 SET k1 = 'text' WHERE lo = 1", 1,
       true, "the groups of the order of index 1 hold a boundary that is not a key"},
      {"a count moved from one group to the other",
       twoGroups(2, "k2, k3") +
           "UPDATE vek_groups2 SET n = n + 1 WHERE lo = 0; UPDATE vek_groups2 SET n = n - 1 "
           "WHERE lo = 1",
       2, true, "the ranges of the order of index 2 count"},
      {"a group starting where no range does",
       twoGroups(1, "k1") + "UPDATE vek_groups1 SET id = id + 1 WHERE lo = 1", 1, true,
       "the ranges of the order of index 1 have no range where group 2 starts"},
      {"a range outside every group", "INSERT INTO vek_ranges1 VALUES(-1, 5, 5, 0)", 1, false,
       "the ranges of the order of index 1 hold a row that is no range"},
  };
  TempDir dir;
  const std::string good = dir.File("good.vek");
  ASSERT_TRUE(CreateTable(good, SmallDef()));
  {
    TablePtr table = OpenTable(good);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(VEKBeginBatch(table.get()), 0);
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(AddRecord(table.get(), SmallRecord(i)));
    ASSERT_NE(VEKEndBatch(table.get(), 1), 0) << VEKLastError();
  }
  const std::string bytes = ReadFileBytes(good);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir.File("damaged.vek");
    WriteFileBytes(path, bytes);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_NO_THROW(Exec(db, c.sql.c_str()));
    sqlite3_close(db);
    {
      TablePtr table = OpenTable(path);
      ASSERT_NE(table, nullptr) << VEKLastError();
      if (c.readsRefused) {
        EXPECT_EQ(VEKGet(table.get(), c.index, table->RecordCount - 1, table->ReadBuffers, 0), 0);
        EXPECT_TRUE(ReasonHas(path + " is damaged: " + c.words));
      }
      if (c.words.empty()) {
        // Not damaged: every order reads whole and the check passes.
        EXPECT_NE(VEKCheck(table.get()), 0) << VEKLastError();
        std::vector<std::vector<Record>> orders;
        ASSERT_NO_THROW(orders = ReadAllOrders(table.get()));
        EXPECT_EQ(orders, ExpectedOrders(SmallDef(), SmallRecords(3000)));
        continue;
      }
      EXPECT_EQ(VEKCheck(table.get()), 0);
      EXPECT_TRUE(ReasonHas(path + " is damaged: " + c.words));
    }
    int opened = 0;
    ExpectNullOrUsable(path, opened);
    if (HasFatalFailure()) return;
  }
}

// ========================================================= bad arguments

// An open table with records; every refused call must leave it, and what
// its read buffers hold, exactly as it was.
class BadArgumentsTest : public ::testing::Test {
 protected:
  static constexpr int kRecords = 5;

  void SetUp() override {
    path_ = dir_.File("args.vek");
    MakeTable(path_, kRecords);
    if (HasFatalFailure()) return;
    table_ = OpenTable(path_);
    ASSERT_NE(table_, nullptr);
    ASSERT_EQ(table_->RecordCount, kRecords);
    Record record;
    ASSERT_TRUE(GetRecord(table_.get(), 0, 2, record));
    ASSERT_EQ(record, SmallRecord(1));
  }

  void ExpectUnchanged(const std::string& what) {
    EXPECT_EQ(table_->RecordCount, kRecords) << what;
    EXPECT_EQ(ReadBuffersNow(table_.get()), SmallRecord(1)) << what << ": the read buffers changed";
    EXPECT_EQ(Difference(), "") << what;
  }

  std::string Difference() {
    try {
      const auto orders = ReadAllOrders(table_.get());
      if (orders != ExpectedOrders(def_, SmallRecords(kRecords))) return "the table's content changed";
    } catch (const std::exception& e) {
      return e.what();
    }
    // Leave record 2 of the order of adding in the read buffers again.
    return VEKGet(table_.get(), 0, 2, table_->ReadBuffers, 0) ? "" : "cannot read record 2";
  }

  TempDir dir_;
  const TableDef def_ = SmallDef();
  std::string path_;
  TablePtr table_;
};

struct Place {
  int32_t index;
  int32_t position;
};

// Index numbers and positions outside the table, with the other in range.
std::vector<Place> PlacesOutside(int32_t indexCount, int32_t recordCount) {
  std::vector<Place> places;
  for (int32_t index : {-1, indexCount + 1, INT32_MIN, INT32_MAX}) places.push_back({index, 1});
  for (int32_t index = 0; index <= indexCount; ++index)
    for (int32_t position : {0, -1, recordCount + 1, INT32_MIN, INT32_MAX})
      places.push_back({index, position});
  return places;
}

std::string PlaceText(const Place& place) {
  return "index " + std::to_string(place.index) + " position " + std::to_string(place.position);
}

// The reason a place outside the table gets: the index when it is out of
// range, else the position.
std::string OutsideReason(const Place& place, int32_t indexCount, int32_t recordCount) {
  if (place.index < 0 || place.index > indexCount)
    return "index " + std::to_string(place.index) + " is outside 0.." + std::to_string(indexCount);
  return "position " + std::to_string(place.position) + " is outside 1.." + std::to_string(recordCount);
}

TEST_F(BadArgumentsTest, GetOutsideTheTableFailsAndChangesNothing) {
  for (const Place& place : PlacesOutside(2, kRecords)) {
    EXPECT_EQ(VEKGet(table_.get(), place.index, place.position, table_->ReadBuffers, 0), 0)
        << PlaceText(place);
    EXPECT_TRUE(ReasonIs(OutsideReason(place, 2, kRecords)));
    ExpectUnchanged("VEKGet at " + PlaceText(place));
  }
}

TEST_F(BadArgumentsTest, DeleteOutsideTheTableFailsAndChangesNothing) {
  for (const Place& place : PlacesOutside(2, kRecords)) {
    EXPECT_EQ(VEKDel(table_.get(), place.index, place.position), 0) << PlaceText(place);
    EXPECT_TRUE(ReasonIs(OutsideReason(place, 2, kRecords)));
    ExpectUnchanged("VEKDel at " + PlaceText(place));
  }
}

TEST_F(BadArgumentsTest, GetWithBadBuffersOrReservedFails) {
  EXPECT_EQ(VEKGet(table_.get(), 0, 1, nullptr, 0), 0);
  EXPECT_TRUE(ReasonIs("no read buffers were given"));
  ExpectUnchanged("null buffers");

  // An array that is not the table's ReadBuffers is neither used nor written.
  const Record record = SmallRecord(3);
  EntryBuffers other(record);
  std::vector<void*> pointers(other.Mutable(), other.Mutable() + record.size());
  EXPECT_EQ(VEKGet(table_.get(), 0, 1, other.Mutable(), 0), 0);
  EXPECT_TRUE(ReasonIs("the buffers are not the table's ReadBuffers"));
  EXPECT_EQ(std::vector<void*>(other.Mutable(), other.Mutable() + record.size()), pointers);
  for (std::size_t f = 0; f < record.size(); ++f)
    EXPECT_EQ(ReadValue(def_.fields[f].kind, other.Mutable()[f]), record[f]) << "field " << f + 1;
  ExpectUnchanged("other buffers");

  for (int32_t reserved : {1, -1, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(VEKGet(table_.get(), 0, 1, table_->ReadBuffers, reserved), 0) << "reserved " << reserved;
    EXPECT_TRUE(ReasonIs("reserved is " + std::to_string(reserved) + ", but must be 0"));
    ExpectUnchanged("reserved " + std::to_string(reserved));
  }
}

TEST_F(BadArgumentsTest, AddWithBadIndexOrValuesFailsAndAddsNothing) {
  for (int32_t index : {-1, 3, INT32_MIN, INT32_MAX}) {
    EXPECT_FALSE(AddRecord(table_.get(), SmallRecord(9), index)) << "index " << index;
    EXPECT_TRUE(ReasonIs("index " + std::to_string(index) + " is outside 0..2"));
    ExpectUnchanged("VEKAdd with index " + std::to_string(index));
  }

  EXPECT_EQ(VEKAdd(table_.get(), 0, nullptr), 0);
  EXPECT_TRUE(ReasonIs("no values were given"));
  ExpectUnchanged("VEKAdd with null values");

  for (std::size_t f = 0; f < def_.fields.size(); ++f) {
    EntryBuffers buffers(SmallRecord(9));
    buffers.Mutable()[f] = nullptr;
    EXPECT_EQ(VEKAdd(table_.get(), 0, buffers.Get()), 0) << "null buffer of field " << f + 1;
    EXPECT_TRUE(ReasonIs("field " + std::to_string(f + 1) + " has no value (its buffer is null)"));
    ExpectUnchanged("VEKAdd with a null buffer for field " + std::to_string(f + 1));
  }

  for (int32_t length : {-1, -4, INT32_MIN}) {
    Record record = SmallRecord(9);
    record[0] = Raw(length);  // only the length word, as negative lengths carry no text
    EXPECT_FALSE(AddRecord(table_.get(), record)) << "string length " << length;
    EXPECT_TRUE(ReasonIs("the string of field 1 has a negative length (" + std::to_string(length) + ")"));
    ExpectUnchanged("VEKAdd with string length " + std::to_string(length));
  }
}

TEST_F(BadArgumentsTest, RefusedCallsLeaveTheFileAsItWas) {
  for (const Place& place : PlacesOutside(2, kRecords)) {
    VEKDel(table_.get(), place.index, place.position);
    VEKGet(table_.get(), place.index, place.position, table_->ReadBuffers, 0);
  }
  EXPECT_FALSE(AddRecord(table_.get(), {Raw(int32_t{-1}), Raw(int32_t{0}), Raw(uint8_t{0})}));
  table_.reset();
  table_ = OpenTable(path_);
  ASSERT_NE(table_, nullptr);
  ASSERT_TRUE(VEKGet(table_.get(), 0, 2, table_->ReadBuffers, 0));
  ExpectUnchanged("reopened");
}

// Batch calls out of turn are refused and leave the table, and a batch
// under way, as they were.
TEST_F(BadArgumentsTest, BatchCallsOutOfTurnAreRefused) {
  EXPECT_EQ(VEKEndBatch(table_.get(), 1), 0);
  EXPECT_TRUE(ReasonIs("no batch is under way"));
  EXPECT_EQ(VEKEndBatch(table_.get(), 0), 0);
  EXPECT_TRUE(ReasonIs("no batch is under way"));
  ASSERT_NE(VEKBeginBatch(table_.get()), 0) << VEKLastError();
  ASSERT_TRUE(AddRecord(table_.get(), SmallRecord(kRecords)));
  EXPECT_EQ(VEKBeginBatch(table_.get()), 0);
  EXPECT_TRUE(ReasonIs("a batch is under way already"));
  EXPECT_EQ(VEKCheck(table_.get()), 0);
  EXPECT_TRUE(ReasonIs("the table cannot be checked while a batch is under way"));
  // A change refused inside the batch changes nothing and ends nothing.
  EXPECT_EQ(VEKAdd(table_.get(), 0, nullptr), 0);
  EXPECT_TRUE(ReasonIs("no values were given"));
  EXPECT_EQ(VEKDel(table_.get(), 0, kRecords + 2), 0);
  EXPECT_TRUE(ReasonIs("position " + std::to_string(kRecords + 2) + " is outside 1.." +
                       std::to_string(kRecords + 1)));
  EXPECT_EQ(table_->RecordCount, kRecords + 1) << "the refusals ended the batch";
  ASSERT_NE(VEKEndBatch(table_.get(), 0), 0) << VEKLastError();
  ExpectUnchanged("after a batch rolled back");
  EXPECT_NE(VEKCheck(table_.get()), 0) << VEKLastError();
}

// Closing a table during a batch rolls the batch back.
TEST_F(BadArgumentsTest, CloseDuringABatchRollsItBack) {
  ASSERT_NE(VEKBeginBatch(table_.get()), 0) << VEKLastError();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(AddRecord(table_.get(), SmallRecord(100 + i)));
  ASSERT_NE(VEKDel(table_.get(), 1, 1), 0) << VEKLastError();
  table_.reset();
  table_ = OpenTable(path_);
  ASSERT_NE(table_, nullptr) << VEKLastError();
  ASSERT_NE(VEKGet(table_.get(), 0, 2, table_->ReadBuffers, 0), 0);
  ExpectUnchanged("reopened after a close during a batch");
  EXPECT_NE(VEKCheck(table_.get()), 0) << VEKLastError();
}

TEST(BadArgumentsNoTable, NullTableIsRefused) {
  EntryBuffers buffers(SmallRecord(0));
  EXPECT_EQ(VEKGet(nullptr, 0, 1, buffers.Mutable(), 0), 0);
  EXPECT_TRUE(ReasonIs("no table was given"));
  EXPECT_EQ(VEKAdd(nullptr, 0, buffers.Get()), 0);
  EXPECT_TRUE(ReasonIs("no table was given"));
  EXPECT_EQ(VEKDel(nullptr, 0, 1), 0);
  EXPECT_TRUE(ReasonIs("no table was given"));
  EXPECT_EQ(VEKBeginBatch(nullptr), 0);
  EXPECT_TRUE(ReasonIs("no table was given"));
  EXPECT_EQ(VEKEndBatch(nullptr, 1), 0);
  EXPECT_TRUE(ReasonIs("no table was given"));
  EXPECT_EQ(VEKCheck(nullptr), 0);
  EXPECT_TRUE(ReasonIs("no table was given"));
  VEKClose(nullptr);

  // A record the engine never opened, with buffers that look like a table's.
  TTableRec stranger{};
  stranger.ReadBuffers = buffers.Mutable();
  stranger.RecordCount = 1;
  EXPECT_EQ(VEKGet(&stranger, 0, 1, stranger.ReadBuffers, 0), 0);
  EXPECT_TRUE(ReasonIs("the table is not open"));
  EXPECT_EQ(VEKAdd(&stranger, 0, buffers.Get()), 0);
  EXPECT_TRUE(ReasonIs("the table is not open"));
  EXPECT_EQ(VEKDel(&stranger, 0, 1), 0);
  EXPECT_TRUE(ReasonIs("the table is not open"));
  EXPECT_EQ(VEKBeginBatch(&stranger), 0);
  EXPECT_TRUE(ReasonIs("the table is not open"));
  EXPECT_EQ(VEKEndBatch(&stranger, 0), 0);
  EXPECT_TRUE(ReasonIs("the table is not open"));
  EXPECT_EQ(VEKCheck(&stranger), 0);
  EXPECT_TRUE(ReasonIs("the table is not open"));
  VEKClose(&stranger);
}

TEST(BadArgumentsNoTable, EmptyTableHasNoPositions) {
  TempDir dir;
  const std::string path = dir.File("empty.vek");
  ASSERT_TRUE(CreateTable(path, SmallDef()));
  TablePtr table = OpenTable(path);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->RecordCount, 0);
  for (int32_t index : {0, 1, 2}) {
    EXPECT_EQ(VEKGet(table.get(), index, 1, table->ReadBuffers, 0), 0);
    EXPECT_TRUE(ReasonIs("position 1 is outside 1..0 (the table has no records)"));
    EXPECT_EQ(VEKDel(table.get(), index, 1), 0);
    EXPECT_TRUE(ReasonIs("position 1 is outside 1..0 (the table has no records)"));
  }
  EXPECT_EQ(table->RecordCount, 0);
}

// ===================================================== create validation

// Definitions a create must refuse: each case spoils one thing of a valid
// pair of blocks.
struct BadDefinition {
  const char* name;
  void (*spoil)(TFieldDefBlock& fields, TIndexDefBlock& indexes);
  const char* reason;  // the rule broken, in the words of the reason
};

void PrintTo(const BadDefinition& c, std::ostream* out) { *out << c.name; }

void FillName(char* name, char byte) { std::memset(name, byte, VEK_NAME_SIZE); }

const BadDefinition kBadDefinitions[] = {
    {"NoFields", [](TFieldDefBlock& f, TIndexDefBlock& i) { f.Count = 0, i.Count = 0; },
     "the table has no fields"},
    {"KindZero", [](TFieldDefBlock& f, TIndexDefBlock&) { f.Fields[1].Kind = 0; },
     "field 2 has type code 0, outside 1..12"},
    {"KindThirteen", [](TFieldDefBlock& f, TIndexDefBlock&) { f.Fields[2].Kind = 13; },
     "field 3 has type code 13, outside 1..12"},
    {"Kind255", [](TFieldDefBlock& f, TIndexDefBlock&) { f.Fields[0].Kind = 255; },
     "field 1 has type code 255, outside 1..12"},
    {"EmptyFieldName", [](TFieldDefBlock& f, TIndexDefBlock&) { f.Fields[0].Name[0] = 0; },
     "field 1 has no name"},
    {"FieldNameWithoutNul", [](TFieldDefBlock& f, TIndexDefBlock&) { FillName(f.Fields[1].Name, 'a'); },
     "the name of field 2 is not NUL-terminated (a name has at most 255 bytes)"},
    {"FieldCountBeyondDefinedFields", [](TFieldDefBlock& f, TIndexDefBlock&) { f.Count = 4; },
     "field 4 has no name"},
    {"IndexWithoutKeys",
     [](TFieldDefBlock&, TIndexDefBlock& i) { std::memset(i.Indexes[0].Keys, 0, VEK_KEYS_SIZE); },
     "index 1 has no key fields"},
    {"KeyBeyondFields", [](TFieldDefBlock&, TIndexDefBlock& i) { i.Indexes[1].Keys[1] = 4; },
     "index 2 names field 4, but the table has 3 fields"},
    {"Key255", [](TFieldDefBlock&, TIndexDefBlock& i) { i.Indexes[0].Keys[0] = 255; },
     "index 1 names field 255, but the table has 3 fields"},
    {"KeyListWithoutZero",
     [](TFieldDefBlock&, TIndexDefBlock& i) { std::memset(i.Indexes[0].Keys, 1, VEK_KEYS_SIZE); },
     "the key list of index 1 does not end with a 0 (an index has at most 255 keys)"},
    {"IndexNameWithoutNul", [](TFieldDefBlock&, TIndexDefBlock& i) { FillName(i.Indexes[1].Name, 'i'); },
     "the name of index 2 is not NUL-terminated (a name has at most 255 bytes)"},
    {"IndexCountBeyondDefinedIndexes", [](TFieldDefBlock&, TIndexDefBlock& i) { i.Count = 3; },
     "index 3 has no name"},
    {"FieldNamesSameButForCase",
     [](TFieldDefBlock& f, TIndexDefBlock&) { std::strcpy(f.Fields[2].Name, "NAME"); },
     "fields 1 and 3 are both named \"NAME\""},
    {"IndexNamesSameButForCase",
     [](TFieldDefBlock&, TIndexDefBlock& i) { std::strcpy(i.Indexes[1].Name, "By_Name"); },
     "indexes 1 and 2 are both named \"By_Name\""},
};

class BadDefinitionTest : public ::testing::TestWithParam<BadDefinition> {
 protected:
  bool CreateSpoiled(const std::string& path) {
    auto fields = MakeFieldBlock(SmallDef().fields);
    auto indexes = MakeIndexBlock(SmallDef().indexes);
    GetParam().spoil(*fields, *indexes);
    return VEKCreate(path.c_str(), fields.get(), indexes.get()) != 0;
  }
  TempDir dir_;
};

TEST_P(BadDefinitionTest, CreateRefusesAndWritesNothing) {
  const std::string path = dir_.File("new.vek");
  EXPECT_FALSE(CreateSpoiled(path));
  EXPECT_TRUE(ReasonIs(GetParam().reason));
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{}) << "files were left behind";
}

TEST_P(BadDefinitionTest, CreateOverATableRefusesAndLeavesItByteForByte) {
  const std::string path = dir_.File("old.vek");
  MakeTable(path, 20);
  if (HasFatalFailure()) return;
  const std::string before = ReadFileBytes(path);
  EXPECT_FALSE(CreateSpoiled(path));
  EXPECT_TRUE(ReasonIs(GetParam().reason));
  EXPECT_TRUE(FileHolds(path, before));
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"old.vek"});
}

INSTANTIATE_TEST_SUITE_P(Engine, BadDefinitionTest, ::testing::ValuesIn(kBadDefinitions),
                         [](const ::testing::TestParamInfo<BadDefinition>& param) {
                           return std::string(param.param.name);
                         });

// A file made by another program may hold two fields, or two indexes, of
// one name but for case: it opens, and reads, as any other.
TEST(CreateTest, AFileThatAlreadyHoldsNamesTwiceStillOpens) {
  TempDir dir;
  const std::string path = dir.File("twice.vek");
  TableDef def = SmallDef();
  def.fields[2].name = "NAME";
  def.indexes[1].name = "BY_NAME";
  ASSERT_NO_THROW(CreateForeignTable(path, def));
  // VEKCreate itself refuses the same definitions.
  EXPECT_FALSE(CreateTable(dir.File("refused.vek"), def));
  EXPECT_TRUE(ReasonIs("fields 1 and 3 are both named \"NAME\""));

  TablePtr table = OpenTable(path);
  ASSERT_NE(table, nullptr) << VEKLastError();
  EXPECT_EQ(DefOfTable(table.get()), def);
  ASSERT_TRUE(AddRecord(table.get(), SmallRecord(1)));
  EXPECT_EQ(table->RecordCount, 1);
  EXPECT_NE(VEKGet(table.get(), 2, 1, table->ReadBuffers, 0), 0) << VEKLastError();
}

TEST(CreateTest, RefusesNullArgumentsAndBadPaths) {
  TempDir dir;
  auto fields = MakeFieldBlock(SmallDef().fields);
  auto indexes = MakeIndexBlock(SmallDef().indexes);
  const std::string path = dir.File("t.vek");
  EXPECT_EQ(VEKCreate(nullptr, fields.get(), indexes.get()), 0);
  EXPECT_TRUE(ReasonIs("no path was given"));
  EXPECT_EQ(VEKCreate(path.c_str(), nullptr, indexes.get()), 0);
  EXPECT_TRUE(ReasonIs("no field definitions were given"));
  EXPECT_EQ(VEKCreate(path.c_str(), fields.get(), nullptr), 0);
  EXPECT_TRUE(ReasonIs("no index definitions were given"));
  EXPECT_EQ(VEKCreate("", fields.get(), indexes.get()), 0);
  EXPECT_TRUE(ReasonIs("the path is empty"));
  EXPECT_EQ(VEKCreate(dir.File("missing/t.vek").c_str(), fields.get(), indexes.get()), 0);
  EXPECT_TRUE(ReasonIs("the folder " + dir.File("missing") + " does not exist"));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});

  // A folder at the path stays a folder, with what it holds.
  const std::string folder = dir.File("folder.vek");
  std::filesystem::create_directory(folder);
  WriteFileBytes(folder + "/inside", "keep");
  EXPECT_EQ(VEKCreate(folder.c_str(), fields.get(), indexes.get()), 0);
  EXPECT_TRUE(ReasonIs(folder + " is a folder, not a table file"));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(ReadFileBytes(folder + "/inside"), "keep");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"folder.vek"});
}

// Definitions at the model's limits are accepted and read back as given;
// bytes after a name's or a key list's terminator mean nothing.
TEST(CreateTest, AcceptsDefinitionsAtTheLimits) {
  TempDir dir;
  TableDef def;
  for (int f = 1; f <= VEK_MAX_FIELDS; ++f)
    def.fields.push_back(
        {"f" + std::to_string(f), static_cast<TFieldKind>(1 + (f - 1) % VEK_FIELD_KIND_COUNT)});
  def.fields[0].name = std::string(255, 'n');
  def.fields[1].name = "caf\xc3\xa9 \xff";
  IndexDef all{"all", {}};
  for (int f = VEK_MAX_FIELDS; f >= 1; --f) all.keys.push_back(static_cast<uint8_t>(f));
  def.indexes.push_back(all);
  for (int i = 2; i <= VEK_MAX_INDEXES; ++i)
    def.indexes.push_back({"i" + std::to_string(i), {static_cast<uint8_t>(1 + i % VEK_MAX_FIELDS)}});
  def.indexes[1].name = std::string(255, 'x');

  auto fields = MakeFieldBlock(def.fields);
  auto indexes = MakeIndexBlock(def.indexes);
  // Leftovers after the terminators.
  std::memset(fields->Fields[5].Name + 3, 'z', VEK_NAME_SIZE - 3);
  std::memset(indexes->Indexes[4].Name + 3, 'z', VEK_NAME_SIZE - 3);
  std::memset(indexes->Indexes[4].Keys + 2, 7, VEK_KEYS_SIZE - 2);
  ASSERT_EQ(fields->Fields[5].Name[2], 0);
  ASSERT_EQ(indexes->Indexes[4].Keys[1], 0);

  const std::string path = dir.File("wide.vek");
  ASSERT_NE(VEKCreate(path.c_str(), fields.get(), indexes.get()), 0);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"wide.vek"});
  TablePtr table = OpenTable(path);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(DefOfTable(table.get()), def);

  // A record of 255 fields goes in and comes back in the widest order.
  Record record;
  for (const auto& field : def.fields)
    record.push_back(field.kind == fkString ? StringValue(field.name)
                                            : Value(FieldValueSize(field.kind), '\x01'));
  ASSERT_TRUE(AddRecord(table.get(), record));
  Record read;
  ASSERT_TRUE(GetRecord(table.get(), 1, 1, read));
  EXPECT_EQ(read, record);
  ASSERT_TRUE(GetRecord(table.get(), VEK_MAX_INDEXES, 1, read));
  EXPECT_EQ(read, record);
}

// A create replaces a table that is not open with a new, empty one, and
// does not open what it created.
TEST(CreateTest, ReplacesAClosedTableAndLeavesItClosed) {
  TempDir dir;
  const std::string path = dir.File("t.vek");
  MakeTable(path, 10);
  if (HasFatalFailure()) return;
  const TableDef other{{{"other", fkDouble}}, {}};
  ASSERT_TRUE(CreateTable(path, other));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t.vek"});
  TablePtr table = OpenTable(path);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(DefOfTable(table.get()), other);
  EXPECT_EQ(table->RecordCount, 0);
}

// ================================================================ locking

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("locked.vek");
    MakeTable(path_, 3);
  }

  // The open table still works: a record goes in and comes back.
  void ExpectWorks(TTableRec* table, int tag) {
    const int32_t count = table->RecordCount;
    ASSERT_TRUE(AddRecord(table, SmallRecord(tag)));
    ASSERT_EQ(table->RecordCount, count + 1);
    Record record;
    ASSERT_TRUE(GetRecord(table, 0, count + 1, record));
    EXPECT_EQ(record, SmallRecord(tag));
  }

  // A child process cannot open the table now. The child is a copy of this
  // process, the table open in it too, and says so.
  void ExpectChildCannotOpen() {
    const ChildResult child = RunInChild([&]() -> std::string {
      TTableRec* table = VEKOpen(path_.c_str());
      if (table == nullptr) {
        const auto said = ReasonIs(path_ + " is already open in this program");
        return said ? "" : said.message();
      }
      VEKClose(table);
      return "another process opened the table while it was open";
    });
    EXPECT_TRUE(child.Ok()) << child.Text();
  }

  TempDir dir_;
  std::string path_;
};

// A second open of the same file, by whatever name, gets null; the first
// stays open, working and locked; closing releases the lock.
TEST_F(LockTest, SecondOpenInTheSameProcessIsRefused) {
  std::filesystem::create_symlink(path_, dir_.File("symlink.vek"));
  std::filesystem::create_hard_link(path_, dir_.File("hardlink.vek"));
  TablePtr first = OpenTable(path_);
  ASSERT_NE(first, nullptr);
  const std::string other[] = {path_, dir_.Path() + "/./locked.vek", dir_.Path() + "//locked.vek",
                               dir_.File("symlink.vek"), dir_.File("hardlink.vek")};
  for (const std::string& name : other) {
    TablePtr second = OpenTable(name);
    EXPECT_EQ(second, nullptr) << "opened again as " << name;
    EXPECT_TRUE(ReasonIs(name + " is already open in this program"));
  }
  ExpectWorks(first.get(), 100);
  ExpectChildCannotOpen();
  first.reset();

  TablePtr again = OpenTable(path_);
  ASSERT_NE(again, nullptr) << "closing did not release the table";
  EXPECT_EQ(again->RecordCount, 4);
  ExpectWorks(again.get(), 101);
}

TEST_F(LockTest, OpenInAnotherProcessIsRefusedUntilClosed) {
  TablePtr table = OpenTable(path_);
  ASSERT_NE(table, nullptr);
  ExpectChildCannotOpen();
  ExpectWorks(table.get(), 200);
  table.reset();

  const ChildResult child = RunInChild([&]() -> std::string {
    TablePtr mine = OpenTable(path_);
    if (!mine) return "the table does not open in another process after it was closed";
    return AddRecord(mine.get(), SmallRecord(201)) ? "" : "cannot add in another process";
  });
  EXPECT_TRUE(child.Ok()) << child.Text();
  table = OpenTable(path_);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->RecordCount, 5);
}

// Creating over the file of a table open in this process is refused, and
// the open table keeps working and keeps its file.
TEST_F(LockTest, CreateOverATableOpenInThisProcessIsRefused) {
  TablePtr table = OpenTable(path_);
  ASSERT_NE(table, nullptr);
  const TableDef other{{{"other", fkLong}}, {}};
  EXPECT_FALSE(CreateTable(path_, other));
  EXPECT_TRUE(ReasonIs(path_ + " is open in this program"));
  EXPECT_FALSE(CreateTable(dir_.Path() + "/./locked.vek", other));
  EXPECT_TRUE(ReasonIs(dir_.Path() + "/./locked.vek is open in this program"));
  ExpectWorks(table.get(), 300);
  table.reset();

  table = OpenTable(path_);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(DefOfTable(table.get()), SmallDef());
  std::vector<Record> expected = SmallRecords(3);
  expected.push_back(SmallRecord(300));
  std::vector<Record> records;
  ASSERT_NO_THROW(records = ReadOrder(table.get(), 0));
  EXPECT_EQ(records, expected);
}

// Creating over the file of a table that another process holds open is
// refused, though the table opens beside it; that process's table keeps
// working and its changes stay.
TEST_F(LockTest, CreateOverATableOpenInAnotherProcessIsRefused) {
  TTableRec* held = nullptr;
  Peer other([&](int step) -> std::string {
    if (step == 'o') return (held = VEKOpen(path_.c_str())) ? "" : VEKLastError();
    EntryBuffers buffers(SmallRecord(400));
    const bool added = VEKAdd(held, 0, buffers.Get());
    VEKClose(held);
    return added ? "" : "the other program's table stopped working";
  });
  ASSERT_EQ(other.Do('o'), "") << "the other program could not open the table";

  const std::string before = ReadFileBytes(path_);
  EXPECT_FALSE(CreateTable(path_, TableDef{{{"other", fkLong}}, {}}))
      << "replaced a table open in another process";
  EXPECT_TRUE(ReasonIs(path_ + " is open in another program"));
  EXPECT_TRUE(FileHolds(path_, before));
  {
    // A reader beside it; creating over it is refused while either has it.
    TablePtr reader = OpenTable(path_);
    ASSERT_NE(reader, nullptr) << VEKLastError();
    EXPECT_EQ(reader->RecordCount, 3);
  }

  EXPECT_EQ(other.Do('a'), "");

  TablePtr table = OpenTable(path_);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(DefOfTable(table.get()), SmallDef());
  std::vector<Record> expected = SmallRecords(3);
  expected.push_back(SmallRecord(400));
  std::vector<Record> records;
  ASSERT_NO_THROW(records = ReadOrder(table.get(), 0));
  EXPECT_EQ(records, expected);
}

// Two different tables open at once are independent.
TEST_F(LockTest, DifferentTablesOpenTogether) {
  const std::string second = dir_.File("second.vek");
  MakeTable(second, 1);
  TablePtr a = OpenTable(path_);
  TablePtr b = OpenTable(second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ExpectWorks(a.get(), 500);
  ExpectWorks(b.get(), 501);
  EXPECT_EQ(a->RecordCount, 4);
  EXPECT_EQ(b->RecordCount, 2);
}

// ============================================================= the reason

// The reason belongs to the thread whose call failed, and calls that
// succeed, of every operation, leave it as it was.
TEST(LastErrorTest, IsKeptPerThreadAndThroughSuccesses) {
  std::string fresh = "not read";
  std::thread([&] { fresh = VEKLastError(); }).join();
  EXPECT_EQ(fresh, "") << "a thread that made no call has a reason";

  TempDir dir;
  const std::string path = dir.File("t.vek");
  const std::string outside = "position 9 is outside 1..3";
  MakeTable(path, 3);
  if (HasFatalFailure()) return;
  TablePtr table = OpenTable(path);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(VEKGet(table.get(), 1, 9, table->ReadBuffers, 0), 0);
  ASSERT_TRUE(ReasonIs(outside));

  Record record;
  ASSERT_TRUE(GetRecord(table.get(), 1, 3, record));
  EXPECT_TRUE(ReasonIs(outside)) << "after VEKGet";
  ASSERT_TRUE(AddRecord(table.get(), SmallRecord(3), 2));
  EXPECT_TRUE(ReasonIs(outside)) << "after VEKAdd";
  ASSERT_NE(VEKDel(table.get(), 2, 1), 0);
  EXPECT_TRUE(ReasonIs(outside)) << "after VEKDel";
  table.reset();
  EXPECT_TRUE(ReasonIs(outside)) << "after VEKClose";
  ASSERT_TRUE(CreateTable(dir.File("u.vek"), SmallDef()));
  EXPECT_TRUE(ReasonIs(outside)) << "after VEKCreate";
  table = OpenTable(path);
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(ReasonIs(outside)) << "after VEKOpen";

  std::string other;
  std::thread([&] {
    VEKOpen(dir.File("none.vek").c_str());
    other = VEKLastError();
  }).join();
  EXPECT_EQ(other, dir.File("none.vek") + " does not exist");
  EXPECT_TRUE(ReasonIs(outside)) << "after a failure in another thread";
}

}  // namespace
