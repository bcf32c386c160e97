// Keeping the views exact after a change of the table: a view that holds
// positions finds the record's place in its order and moves the positions
// after it; one that holds row ids finds the id's place by its keys. Inside
// a batch every step is logged, to be undone if the batch is rolled back.
#include "Conditions.h"
#include "Engine.h"
#include "Errors.h"
#include "Orders.h"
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
  const Entry e = EntryOf(t, v.index, columns, member);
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

// Where a changed record left and joined one order (0-based positions),
// found when a view of that order first needs them.
struct Places {
  bool known = false, ok = false;
  bool moved = false;          // it left one place and joined another (or was only added or deleted)
  int64_t from = -1, to = -1;  // the place it left (in the order without it), the place it has now
};

bool FindPlaces(Table& t, int index, uint32_t id, const std::vector<KeyValue>* oldColumns,
                const std::vector<KeyValue>* newColumns, Places& p) {
  if (p.known) return p.ok;
  p.known = true;
  Entry before, after;
  if (oldColumns) before = EntryOf(t, index, *oldColumns, id);
  if (newColumns) after = EntryOf(t, index, *newColumns, id);
  if (oldColumns && newColumns && CompareKeys(before.key, after.key) == 0) {
    p.ok = RankOfEntry(t, index, after, p.from);
    p.to = p.from;
    return p.ok;
  }
  p.moved = true;
  if (oldColumns) {
    // Counted in the order as it is now, which may hold the record at its
    // new place before the old one.
    if (!RankOfEntry(t, index, before, p.from)) return false;
    if (newColumns && CompareKeys(after.key, before.key) < 0) --p.from;
  }
  if (newColumns) {
    if (index == 0 && !oldColumns)
      p.to = t.count - 1;  // an added record has the highest row id
    else if (!RankOfEntry(t, index, after, p.to))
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

namespace {

// The view no longer shows the table: it must be closed and opened again.
void Lose(View& v, View::Stale why) noexcept { v.stale = why; }

// The same, for a change it could not follow: the reason of the failure is
// the one the last step set, or that memory ran out.
void LoseFollowing(View& v) noexcept {
  v.stale = View::Stale::kNotFollowed;
  try {
    v.staleReason = LastError();
  } catch (...) {
    v.staleReason = kOutOfMemory;  // short enough to need no memory of its own
  }
}

// One view follows the change (see ViewsAfterChange); false when it could
// not.
bool Follow(Table& t, View& v, uint32_t id, const std::vector<KeyValue>* oldColumns, bool was,
            const std::vector<KeyValue>* newColumns, bool is, std::vector<Places>& places) {
  if (v.byPlace) {
    // A put that keeps the record's place and its being in the view or out.
    if (oldColumns && newColumns && was == is &&
        CompareKeys(EntryOf(t, v.index, *oldColumns, id).key, EntryOf(t, v.index, *newColumns, id).key) == 0)
      return true;
    Places& p = places[static_cast<std::size_t>(v.index)];
    return FindPlaces(t, v.index, id, oldColumns, newColumns, p) &&
           FollowByPlace(t, v, p, oldColumns != nullptr, newColumns != nullptr, was, is);
  }
  Entry before, after;
  if (was) before = EntryOf(t, v.index, *oldColumns, id);
  if (is) after = EntryOf(t, v.index, *newColumns, id);
  if (was && is && CompareKeys(before.key, after.key) == 0) return true;
  int64_t pos = 0;
  if (was) {
    if (!PositionOfId(t, v, before, pos)) return false;
    v.ids.Erase(pos);
    Log(t, v, ViewMove::kIdOut, pos, id);
  }
  if (is) {
    if (!LowerBound(t, v, after, pos)) return false;
    v.ids.Insert(pos, id);
    Log(t, v, ViewMove::kIdIn, pos, id);
  }
  return true;
}

// Undoes one move of a view inside a batch; false when the view no longer
// holds what the move left.
bool Undo(View& v, const ViewMove& move) {
  const auto at = static_cast<uint32_t>(move.pos);
  switch (move.kind) {
    case ViewMove::kIdOut: v.ids.Insert(move.pos, move.id); return true;
    case ViewMove::kIdIn:
      if (move.pos >= v.ids.Size() || v.ids.At(move.pos) != move.id) return false;
      v.ids.Erase(move.pos);
      return true;
    case ViewMove::kOut: return v.places.Insert(at);
    case ViewMove::kIn: return v.places.Erase(at);
    case ViewMove::kShift: v.places.Shift(static_cast<uint32_t>(move.pos + move.by), -move.by); return true;
  }
  return false;
}

}  // namespace

void ViewsAfterChange(Table& t, uint32_t id, const std::vector<KeyValue>* oldColumns,
                      const std::string* oldData, const std::vector<KeyValue>* newColumns,
                      void* const* newValues) noexcept {
  ++t.serial;
  if (!t.views.anyIds) return;
  std::vector<const char*> oldAt;
  std::vector<Places> places;
  bool ready = false;
  try {
    places.resize(static_cast<std::size_t>(t.indexDefs->Count) + 1);
    ready = !oldData || FieldsOf(t, *oldData, oldAt);
  } catch (...) {
    SetError(kOutOfMemory);
  }
  for (auto& vp : t.views.open) {
    View& v = *vp;
    if (v.slice || v.stale != View::Stale::kNo) continue;
    bool followed = false;
    try {
      if (ready) {
        const bool was = oldData && Matches(v.conditions, oldAt);
        const bool is = newValues && Matches(v.conditions, newValues);
        followed = Follow(t, v, id, oldColumns, was, newColumns, is, places);
      }
    } catch (...) {
      SetError(kOutOfMemory);
    }
    // A view half moved (or whose move inside a batch was not logged) shows
    // nothing more.
    if (!followed) LoseFollowing(v);
  }
}

void ViewsBatchEnded(Table& t) noexcept {
  t.views.log.clear();
  t.views.log.shrink_to_fit();
}

void ViewsBatchRolledBack(Table& t) noexcept {
  ++t.serial;
  auto& log = t.views.log;
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    View* v = t.views.Find(it->view);
    if (!v || v->stale != View::Stale::kNo) continue;
    try {
      if (!Undo(*v, *it)) Lose(*v, View::Stale::kFailedWrite);
    } catch (...) {
      SetError(kOutOfMemory);
      LoseFollowing(*v);
    }
  }
  ViewsBatchEnded(t);
}

void ViewsLost(Table& t, bool elsewhere) noexcept {
  ++t.serial;
  for (auto& v : t.views.open)
    if (!v->slice && v->stale == View::Stale::kNo)
      Lose(*v, elsewhere ? View::Stale::kElsewhere : View::Stale::kFailedWrite);
  ViewsBatchEnded(t);
}

}  // namespace vek::detail
