// Table files of the earlier formats, for the tests of their upgrade:
// version 3 is the file this version writes with every value in the
// record's bytes (a column named data); version 2 is that with a rollback
// journal; version 1 is version 2 less the range tables.
#pragma once

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "FieldKinds.h"
#include "uVek.h"

namespace vektest {

// Turns the table file at path, closed, into a version 3 file with the same
// records: each record's bytes (read back through the engine) hold every
// value, as that version kept them.
inline void MakeVersion3(const std::string& path) {
  std::vector<std::string> records;
  TTableRec* table = VEKOpen(path.c_str());
  if (!table) throw std::runtime_error("cannot open " + path + ": " + VEKLastError());
  const TFieldDefBlock& fields = *table->FieldDefs;
  for (int32_t p = 1; p <= table->RecordCount; ++p) {
    if (!VEKGet(table, 0, p, table->ReadBuffers, 0)) {
      VEKClose(table);
      throw std::runtime_error("cannot read " + path);
    }
    std::string bytes;
    for (int f = 0; f < fields.Count; ++f) {
      const auto* value = static_cast<const char*>(table->ReadBuffers[f]);
      std::size_t size = FieldValueSize(fields.Fields[f].Kind);
      if (fields.Fields[f].Kind == fkString) {
        int32_t length = 0;
        std::memcpy(&length, value, sizeof length);
        size += static_cast<std::size_t>(length);
      }
      bytes.append(value, size);
    }
    records.push_back(std::move(bytes));
  }
  VEKClose(table);
  sqlite3* db = nullptr;
  int rc = sqlite3_open(path.c_str(), &db);
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db, "BEGIN; ALTER TABLE vek_records RENAME COLUMN rest TO data", nullptr, nullptr, nullptr);
  sqlite3_stmt* ids = nullptr;
  sqlite3_stmt* put = nullptr;
  if (rc == SQLITE_OK) {
    sqlite3_prepare_v2(db, "SELECT id FROM vek_records ORDER BY id", -1, &ids, nullptr);
    sqlite3_prepare_v2(db, "UPDATE vek_records SET data = ?2 WHERE id = ?1", -1, &put, nullptr);
    for (const std::string& record : records) {
      if (sqlite3_step(ids) != SQLITE_ROW) break;
      sqlite3_bind_int64(put, 1, sqlite3_column_int64(ids, 0));
      sqlite3_bind_blob(put, 2, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
      rc = sqlite3_step(put) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
      sqlite3_reset(put);
      if (rc != SQLITE_OK) break;
    }
  }
  sqlite3_finalize(ids);
  sqlite3_finalize(put);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA user_version = 3; COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot make " + path + " a version 3 file");
}

// Turns the table file at path, closed, into a version 1 file with the same
// records.
inline void MakeVersion1(const std::string& path) {
  MakeVersion3(path);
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
  MakeVersion3(path);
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
