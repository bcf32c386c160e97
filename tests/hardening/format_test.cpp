// The marks that make a file a table file of this format: a file with a
// newer format version, another application id or another journal mode is
// not opened, nor one whose definitions, record count or schema are damaged;
// the reason says which, and opening it changes none of its bytes. A file of
// the earlier format is brought up to date when opened for writing, and
// refused, unchanged, when it can only be read.
#include "Format.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "OlderFormat.h"
#include "VekTestSupport.h"

namespace {

using namespace vektest;

TEST(FileFormat, OpensOnlyItsOwnMarks) {
  const std::string otherVersion =
      " is not a table file of this version (it was made by another version, format ";
  const struct {
    const char* label;
    std::string sql;  // run on a fresh table file before opening it
    bool opens;
    std::string reason;  // after the file's name
  } cases[] = {
      {"unchanged", "", true, ""},
      {"newer format version", "PRAGMA user_version=" + std::to_string(vek::kFormatVersion + 1), false,
       otherVersion + std::to_string(vek::kFormatVersion + 1) + ")"},
      {"older format version", "PRAGMA user_version=0", false, otherVersion + "0)"},
      {"other application", "PRAGMA application_id=1", false,
       " is not a table file (it is a database of another application)"},
      {"a rollback journal", "PRAGMA journal_mode=DELETE", true, ""},
      {"the earlier format with a write-ahead log",
       "ALTER TABLE vek_records RENAME COLUMN rest TO data; DROP TABLE vek_groups0; DROP TABLE vek_groups1; "
       "PRAGMA user_version=2",
       false, " is not a table file (another program left it in journal mode wal)"},
      {"a second meta row",
       "INSERT INTO vek_meta SELECT 2, field_defs, index_defs, record_count FROM vek_meta", false,
       " is damaged: it holds its definitions more than once"},
      {"count beyond 32 bits", "UPDATE vek_meta SET record_count = 4294967296", false,
       " is damaged: its record count 4294967296 is outside 0..2147483647"},
      {"count as bytes", "UPDATE vek_meta SET record_count = x'00'", false,
       " is damaged: its record count is not a number"},
      {"no definitions", "DELETE FROM vek_meta", false, " is damaged: its definitions are missing"},
      {"an index less", "DROP INDEX vek_ix1", false,
       " is damaged: its schema does not match its definitions"},
      {"a range table less", "DROP TABLE vek_ranges1", false,
       " is damaged: its schema does not match its definitions"},
      {"the earlier format with range tables", "PRAGMA user_version=1", false,
       " is damaged: its schema does not match its definitions"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.File("t.vek");
    ASSERT_TRUE(CreateTable(path, {{{"name", fkString}, {"n", fkLong}}, {{"by_n", {2}}}})) << c.label;
    if (!c.sql.empty()) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db, c.sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << c.label;
      sqlite3_close(db);
    }
    const std::string before = ReadFileBytes(path);
    TablePtr table = OpenTable(path);
    EXPECT_EQ(table != nullptr, c.opens) << c.label;
    table.reset();
    if (!c.opens) {
      EXPECT_TRUE(ReasonIs(path + c.reason)) << c.label;
      EXPECT_EQ(ReadFileBytes(path), before) << c.label;
    }
  }
}

const TableDef kOlderDef{{{"name", fkString}, {"n", fkLong}, {"x", fkDouble}},
                         {{"by_name", {1}}, {"by_n_x", {2, 3}}}};

Record OlderRecord(int i) {
  return {StringValue("r" + std::to_string((i * 7919) % 1009)), Raw(static_cast<int32_t>(i % 13)),
          Raw(static_cast<double>(i % 7) / 2)};
}

// A version 1 file of `count` records at path; the records in the order of
// adding.
std::vector<Record> MakeOlderTable(const std::string& path, int count, int version = 1) {
  std::vector<Record> records;
  if (!CreateTable(path, kOlderDef)) throw std::runtime_error(VEKLastError());
  {
    TablePtr table = OpenTable(path);
    if (!table || !VEKBeginBatch(table.get())) throw std::runtime_error(VEKLastError());
    for (int i = 0; i < count; ++i) {
      records.push_back(OlderRecord(i));
      if (!AddRecord(table.get(), records.back())) throw std::runtime_error(VEKLastError());
    }
    if (!VEKEndBatch(table.get(), 1)) throw std::runtime_error(VEKLastError());
  }
  if (version == 1)
    MakeVersion1(path);
  else if (version == 2)
    MakeVersion2(path);
  else
    MakeVersion3(path);
  return records;
}

TEST(FileFormat, EarlierFormatIsBroughtUpToDateWhenOpenedForWriting) {
  for (const int count : {0, 1, 2500}) {
    SCOPED_TRACE(std::to_string(count) + " records");
    TempDir dir;
    const std::string path = dir.File("old.vek");
    const std::vector<Record> records = MakeOlderTable(path, count);
    ASSERT_EQ(FormatVersionOf(path), 1);
    {
      TablePtr table = OpenTable(path);
      ASSERT_NE(table, nullptr) << VEKLastError();
      EXPECT_NE(VEKCheck(table.get()), 0) << VEKLastError();
      EXPECT_TRUE(ReadAllOrders(table.get()) == ExpectedOrders(kOlderDef, records));
    }
    EXPECT_EQ(FormatVersionOf(path), vek::kFormatVersion);
    EXPECT_EQ(JournalModeOf(path), "wal");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"old.vek"});
    // Changed and reopened, it is a table of this format like any other.
    TablePtr table = OpenTable(path);
    ASSERT_NE(table, nullptr) << VEKLastError();
    ASSERT_TRUE(AddRecord(table.get(), OlderRecord(count)));
    if (count > 0) {
      ASSERT_NE(VEKDel(table.get(), 2, 1), 0) << VEKLastError();
    }
    EXPECT_NE(VEKCheck(table.get()), 0) << VEKLastError();
  }
}

