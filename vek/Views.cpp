/*
 * Resolves a caller's number, either an index or an open view, to a place in an order or to a row
 * id, and opens, counts and closes views. Positions arrive 1-based; PlaceOf checks them against
 * CountOf and turns them into 0-based places, which RowAt carries on to a row id. The views of a
 * table share its list of open views, which owns them, and its serial, which tells whether a
 * slice's bounds still hold. A stale view is refused with its reason until it is closed.
 */
#include "Views.h"

#include <algorithm>
#include <climits>

#include "Change.h"
#include "Conditions.h"
#include "Engine.h"
#include "Errors.h"
#include "Orders.h"
#include "Table.h"
#include "ViewConditions.h"
#include "ViewParts.h"

namespace vek::detail {

View* Views::Find(int number) const {
  for (const auto& v : open)
    if (v->number == number) return v.get();
  return nullptr;
}

void Views::Refresh() {
  // Derived from the open list, so it has to run again after each view added or removed; with no
  // view open it becomes false.
  anyIds = std::any_of(open.begin(), open.end(), [](const auto& v) { return !v->slice; });
}

bool IsViewNumber(int32_t number) { return number >= VEK_FIRST_VIEW; }

std::string ViewName(int number) { return "view " + std::to_string(number); }

namespace {

// Expects a view already known to be stale: the default branch would report kNo as a failed write.
bool Stale(const View& v) {
  switch (v.stale) {
    case View::Stale::kElsewhere:
      return Fail(ViewName(v.number) +
                  " is out of date: the table was changed by another program; close it and open it again");
    case View::Stale::kNotFollowed:
      return Fail(ViewName(v.number) + " is out of date: it could not follow a change of the table (" +
                  v.staleReason + "); close it and open it again");
    default:
      return Fail(ViewName(v.number) + " is out of date after a failed write: close it and open it again");
  }
}

}  // namespace

View* ViewOf(Table& t, int32_t index) {
  View* v = t.views.Find(index);
  if (!v) {
    Fail(ViewName(index) + " is not open");
    return nullptr;
  }
  if (v->stale != View::Stale::kNo) {
    Stale(*v);
    return nullptr;
  }
  return v;
}

bool OrderOrViewInRange(Table& t, int32_t index) {
  // A number that names no open view is an index out of range, as it was
  // before views.
  if (IsViewNumber(index) && t.views.Find(index)) return ViewOf(t, index) != nullptr;
  if (index >= 0 && index <= t.indexDefs->Count) return true;
  return Fail("index " + std::to_string(index) + " is outside 0.." + std::to_string(t.indexDefs->Count));
}

// Does not check staleness, and a view number that is not open falls back to order 0.
int OrderOf(Table& t, int32_t index) {
  if (!IsViewNumber(index)) return index;
  const View* v = t.views.Find(index);
  return v ? v->index : 0;
}

bool CountOf(Table& t, View& v, int64_t& count) {
  if (v.stale != View::Stale::kNo) return Stale(v);
  if (!v.slice) {
    count = v.byPlace ? v.places.Size() : v.ids.Size();
    return true;
  }
  // A slice keeps its bounds only for the serial they were found at. PlaceOf and FindInView read
  // v.first right after this call, so first and count must be renewed together.
  if (!v.known || v.serial != t.serial) {
    int64_t first = 0, end = 0;
    if (!SeekBounds(t, v, first, end)) return false;
    v.first = first;
    v.count = end - first;
    v.serial = t.serial;
    v.known = true;
  }
  count = v.count;
  return true;
}

bool PlaceOf(Table& t, int32_t index, int32_t position, int& order, std::size_t& pos, uint32_t& id,
             bool* sparse) {
  if (sparse) *sparse = false;
  if (!OrderOrViewInRange(t, index)) return false;
  int64_t count = t.count;
  View* v = IsViewNumber(index) ? ViewOf(t, index) : nullptr;
  if (v && !CountOf(t, *v, count)) return false;
  if (position < 1 || position > count)
    return Fail("position " + std::to_string(position) + " is outside 1.." + std::to_string(count) +
                (count == 0 ? (v ? " (the view has no records)" : " (the table has no records)") : ""));
  pos = static_cast<std::size_t>(position - 1);
  order = v ? v->index : index;
  if (!v) return true;
  // A slice is contiguous in its order: with first 40, position 3 becomes 2 and then place 42.
  if (v->slice) {
    pos += static_cast<std::size_t>(v->first);
    return true;
  }
  // Held places can have gaps: with places 3, 8 and 20, position 2 reads index 1 and gives place
  // 8.
  if (v->byPlace) {
    pos = v->places.At(static_cast<int64_t>(pos));
    if (sparse) *sparse = true;
    return true;
  }
  // Order -1 tells the caller that id is already filled in and pos is no place in an order, so
  // RowAt skips IdAt.
  order = -1;
  id = v->ids.At(static_cast<int64_t>(pos));
  return true;
}

bool RowAt(Table& t, int32_t index, int32_t position, uint32_t& id) {
  int order = 0;
  std::size_t pos = 0;
  if (!PlaceOf(t, index, position, order, pos, id)) return false;
  return order < 0 || IdAt(t, order, pos, id);
}

bool FindInView(Table& t, View& v, const std::vector<KeyValue>& key, int32_t& position) {
  int64_t count = 0;
  if (!CountOf(t, v, count)) return false;
  int64_t pos = 0;
  if (v.slice) {
    int64_t at = 0;
    if (!RankOfKey(t, v.index, key, at)) return false;
    // The key's rank counts the whole order, so it is clamped to the slice. With first 40 and
    // count 5, rank 37 gives position 1 and rank 60 gives position 6, one past the last record.
    pos = std::clamp<int64_t>(at - v.first, 0, count);
  } else if (v.byPlace) {
    int64_t at = 0;
    if (!RankOfKey(t, v.index, key, at)) return false;
    // The number of held places below the key's rank is the index of the first record not less
    // than the key.
    pos = v.places.CountBelow(static_cast<uint32_t>(at));
  } else if (!LowerBound(t, v, Entry{key, 0}, pos)) {
    return false;
  }
  position = static_cast<int32_t>(pos + 1);
  return true;
}
}  // namespace vek::detail

