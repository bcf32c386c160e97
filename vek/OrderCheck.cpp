// Checking every order's ranges and groups against the records.
#include <string>

#include "Errors.h"
#include "OrderParts.h"
#include "Orders.h"
#include "Table.h"

namespace vek::detail {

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
      if (sqlite3_column_int64(*q, 0) != static_cast<int64_t>(order.ranges.Size()))
        return BadRanges(t, order, "hold a row that is no range");
    }
    for (std::size_t j = 0; j < order.ranges.Size(); ++j) {
      const int64_t count = order.ranges[j].count;
      const Range* next = j + 1 < order.ranges.Size() ? &order.ranges[j + 1] : nullptr;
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

}  // namespace vek::detail
