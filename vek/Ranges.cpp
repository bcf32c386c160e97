#include "Ranges.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <iterator>
#include <utility>

namespace vek::detail {

RangeSizes g_rangeSizes;
GroupSizes g_groupSizes;

namespace {

// Whether range r differs from the file: its count, its row, its group's row.
bool Differs(const Range& r) {
  return r.dirty || !r.stored || (r.groupStart ? r.groupDirty || !r.groupRow : r.groupRow);
}

// Grows v's capacity to hold `n` elements, by at least half again, so that
// reserving one more each time costs no copy each time.
template <typename T>
void Room(std::vector<T>& v, std::size_t n) {
  if (v.capacity() < n) v.reserve(std::max(n, v.capacity() + v.capacity() / 2));
}

}  // namespace

int CompareWithBoundary(const Entry& e, const Range& boundary) {
  const int c = CompareKeys(e.key, boundary.key);
  if (c != 0) return c;
  return e.id < boundary.id ? -1 : (e.id > boundary.id ? 1 : 0);
}

// ------------------------------------------------------------ reading

std::size_t CountedRanges::Locate(const Entry& e) const {
  std::size_t lo = 1, hi = ranges_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (CompareWithBoundary(e, ranges_[mid]) >= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo - 1;
}

int64_t CountedRanges::StartOf(std::size_t j) {
  if (startsValid_ <= j) {
    std::size_t i = startsValid_;
    if (i == 0) {
      starts_[0] = 0;
      i = 1;
    }
    for (; i < ranges_.size(); ++i) starts_[i] = starts_[i - 1] + ranges_[i - 1].count;
    startsValid_ = ranges_.size();
  }
  return starts_[j];
}

std::size_t CountedRanges::RangeAt(int64_t pos) {
  StartOf(ranges_.size() - 1);
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
  return static_cast<std::size_t>(it - starts_.begin()) - 1;
}

std::size_t CountedRanges::GroupStartOf(std::size_t j) const {
  while (j > 0 && !ranges_[j].groupStart) --j;
  return j;
}

std::size_t CountedRanges::GroupEndOf(std::size_t j) const {
  ++j;
  while (j < ranges_.size() && !ranges_[j].groupStart) ++j;
  return j;
}

int64_t CountedRanges::GroupCount(std::size_t j) const {
  int64_t count = ranges_[j].count;
  for (std::size_t i = j + 1; i < ranges_.size() && !ranges_[i].groupStart; ++i) count += ranges_[i].count;
  return count;
}

// ------------------------------------------------------------ filling

void CountedRanges::Assign(std::vector<Range> ranges, bool grouped, bool built) {
  std::vector<int64_t> starts(ranges.size(), 0);
  int64_t count = 0;
  for (const Range& r : ranges) count += r.count;
  ranges_ = std::move(ranges);
  starts_ = std::move(starts);
  startsValid_ = 0;
  dropped_.clear();
  changedFrom_ = 0;
  changedTo_ = built ? ranges_.size() : 0;
  count_ = count;
  grouped_ = grouped;
  Check();
}

void CountedRanges::ReplaceUnread(std::size_t j, std::vector<Range>& ranges) {
  assert(ranges_[j].unread && !ranges.empty());
  // Room first: the moves below allocate nothing and cannot throw.
  const std::size_t size = ranges_.size() + ranges.size() - 1;
  Room(ranges_, size);
  Room(starts_, size);
  const Range& g = ranges_[j];
  ranges[0].groupStart = true;
  ranges[0].groupRow = g.groupRow;
  ranges[0].groupDirty = g.groupDirty;
  const auto added = static_cast<std::ptrdiff_t>(ranges.size()) - 1;
  auto at = ranges_.erase(ranges_.begin() + static_cast<std::ptrdiff_t>(j));
  ranges_.insert(at, std::make_move_iterator(ranges.begin()), std::make_move_iterator(ranges.end()));
  Moved(j, added);
  startsValid_ = std::min(startsValid_, j);
  starts_.resize(ranges_.size());
  Check();
}

void CountedRanges::MakeGroups(std::size_t build) {
  grouped_ = true;
  for (std::size_t j = 0; j < ranges_.size(); ++j) {
    Range& r = ranges_[j];
    r.groupStart = j % build == 0;
    r.groupRow = j == 0;
    r.groupDirty = r.groupStart;
  }
  AllChanged();
}

void CountedRanges::AllChanged() {
  changedFrom_ = 0;
  changedTo_ = ranges_.size();
  Check();
}

void CountedRanges::Clear() noexcept {
  ranges_.clear();
  ranges_.shrink_to_fit();
  starts_.clear();
  starts_.shrink_to_fit();
  startsValid_ = 0;
  dropped_.clear();
  changedFrom_ = changedTo_ = 0;
  count_ = 0;
  grouped_ = false;
}

// ------------------------------------------------------------ changes

int64_t CountedRanges::SplitKeeps(int64_t count) { return count > g_rangeSizes.max ? count / 2 : 0; }

bool CountedRanges::MayMerge(std::size_t j) const {
  return ranges_[j].count - 1 < g_rangeSizes.min && ranges_.size() > 1;
}

void CountedRanges::MergeNeighbours(std::size_t j, std::size_t& after, std::size_t& before) const {
  after = before = SIZE_MAX;
  if (!grouped_) return;
  // Its neighbours' ranges, and those of the neighbouring groups when its
  // group is small enough to join one.
  const std::size_t start = GroupStartOf(j), end = GroupEndOf(j);
  const bool small = end - start <= g_groupSizes.min;
  const std::size_t next = small ? end : j + 1, first = small ? start : j;
  if (next < ranges_.size() && ranges_[next].unread) after = next;
  if (first > 0 && ranges_[first - 1].unread) before = first - 1;
}

int CountedRanges::MergeOf(std::size_t j) const {
  if (!MayMerge(j)) return 0;
  const int64_t left = ranges_[j].count - 1;
  const int64_t none = INT64_MAX / 2;
  const int64_t before = j > 0 ? ranges_[j - 1].count : none;
  const int64_t after = j + 1 < ranges_.size() ? ranges_[j + 1].count : none;
  if (before <= after && left + before <= g_rangeSizes.max) return -1;
  if (after < none && left + after <= g_rangeSizes.max) return 1;
  return 0;
}

void CountedRanges::Reserve(const RangeChange& change) {
  const std::size_t n = ranges_.size() + (change.split ? 1 : 0);
  Room(ranges_, n);
  Room(starts_, n);
  // A merge drops one range's rows; a group join only marks a row.
  if (change.merge != 0) Room(dropped_, dropped_.size() + 1);
}

void CountedRanges::Changed(std::size_t j) noexcept {
  if (changedFrom_ == changedTo_) {
    changedFrom_ = j;
    changedTo_ = j + 1;
    return;
  }
  changedFrom_ = std::min(changedFrom_, j);
  changedTo_ = std::max(changedTo_, j + 1);
}

// Keeps the changed window on the same ranges after `delta` ranges were put
// in (delta > 0) or taken out (delta < 0) just after range j.
void CountedRanges::Moved(std::size_t j, std::ptrdiff_t delta) noexcept {
  if (changedFrom_ == changedTo_) return;
  auto shift = [&](std::size_t& at) {
    at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + delta);
  };
  if (changedFrom_ > j) shift(changedFrom_);
  if (changedTo_ > j + 1) shift(changedTo_);
  changedTo_ = std::max(changedTo_, changedFrom_ + 1);
}

void CountedRanges::Invalidate(std::size_t from) noexcept {
  startsValid_ = std::min(startsValid_, from);
  starts_.resize(ranges_.size());  // within the room reserved
}

void CountedRanges::MarkGroupChanged(std::size_t j) noexcept {
  if (!grouped_) return;
  const std::size_t start = GroupStartOf(j);
  ranges_[start].groupDirty = true;
  Changed(start);
}

// Range j no longer starts a group; a row of its group goes at the next
// flush.
void CountedRanges::EndGroupStart(std::size_t j) noexcept {
  Range& r = ranges_[j];
  r.groupStart = false;
  r.groupDirty = false;
  if (r.groupRow) Changed(j);
}

// Range j starts a new group (or, where a group's row is still in the file,
// starts it again).
void CountedRanges::NewGroupStart(std::size_t j) noexcept {
  Range& r = ranges_[j];
  r.groupStart = true;
  r.groupDirty = true;
  Changed(j);
}

// Removes range j, whose entries now belong to range j - 1. When it starts
// a group, the next range of that group starts it now.
void CountedRanges::DropRange(std::size_t j) noexcept {
  Range& r = ranges_[j];
  if (r.groupStart) {
    EndGroupStart(j);
    if (j + 1 < ranges_.size() && !ranges_[j + 1].groupStart) NewGroupStart(j + 1);
  }
  if (r.stored || r.groupRow)
    dropped_.push_back(DroppedRow{Entry{std::move(r.key), r.id}, r.stored, r.groupRow});
  ranges_.erase(ranges_.begin() + static_cast<std::ptrdiff_t>(j));
  Moved(j - 1, -1);
}

void CountedRanges::ApplyAdd(RangeChange& change) noexcept {
  Range& r = ranges_[change.j];
  ++r.count;
  ++count_;
  r.dirty = true;
  Changed(change.j);
  MarkGroupChanged(change.j);
  if (change.split) {
    Range upper;
    upper.key = std::move(change.upper.key);
    upper.id = change.upper.id;
    upper.count = r.count - change.lowerCount;
    upper.stored = false;
    upper.dirty = true;
    r.count = change.lowerCount;
    ranges_.insert(ranges_.begin() + static_cast<std::ptrdiff_t>(change.j) + 1, std::move(upper));
    Moved(change.j, 1);
    Changed(change.j + 1);
    if (grouped_) {
      // A group grown too big splits at its middle range.
      const std::size_t start = GroupStartOf(change.j), end = GroupEndOf(change.j);
      if (end - start > g_groupSizes.max) NewGroupStart(start + (end - start) / 2);
    }
  }
  Invalidate(change.j + 1);
  Check(change.j);
}

void CountedRanges::ApplyDelete(const RangeChange& change) noexcept {
  std::size_t j = change.j;
  --ranges_[j].count;
  --count_;
  ranges_[j].dirty = true;
  Changed(j);
  if (change.merge == 1) {
    ranges_[j].count += ranges_[j + 1].count;
    DropRange(j + 1);
  } else if (change.merge == -1) {
    ranges_[j - 1].count += ranges_[j].count;
    ranges_[j - 1].dirty = true;
    Changed(j - 1);
    DropRange(j);
    --j;
  }
  MarkGroupChanged(j);
  if (grouped_ && change.merge != 0) {
    // A group shrunk too small joins the group before it, or takes in the
    // one after it, when that one's ranges are read and the two fit in one.
    const std::size_t start = GroupStartOf(j), end = GroupEndOf(j);
    if (end - start < g_groupSizes.min) {
      const std::size_t before = start > 0 ? GroupStartOf(start - 1) : start;
      const std::size_t afterEnd = end < ranges_.size() ? GroupEndOf(end) : end;
      if (start > 0 && !ranges_[before].unread && end - before <= g_groupSizes.max) {
        EndGroupStart(start);
        ranges_[before].groupDirty = true;
        Changed(before);
      } else if (end < ranges_.size() && !ranges_[end].unread && afterEnd - start <= g_groupSizes.max) {
        EndGroupStart(end);
        ranges_[start].groupDirty = true;
        Changed(start);
      }
    }
  }
  Invalidate(j + 1);
  Check(j);
}

CountedRanges::After CountedRanges::AfterDelete(const RangeChange& deleted, std::size_t j) const {
  const std::size_t d = deleted.j;
  auto count = [&](std::size_t i) { return ranges_[i].count; };
  if (deleted.merge == 1) {
    if (j == d || j == d + 1) return {d, count(d) - 1 + count(d + 1), d};
    return {j < d ? j : j - 1, count(j), j};
  }
  if (deleted.merge == -1) {
    if (j + 1 == d || j == d) return {d - 1, count(d - 1) + count(d) - 1, d - 1};
    return {j < d ? j : j - 1, count(j), j};
  }
  return {j, count(j) - (j == d ? 1 : 0), j};
}

// ------------------------------------- writing the counts (a flush)

bool CountedRanges::Unchanged() const {
  if (!dropped_.empty()) return false;
  const std::size_t to = std::min(changedTo_, ranges_.size());
  for (std::size_t j = std::min(changedFrom_, to); j < to; ++j)
    if (Differs(ranges_[j])) return false;
  return true;
}

void CountedRanges::DroppedWritten() noexcept { dropped_.clear(); }

void CountedRanges::RangeWritten(std::size_t j) noexcept {
  ranges_[j].stored = true;
  ranges_[j].dirty = false;
}

void CountedRanges::GroupWritten(std::size_t j) noexcept {
  Range& r = ranges_[j];
  r.groupRow = r.groupStart;
  r.groupDirty = false;
}

void CountedRanges::Written() noexcept {
  changedFrom_ = changedTo_ = 0;
  Check();
}

// ------------------------------------------------------------ invariants

void CountedRanges::Check([[maybe_unused]] std::size_t near) const {
#ifndef NDEBUG
  int64_t sum = 0;
  for (const Range& r : ranges_) {
    assert(r.count >= 0);
    sum += r.count;
  }
  assert(sum == count_);
  assert(starts_.size() == ranges_.size());
  assert(startsValid_ <= ranges_.size());
  for (std::size_t j = 0; j < startsValid_; ++j)
    assert(starts_[j] == (j == 0 ? 0 : starts_[j - 1] + ranges_[j - 1].count));
  // The first range has no boundary; the others ascend (compared without a
  // copy: nothing here may allocate), around range `near` after a change of
  // one entry, else all of them.
  const std::size_t from = near == SIZE_MAX ? 2 : std::max<std::size_t>(near, 3) - 1;
  const std::size_t to = near == SIZE_MAX ? ranges_.size() : std::min(ranges_.size(), near + 3);
  for (std::size_t j = from; j < to; ++j) {
    const int c = CompareKeys(ranges_[j].key, ranges_[j - 1].key);
    assert(c > 0 || (c == 0 && ranges_[j].id > ranges_[j - 1].id));
  }
  assert(!grouped_ || ranges_.empty() || ranges_[0].groupStart);
  for (const Range& r : ranges_) assert(!r.unread || r.groupStart);
  assert(changedFrom_ <= changedTo_);
  for (std::size_t j = 0; j < ranges_.size(); ++j)
    assert((j >= changedFrom_ && j < changedTo_) || !Differs(ranges_[j]));
#endif
}

}  // namespace vek::detail