namespace vek {

using namespace detail;

int32_t OpenView(TTableRec* table, int32_t index, const TViewCondition* conditions, int32_t count,
                 uint8_t (*progress)(void*, int64_t, int64_t), void* context) {
  Call call;
  Table* t = ReadyTable(table);
  if (!t) {
    call.Result(false);
    return 0;
  }
  auto v = std::make_unique<View>();
  bool ok = !t->batch.open || Fail("a view cannot be opened while a batch is under way");
  if (ok && IsViewNumber(index)) ok = Fail("a view is opened on an index, not on " + ViewName(index));
  ok = ok && OrderOrViewInRange(*t, index) && Resync(*t) &&
       ReadConditions(*t, conditions, count, v->conditions);
  // Keeps the increment of next below from overflowing.
  if (ok && t->views.next == INT32_MAX)
    ok = Fail("no more views can be opened on this table until it is closed");
  if (ok) {
    v->index = index;
    PlanSeek(*t, *v);
    // PlanSeek has to come first, as it decides whether the view is a slice. A slice only needs
    // its bounds counted; any other view reads its records here.
    ok = UseOrder(*t, index) && (v->slice || Fill(*t, *v, progress, context));
    if (ok && v->slice) {
      int64_t n = 0;
      ok = CountOf(*t, *v, n);
      if (ok && progress && progress(context, n, n) == 0) ok = Fail("opening the view was cancelled");
    }
  }
  // The view joins the list only after everything succeeded, so a failed or cancelled opening uses
  // up no number and its partly filled view is freed on return.
  if (!call.Result(ok)) return 0;
  v->number = t->views.next++;
  const int32_t number = v->number;
  t->views.open.push_back(std::move(v));
  t->views.Refresh();
  return number;
}

int32_t ViewCount(TTableRec* table, int32_t view) {
  Call call;
  Table* t = ReadyTable(table);
  if (!t || !Resync(*t)) {
    call.Result(false);
    return -1;
  }
  View* v = t->views.Find(view);
  int64_t n = 0;
  // Uses Find, not ViewOf, since CountOf refuses a stale view itself. Failure returns -1 because 0
  // is a valid count.
  const bool ok = BatchStands(table, v ? CountOf(*t, *v, n) : Fail(ViewName(view) + " is not open"));
  return call.Result(ok) ? static_cast<int32_t>(n) : -1;
}

bool CloseView(TTableRec* table, int32_t view) {
  Call call;
  Table* t = OpenTableOf(table);
  if (!t) return call.Result(false);
  auto& open = t->views.open;
  // Searches without looking at staleness, so a stale view can still be closed, as its error
  // message asks.
  const auto it = std::find_if(open.begin(), open.end(), [&](const auto& v) { return v->number == view; });
  if (it == open.end()) return call.Result(Fail(ViewName(view) + " is not open"));
  open.erase(it);
  t->views.Refresh();
  return call.Result(true);
}

}  // namespace vek
