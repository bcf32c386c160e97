// Writing a new table file.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VekTypes.h"

namespace vek::detail {

// What rebuilding an existing table adds to writing a new file. The caller
// holds the table at `target` open (so its lock) until BuildFile returns.
struct Rebuild {
  // Writes the records into the new file's records table, in the new
  // file's transaction, before its indexes are made; sets `count`. False
  // with the reason. It may install a progress handler on db: it stays
  // until the new file is complete.
  std::function<bool(sqlite3* db, int64_t& count)> fill;
  // Called before each index of the new file is made (built 0..total-1)
  // and once more when they are all made (built == total).
  std::function<void(int built, int total)> indexing;
  mode_t mode = 0644;  // the permission bits of the file replaced
};

// Writes the ranges and groups of the orders `build` (every order when
// null) of the table file open on db, of these definitions, holding
// `count` records, by one scan of each, into db's open transaction; the
// first row of each range and group table is the caller's.
bool BuildRangesIn(sqlite3* db, const std::string& path, const TFieldDefBlock& fields,
                   const TIndexDefBlock& indexes, const std::vector<int>& keyFields, int64_t count,
                   const std::vector<int>* build);

// Writes a complete table file beside `target` and renames it into place,
// replacing a table that is not open only once the new one is complete.
// With `rebuild`, replaces the table the caller holds open, with the
// records its fill writes; the table's lock is the caller's.
bool BuildFile(const std::string& target, const TFieldDefBlock& fields, const TIndexDefBlock& indexes,
               const Rebuild* rebuild = nullptr);

}  // namespace vek::detail
