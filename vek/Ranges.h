// The counted ranges of one order in memory: pure data, without SQLite.
//
// An order is cut into ranges of consecutive positions; each range has a
// lower boundary (the key columns and row id of an entry: entries from it
// on, up to the next range's boundary, are the range's) and a count. Groups
// of consecutive ranges count them again: a range that starts a group
// stands, until its group is read, for every range of the group (`unread`,
// with the group's count). The list keeps the start position of each range
// (summed when asked for) and what changed since the counts were last
// written: a window [ChangedFrom, ChangedTo) outside which no range changed,
// and the rows of ranges and groups that were merged away.
//
// A change of one entry is planned first (Orders.cpp: where it goes, which
// range splits or merges, reading from the file what that needs) and room
// is made for it (Reserve); applying it then allocates nothing and cannot
// fail, so that a change whose file write succeeded always reaches memory
// whole.
//
// Invariants, asserted in the debug build after every change: the counts
// add up to Count(); the start positions summed so far ascend by the
// counts; the boundaries ascend strictly; a group starts at the first
// range; every range that differs from the file lies in the changed window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Format.h"

namespace vek::detail {

constexpr int64_t kMaxRange = 512;    // a range above this is split in two
constexpr int64_t kMinRange = 64;     // a range below this merges with a neighbour that has room
constexpr int64_t kBuildRange = 256;  // the size of the ranges an upgrade builds

// How many entries a range has: above which it splits, below which it
// merges, and when built; and how many ranges a group has: when built,
// above which it splits, below which it joins a neighbour. Tests make them
// small to reach splits and merges with few records.
struct RangeSizes {
  int64_t max = kMaxRange;
  int64_t min = kMinRange;
  int64_t build = kBuildRange;
};
struct GroupSizes {
  std::size_t build = 128;
  std::size_t max = 256;
  std::size_t min = 32;
};
extern RangeSizes g_rangeSizes;
extern GroupSizes g_groupSizes;

// Where a record would be or is in an order: its key columns and row id.
struct Entry {
  std::vector<KeyValue> key;
  int64_t id = 0;
};

// One range of an order: its lower boundary and its count; or an unread
// group, standing for all its ranges.
struct Range {
  std::vector<KeyValue> key;  // the key columns of the boundary (empty for order 0)
  int64_t id = 0;             // the row id of the boundary
  int64_t count = 0;
  bool stored = true;       // its row is in the file
  bool dirty = false;       // its count differs from the file's
  bool unread = false;      // a group whose ranges are not read yet (and so a group start)
  bool groupStart = false;  // a group starts at its boundary (orders with groups)
  bool groupRow =
      false;  // the file has a group row at its boundary (to be removed when no group starts here)
  bool groupDirty = false;  // a group start: its group's count may differ from the file's
};

// Compares an entry with a range's lower boundary.
int CompareWithBoundary(const Entry& e, const Range& boundary);

// The memory changes of one add or delete in one order.
struct RangeChange {
  std::size_t j = 0;   // the range of the record
  bool split = false;  // an add: range j splits; the upper part starts at `upper`
  int64_t lowerCount = 0;
  Entry upper;
  int merge = 0;  // a delete: -1 merges range j into j-1, +1 merges j+1 into j
};

// A row of a range or group table to be removed at the next write of the
// counts: the boundary of a range merged away, with which of its rows go.
struct DroppedRow {
  Entry at;
  bool range = false;
  bool group = false;
};

class CountedRanges {
 public:
  // ------------------------------------------------------------ reading
  bool Empty() const { return ranges_.empty(); }
  std::size_t Size() const { return ranges_.size(); }
  const Range& operator[](std::size_t j) const { return ranges_[j]; }
  // The entries the ranges count in all.
  int64_t Count() const { return count_; }
  bool Grouped() const { return grouped_; }
  // The last range whose boundary is not after e (the first has none).
  std::size_t Locate(const Entry& e) const;
  // The range holding 0-based position pos < Count().
  std::size_t RangeAt(int64_t pos);
  // The start position of range j.
  int64_t StartOf(std::size_t j);
  // The first range of the group that range j is in.
  std::size_t GroupStartOf(std::size_t j) const;
  // The first range after range j's group (Size() after the last).
  std::size_t GroupEndOf(std::size_t j) const;
  // The entries the ranges of the group starting at range j count.
  int64_t GroupCount(std::size_t j) const;

