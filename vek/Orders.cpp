#include "Orders.h"

#include <algorithm>
#include <string>

#include "Errors.h"
#include "Table.h"

namespace vek::detail {

namespace {

bool BadRowId(const Table& t) { return Damaged(t, "a row number is outside 1..4294967295"); }

std::string OrderName(const Order& order) { return "the order of index " + std::to_string(order.index); }

bool TooFew(const Table& t, const Order& order) {
  return Damaged(
      t, OrderName(order) + " holds fewer records than the record count (" + std::to_string(t.count) + ")");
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

void ResetGaps(Table& t) {
  t.gaps.clear();
  t.gapsKnown = t.maxId - t.minId + 1 == t.count;
}

void AddGap(Table& t, uint32_t id) {
  if (!t.gapsKnown) return;
  auto& gaps = t.gaps;
  gaps.insert(std::lower_bound(gaps.begin(), gaps.end(), id), id);
  gaps.erase(gaps.begin(), std::lower_bound(gaps.begin(), gaps.end(), static_cast<uint32_t>(t.minId)));
  gaps.erase(std::upper_bound(gaps.begin(), gaps.end(), static_cast<uint32_t>(std::max<int64_t>(t.maxId, 0))),
             gaps.end());
  t.gapsKnown = t.maxId - t.minId + 1 - static_cast<int64_t>(gaps.size()) == t.count;
  if (!t.gapsKnown) gaps.clear();
}

bool FetchKeys(const Order& order, uint32_t id, std::vector<KeyValue>& keys) {
  Use q(order.keys);
  sqlite3_bind_int64(*q, 1, id);
  if (sqlite3_step(*q) != SQLITE_ROW) return false;
  keys.clear();
  for (int i = 0; i < static_cast<int>(order.keyFields.size()); ++i) keys.push_back(ColumnKey(*q, i));
  return true;
}

bool Load(Table& t, Order& order) {
  order.Unload();
  Use q(order.scan);
  sqlite3_bind_int64(*q, 1, -1);
  sqlite3_bind_int64(*q, 2, 0);
  int rc;
  while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
    const int64_t id = sqlite3_column_int64(*q, 0);
    if (id < 1 || id > UINT32_MAX) {
      order.Unload();
      return BadRowId(t);
    }
    if (static_cast<int64_t>(order.ids.size()) >= t.count) {
      order.Unload();
      return Damaged(t, OrderName(order) + " holds more records than the record count (" +
                            std::to_string(t.count) + ")");
    }
    order.ids.PushBack(static_cast<uint32_t>(id));
  }
  if (rc != SQLITE_DONE || static_cast<int64_t>(order.ids.size()) != t.count) {
    order.Unload();
    return rc != SQLITE_DONE ? FailSqlite(t.db, t.path) : TooFew(t, order);
  }
  order.loaded = true;
  return true;
}

bool IdAt(Table& t, int index, std::size_t pos, uint32_t& id) {
  Order& order = *t.orders[static_cast<std::size_t>(index)];
  if (order.loaded) {
    id = order.ids.At(pos);
    return true;
  }
  if (index == 0 && t.gapsKnown) {
    // Gap j has gaps[j] - minId - j ids before it; skip every gap that has
    // no more than pos.
    std::size_t lo = 0, hi = t.gaps.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (static_cast<int64_t>(t.gaps[mid]) - t.minId - static_cast<int64_t>(mid) > static_cast<int64_t>(pos))
        hi = mid;
      else
        lo = mid + 1;
    }
    id = static_cast<uint32_t>(t.minId + static_cast<int64_t>(pos) + static_cast<int64_t>(lo));
    return true;
  }
  if (pos >= order.windowFirst && pos - order.windowFirst < order.window.size()) {
    id = order.window[pos - order.windowFirst];
    return true;
  }
  if (pos >= kWindowReach) {
    if (!Load(t, order)) return false;
    id = order.ids.At(pos);
    return true;
  }
  order.window.clear();
  Use q(order.scan);
  sqlite3_bind_int64(*q, 1, kWindowSize);
  sqlite3_bind_int64(*q, 2, static_cast<int64_t>(pos));
  int rc;
  while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
    const int64_t rowId = sqlite3_column_int64(*q, 0);
    if (rowId < 1 || rowId > UINT32_MAX) {
      order.window.clear();
      return BadRowId(t);
    }
    order.window.push_back(static_cast<uint32_t>(rowId));
  }
  if (rc != SQLITE_DONE || order.window.empty()) {
    order.window.clear();
    return rc != SQLITE_DONE ? FailSqlite(t.db, t.path) : TooFew(t, order);
  }
  order.windowFirst = pos;
  id = order.window[0];
  return true;
}

}  // namespace vek::detail
