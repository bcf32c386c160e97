// Table files of the earlier formats, for the tests of their upgrade:
// version 1 is the file this version writes, less the range tables, with a
// rollback journal; version 2 has the range tables and a rollback journal.
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vektest {

// Turns the table file at path, closed, into a version 1 file with the same
// records.
inline void MakeVersion1(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path);
  }
  std::vector<std::string> tables;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE name LIKE 'vek\\_ranges%' ESCAPE '\\'", -1,
                     &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW)
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  std::string sql = "PRAGMA journal_mode=DELETE; BEGIN;";
  for (const auto& table : tables) sql += "DROP TABLE " + table + ";";
  sql += "PRAGMA user_version = 1; COMMIT; VACUUM;";
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  if (rc != SQLITE_OK || tables.empty())
    throw std::runtime_error("cannot make " + path + " a version 1 file");
}

// Turns the table file at path, closed, into a version 2 file with the same
// records.
inline void MakeVersion2(const std::string& path) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open(path.c_str(), &db) == SQLITE_OK
                     ? sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA user_version = 2;", nullptr,
                                    nullptr, nullptr)
                     : SQLITE_CANTOPEN;
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot make " + path + " a version 2 file");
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
