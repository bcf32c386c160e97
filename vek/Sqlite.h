// The engine's small helpers over SQLite: statements, their use, plain
// paths, sort keys in columns, and the words for SQLite's failures.
#pragma once

#include <sqlite3.h>

#include <string>

#include "Format.h"

namespace vek::detail {

class Stmt {
 public:
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { Finalize(); }

  bool Prepare(sqlite3* db, const std::string& sql) {
    Finalize();
    return sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) == SQLITE_OK;
  }
  // Keeps the text, to be prepared on the statement's first use (Use): most
  // uses of a table need a few of its statements, and each costs its
  // compilation. A failed preparation leaves the statement null, so that
  // its use fails with SQLite's reason for the preparation.
  void Defer(sqlite3* db, std::string sql) {
    Finalize();
    db_ = db;
    sql_ = std::move(sql);
  }
  void Finalize() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    db_ = nullptr;
    sql_.clear();
  }
  sqlite3_stmt* get() const {
    if (!stmt_ && db_) sqlite3_prepare_v3(db_, sql_.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    return stmt_;
  }

 private:
  mutable sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;  // with sql_: a statement not prepared yet
  std::string sql_;
};

// Resets a statement and its bindings when a use of it ends.
class Use {
 public:
  explicit Use(const Stmt& stmt) : stmt_(stmt.get()) {}
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  ~Use() {
    if (!stmt_) return;  // a statement that could not be prepared
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  sqlite3_stmt* operator*() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

bool Exec(sqlite3* db, const std::string& sql);
void CloseDb(sqlite3*& db);

// SQLite reads a name starting with "file:" as a URI when URIs are enabled
// process-wide; a relative path gets "./" so that it is always a plain path.
std::string PlainPath(const std::string& path);

bool BindKey(sqlite3_stmt* stmt, int column, const KeyValue& key);
KeyValue ColumnKey(sqlite3_stmt* stmt, int column);

// The reason for the SQLite call on db that has just failed, about the table
// file at `path` (the name the caller gave; db may be writing a file beside
// it). Reads the error code and the errno of the failing system call, so it
// must come before any other call on db.
std::string SqliteReason(sqlite3* db, const std::string& path);

// SetError(SqliteReason(db, path)), returning false.
bool FailSqlite(sqlite3* db, const std::string& path);

}  // namespace vek::detail
