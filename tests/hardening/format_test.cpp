// The marks that make a file a table file of this format: a file with a
// newer format version, another application id or another journal mode is
// not opened, nor one whose definitions, record count or schema are damaged;
// the reason says which, and opening it changes none of its bytes.
#include "Format.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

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
      {"write-ahead log", "PRAGMA journal_mode=WAL", false,
       " is not a table file (another program left it in journal mode wal)"},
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

}  // namespace
