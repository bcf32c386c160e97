// The ranges of an order in memory: where a position or an entry falls,
// the start position of each range, and the plans and applications of adds
// and deletes, with the splits and merges of ranges and groups they bring.

#include "Orders.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <string>

#include "Errors.h"
#include "OrderParts.h"
#include "Table.h"

namespace vek::detail {

GroupSizes g_groupSizes;

void Changed(Order& order, std::size_t j) {
  if (order.changedFrom == order.changedTo) {
    order.changedFrom = j;
    order.changedTo = j + 1;
    return;
  }
  order.changedFrom = std::min(order.changedFrom, j);
  order.changedTo = std::max(order.changedTo, j + 1);
}

void AllChanged(Order& order) {
  order.changedFrom = 0;
  order.changedTo = order.ranges.size();
}

void Moved(Order& order, std::size_t j, std::ptrdiff_t delta) {
  if (order.changedFrom == order.changedTo) return;
  auto shift = [&](std::size_t& at) {
    at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + delta);
  };
  if (order.changedFrom > j) shift(order.changedFrom);
  if (order.changedTo > j + 1) shift(order.changedTo);
  order.changedTo = std::max(order.changedTo, order.changedFrom + 1);
}

void Invalidate(Order& order, std::size_t from) {
  order.startsValid = std::min(order.startsValid, from);
  order.starts.resize(order.ranges.size());
  order.window.clear();
  order.windowHasData = false;
}

std::size_t RangeAt(Order& order, int64_t pos) {
  StartOf(order, order.ranges.size() - 1);
  const auto it = std::upper_bound(order.starts.begin(), order.starts.end(), pos);
  return static_cast<std::size_t>(it - order.starts.begin()) - 1;
}

bool ReadRangeAt(Table& t, Order& order, int64_t pos, std::size_t& j) {
  j = RangeAt(order, pos);
  if (!order.ranges[j].unread) return true;
  if (!ReadGroup(t, order, j)) return false;
  j = RangeAt(order, pos);
  return true;
}

bool ReadLocate(Table& t, Order& order, const Entry& e, std::size_t& j) {
  j = Locate(order, e);
  if (!order.ranges[j].unread) return true;
  if (!ReadGroup(t, order, j)) return false;
  j = Locate(order, e);
  return true;
}

std::size_t GroupStartOf(const Order& order, std::size_t j) {
  while (j > 0 && !order.ranges[j].groupStart) --j;
  return j;
}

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

bool LoadOrder(Table& t, Order& order) {
  if (order.loaded) return true;
  return Prepare(t, order) && Load(t, order);
}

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

void ForgetOrders(Table& t) {
  for (auto& order : t.orders) order->Forget();
}

}  // namespace vek::detail
