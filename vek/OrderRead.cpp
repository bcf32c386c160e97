// Reading an order: its entries from a range's boundary, and the window of
// row ids (and records) at a position that serves the next positions of a
// page without another query.
#include <climits>
#include <string>

#include "Errors.h"
#include "OrderParts.h"
#include "Orders.h"
#include "Table.h"

namespace vek::detail {

namespace {

// Binds and runs one statement of a scan; counts down `limit`.
bool RunScan(Table& t, sqlite3_stmt* stmt, int idColumn, int64_t& limit, bool& stopped, const RowFn& row) {
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (!row(stmt, idColumn) || (limit > 0 && --limit == 0)) {
      stopped = true;
      return true;
    }
  }
  return rc == SQLITE_DONE || FailSqlite(t.db, t.path);
}

}  // namespace

bool ReadBounds(Table& t, int64_t& minId, int64_t& maxId) {
  Use q(t.bounds);
  if (sqlite3_step(*q) != SQLITE_ROW) return FailSqlite(t.db, t.path);
  if (sqlite3_column_type(*q, 0) == SQLITE_NULL) {
    minId = 1;
    maxId = 0;
    return true;
  }
  minId = sqlite3_column_int64(*q, 0);
  maxId = sqlite3_column_int64(*q, 1);
  return (minId >= 1 && maxId <= UINT32_MAX) || BadRowId(t);
}

bool BoundsWithout(Table& t, int64_t id, int64_t& minId, int64_t& maxId) {
  Use q(t.boundsBeside);
  if (!*q) return FailSqlite(t.db, t.path);
  sqlite3_bind_int64(*q, 1, id);
  if (sqlite3_step(*q) != SQLITE_ROW) return FailSqlite(t.db, t.path);
  const bool above = sqlite3_column_type(*q, 0) != SQLITE_NULL,
             below = sqlite3_column_type(*q, 1) != SQLITE_NULL;
  if (!above && !below) {
    minId = 1;  // none left
    maxId = 0;
    return true;
  }
  if (id == t.minId) minId = above ? sqlite3_column_int64(*q, 0) : t.minId;
  if (id == t.maxId) maxId = below ? sqlite3_column_int64(*q, 1) : t.maxId;
  return true;
}

bool ReadBounds(Table& t) {
  int64_t minId = 1, maxId = 0;
  if (!ReadBounds(t, minId, maxId)) return false;
  t.minId = minId;
  t.maxId = maxId;
  return true;
}

bool ScanFrom(Table& t, Order& order, const std::vector<KeyValue>* fromKey, int64_t fromId, int64_t skip,
              int64_t limit, bool withData, const RowFn& row) {
  if (!Prepare(t, order)) return false;
  const std::size_t n = KeyCount(order);
  const int idColumn = static_cast<int>(n);
  const int limParam = static_cast<int>(n) + 2, offParam = static_cast<int>(n) + 3;
  bool stopped = false;
  if (!fromKey) {
    Stmt& all = withData ? order.allRows : order.all;
    if (!Ready(t, all, withData ? order.sql.allRows : order.sql.all)) return false;
    Use q(all);
    sqlite3_bind_int64(*q, limParam, limit);
    sqlite3_bind_int64(*q, offParam, skip);
    return RunScan(t, *q, idColumn, limit, stopped, row);
  }
  std::vector<Stmt>& parts = withData ? order.rowParts : order.parts;
  const std::vector<std::string>& partsSql = withData ? order.sql.rowParts : order.sql.parts;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (skip > 0 && p + 1 < parts.size()) {
      // Skip the whole part when it has no more than `skip` entries.
      if (!Ready(t, order.counts[p], order.sql.counts[p])) return false;
      Use q(order.counts[p]);
      if (!BindBoundary(*q, order, *fromKey, fromId)) return FailSqlite(t.db, t.path);
      sqlite3_bind_int64(*q, offParam, skip);
      if (sqlite3_step(*q) != SQLITE_ROW) return FailSqlite(t.db, t.path);
      const int64_t has = sqlite3_column_int64(*q, 0);
      if (has < skip) {
        skip -= has;
        continue;
      }
    }
    if (!Ready(t, parts[p], partsSql[p])) return false;
    Use q(parts[p]);
    if (!BindBoundary(*q, order, *fromKey, fromId)) return FailSqlite(t.db, t.path);
    sqlite3_bind_int64(*q, limParam, limit);
    sqlite3_bind_int64(*q, offParam, skip);
    skip = 0;
    if (!RunScan(t, *q, idColumn, limit, stopped, row)) return false;
    if (stopped) return true;
  }
  return true;
}

bool Scan(Table& t, Order& order, std::size_t j, int64_t skip, int64_t limit, const RowFn& row) {
  if (j == 0) return ScanFrom(t, order, nullptr, 0, skip, limit, false, row);
  const Range& from = order.ranges[j];
  return ScanFrom(t, order, &from.key, from.id, skip, limit, false, row);
}

