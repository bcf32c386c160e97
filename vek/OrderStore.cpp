// Storing an order's counts: its groups read and checked on first use, the
// ranges of a group read when a position or an entry first falls in it,
// the ranges and groups that changed written into the open transaction,
// and the ranges and groups of a file that has none built by one scan.
#include <algorithm>
#include <climits>
#include <string>

#include "Errors.h"
#include "OrderParts.h"
#include "Orders.h"
#include "Table.h"

namespace vek::detail {

namespace {

// Reads rows of a range or group table (`noun` says which) from q, after
// those in `rows`, checking each: the first row of the order first (when
// `orderFirst`), then rows with lo = 1, boundaries of the right types in
// strictly increasing order, counts in 0..INT32_MAX. Adds up their counts.
bool ReadRows(Table& t, Order& order, const std::string& noun, sqlite3_stmt* q, bool orderFirst,
              std::vector<Range>& rows, int64_t& sum) {
  const std::size_t n = KeyCount(order);
  const int idColumn = static_cast<int>(n) + 1, countColumn = static_cast<int>(n) + 2;
  auto bad = [&](const std::string& what) {
    return noun == "range" ? BadRanges(t, order, what) : BadGroups(t, order, what);
  };
  const std::size_t before = rows.size();
  int rc;
  while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
    const bool first = orderFirst && rows.size() == before;
    const int64_t lo = sqlite3_column_type(q, 0) == SQLITE_INTEGER ? sqlite3_column_int64(q, 0) : -1;
    if (first && lo != 0) return bad("have no first " + noun);
    if (!first && lo == 0) return bad("have more than one first " + noun);
    if (!first && lo != 1) return bad("hold a row that is no " + noun);
    Range r;
    for (std::size_t i = 0; i < n && !first; ++i) {
      const int type = sqlite3_column_type(q, static_cast<int>(i) + 1);
      if (type != SQLITE_INTEGER && type != SQLITE_BLOB) return bad("hold a boundary that is not a key");
      r.key.push_back(ColumnKey(q, static_cast<int>(i) + 1));
    }
    if (first) r.key.assign(n, KeyValue{});
    if (sqlite3_column_type(q, idColumn) != SQLITE_INTEGER ||
        sqlite3_column_type(q, countColumn) != SQLITE_INTEGER)
      return bad("hold a row number or count that is not a number");
    r.id = first ? 0 : sqlite3_column_int64(q, idColumn);
    r.count = sqlite3_column_int64(q, countColumn);
    if (r.count < 0 || r.count > INT32_MAX) return bad("hold a count outside 0..2147483647");
    // The order's first row has no boundary to compare.
    if (rows.size() > before && !(orderFirst && rows.size() == before + 1)) {
      const Range& last = rows.back();
      const int c = CompareKeys(r.key, last.key);
      if (c < 0 || (c == 0 && r.id <= last.id)) return bad("are out of order");
    }
    sum += r.count;
    rows.push_back(std::move(r));
  }
  return rc == SQLITE_DONE || FailSqlite(t.db, t.path);
}

}  // namespace

bool Load(Table& t, Order& order) {
  order.Forget();
  const bool grouped = t.version >= kFormatVersion;
  int64_t sum = 0;
  std::vector<Range> ranges;
  {
    Stmt& stmt = grouped ? order.loadGroups : order.loadRanges;
    if (!Ready(t, stmt, grouped ? order.sql.loadGroups : order.sql.loadRanges)) return false;
    Use q(stmt);
    if (!ReadRows(t, order, grouped ? "group" : "range", *q, true, ranges, sum)) return false;
  }
  if (ranges.empty())
    return grouped ? BadGroups(t, order, "are missing") : BadRanges(t, order, "are missing");
  if (sum != t.count) {
    const std::string what =
        "count " + std::to_string(sum) + " records, not the record count " + std::to_string(t.count);
    return grouped ? BadGroups(t, order, what) : BadRanges(t, order, what);
  }
  if (grouped)
    for (Range& r : ranges) r.unread = r.groupStart = r.groupRow = true;
  order.ranges.Assign(std::move(ranges), grouped);
  order.loaded = true;
  return true;
}

// Reads the ranges of unread group j and puts them in its place: the rows
// of the range table from the group's boundary up to the next entry's.
// They start at the group's boundary and add up to its count.
bool ReadGroup(Table& t, Order& order, std::size_t j) {
  const std::size_t n = KeyCount(order);
  std::vector<Range> ranges;
  int64_t sum = 0;
  {
    if (!Ready(t, order.groupRanges, order.sql.groupRanges)) return false;
    Use q(order.groupRanges);
    const Range& g = order.ranges[j];
    const int upper = static_cast<int>(n) + 3;
    bool ok = BindRow(*q, 1, order, j == 0 ? 0 : 1, g.key, g.id);
    if (j + 1 < order.ranges.Size()) {
      const Range& next = order.ranges[j + 1];
      ok = ok && BindRow(*q, upper, order, 1, next.key, next.id);
    } else {
      // Past every row: lo is 0 or 1 in every row that is a range.
      ok = ok && BindRow(*q, upper, order, INT64_MAX, {}, 0);
    }
    if (!ok) return FailSqlite(t.db, t.path);
    if (!ReadRows(t, order, "range", *q, j == 0, ranges, sum)) return false;
  }
  const Range& g = order.ranges[j];
  const std::string which = "group " + std::to_string(j + 1);
  if (j > 0 && (ranges.empty() || CompareKeys(ranges[0].key, g.key) != 0 || ranges[0].id != g.id))
    return BadRanges(t, order, "have no range where " + which + " starts");
  if (j == 0 && ranges.empty()) return BadRanges(t, order, "have no first range");
  if (sum != g.count)
    // What the ranges would count in all, with the other groups' counts.
    return BadRanges(t, order,
                     "count " + std::to_string(t.count - g.count + sum) + " records, not the record count " +
                         std::to_string(t.count));
  order.ranges.ReplaceUnread(j, ranges);
  return true;
}

