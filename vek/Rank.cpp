// The rank of a key in an order: how many of its entries come before it.

#include <algorithm>
#include <cassert>
#include <climits>
#include <string>

#include "Errors.h"
#include "OrderParts.h"
#include "Orders.h"
#include "Table.h"

namespace vek::detail {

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