bool IdAt(Table& t, int index, std::size_t pos, uint32_t& id) {
  Order& order = *t.orders[static_cast<std::size_t>(index)];
  if (index == 0 && t.maxId - t.minId + 1 == t.count) {
    // No gaps in the row ids: position p is row id minId + p.
    id = static_cast<uint32_t>(t.minId + static_cast<int64_t>(pos));
    return true;
  }
  if (pos >= order.windowFirst && pos - order.windowFirst < order.window.size()) {
    id = order.window[pos - order.windowFirst];
    return true;
  }
  std::size_t j = 0;
  if (!LoadOrder(t, order) || !ReadRangeAt(t, order, static_cast<int64_t>(pos), j)) return false;
  const int64_t skip = static_cast<int64_t>(pos) - order.ranges.StartOf(j);
  std::vector<uint32_t> window;
  bool bad = false;
  const bool ok = Scan(t, order, j, skip, kWindowSize, [&](sqlite3_stmt* stmt, int idColumn) {
    const int64_t rowId = sqlite3_column_int64(stmt, idColumn);
    if (rowId < 1 || rowId > UINT32_MAX) {
      bad = true;
      return false;
    }
    window.push_back(static_cast<uint32_t>(rowId));
    return true;
  });
  if (!ok) return false;
  if (bad) return BadRowId(t);
  if (window.empty()) return TooFew(t, order);
  order.window = std::move(window);
  order.windowHasData = false;
  order.windowLastValid = false;
  order.windowFirst = pos;
  id = order.window[0];
  return true;
}

bool RecordAt(Table& t, int index, std::size_t pos, uint32_t& id, std::string_view& data) {
  Order& order = *t.orders[static_cast<std::size_t>(index)];
  const bool haveData = order.windowHasData && order.windowSerial == t.serial;
  if (haveData && pos >= order.windowFirst && pos - order.windowFirst < order.window.size()) {
    const std::size_t i = pos - order.windowFirst;
    const std::size_t begin = i == 0 ? 0 : order.windowEnds[i - 1];
    id = order.window[i];
    data = std::string_view(order.windowData).substr(begin, order.windowEnds[i] - begin);
    return true;
  }
  // Where to start: just past the window's last entry when the read goes
  // on from there; in the order of adding without gaps, at the row id of
  // pos; else at the boundary of the range holding pos, skipping to it in
  // the same statement: an entry skipped costs the read of its row id from
  // the index, not of its record, and a first read of an order prepares
  // one statement fewer.
  Entry from;
  bool fromStart = false;
  int64_t skip = 0;
  std::size_t limit = kRecordWindow;
  if (haveData && order.windowLastValid && pos == order.windowFirst + order.window.size()) {
    from = std::move(order.windowLast);
    from.id += 1;
    limit = kRecordWindowOn;  // a pass through the order: fewer, longer reads
  } else if (index == 0 && t.maxId - t.minId + 1 == t.count) {
    from.id = t.minId + static_cast<int64_t>(pos);
  } else {
    std::size_t j = 0;
    if (!LoadOrder(t, order) || !ReadRangeAt(t, order, static_cast<int64_t>(pos), j)) return false;
    skip = static_cast<int64_t>(pos) - order.ranges.StartOf(j);
    fromStart = j == 0;
    if (!fromStart) {
      from.key = order.ranges[j].key;
      from.id = order.ranges[j].id;
    }
  }
  // The window is filled in place: until it is whole (also when the read
  // fails or runs out of memory), it holds nothing.
  order.DropWindow();
  struct Filling {
    Order& order;
    bool done = false;
    ~Filling() {
      if (!done) order.DropWindow();
    }
  } filling{order};
  order.windowData.clear();
  // A window once filled by a huge record does not keep its memory.
  if (order.windowData.capacity() > 2 * kRecordWindowBytes) order.windowData.shrink_to_fit();
  order.windowEnds.clear();
  bool bad = false;
  int64_t unreadable = 0, mismatched = 0;
  const bool ok =
      ScanFrom(t, order, fromStart ? nullptr : &from.key, from.id, skip, static_cast<int64_t>(limit), true,
               [&](sqlite3_stmt* stmt, int idColumn) {
                 const int64_t rowId = sqlite3_column_int64(stmt, idColumn);
                 if (rowId < 1 || rowId > UINT32_MAX) {
                   bad = true;
                   return false;
                 }
                 if (sqlite3_column_type(stmt, idColumn + 1) != SQLITE_BLOB) {
                   // Reported when its position is read: the window ends before it.
                   if (order.window.empty()) unreadable = rowId;
                   return false;
                 }
                 if (!AppendRecord(t, stmt, idColumn + 1, idColumn + 2, order.windowData)) {
                   // Not a record of the fields (or memory ran out): reported
                   // when its position is read, as above.
                   if (sqlite3_errcode(t.db) == SQLITE_NOMEM)
                     bad = true;
                   else if (order.window.empty())
                     mismatched = rowId;
                   return false;
                 }
                 order.window.push_back(static_cast<uint32_t>(rowId));
                 order.windowEnds.push_back(order.windowData.size());
                 if (order.window.size() == limit || order.windowData.size() >= kRecordWindowBytes) {
                   order.windowLast = RowEntry(stmt, order, idColumn);
                   order.windowLastValid = true;
                   return false;
                 }
                 return true;
               });
  if (!ok || bad || unreadable != 0 || mismatched != 0 || order.window.empty()) {
    if (!ok) return false;
    if (bad) return sqlite3_errcode(t.db) == SQLITE_NOMEM ? Fail(kOutOfMemory) : BadRowId(t);
    if (unreadable != 0)
      return Damaged(t, "the record in row " + std::to_string(unreadable) + " is unreadable");
    if (mismatched != 0)
      return Damaged(
          t, "the record in row " + std::to_string(mismatched) + " does not match the field definitions");
    return TooFew(t, order);
  }
  order.windowFirst = pos;
  order.windowHasData = true;
  order.windowSerial = t.serial;
  filling.done = true;
  id = order.window[0];
  data = std::string_view(order.windowData).substr(0, order.windowEnds[0]);
  return true;
}

}  // namespace vek::detail