bool Flush(Table& t) {
  for (auto& orderPtr : t.orders) {
    Order& order = *orderPtr;
    if (!order.loaded) continue;
    CountedRanges& ranges = order.ranges;
    if (ranges.Unchanged()) {
      ranges.Written();
      continue;
    }
    if (!PrepareWrites(t, order)) return false;
    const int countParam = static_cast<int>(KeyCount(order)) + 2;
    // Runs a statement on the row at a boundary (with a count, unless -1),
    // which must change exactly one row.
    auto write = [&](const Stmt& stmt, const std::vector<KeyValue>& key, int64_t id, int64_t count,
                     bool group) {
      Use q(stmt);
      if (!BindBoundary(*q, order, key, id) ||
          (count >= 0 && sqlite3_bind_int64(*q, countParam, count) != SQLITE_OK) ||
          sqlite3_step(*q) != SQLITE_DONE)
        return FailSqlite(t.db, t.path);
      if (sqlite3_changes(t.db) == 1) return true;
      return group ? BadGroups(t, order, "do not hold a group the table counts on")
                   : BadRanges(t, order, "do not hold a range the table counts on");
    };
    // The first row of a range or group table, which has no boundary.
    auto writeFirst = [&](const Stmt& stmt, int64_t count, bool group) {
      Use q(stmt);
      sqlite3_bind_int64(*q, 1, count);
      if (sqlite3_step(*q) != SQLITE_DONE) return FailSqlite(t.db, t.path);
      if (sqlite3_changes(t.db) == 1) return true;
      return group ? BadGroups(t, order, "have no first group") : BadRanges(t, order, "have no first range");
    };
    // Rows go before any is made: a boundary merged away may start a
    // range again.
    for (const DroppedRow& row : ranges.Dropped()) {
      if (row.range && !write(order.deleteRange, row.at.key, row.at.id, -1, false)) return false;
      if (row.group && !write(order.deleteGroup, row.at.key, row.at.id, -1, true)) return false;
    }
    ranges.DroppedWritten();
    const std::size_t from = ranges.ChangedFrom(), to = std::min(ranges.ChangedTo(), ranges.Size());
    for (std::size_t j = from; j < to; ++j) {
      const Range& r = ranges[j];
      if (!r.groupStart && r.groupRow) {
        if (!write(order.deleteGroup, r.key, r.id, -1, true)) return false;
        ranges.GroupWritten(j);
      }
    }
    // The groups that changed: each counts the records of its ranges.
    for (std::size_t j = from; ranges.Grouped() && j < to; ++j) {
      const Range& g = ranges[j];
      if (!g.groupStart || (!g.groupDirty && g.groupRow)) continue;
      const int64_t count = ranges.GroupCount(j);
      if (j == 0 ? !writeFirst(order.updateFirstGroup, count, true)
                 : !write(g.groupRow ? order.updateGroup : order.insertGroup, g.key, g.id, count, true))
        return false;
      ranges.GroupWritten(j);
    }
    for (std::size_t j = from; j < to; ++j) {
      const Range& r = ranges[j];
      if (!r.dirty && r.stored) continue;
      if (j == 0 ? !writeFirst(order.updateFirst, r.count, false)
                 : !write(r.stored ? order.updateRange : order.insertRange, r.key, r.id, r.count, false))
        return false;
      ranges.RangeWritten(j);
    }
    ranges.Written();
  }
  return true;
}

bool BuildRanges(Table& t) {
  for (auto& orderPtr : t.orders) {
    Order& order = *orderPtr;
    order.Forget();
    if (!Prepare(t, order)) return false;
    // Every g_rangeSizes.build-th entry starts a range.
    std::vector<Range> ranges(1);
    if (!Scan(t, order, 0, 0, -1, [&](sqlite3_stmt* stmt, int idColumn) {
          if (ranges.back().count == g_rangeSizes.build) {
            Entry e = RowEntry(stmt, order, idColumn);
            Range r;
            r.key = std::move(e.key);
            r.id = e.id;
            ranges.push_back(std::move(r));
          }
          ++ranges.back().count;
          return true;
        }))
      return false;
    for (std::size_t j = 0; j < ranges.size(); ++j) {
      ranges[j].stored = j == 0;  // the first range's row is written by the caller
      ranges[j].dirty = true;
    }
    order.ranges.Assign(std::move(ranges), false, true);
    order.loaded = true;
    order.ranges.MakeGroups(g_groupSizes.build);
  }
  const bool ok = Flush(t);
  ForgetOrders(t);
  return ok;
}

bool BuildGroups(Table& t) {
  for (auto& orderPtr : t.orders) {
    Order& order = *orderPtr;
    // The ranges as the file has them, without groups.
    if (!Prepare(t, order) || !Load(t, order)) return false;
    order.ranges.MakeGroups(g_groupSizes.build);
  }
  const bool ok = Flush(t);
  ForgetOrders(t);
  return ok;
}

bool ReadAllGroups(Table& t, Order& order) {
  // From the last: a group's read leaves the places of those before it as
  // they were, and a boundary of a group that no range has is found as
  // such, before the group below it seems to hold too many.
  for (std::size_t j = order.ranges.Size(); j-- > 0;)
    if (order.ranges[j].unread && !ReadGroup(t, order, j)) return false;
  return true;
}

}  // namespace vek::detail
