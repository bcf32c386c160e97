// Keeping the views exact after a change of the table: a view that holds
// positions finds the record's place in its order and moves the positions
// after it; one that holds row ids finds the id's place by its keys. Inside
// a batch every step is logged, to be undone if the batch is rolled back.
#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cstring>
#include <string_view>

#include "Conditions.h"
#include "Engine.h"
#include "Errors.h"
#include "FieldKinds.h"
#include "Orders.h"
#include "Sqlite.h"
#include "Table.h"
#include "ViewConditions.h"
#include "ViewParts.h"
#include "Views.h"

namespace vek::detail {

namespace {

// The entry of row `member` in the view's order compared with `target`; the
// row of target.id itself compares equal (its stored keys may be new ones
// already).
bool CompareMember(Table& t, const View& v, uint32_t member, const Entry& target, int& result) {
  if (member == target.id || v.index == 0) {
    result = member < target.id ? -1 : (member > target.id ? 1 : 0);
    return true;
  }
  std::vector<KeyValue> columns;
  if (!ReadKeyColumns(t, member, columns)) return false;
  const Entry e = EntryOf(*t.orders[static_cast<std::size_t>(v.index)], columns, member);
  const int c = CompareKeys(e.key, target.key);
  result = c != 0 ? c : (e.id < target.id ? -1 : (e.id > target.id ? 1 : 0));
  return true;
}

}  // namespace

// The 0-based position of the first id of the view not less than target.
bool LowerBound(Table& t, View& v, const Entry& target, int64_t& pos) {
  IdList& ids = v.ids;
  std::size_t lo = 0, hi = ids.ChunkCount();
  while (lo < hi) {  // the first chunk whose first id is not less than target
    const std::size_t mid = lo + (hi - lo) / 2;
    int c = 0;
    if (!CompareMember(t, v, ids.Chunk(mid).front(), target, c)) return false;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) {
    pos = 0;
    return true;
  }
  const std::size_t chunk = lo - 1;
  const std::vector<uint32_t>& ids1 = ids.Chunk(chunk);
  std::size_t a = 1, b = ids1.size();  // ids1[0] is less
  while (a < b) {
    const std::size_t mid = a + (b - a) / 2;
    int c = 0;
    if (!CompareMember(t, v, ids1[mid], target, c)) return false;
    if (c < 0)
      a = mid + 1;
    else
      b = mid;
  }
  pos = ids.StartOf(chunk) + static_cast<int64_t>(a);
  return true;
}

namespace {

// The position of the id of entry e in the view; false when it is not there.
bool PositionOfId(Table& t, View& v, const Entry& e, int64_t& pos) {
  if (LowerBound(t, v, e, pos) && pos < v.ids.Size() && v.ids.At(pos) == e.id) return true;
  // Not where its keys say: look at every id before giving up.
  int64_t at = 0;
  for (std::size_t c = 0; c < v.ids.ChunkCount(); ++c)
    for (uint32_t id : v.ids.Chunk(c)) {
      if (id == e.id) {
        pos = at;
        return true;
      }
      ++at;
    }
  return false;
}

void Log(Table& t, const View& v, ViewMove::Kind kind, int64_t pos, uint32_t id = 0, int32_t by = 0) {
  if (t.batch.open) t.views.log.push_back(ViewMove{v.number, kind, by, pos, id});
}

// Counts entries of an order by one of the queries below, prepared on first
// use and again when the orders' definitions changed.
enum CountKind { kTiesBetween, kKeysBetween, kKeysBelow, kCountKinds };

bool CountEntries(Table& t, const Order& order, CountKind kind, const std::vector<KeyValue>* low,
                  const std::vector<KeyValue>& high, int64_t idFrom, int64_t idBelow, int64_t& n) {
  const std::size_t m = order.keyFields.size();
  std::string keys = "(", first = "(", second = "(";
  for (std::size_t i = 0; i < m; ++i) {
    const std::string more = i + 1 < m ? ", " : ")";
    keys += KeyColumn(order.keyFields[i]) + more;
    first += "?" + std::to_string(i + 1) + more;
    second += "?" + std::to_string(m + i + 1) + more;
  }
  std::string sql = "SELECT count(*) FROM vek_records";
  if (order.index > 0) sql += " INDEXED BY " + IndexName(order.index);
  const std::string ids = "?" + std::to_string(2 * m + 1), idsBelow = "?" + std::to_string(2 * m + 2);
  switch (kind) {
    case kTiesBetween:  // the entries of key `high` with ids from idFrom, below idBelow
      sql += " WHERE ";
      for (std::size_t i = 0; i < m; ++i)
        sql += KeyColumn(order.keyFields[i]) + " = ?" + std::to_string(m + i + 1) + " AND ";
      sql += "id >= " + ids + " AND id < " + idsBelow;
      break;
    case kKeysBetween: sql += " WHERE " + keys + " > " + first + " AND " + keys + " < " + second; break;
    default: sql += " WHERE " + keys + " < " + second; break;
  }
  auto& queries = t.views.countQueries;
  const std::size_t slot = kCountKinds * static_cast<std::size_t>(order.index) + kind;
  if (queries.size() <= slot) queries.resize(slot + 1);
  auto& query = queries[slot];
  if (!query) query = std::make_unique<Views::CountQuery>();
  if (query->sql != sql || !query->stmt.get()) {
    query->sql.clear();
    if (!query->stmt.Prepare(t.db, sql)) return FailSqlite(t.db, t.path);
    query->sql = sql;
  }
  Use q(query->stmt);
  bool ok = true;
  for (std::size_t i = 0; i < m; ++i) {
    if (low) ok = ok && BindKey(*q, static_cast<int>(i) + 1, (*low)[i]);
    ok = ok && BindKey(*q, static_cast<int>(m + i) + 1, high[i]);
  }
  if (kind == kTiesBetween)
    ok = ok && sqlite3_bind_int64(*q, static_cast<int>(2 * m) + 1, idFrom) == SQLITE_OK &&
         sqlite3_bind_int64(*q, static_cast<int>(2 * m) + 2, idBelow) == SQLITE_OK;
  if (!ok || sqlite3_step(*q) != SQLITE_ROW) return FailSqlite(t.db, t.path);
  n = sqlite3_column_int64(*q, 0);
  return true;
}

// The number of entries of an order that come before entry e (e itself not
// counted, whether it is in the order or not): from the counted ranges and
// a count of e's range up to e, by seeks of the index (entries of one key
// are sought by their row ids, so that many equal keys cost no more).
bool EntriesBefore(Table& t, Order& order, const Entry& e, int64_t& n) {
  if (!UseOrder(t, order)) return false;
  const std::size_t j = Locate(order, e);
  int64_t ties = 0, between = 0, lowTies = 0;
  bool ok;
  if (j == 0) {
    ok = (order.keyFields.empty() || CountEntries(t, order, kKeysBelow, nullptr, e.key, 0, 0, between)) &&
         CountEntries(t, order, kTiesBetween, nullptr, e.key, INT64_MIN, e.id, ties);
  } else {
    const Range& b = order.ranges[j];
    if (CompareKeys(b.key, e.key) == 0) {
      ok = CountEntries(t, order, kTiesBetween, nullptr, e.key, b.id, e.id, ties);
    } else {
      ok = CountEntries(t, order, kTiesBetween, nullptr, b.key, b.id, INT64_MAX, lowTies) &&
           CountEntries(t, order, kKeysBetween, &b.key, e.key, 0, 0, between) &&
           CountEntries(t, order, kTiesBetween, nullptr, e.key, INT64_MIN, e.id, ties);
    }
  }
  if (!ok) return false;
  n = StartOf(order, j) + lowTies + between + ties;
  return true;
}

// Where a changed record left and joined one order (0-based positions),
// found when a view of that order first needs them.
struct Places {
  bool known = false, ok = false;
  bool moved = false;          // it left one place and joined another (or was only added or deleted)
  int64_t from = -1, to = -1;  // the place it left (in the order without it), the place it has now
};

bool FindPlaces(Table& t, Order& order, uint32_t id, const std::vector<KeyValue>* oldColumns,
                const std::vector<KeyValue>* newColumns, Places& p) {
  if (p.known) return p.ok;
  p.known = true;
  Entry before, after;
  if (oldColumns) before = EntryOf(order, *oldColumns, id);
  if (newColumns) after = EntryOf(order, *newColumns, id);
  if (oldColumns && newColumns && CompareKeys(before.key, after.key) == 0) {
    p.ok = EntriesBefore(t, order, after, p.from);
    p.to = p.from;
    return p.ok;
  }
  p.moved = true;
  if (oldColumns) {
    // Counted in the order as it is now, which may hold the record at its
    // new place before the old one.
    if (!EntriesBefore(t, order, before, p.from)) return false;
    if (newColumns && CompareKeys(after.key, before.key) < 0) --p.from;
  }
  if (newColumns) {
    if (order.index == 0 && !oldColumns)
      p.to = t.count - 1;  // an added record has the highest row id
    else if (!EntriesBefore(t, order, after, p.to))
      return false;
  }
  p.ok = true;
  return true;
}

// A view that holds positions follows a change: the record left place
// p.from and joined place p.to of its order; it was and is in the view.
bool FollowByPlace(Table& t, View& v, const Places& p, bool left, bool joined, bool was, bool is) {
  PositionList& list = v.places;
  if (!p.moved) {
    const auto at = static_cast<uint32_t>(p.to);
    if (was && !is) {
      if (!list.Erase(at)) return false;
      Log(t, v, ViewMove::kOut, at);
    } else if (is && !was) {
      if (!list.Insert(at)) return false;
      Log(t, v, ViewMove::kIn, at);
    }
    return true;
  }
  if (left) {
    const auto at = static_cast<uint32_t>(p.from);
    if (was) {
      if (!list.Erase(at)) return false;
      Log(t, v, ViewMove::kOut, at);
    }
    list.Shift(at + 1, -1);
    Log(t, v, ViewMove::kShift, at + 1, 0, -1);
  }
  if (joined) {
    const auto at = static_cast<uint32_t>(p.to);
    list.Shift(at, 1);
    Log(t, v, ViewMove::kShift, at, 0, 1);
    if (is) {
      if (!list.Insert(at)) return false;
      Log(t, v, ViewMove::kIn, at);
    }
  }
  return true;
}

}  // namespace

void ViewsAfterChange(Table& t, uint32_t id, const std::vector<KeyValue>* oldColumns,
                      const std::string* oldData, const std::vector<KeyValue>* newColumns,
                      void* const* newValues) {
  ++t.serial;
  if (!t.views.anyIds) return;
  std::vector<const char*> oldAt;
  const bool oldRead = oldData && FieldsOf(t, *oldData, oldAt);
  std::vector<Places> places(t.orders.size());
  for (auto& vp : t.views.open) {
    View& v = *vp;
    if (v.slice || v.stale) continue;
    if (oldData && !oldRead) {
      v.stale = true;
      continue;
    }
    const bool was = oldData && Matches(v.conditions, oldAt);
    const bool is = newValues && Matches(v.conditions, newValues);
    if (v.byPlace) {
      Order& order = *t.orders[static_cast<std::size_t>(v.index)];
      // A put that keeps the record's place and its being in the view or out.
      if (oldColumns && newColumns && was == is &&
          CompareKeys(EntryOf(order, *oldColumns, id).key, EntryOf(order, *newColumns, id).key) == 0)
        continue;
      Places& p = places[static_cast<std::size_t>(v.index)];
      if (!FindPlaces(t, order, id, oldColumns, newColumns, p) ||
          !FollowByPlace(t, v, p, oldColumns != nullptr, newColumns != nullptr, was, is))
        v.stale = true;
      continue;
    }
    const Order& order = *t.orders[static_cast<std::size_t>(v.index)];
    Entry before, after;
    if (was) before = EntryOf(order, *oldColumns, id);
    if (is) after = EntryOf(order, *newColumns, id);
    if (was && is && CompareKeys(before.key, after.key) == 0) continue;
    int64_t pos = 0;
    if (was) {
      if (!PositionOfId(t, v, before, pos)) {
        v.stale = true;
        continue;
      }
      v.ids.Erase(pos);
      Log(t, v, ViewMove::kIdOut, pos, id);
    }
    if (is) {
      if (!LowerBound(t, v, after, pos)) {
        v.stale = true;
        continue;
      }
      v.ids.Insert(pos, id);
      Log(t, v, ViewMove::kIdIn, pos, id);
    }
  }
}

void ViewsBatchEnded(Table& t) {
  t.views.log.clear();
  t.views.log.shrink_to_fit();
}

void ViewsBatchRolledBack(Table& t) {
  ++t.serial;
  auto& log = t.views.log;
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    View* v = t.views.Find(it->view);
    if (!v || v->stale) continue;
    const auto at = static_cast<uint32_t>(it->pos);
    switch (it->kind) {
      case ViewMove::kIdOut: v->ids.Insert(it->pos, it->id); break;
      case ViewMove::kIdIn:
        if (it->pos < v->ids.Size() && v->ids.At(it->pos) == it->id)
          v->ids.Erase(it->pos);
        else
          v->stale = true;
        break;
      case ViewMove::kOut:
        if (!v->places.Insert(at)) v->stale = true;
        break;
      case ViewMove::kIn:
        if (!v->places.Erase(at)) v->stale = true;
        break;
      case ViewMove::kShift: v->places.Shift(static_cast<uint32_t>(it->pos + it->by), -it->by); break;
    }
  }
  ViewsBatchEnded(t);
}

void ViewsLost(Table& t, bool elsewhere) {
  ++t.serial;
  for (auto& v : t.views.open)
    if (!v->slice && !v->stale) {
      v->stale = true;
      v->elsewhere = elsewhere;
    }
  ViewsBatchEnded(t);
}

}  // namespace vek::detail
