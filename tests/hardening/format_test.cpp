// The marks that make a file a table file of this format: a file with a
// newer format version, another application id or another journal mode is
// not opened, and opening it changes none of its bytes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "Format.h"
#include "VekTestSupport.h"

namespace {

using namespace vektest;

TEST(FileFormat, OpensOnlyItsOwnMarks) {
  const struct {
    const char* label;
    std::string sql;  // run on a fresh table file before opening it
    bool opens;
  } cases[] = {
      {"unchanged", "", true},
      {"newer format version", "PRAGMA user_version=" + std::to_string(vek::kFormatVersion + 1), false},
      {"older format version", "PRAGMA user_version=0", false},
      {"other application", "PRAGMA application_id=1", false},
      {"write-ahead log", "PRAGMA journal_mode=WAL", false},
      {"a second meta row", "INSERT INTO vek_meta SELECT 2, field_defs, index_defs, record_count FROM vek_meta", false},
      {"count beyond 32 bits", "UPDATE vek_meta SET record_count = 4294967296", false},
      {"count as bytes", "UPDATE vek_meta SET record_count = x'00'", false},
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
      EXPECT_EQ(ReadFileBytes(path), before) << c.label;
    }
  }
}

}  // namespace
