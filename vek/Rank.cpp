// The rank of a key in an order: how many of its entries come before it,
// from the counted ranges and a count inside one range by seeks of the
// order's SQLite index. Every statement is made once per order and
// prepared on its first use.
#include <algorithm>
#include <climits>

#include "Errors.h"
#include "OrderParts.h"
#include "Orders.h"
#include "Table.h"

namespace vek::detail {

namespace {

// Binds `key` as ?first.. (its `count` first values).
bool BindKeys(sqlite3_stmt* stmt, int first, const std::vector<KeyValue>& key, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!BindKey(stmt, first + static_cast<int>(i), key[i])) return false;
  return true;
}

// Runs a count that gives one row of `values` numbers.
bool Count(Table& t, sqlite3_stmt* stmt, bool bound, int64_t* values, int n) {
  if (!bound || sqlite3_step(stmt) != SQLITE_ROW) return FailSqlite(t.db, t.path);
  for (int i = 0; i < n; ++i) values[i] = sqlite3_column_int64(stmt, i);
  return true;
}

// The entries with key `key` (every key column) and a row id in [from, below).
bool Ties(Table& t, Order& order, const std::vector<KeyValue>& key, int64_t from, int64_t below, int64_t& n) {
  if (!Ready(t, order.countTies, order.sql.countTies)) return false;
  Use q(order.countTies);
  const std::size_t keys = KeyCount(order);
  const bool bound = BindKeys(*q, 1, key, keys) &&
                     sqlite3_bind_int64(*q, static_cast<int>(keys) + 1, from) == SQLITE_OK &&
                     sqlite3_bind_int64(*q, static_cast<int>(keys) + 2, below) == SQLITE_OK;
  return Count(t, *q, bound, &n, 1);
}

// The rank of `key` (its first m columns, m <= the key columns) and, when
// `id` is given, of the entry (key, *id), which then has every key column.
bool Rank(Table& t, int index, const std::vector<KeyValue>& key, const int64_t* id, int64_t& rank) {
  Order& order = *t.orders[static_cast<std::size_t>(index)];
  if (!LoadOrder(t, order)) return false;
  const std::size_t n = KeyCount(order), m = std::min(key.size(), n);
  if (m == 0 && !id) {
    rank = 0;  // no key: every entry is at or after it
    return true;
  }
  // The last range whose boundary is not after the entry sought; without
  // a row id, (key, the lowest row id): a boundary with an equal key comes
  // after it. Every later range starts after the entry, so the entries of
  // this one before it are the rest of those before it.
  std::size_t j = 0;
  Entry sought{std::vector<KeyValue>(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(m)),
               id ? *id : INT64_MIN};
  if (!ReadLocate(t, order, sought, j)) return false;
  const Range& b = order.ranges[j];
  int64_t before = 0, ties = 0;
  if (j > 0 && (n == 0 || (id && CompareKeys(b.key, key) == 0))) {
    // The boundary has the entry's key: its entries from the boundary on.
    if (!Ties(t, order, key, b.id, *id, ties)) return false;
  } else {
    if (j == 0 && n > 0) {
      // From the start: the entries whose key is less.
      Stmt& stmt = order.countBelow[m - 1];
      if (!Ready(t, stmt, order.sql.countBelow[m - 1])) return false;
      Use q(stmt);
      if (!Count(t, *q, BindKeys(*q, 1, key, m), &before, 1)) return false;
    } else if (j > 0) {
      // The boundary's key from its row id on, and the keys between it and
      // the key sought.
      Stmt& stmt = order.countBetween[m - 1];
      if (!Ready(t, stmt, order.sql.countBetween[m - 1])) return false;
      Use q(stmt);
      const bool bound = BindKeys(*q, 1, key, m) && BindKeys(*q, static_cast<int>(n) + 1, b.key, n) &&
                         sqlite3_bind_int64(*q, 2 * static_cast<int>(n) + 1, b.id) == SQLITE_OK;
      int64_t counts[2] = {0, 0};
      if (!Count(t, *q, bound, counts, 2)) return false;
      before = counts[0] + counts[1];
    }
    // The entry's own key, below its row id.
    if (id && !Ties(t, order, key, INT64_MIN, *id, ties)) return false;
  }
  rank = order.ranges.StartOf(j) + before + ties;
  return true;
}

}  // namespace

bool RankOfKey(Table& t, int index, const std::vector<KeyValue>& key, int64_t& rank) {
  return Rank(t, index, key, nullptr, rank);
}

bool RankOfEntry(Table& t, int index, const Entry& e, int64_t& rank) {
  return Rank(t, index, e.key, &e.id, rank);
}

}  // namespace vek::detail
