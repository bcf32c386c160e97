// The ranges of an order in use: read when first needed, where a position
// or an entry falls (its group's ranges read when they are not yet), and
// the plans of adds and deletes, which read what their splits and merges
// need before memory takes them.
#include "Orders.h"

#include <climits>
#include <string>

#include "Errors.h"
#include "OrderParts.h"
#include "Table.h"

namespace vek::detail {

bool ReadRangeAt(Table& t, Order& order, int64_t pos, std::size_t& j) {
  j = order.ranges.RangeAt(pos);
  if (!order.ranges[j].unread) return true;
  if (!ReadGroup(t, order, j)) return false;
  j = order.ranges.RangeAt(pos);
  return true;
}

bool ReadLocate(Table& t, Order& order, const Entry& e, std::size_t& j) {
  j = order.ranges.Locate(e);
  if (!order.ranges[j].unread) return true;
  if (!ReadGroup(t, order, j)) return false;
  j = order.ranges.Locate(e);
  return true;
}

bool LoadOrder(Table& t, Order& order) {
  if (order.loaded) return true;
  return Prepare(t, order) && Load(t, order);
}

bool UseOrder(Table& t, Order& order) {
  return LoadOrder(t, order) && (order.index != 0 || ReadAllGroups(t, order));
}

bool UseOrder(Table& t, int index) { return UseOrder(t, *t.orders[static_cast<std::size_t>(index)]); }

bool UseAllOrders(Table& t) {
  for (auto& order : t.orders)
    if (!LoadOrder(t, *order)) return false;
  return true;
}

const std::vector<int>& KeyFieldsOf(const Table& t, int index) {
  return t.orders[static_cast<std::size_t>(index)]->keyFields;
}

RowIdRanges::RowIdRanges(Table& t) : t_(t), order_(*t.orders[0]) {}

bool RowIdRanges::Use() { return UseOrder(t_, order_); }

std::size_t RowIdRanges::Size() const { return order_.ranges.Size(); }

int64_t RowIdRanges::Low(std::size_t j) const { return j == 0 ? INT64_MIN : order_.ranges[j].id; }

int64_t RowIdRanges::High(std::size_t j) const {
  return j + 1 < order_.ranges.Size() ? order_.ranges[j + 1].id : INT64_MAX;
}

int64_t RowIdRanges::Count(std::size_t j) const { return order_.ranges[j].count; }

int64_t RowIdRanges::Start(std::size_t j) { return order_.ranges.StartOf(j); }

namespace {

bool SameEntry(const Entry& a, const Entry& b) { return a.id == b.id && CompareKeys(a.key, b.key) == 0; }
bool Before(const Entry& a, const Entry& b) {
  const int c = CompareKeys(a.key, b.key);
  return c < 0 || (c == 0 && a.id < b.id);
}

// The entry where the upper part of a range that splits starts: the one
// after the `keeps` entries of the lower part, of the range's entries as
// the change leaves them. The file holds them as they are before it: e not
// yet, `leaving` (a put's old entry, when given) still. From the range's
// boundary (that of range `boundary`) on, the entries at keeps - 1 and the
// two after it tell: without `leaving`, and with e where it goes.
bool SplitEntry(Table& t, Order& order, std::size_t boundary, int64_t keeps, const Entry& e,
                const Entry* leaving, Entry& upper) {
  std::vector<Entry> read;
  read.reserve(3);
  if (!Scan(t, order, boundary, keeps - 1, 3, [&](sqlite3_stmt* stmt, int idColumn) {
        read.push_back(RowEntry(stmt, order, idColumn));
        return true;
      }))
    return false;
  // The entry leaving is no longer among them, and shifts them down when
  // it stands before them in the range.
  std::size_t first = 0;
  if (leaving && !read.empty() &&
      (boundary == 0 || CompareWithBoundary(*leaving, order.ranges[boundary]) >= 0)) {
    if (!Before(read[0], *leaving)) {
      first = 1;  // before the entry at keeps - 1, or that entry itself
    } else if (read.size() > 1 && SameEntry(read[1], *leaving)) {
      read.erase(read.begin() + 1);
    }
  }
  if (read.size() <= first) return TooFew(t, order);
  const Entry& below = read[first];                                        // the entry at keeps - 1 without e
  const Entry* at = read.size() > first + 1 ? &read[first + 1] : nullptr;  // and at keeps
  if (Before(e, below))
    upper = below;
  else if (!at || Before(e, *at))
    upper = e;
  else
    upper = *at;
  return true;
}

// PlanAdd, after the planned delete `deleted` of entry `leaving` when given
// (whose ranges the add's group is read with already: no index moves).
bool PlanAddAfter(Table& t, Order& order, const Entry& e, RangeChange& change, const Entry* leaving,
                  const RangeChange* deleted) {
  change = RangeChange{};
  if (!ReadLocate(t, order, e, change.j)) return false;
  // The range it goes to, and the boundary it starts at, once the delete
  // before it (if any) has merged away what it merges.
  CountedRanges::After to{change.j, order.ranges[change.j].count, change.j};
  if (deleted) to = order.ranges.AfterDelete(*deleted, change.j);
  change.j = to.j;
  change.lowerCount = CountedRanges::SplitKeeps(to.count + 1);
  change.split = change.lowerCount > 0;
  if (change.split && !SplitEntry(t, order, to.boundary, change.lowerCount, e, leaving, change.upper))
    return false;
  order.ranges.Reserve(change);
  return true;
}

}  // namespace

bool PlanAdd(Table& t, Order& order, const Entry& e, RangeChange& change) {
  return PlanAddAfter(t, order, e, change, nullptr, nullptr);
}

bool PlanDelete(Table& t, Order& order, const Entry& e, RangeChange& change) {
  change = RangeChange{};
  if (!ReadLocate(t, order, e, change.j)) return false;
  CountedRanges& ranges = order.ranges;
  if (ranges[change.j].count < 1)
    return BadRanges(t, order, "count no record where row " + std::to_string(e.id) + " is");
  if (ranges.MayMerge(change.j)) {
    // A merge may follow: the ranges it may touch are read first.
    std::size_t after = SIZE_MAX, before = SIZE_MAX;
    ranges.MergeNeighbours(change.j, after, before);
    if (after != SIZE_MAX && !ReadGroup(t, order, after)) return false;
    if (before != SIZE_MAX) {
      if (!ReadGroup(t, order, before)) return false;
      change.j = ranges.Locate(e);
    }
    change.merge = ranges.MergeOf(change.j);
  }
  ranges.Reserve(change);
  return true;
}

bool PlanMove(Table& t, Order& order, const Entry& from, const Entry& to, RangeChange& out, RangeChange& in) {
  // The group of its new place first: reading it later would move the
  // ranges the delete's plan names.
  std::size_t j = 0;
  return ReadLocate(t, order, to, j) && PlanDelete(t, order, from, out) &&
         PlanAddAfter(t, order, to, in, &from, &out);
}

void ApplyAdd(Order& order, RangeChange& change) noexcept {
  order.ranges.ApplyAdd(change);
  order.DropWindow();
}

void ApplyDelete(Order& order, const RangeChange& change) noexcept {
  order.ranges.ApplyDelete(change);
  order.DropWindow();
}

void ForgetOrders(Table& t) noexcept {
  for (auto& order : t.orders) order->Forget();
}

}  // namespace vek::detail
