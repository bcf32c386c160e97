// Table files of the earlier formats, for the tests of their upgrade: each
// keeps every value in the record's bytes (a column named data), as files
// brought up from them do; version 1 is the file this version writes, less
// the range and group tables, with a rollback journal; version 2 has the
// range tables and a rollback journal; version 3 has the range tables and a
// write-ahead log.
#pragma once

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "FieldKinds.h"
#include "uVek.h"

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

// Gives the table file at path, closed, the layout of the versions before
// 4, keeping its records: each record's bytes (read back through the
// engine) hold every value, in a column named data.
inline void MakeFullLayout(const std::string& path) {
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
    rc = sqlite3_exec(db, "BEGIN; ALTER TABLE vek_records RENAME COLUMN rest TO data", nullptr, nullptr,
                      nullptr);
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
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot make " + path + " a file of the full layout");
}

// Turns the table file at path, closed, into a version 1 file with the same
// records.
inline void MakeVersion1(const std::string& path) {
  MakeFullLayout(path);
  if (!MakeOlder(path, {"vek\\_ranges", "vek\\_groups"}, "DELETE", 1))
    throw std::runtime_error("cannot make " + path + " a version 1 file");
}

// Turns the table file at path, closed, into a version 2 file with the same
// records.
inline void MakeVersion2(const std::string& path) {
  MakeFullLayout(path);
  if (!MakeOlder(path, {"vek\\_groups"}, "DELETE", 2))
    throw std::runtime_error("cannot make " + path + " a version 2 file");
}

// Turns the table file at path, closed, into a version 3 file with the same
// records.
inline void MakeVersion3(const std::string& path) {
  MakeFullLayout(path);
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