  // ------------------------------------------------------------ filling
  // Takes the ranges (or groups, each an unread range) of an order as read,
  // or as built (`built`: every range is to be written).
  void Assign(std::vector<Range> ranges, bool grouped, bool built = false);
  // Puts the ranges of unread group j in its place; they start at its
  // boundary and count what it counts. Nothing changes when it throws.
  void ReplaceUnread(std::size_t j, std::vector<Range>& ranges);
  // Cuts the ranges into groups of `build` ranges, all to be written but
  // the first group's, whose row is the caller's.
  void MakeGroups(std::size_t build);
  // Notes that every range is to be written.
  void AllChanged();
  void Clear() noexcept;

  // ------------------------------------------------------------ changes
  // The plan of a change, as far as memory decides it. An add to a range
  // that then counts `count`: 0 when it keeps it whole, else how many
  // entries stay in it when it splits (the rest go to a range from the
  // entry after them). A delete from range j: whether it may merge with a
  // neighbour; which ranges must be read first (in a group that is not, the
  // next group's first range and the previous group's), SIZE_MAX for none;
  // and, once they are, the merge it makes (RangeChange::merge).
  static int64_t SplitKeeps(int64_t count);
  bool MayMerge(std::size_t j) const;
  void MergeNeighbours(std::size_t j, std::size_t& after, std::size_t& before) const;
  int MergeOf(std::size_t j) const;
  // Makes room for `change`, so that applying it allocates nothing.
  void Reserve(const RangeChange& change);
  // Applies a planned and reserved add or delete. An add takes the upper
  // boundary out of `change`.
  void ApplyAdd(RangeChange& change) noexcept;
  void ApplyDelete(const RangeChange& change) noexcept;
  // The range j of these ranges as it will be once the planned delete
  // `deleted` is applied: its index and its count then, and the index now
  // of the range whose boundary it will have.
  struct After {
    std::size_t j = 0;
    int64_t count = 0;
    std::size_t boundary = 0;
  };
  After AfterDelete(const RangeChange& deleted, std::size_t j) const;

  // ------------------------------------- writing the counts (a flush)
  // No range has changed and no row was merged away.
  bool Unchanged() const;
  std::size_t ChangedFrom() const { return changedFrom_; }
  std::size_t ChangedTo() const { return changedTo_; }
  const std::vector<DroppedRow>& Dropped() const { return dropped_; }
  // What the flush wrote: the dropped rows are gone; range j's row holds
  // its count; the group row at range j holds its group's count, or is gone
  // when no group starts there; and, when all is written, nothing has
  // changed.
  void DroppedWritten() noexcept;
  void RangeWritten(std::size_t j) noexcept;
  void GroupWritten(std::size_t j) noexcept;
  void Written() noexcept;

 private:
  void Changed(std::size_t j) noexcept;
  void Moved(std::size_t j, std::ptrdiff_t delta) noexcept;
  void Invalidate(std::size_t from) noexcept;
  void MarkGroupChanged(std::size_t j) noexcept;
  void EndGroupStart(std::size_t j) noexcept;
  void NewGroupStart(std::size_t j) noexcept;
  void DropRange(std::size_t j) noexcept;
  // Asserts the invariants (the debug build only); the order of the
  // boundaries around range `near` only, when given.
  void Check(std::size_t near = SIZE_MAX) const;

  std::vector<Range> ranges_;
  std::vector<int64_t> starts_;  // the start position of each range, valid below startsValid_
  std::size_t startsValid_ = 0;
  std::vector<DroppedRow> dropped_;
  std::size_t changedFrom_ = 0, changedTo_ = 0;
  int64_t count_ = 0;
  bool grouped_ = false;
};

}  // namespace vek::detail
