// Table files of the earlier formats, for the tests of their upgrade:
// version 1 is the file this version writes, less the range and group
// tables, with a rollback journal; version 2 has the range tables and a
// rollback journal; version 3 has the range tables and a write-ahead log.
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vektest {

// The format version this version writes.
constexpr int kThisVersion = 4;

// Drops the tables whose names start with one of `prefixes` from the
// closed table file at path and sets its journal mode and format version;
// false when it cannot, or finds none of them.
inline bool MakeOlder(const std::string& path, const std::vector<std::string>& prefixes, const char* journal,
                      int version) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  std::vector<std::string> tables;
  for (const std::string& prefix : prefixes) {
    sqlite3_stmt* stmt = nullptr;
    const std::string like = "SELECT name FROM sqlite_schema WHERE name LIKE '" + prefix + "%' ESCAPE '\\'";
    sqlite3_prepare_v2(db, like.c_str(), -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
      tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
  }
  std::string sql = std::string("PRAGMA journal_mode=") + journal + "; BEGIN;";
  for (const auto& table : tables) sql += "DROP TABLE " + table + ";";
  // VACUUM puts the tables before the indexes in the schema, as a version
  // 1 file has them; the schema of later versions has the range tables last.
  sql += "PRAGMA user_version = " + std::to_string(version) + "; COMMIT;" + (version == 1 ? " VACUUM;" : "");
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc == SQLITE_OK && !tables.empty();
}

// Turns the table file at path, closed, into a version 1 file with the same
// records.
inline void MakeVersion1(const std::string& path) {
  if (!MakeOlder(path, {"vek\\_ranges", "vek\\_groups"}, "DELETE", 1))
    throw std::runtime_error("cannot make " + path + " a version 1 file");
}

// Turns the table file at path, closed, into a version 2 file with the same
// records.
inline void MakeVersion2(const std::string& path) {
  if (!MakeOlder(path, {"vek\\_groups"}, "DELETE", 2))
    throw std::runtime_error("cannot make " + path + " a version 2 file");
}

// Turns the table file at path, closed, into a version 3 file with the same
// records.
inline void MakeVersion3(const std::string& path) {
  if (!MakeOlder(path, {"vek\\_groups"}, "WAL", 3))
    throw std::runtime_error("cannot make " + path + " a version 3 file");
}

// The journal mode the closed table file at path keeps ("wal" or
// "delete"); "" when it cannot be read.
inline std::string JournalModeOf(const std::string& path) {
  sqlite3* db = nullptr;
  std::string mode;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return mode;
}

// The format version the closed table file at path has; -1 when it cannot
// be read. Opened for writing, so that what a killed writer left in a
// journal is rolled back first, as every open of the file does.
inline int FormatVersionOf(const std::string& path) {
  sqlite3* db = nullptr;
  int version = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return version;
}

}  // namespace vektest
