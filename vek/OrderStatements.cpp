// The statements of an order: the texts of its reads, made once, each
// prepared on its first use; those that write its ranges and groups; how a
// boundary and a row of a range table are bound; the reasons that name an
// order.
#include <string>

#include "Errors.h"
#include "OrderParts.h"
#include "Orders.h"
#include "Table.h"

namespace vek::detail {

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

bool BindBoundary(sqlite3_stmt* stmt, const Order& order, const std::vector<KeyValue>& key, int64_t id) {
  const std::size_t n = KeyCount(order);
  for (std::size_t i = 0; i < n; ++i)
    if (!BindKey(stmt, static_cast<int>(i) + 1, key[i])) return false;
  return sqlite3_bind_int64(stmt, static_cast<int>(n) + 1, id) == SQLITE_OK;
}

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
  // The counts of the rank, for a key sought of m <= n columns: entries
  // whose first m key columns are below ?1..?m; and in one statement,
  // entries with the key of boundary ?n+1..?2n and a row id from ?2n+1 on,
  // and entries after the boundary's key whose first m key columns are
  // below ?1..?m. And the entries of the key ?1..?n with a row id from
  // ?n+1 and below ?n+2.
  order.sql.countBelow.clear();
  order.sql.countBetween.clear();
  {
    std::string equal;
    for (std::size_t i = 0; i < n; ++i)
      equal += KeyColumn(order.keyFields[i]) + " = ?" + std::to_string(i + 1) + " AND ";
    order.sql.countTies = "SELECT count(*) " + from + " WHERE " + equal + "id >= ?" + std::to_string(n + 1) +
                          " AND id < ?" + std::to_string(n + 2);
  }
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

bool Ready(Table& t, Stmt& stmt, const std::string& sql) {
  return stmt.get() != nullptr || stmt.Prepare(t.db, sql) || FailSqlite(t.db, t.path);
}

bool PrepareWrites(Table& t, Order& order) {
  if (order.preparedWrites && (!order.ranges.Grouped() || order.insertGroup.get() != nullptr)) return true;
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
  if (order.ranges.Grouped() &&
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

}  // namespace vek::detail