// A version 2 file (range tables, a rollback journal) or 3 (a write-ahead
// log, each indexed value kept twice) opened for writing gets this version
// and a write-ahead log, its records as they were, and takes changes in the
// layout it has; one that can only be read is read as it is.
TEST(FileFormat, PreviousFormatsAreSharedOnceOpenedForWritingAndReadAsTheyAreOtherwise) {
  for (const int version : {2, 3}) {
    SCOPED_TRACE("version " + std::to_string(version));
    TempDir dir;
    const std::string path = dir.File("old.vek");
    std::vector<Record> records;
    ASSERT_NO_THROW(records = MakeOlderTable(path, 40, version));
    ASSERT_EQ(FormatVersionOf(path), version);
    ASSERT_EQ(JournalModeOf(path), version == 2 ? "delete" : "wal");
    const std::string before = ReadFileBytes(path);
    const ChildResult child = RunAsUserWithModes(path, 0444, 0755, [&]() -> std::string {
      TablePtr table = OpenTable(path);
      if (!table)
        return std::string("a read-only file of the previous format does not open: ") + VEKLastError();
      if (VEKFormatVersion(table.get()) != version) return "it does not report its version";
      if (VEKCanWrite(table.get())) return "it reports that it can be written";
      if (ReadAllOrders(table.get()) != ExpectedOrders(kOlderDef, records)) return "its records differ";
      return "";
    });
    if (child.message.rfind("skip:", 0) != 0) {
      EXPECT_TRUE(child.Ok()) << child.Text();
      EXPECT_TRUE(FileHolds(path, before));
    }
    {
      TablePtr table = OpenTable(path);
      ASSERT_NE(table, nullptr) << VEKLastError();
      EXPECT_EQ(VEKFormatVersion(table.get()), vek::kFormatVersion);
      EXPECT_TRUE(ReadAllOrders(table.get()) == ExpectedOrders(kOlderDef, records));
      EXPECT_NE(VEKCheck(table.get()), 0) << VEKLastError();
      records.push_back(OlderRecord(1000));
      ASSERT_TRUE(AddRecord(table.get(), records.back())) << VEKLastError();
      ASSERT_NE(VEKDel(table.get(), 0, 1), 0) << VEKLastError();
      records.erase(records.begin());
    }
    EXPECT_EQ(JournalModeOf(path), "wal");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"old.vek"});
    TablePtr table = OpenTable(path);
    ASSERT_NE(table, nullptr) << VEKLastError();
    EXPECT_TRUE(ReadAllOrders(table.get()) == ExpectedOrders(kOlderDef, records));
    EXPECT_NE(VEKCheck(table.get()), 0) << VEKLastError();
  }
}

TEST(FileFormat, EarlierFormatThatCanOnlyBeReadIsRefusedUnchanged) {
  TempDir dir;
  const std::string path = dir.File("old.vek");
  MakeOlderTable(path, 300);
  const std::string before = ReadFileBytes(path);
  const ChildResult child = RunAsUserWithModes(path, 0444, 0755, [&]() -> std::string {
    TablePtr table = OpenTable(path);
    if (table) return "a read-only file of the earlier format opened";
    const auto said =
        ReasonIs(path +
                 " was made by an earlier version and must be opened once with permission to write "
                 "to bring it up to date");
    return said ? "" : said.message();
  });
  if (child.message.rfind("skip:", 0) == 0) GTEST_SKIP() << child.message;
  EXPECT_TRUE(child.Ok()) << child.Text();
  EXPECT_TRUE(FileHolds(path, before));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"old.vek"});
}

}  // namespace
