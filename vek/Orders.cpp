#include "Orders.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <string>

#include "Errors.h"
#include "Table.h"

namespace vek::detail {

GroupSizes g_groupSizes;

namespace {

bool BadRowId(const Table& t) { return Damaged(t, "a row number is outside 1..4294967295"); }

std::string OrderName(const Order& order) { return "the order of index " + std::to_string(order.index); }

bool BadRanges(const Table& t, const Order& order, const std::string& what) {
  return Damaged(t, "the ranges of " + OrderName(order) + " " + what);
}

bool BadGroups(const Table& t, const Order& order, const std::string& what) {
  return Damaged(t, "the groups of " + OrderName(order) + " " + what);
}

bool TooFew(const Table& t, const Order& order) {
  return Damaged(
      t, OrderName(order) + " holds fewer records than the record count (" + std::to_string(t.count) + ")");
}

std::size_t KeyCount(const Order& order) { return order.keyFields.size(); }

// Binds a boundary as ?1..?n (key columns) and ?n+1 (row id).
bool BindBoundary(sqlite3_stmt* stmt, const Order& order, const std::vector<KeyValue>& key, int64_t id) {
  const std::size_t n = KeyCount(order);
  for (std::size_t i = 0; i < n; ++i)
    if (!BindKey(stmt, static_cast<int>(i) + 1, key[i])) return false;
  return sqlite3_bind_int64(stmt, static_cast<int>(n) + 1, id) == SQLITE_OK;
}

// Binds a row of a range or group table, (lo, key columns, row id), as
// ?first.. .
bool BindRow(sqlite3_stmt* stmt, int first, const Order& order, int64_t lo, const std::vector<KeyValue>& key,
             int64_t id) {
  const std::size_t n = KeyCount(order);
  if (sqlite3_bind_int64(stmt, first, lo) != SQLITE_OK) return false;
  // The keys are bound without a copy: SQLite reads their bytes when it runs.
  static const KeyValue zero;
  for (std::size_t i = 0; i < n; ++i) {
    const KeyValue& value = i < key.size() ? key[i] : zero;
    if (!BindKey(stmt, first + 1 + static_cast<int>(i), value)) return false;
  }
  return sqlite3_bind_int64(stmt, first + 1 + static_cast<int>(n), id) == SQLITE_OK;
}

// The entry in the current row of stmt: key columns 0..n-1, row id at idColumn.
Entry RowEntry(sqlite3_stmt* stmt, const Order& order, int idColumn) {
  Entry e;
  for (std::size_t i = 0; i < KeyCount(order); ++i) e.key.push_back(ColumnKey(stmt, static_cast<int>(i)));
  e.id = sqlite3_column_int64(stmt, idColumn);
  return e;
}

bool Prepare(Table& t, Order& order) {
  if (order.prepared) return true;
  const std::size_t n = KeyCount(order);
  const std::string lim = "?" + std::to_string(n + 2), off = "?" + std::to_string(n + 3);
  std::string columns;
  for (int field : order.keyFields) columns += KeyColumn(field) + ", ";
  const std::string from =
      "FROM vek_records" + (order.index > 0 ? " INDEXED BY " + IndexName(order.index) : std::string());
  const std::string select = "SELECT " + columns + "id " + from;
  const std::string by = " ORDER BY " + columns + "id";
  // The entries from a boundary (b1..bn, b) in n + 1 parts, each one seek of
  // the index: those with key b1..bn and row id >= b; then for m = n..1
  // those with keys b1..b(m-1) and a greater key m.
  std::vector<std::string> where;
  {
    std::string eq;
    for (std::size_t i = 0; i < n; ++i)
      eq += KeyColumn(order.keyFields[i]) + " = ?" + std::to_string(i + 1) + " AND ";
    where.push_back(eq + "id >= ?" + std::to_string(n + 1));
    for (std::size_t m = n; m >= 1; --m) {
      std::string w;
      for (std::size_t i = 0; i + 1 < m; ++i)
        w += KeyColumn(order.keyFields[i]) + " = ?" + std::to_string(i + 1) + " AND ";
      where.push_back(w + KeyColumn(order.keyFields[m - 1]) + " > ?" + std::to_string(m));
    }
  }
  // The texts only: each statement is prepared on its first use, as most
  // uses of an order need a few of them.
  // The record's bytes after the row id, then every key column of the
  // table, which give back the values the bytes do not hold.
  const std::string selectRows = "SELECT " + columns + "id, " + t.dataColumn + KeyColumnList(t) + " " + from;
  const std::string limits = " LIMIT " + lim + " OFFSET " + off;
  order.sql.all = select + by + limits;
  order.sql.allRows = selectRows + by + limits;
  order.sql.parts.clear();
  order.sql.rowParts.clear();
  order.sql.counts.clear();
  for (std::size_t p = 0; p < where.size(); ++p) {
    order.sql.parts.push_back(select + " WHERE " + where[p] + by + limits);
    order.sql.rowParts.push_back(selectRows + " WHERE " + where[p] + by + limits);
    if (p + 1 < where.size())
      order.sql.counts.push_back("SELECT count(*) FROM (SELECT 1 " + from + " WHERE " + where[p] + " LIMIT " +
                                 off + ")");
  }
  const std::string rowKey = "lo, " + columns + "id";
  order.sql.loadRanges = "SELECT " + rowKey + ", n FROM " + order.rangeTable + " ORDER BY " + rowKey;
  order.sql.loadGroups = "SELECT " + rowKey + ", n FROM " + order.groupTable + " ORDER BY " + rowKey;
  // The ranges of one group: the rows from its own (?1..?n+2) up to the
  // next group's (?n+3..?2n+4), one seek of the range table.
  std::string lower, upper;
  for (std::size_t i = 1; i <= n + 2; ++i) {
    lower += (i > 1 ? ", ?" : "?") + std::to_string(i);
    upper += (i > 1 ? ", ?" : "?") + std::to_string(n + 2 + i);
  }
  // The counts of PositionOfKey, for a key sought of m <= n columns:
  // entries whose first m key columns are below ?1..?m; and in one
  // statement, entries with the key of boundary ?n+1..?2n and a row id from
  // ?2n+1 on, and entries after the boundary's key whose first m key
  // columns are below ?1..?m.
  order.sql.countBelow.clear();
  order.sql.countBetween.clear();
  if (n > 0) {
    std::string keys, boundary;
    for (std::size_t i = 0; i < n; ++i) {
      keys += (i > 0 ? ", " : "") + KeyColumn(order.keyFields[i]);
      boundary += (i > 0 ? ", ?" : "?") + std::to_string(n + i + 1);
    }
    const std::string count = "SELECT count(*) " + from + " WHERE ";
    const std::string ties =
        count + "(" + keys + ") = (" + boundary + ") AND id >= ?" + std::to_string(2 * n + 1);
    std::string prefix, key;
    for (std::size_t m = 1; m <= n; ++m) {
      prefix += (m > 1 ? ", " : "") + KeyColumn(order.keyFields[m - 1]);
      key += (m > 1 ? ", ?" : "?") + std::to_string(m);
      const std::string below = "(" + prefix + ") < (" + key + ")";
      order.sql.countBelow.push_back(count + below);
      order.sql.countBetween.push_back("SELECT (" + ties + "), (" + count + "(" + keys + ") > (" + boundary +
                                       ") AND " + below + ")");
    }
  }
  order.countBelow = std::vector<Stmt>(order.sql.countBelow.size());
  order.countBetween = std::vector<Stmt>(order.sql.countBetween.size());
  order.sql.groupRanges = "SELECT " + rowKey + ", n FROM " + order.rangeTable + " WHERE (" + rowKey +
                          ") >= (" + lower + ") AND (" + rowKey + ") < (" + upper + ") ORDER BY " + rowKey;
  order.parts = std::vector<Stmt>(order.sql.parts.size());
  order.rowParts = std::vector<Stmt>(order.sql.rowParts.size());
  order.counts = std::vector<Stmt>(order.sql.counts.size());
  order.prepared = true;
  return true;
}

// The statement, prepared from `sql` when it is not yet.
bool Ready(Table& t, Stmt& stmt, const std::string& sql) {
  return stmt.get() != nullptr || stmt.Prepare(t.db, sql) || FailSqlite(t.db, t.path);
}

// The statements that write the order's ranges, prepared on the first
// change: a table that is only read never needs them.
bool PrepareWrites(Table& t, Order& order) {
  if (order.preparedWrites && (!order.grouped || order.insertGroup.get() != nullptr)) return true;
  sqlite3* db = t.db;
  const std::size_t n = KeyCount(order);
  const std::string& rt = order.rangeTable;
  std::string columns, keyEq, params;
  for (std::size_t i = 0; i < n; ++i) {
    columns += KeyColumn(order.keyFields[i]) + ", ";
    keyEq += KeyColumn(order.keyFields[i]) + " = ?" + std::to_string(i + 1) + " AND ";
    params += "?" + std::to_string(i + 1) + ", ";
  }
  const std::string idParam = "?" + std::to_string(n + 1), countParam = "?" + std::to_string(n + 2);
  if (!order.insertRange.Prepare(db, "INSERT INTO " + rt + "(lo, " + columns + "id, n) VALUES(1, " + params +
                                         idParam + ", " + countParam + ")") ||
      !order.updateRange.Prepare(
          db, "UPDATE " + rt + " SET n = " + countParam + " WHERE lo = 1 AND " + keyEq + "id = " + idParam) ||
      !order.updateFirst.Prepare(db, "UPDATE " + rt + " SET n = ?1 WHERE lo = 0") ||
      !order.deleteRange.Prepare(db, "DELETE FROM " + rt + " WHERE lo = 1 AND " + keyEq + "id = " + idParam))
    return FailSqlite(db, t.path);
  const std::string& gt = order.groupTable;
  if (order.grouped &&
      (!order.insertGroup.Prepare(db, "INSERT INTO " + gt + "(lo, " + columns + "id, n) VALUES(1, " + params +
                                          idParam + ", " + countParam + ")") ||
       !order.updateGroup.Prepare(db, "UPDATE " + gt + " SET n = " + countParam + " WHERE lo = 1 AND " +
                                          keyEq + "id = " + idParam) ||
       !order.updateFirstGroup.Prepare(db, "UPDATE " + gt + " SET n = ?1 WHERE lo = 0") ||
       !order.deleteGroup.Prepare(db,
                                  "DELETE FROM " + gt + " WHERE lo = 1 AND " + keyEq + "id = " + idParam)))
    return FailSqlite(db, t.path);
  order.preparedWrites = true;
  return true;
}

// Notes that range j changed: a flush looks at it.
void Changed(Order& order, std::size_t j) {
  if (order.changedFrom == order.changedTo) {
    order.changedFrom = j;
    order.changedTo = j + 1;
    return;
  }
  order.changedFrom = std::min(order.changedFrom, j);
  order.changedTo = std::max(order.changedTo, j + 1);
}

// Notes that every range changed (ranges built or cut into groups anew).
void AllChanged(Order& order) {
  order.changedFrom = 0;
  order.changedTo = order.ranges.size();
}

// Keeps the changed ranges in the window after `delta` ranges were put in
// (delta > 0) or taken out (delta < 0) just after range j.
void Moved(Order& order, std::size_t j, std::ptrdiff_t delta) {
  if (order.changedFrom == order.changedTo) return;
  auto shift = [&](std::size_t& at) {
    at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + delta);
  };
  if (order.changedFrom > j) shift(order.changedFrom);
  if (order.changedTo > j + 1) shift(order.changedTo);
  order.changedTo = std::max(order.changedTo, order.changedFrom + 1);
}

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

// Reads the order's groups (or, in a file without groups, its ranges) and
// checks them; their counts add up to the record count.
bool Load(Table& t, Order& order) {
  order.Forget();
  order.grouped = t.version >= kFormatVersion;
  int64_t sum = 0;
  std::vector<Range> ranges;
  {
    Stmt& stmt = order.grouped ? order.loadGroups : order.loadRanges;
    if (!Ready(t, stmt, order.grouped ? order.sql.loadGroups : order.sql.loadRanges)) return false;
    Use q(stmt);
    if (!ReadRows(t, order, order.grouped ? "group" : "range", *q, true, ranges, sum)) return false;
  }
  if (ranges.empty())
    return order.grouped ? BadGroups(t, order, "are missing") : BadRanges(t, order, "are missing");
  if (sum != t.count) {
    const std::string what =
        "count " + std::to_string(sum) + " records, not the record count " + std::to_string(t.count);
    return order.grouped ? BadGroups(t, order, what) : BadRanges(t, order, what);
  }
  if (order.grouped)
    for (Range& r : ranges) r.unread = r.groupStart = true;
  order.ranges = std::move(ranges);
  order.starts.assign(order.ranges.size(), 0);
  order.startsValid = 0;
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
    if (j + 1 < order.ranges.size()) {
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
  const bool stored = g.groupStored, dirty = g.groupDirty;
  ranges[0].groupStart = true;
  ranges[0].groupStored = stored;
  ranges[0].groupDirty = dirty;
  const auto added = static_cast<std::ptrdiff_t>(ranges.size()) - 1;
  auto at = order.ranges.erase(order.ranges.begin() + static_cast<std::ptrdiff_t>(j));
  order.ranges.insert(at, std::make_move_iterator(ranges.begin()), std::make_move_iterator(ranges.end()));
  Moved(order, j, added);
  order.startsValid = std::min(order.startsValid, j);
  order.starts.resize(order.ranges.size());
  return true;
}

void Invalidate(Order& order, std::size_t from) {
  order.startsValid = std::min(order.startsValid, from);
  order.starts.resize(order.ranges.size());
  order.window.clear();
  order.windowHasData = false;
}

// The range holding 0-based position pos < count.
std::size_t RangeAt(Order& order, int64_t pos) {
  StartOf(order, order.ranges.size() - 1);
  const auto it = std::upper_bound(order.starts.begin(), order.starts.end(), pos);
  return static_cast<std::size_t>(it - order.starts.begin()) - 1;
}

// The same, its group's ranges read when it is in an unread group.
bool ReadRangeAt(Table& t, Order& order, int64_t pos, std::size_t& j) {
  j = RangeAt(order, pos);
  if (!order.ranges[j].unread) return true;
  if (!ReadGroup(t, order, j)) return false;
  j = RangeAt(order, pos);
  return true;
}

// Locate, its group's ranges read when entry e is in an unread group.
bool ReadLocate(Table& t, Order& order, const Entry& e, std::size_t& j) {
  j = Locate(order, e);
  if (!order.ranges[j].unread) return true;
  if (!ReadGroup(t, order, j)) return false;
  j = Locate(order, e);
  return true;
}

// The first range of the group that range j is in.
std::size_t GroupStartOf(const Order& order, std::size_t j) {
  while (j > 0 && !order.ranges[j].groupStart) --j;
  return j;
}

// The first range after range j's group (the range count after the last).
std::size_t GroupEndOf(const Order& order, std::size_t j) {
  ++j;
  while (j < order.ranges.size() && !order.ranges[j].groupStart) ++j;
  return j;
}

void MarkGroupChanged(Order& order, std::size_t j) {
  if (!order.grouped) return;
  const std::size_t start = GroupStartOf(order, j);
  order.ranges[start].groupDirty = true;
  Changed(order, start);
}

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

bool ReadBounds(Table& t) {
  Use q(t.bounds);
  if (sqlite3_step(*q) != SQLITE_ROW) return FailSqlite(t.db, t.path);
  if (sqlite3_column_type(*q, 0) == SQLITE_NULL) {
    t.minId = 1;
    t.maxId = 0;
  } else {
    t.minId = sqlite3_column_int64(*q, 0);
    t.maxId = sqlite3_column_int64(*q, 1);
    if (t.minId < 1 || t.maxId > UINT32_MAX) return BadRowId(t);
  }
  return true;
}

namespace {

// Prepares the order's statements and reads its groups, when not yet.
bool LoadOrder(Table& t, Order& order) {
  if (order.loaded) return true;
  return Prepare(t, order) && Load(t, order);
}

}  // namespace

bool UseOrder(Table& t, Order& order) {
  return LoadOrder(t, order) && (order.index != 0 || ReadAllGroups(t, order));
}

bool UseAllOrders(Table& t) {
  for (auto& order : t.orders)
    if (!LoadOrder(t, *order)) return false;
  return true;
}

int CompareWithBoundary(const Entry& e, const Range& boundary) {
  const int c = CompareKeys(e.key, boundary.key);
  if (c != 0) return c;
  return e.id < boundary.id ? -1 : (e.id > boundary.id ? 1 : 0);
}

std::size_t Locate(const Order& order, const Entry& e) {
  // The last range whose boundary is not after e; the first range has none.
  std::size_t lo = 1, hi = order.ranges.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (CompareWithBoundary(e, order.ranges[mid]) >= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo - 1;
}

int64_t StartOf(Order& order, std::size_t j) {
  if (order.startsValid <= j) {
    std::size_t i = order.startsValid;
    if (i == 0) {
      order.starts[0] = 0;
      i = 1;
    }
    for (; i < order.ranges.size(); ++i) order.starts[i] = order.starts[i - 1] + order.ranges[i - 1].count;
    order.startsValid = order.ranges.size();
  }
  return order.starts[j];
}

namespace {

// Scan from the start of the order (fromKey null) or from the boundary
// (fromKey, fromId); with `withData` the record's bytes follow the row id.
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

}  // namespace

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
  const int64_t skip = static_cast<int64_t>(pos) - StartOf(order, j);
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
    skip = static_cast<int64_t>(pos) - StartOf(order, j);
    fromStart = j == 0;
    if (!fromStart) {
      from.key = order.ranges[j].key;
      from.id = order.ranges[j].id;
    }
  }
  order.window.clear();
  order.windowHasData = false;
  order.windowLastValid = false;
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
    order.window.clear();
    order.windowLastValid = false;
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
  id = order.window[0];
  data = std::string_view(order.windowData).substr(0, order.windowEnds[0]);
  return true;
}

bool PlanAdd(Table& t, Order& order, const Entry& e, RangeChange& change) {
  change = RangeChange{};
  if (!ReadLocate(t, order, e, change.j)) return false;
  const int64_t grown = order.ranges[change.j].count + 1;
  if (grown <= kMaxRange) return true;
  // Split at the middle: the lower part keeps grown / 2 entries, the upper
  // part starts at the entry after them.
  change.split = true;
  change.lowerCount = grown / 2;
  bool found = false;
  if (!Scan(t, order, change.j, change.lowerCount, 1, [&](sqlite3_stmt* stmt, int idColumn) {
        change.upper = RowEntry(stmt, order, idColumn);
        found = true;
        return false;
      }))
    return false;
  return found || TooFew(t, order);
}

bool PlanDelete(Table& t, Order& order, const Entry& e, RangeChange& change) {
  change = RangeChange{};
  if (!ReadLocate(t, order, e, change.j)) return false;
  const auto& ranges = order.ranges;
  if (ranges[change.j].count < 1)
    return BadRanges(t, order, "count no record where row " + std::to_string(e.id) + " is");
  if (ranges[change.j].count - 1 >= kMinRange || ranges.size() == 1) return true;
  // A merge may follow: its neighbours' ranges are read, and those of the
  // neighbouring groups when its group is small enough to join one.
  std::size_t j = change.j;
  if (order.grouped) {
    const std::size_t start = GroupStartOf(order, j), end = GroupEndOf(order, j);
    const bool small = end - start <= g_groupSizes.min;
    const std::size_t after = small ? end : j + 1, before = small ? start : j;
    if (after < ranges.size() && ranges[after].unread && !ReadGroup(t, order, after)) return false;
    if (before > 0 && ranges[before - 1].unread) {
      if (!ReadGroup(t, order, before - 1)) return false;
      j = change.j = Locate(order, e);
    }
  }
  const int64_t left = ranges[j].count - 1;
  const int64_t none = INT64_MAX / 2;
  const int64_t before = j > 0 ? ranges[j - 1].count : none;
  const int64_t after = j + 1 < ranges.size() ? ranges[j + 1].count : none;
  if (before <= after && left + before <= kMaxRange)
    change.merge = -1;
  else if (after < none && left + after <= kMaxRange)
    change.merge = 1;
  return true;
}

namespace {

// Range j no longer starts a group; its group's row goes at the next flush.
void EndGroupStart(Order& order, std::size_t j) {
  Range& r = order.ranges[j];
  if (r.groupStored) order.droppedGroups.push_back(Entry{r.key, r.id});
  r.groupStart = false;
  r.groupStored = true;
  r.groupDirty = false;
}

// Range j starts a new group.
void NewGroupStart(Order& order, std::size_t j) {
  Range& r = order.ranges[j];
  r.groupStart = true;
  r.groupStored = false;
  r.groupDirty = true;
  Changed(order, j);
}

// Removes range j, whose entries now belong to range j - 1. When it starts
// a group, the next range of that group starts it now.
void DropRange(Order& order, std::size_t j) {
  Range& r = order.ranges[j];
  if (r.groupStart) {
    EndGroupStart(order, j);
    if (j + 1 < order.ranges.size() && !order.ranges[j + 1].groupStart) NewGroupStart(order, j + 1);
  }
  if (r.stored) order.dropped.push_back(Entry{std::move(r.key), r.id});
  order.ranges.erase(order.ranges.begin() + static_cast<std::ptrdiff_t>(j));
  Moved(order, j - 1, -1);
}

}  // namespace

void ApplyAdd(Order& order, const RangeChange& change) {
  Range& r = order.ranges[change.j];
  ++r.count;
  r.dirty = true;
  Changed(order, change.j);
  MarkGroupChanged(order, change.j);
  if (change.split) {
    Range upper;
    upper.key = change.upper.key;
    upper.id = change.upper.id;
    upper.count = r.count - change.lowerCount;
    upper.stored = false;
    upper.dirty = true;
    r.count = change.lowerCount;
    order.ranges.insert(order.ranges.begin() + static_cast<std::ptrdiff_t>(change.j) + 1, std::move(upper));
    Moved(order, change.j, 1);
    Changed(order, change.j + 1);
    if (order.grouped) {
      // A group grown too big splits at its middle range.
      const std::size_t start = GroupStartOf(order, change.j), end = GroupEndOf(order, change.j);
      if (end - start > g_groupSizes.max) NewGroupStart(order, start + (end - start) / 2);
    }
  }
  Invalidate(order, change.j + 1);
}

void ApplyDelete(Order& order, const RangeChange& change) {
  std::size_t j = change.j;
  --order.ranges[j].count;
  order.ranges[j].dirty = true;
  Changed(order, j);
  if (change.merge == 1) {
    order.ranges[j].count += order.ranges[j + 1].count;
    DropRange(order, j + 1);
  } else if (change.merge == -1) {
    order.ranges[j - 1].count += order.ranges[j].count;
    order.ranges[j - 1].dirty = true;
    Changed(order, j - 1);
    DropRange(order, j);
    --j;
  }
  MarkGroupChanged(order, j);
  if (order.grouped && change.merge != 0) {
    // A group shrunk too small joins the group before it, or takes in the
    // one after it, when that one's ranges are read and the two fit in one.
    const std::size_t start = GroupStartOf(order, j), end = GroupEndOf(order, j);
    const auto& ranges = order.ranges;
    if (end - start < g_groupSizes.min) {
      const std::size_t before = start > 0 ? GroupStartOf(order, start - 1) : start;
      const std::size_t afterEnd = end < ranges.size() ? GroupEndOf(order, end) : end;
      if (start > 0 && !ranges[before].unread && end - before <= g_groupSizes.max) {
        EndGroupStart(order, start);
        order.ranges[before].groupDirty = true;
        Changed(order, before);
      } else if (end < ranges.size() && !ranges[end].unread && afterEnd - start <= g_groupSizes.max) {
        EndGroupStart(order, end);
        order.ranges[start].groupDirty = true;
        Changed(order, start);
      }
    }
  }
  Invalidate(order, j + 1);
}

bool Flush(Table& t) {
  for (auto& orderPtr : t.orders) {
    Order& order = *orderPtr;
    if (!order.loaded) continue;
    const int countParam = static_cast<int>(KeyCount(order)) + 2;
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
    auto run = [&](const Stmt& stmt, const std::vector<KeyValue>& key, int64_t id, int64_t count) {
      return write(stmt, key, id, count, false);
    };
    const auto changedRange = [](const Range& r) {
      return r.dirty || !r.stored || (r.groupStart && (r.groupDirty || !r.groupStored));
    };
    const std::size_t from = std::min(order.changedFrom, order.ranges.size()),
                      to = std::min(order.changedTo, order.ranges.size());
    // Every range changed lies in [from, to).
    assert(std::none_of(order.ranges.begin(), order.ranges.begin() + static_cast<std::ptrdiff_t>(from),
                        changedRange) &&
           std::none_of(order.ranges.begin() + static_cast<std::ptrdiff_t>(to), order.ranges.end(),
                        changedRange));
    const bool changed = !order.dropped.empty() || !order.droppedGroups.empty() ||
                         std::any_of(order.ranges.begin() + static_cast<std::ptrdiff_t>(from),
                                     order.ranges.begin() + static_cast<std::ptrdiff_t>(to), changedRange);
    if (!changed) {
      order.changedFrom = order.changedTo = 0;
      continue;
    }
    if (!PrepareWrites(t, order)) return false;
    for (const Entry& e : order.dropped)
      if (!run(order.deleteRange, e.key, e.id, -1)) return false;
    order.dropped.clear();
    for (const Entry& e : order.droppedGroups)
      if (!write(order.deleteGroup, e.key, e.id, -1, true)) return false;
    order.droppedGroups.clear();
    // The groups that changed: each counts the records of its ranges.
    for (std::size_t j = from; order.grouped && j < to; ++j) {
      Range& g = order.ranges[j];
      if (!g.groupStart || (!g.groupDirty && g.groupStored)) continue;
      int64_t count = g.count;
      for (std::size_t i = j + 1; i < order.ranges.size() && !order.ranges[i].groupStart; ++i)
        count += order.ranges[i].count;
      if (j == 0) {
        Use q(order.updateFirstGroup);
        sqlite3_bind_int64(*q, 1, count);
        if (sqlite3_step(*q) != SQLITE_DONE) return FailSqlite(t.db, t.path);
        if (sqlite3_changes(t.db) != 1) return BadGroups(t, order, "have no first group");
      } else if (!write(g.groupStored ? order.updateGroup : order.insertGroup, g.key, g.id, count, true)) {
        return false;
      }
      g.groupStored = true;
      g.groupDirty = false;
    }
    for (std::size_t j = from; j < to; ++j) {
      Range& r = order.ranges[j];
      if (!r.dirty && r.stored) continue;
      if (j == 0) {
        Use q(order.updateFirst);
        sqlite3_bind_int64(*q, 1, r.count);
        if (sqlite3_step(*q) != SQLITE_DONE) return FailSqlite(t.db, t.path);
        if (sqlite3_changes(t.db) != 1) return BadRanges(t, order, "have no first range");
      } else if (!run(r.stored ? order.updateRange : order.insertRange, r.key, r.id, r.count)) {
        return false;
      }
      r.stored = true;
      r.dirty = false;
    }
    order.changedFrom = order.changedTo = 0;
  }
  return true;
}

void ForgetOrders(Table& t) {
  for (auto& order : t.orders) order->Forget();
}

namespace {

// Cuts the ranges of an order read or built whole into groups of
// g_groupSizes.build ranges, all to be written; the first group's row is
// the caller's.
void MakeGroups(Order& order) {
  order.grouped = true;
  for (std::size_t j = 0; j < order.ranges.size(); ++j) {
    Range& r = order.ranges[j];
    r.groupStart = j % g_groupSizes.build == 0;
    r.groupStored = j == 0;
    r.groupDirty = r.groupStart;
  }
  AllChanged(order);
}

}  // namespace

bool BuildRanges(Table& t) {
  for (auto& orderPtr : t.orders) {
    Order& order = *orderPtr;
    order.Forget();
    if (!Prepare(t, order)) return false;
    // Every kBuildRange-th entry starts a range.
    std::vector<Range> ranges(1);
    if (!Scan(t, order, 0, 0, -1, [&](sqlite3_stmt* stmt, int idColumn) {
          if (ranges.back().count == kBuildRange) {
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
    order.ranges = std::move(ranges);
    order.loaded = true;
    MakeGroups(order);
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
    MakeGroups(order);
  }
  const bool ok = Flush(t);
  ForgetOrders(t);
  return ok;
}

bool ReadAllGroups(Table& t, Order& order) {
  // From the last: a group's read leaves the places of those before it as
  // they were, and a boundary of a group that no range has is found as
  // such, before the group below it seems to hold too many.
  for (std::size_t j = order.ranges.size(); j-- > 0;)
    if (order.ranges[j].unread && !ReadGroup(t, order, j)) return false;
  return true;
}

bool CheckRanges(Table& t) {
  for (auto& orderPtr : t.orders) {
    Order& order = *orderPtr;
    order.Forget();
    if (!LoadOrder(t, order) || !ReadAllGroups(t, order)) return false;
    // Every row of the range table is one of the ranges read: none lies
    // outside every group.
    {
      Stmt rows;
      if (!rows.Prepare(t.db, "SELECT count(*) FROM " + order.rangeTable)) return FailSqlite(t.db, t.path);
      Use q(rows);
      if (sqlite3_step(*q) != SQLITE_ROW) return FailSqlite(t.db, t.path);
      if (sqlite3_column_int64(*q, 0) != static_cast<int64_t>(order.ranges.size()))
        return BadRanges(t, order, "hold a row that is no range");
    }
    for (std::size_t j = 0; j < order.ranges.size(); ++j) {
      const int64_t count = order.ranges[j].count;
      const Range* next = j + 1 < order.ranges.size() ? &order.ranges[j + 1] : nullptr;
      const std::string which = "range " + std::to_string(j + 1);
      // The last entry it counts lies before the next boundary; the entry
      // after it, if any, does not.
      for (int64_t skip : {count - 1, count}) {
        if (skip < 0) continue;
        bool found = false;
        Entry e;
        if (!Scan(t, order, j, skip, 1, [&](sqlite3_stmt* stmt, int idColumn) {
              e = RowEntry(stmt, order, idColumn);
              found = true;
              return false;
            }))
          return false;
        const bool inside = found && (!next || CompareWithBoundary(e, *next) < 0);
        if (skip < count && !inside)
          return BadRanges(
              t, order, "count " + std::to_string(count) + " records in " + which + ", more than it holds");
        if (skip == count && inside)
          return BadRanges(
              t, order, "count " + std::to_string(count) + " records in " + which + ", fewer than it holds");
      }
    }
  }
  return true;
}

bool PositionOfKey(Table& t, int index, const std::vector<KeyValue>& key, int64_t& position) {
  Order& order = *t.orders[static_cast<std::size_t>(index)];
  if (!LoadOrder(t, order)) return false;
  // The last range whose boundary's key is less than `key`: a boundary with
  // an equal key comes after every entry of that key with a smaller row id,
  // and so after (key, any row id) taken as its lowest. Every later range
  // starts at a key not less than `key`, so the entries of this one with a
  // smaller key are the rest of those before `key`: with the boundary's key
  // from its row id on, and with keys between the boundary's and `key`.
  std::size_t j = 0;
  if (!ReadLocate(t, order, Entry{key, INT64_MIN}, j)) return false;
  const int n = static_cast<int>(KeyCount(order));
  const auto m = static_cast<int>(std::min(key.size(), KeyCount(order)));
  if (m == 0) {
    position = 0;  // no key: every entry is at or after it
    return true;
  }
  // Binds `key` as ?1..?m when asked, the boundary's key as ?n+1..?2n and
  // (for the ties) its row id as ?2n+1 when asked.
  auto count = [&](Stmt& stmt, const std::string& sql, bool withKey, bool withBoundary, bool withId,
                   int64_t& found, int64_t* also) {
    if (!Ready(t, stmt, sql)) return false;
    Use q(stmt);
    bool ok = true;
    for (int i = 0; ok && withKey && i < m; ++i) ok = BindKey(*q, i + 1, key[static_cast<std::size_t>(i)]);
    if (withBoundary) {
      const Range& b = order.ranges[j];
      for (int i = 0; ok && i < n; ++i) ok = BindKey(*q, n + i + 1, b.key[static_cast<std::size_t>(i)]);
      if (withId) ok = ok && sqlite3_bind_int64(*q, 2 * n + 1, b.id) == SQLITE_OK;
    }
    if (!ok || sqlite3_step(*q) != SQLITE_ROW) return FailSqlite(t.db, t.path);
    found = sqlite3_column_int64(*q, 0);
    if (also) *also = sqlite3_column_int64(*q, 1);
    return true;
  };
  int64_t before = 0, between = 0;
  if (j == 0) {
    if (!count(order.countBelow[m - 1], order.sql.countBelow[m - 1], true, false, false, before, nullptr))
      return false;
  } else if (!count(order.countBetween[m - 1], order.sql.countBetween[m - 1], true, true, true, before,
                    &between)) {
    return false;
  }
  position = StartOf(order, j) + before + between;
  return true;
}

}  // namespace vek::detail
