// The rows of the benchmarks' table (BenchShape.h) in a plain SQLite table
// t(name TEXT, n INTEGER, d REAL): what a user of SQLite would keep
// instead, for the side-by-side comparisons.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "BenchShape.h"
#include "ValueBuffers.h"

// Adds `records` rows to t, drawn from the same seed as the engine's table,
// so that both hold the same rows in the same order. False when a row could
// not be added.
inline bool InsertBenchRows(sqlite3* db, int64_t records) {
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?1, ?2, ?3)", -1, &insert, nullptr) != SQLITE_OK)
    return false;
  BenchRows rows;
  bool ok = true;
  for (int64_t i = 0; ok && i < records; ++i) {
    void** values = rows.Next();
    int32_t length = 0, n = 0;
    double d = 0;
    std::memcpy(&length, values[0], 4);
    std::memcpy(&n, values[1], 4);
    std::memcpy(&d, values[2], 8);
    sqlite3_bind_text(insert, 1, static_cast<const char*>(values[0]) + 4, length, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 2, n);
    sqlite3_bind_double(insert, 3, d);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  return ok;
}
