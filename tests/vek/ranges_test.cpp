// The counted ranges of one order in memory (CountedRanges), without SQLite:
// an order of integer keys is kept beside a sorted list of its entries and
// beside a model of the file's range and group rows. Adds, deletes and
// moves are planned with the class's own decisions (splits, merges, the
// place of an add after a delete), the file's part of a plan (the entry
// where a split range's upper part starts, a group's ranges) taken from the
// models; after each change every range counts exactly the entries between
// its boundaries, and applying allocated nothing. Now and then the counts
// are written as a flush writes them, and the file's rows must then be
// exactly the ranges and groups in memory; an order read again from its
// groups alone must agree. The debug build also asserts the class's
// invariants after each change.
#include "Ranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

// ------------------------------------------ allocations while applying

namespace {
thread_local bool g_counting = false;
thread_local long g_allocations = 0;

void* Allocate(std::size_t n) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using vek::KeyValue;
using vek::detail::CountedRanges;
using vek::detail::Entry;
using vek::detail::g_groupSizes;
using vek::detail::g_rangeSizes;
using vek::detail::Range;
using vek::detail::RangeChange;

// Counts the allocations made until it ends.
class NoAllocations {
 public:
  NoAllocations() {
    g_allocations = 0;
    g_counting = true;
  }
  ~NoAllocations() { g_counting = false; }
  NoAllocations(const NoAllocations&) = delete;
  NoAllocations& operator=(const NoAllocations&) = delete;
  long Made() const { return g_allocations; }
};

Entry MakeEntry(int64_t key, int64_t id) {
  Entry e;
  e.key.push_back(KeyValue{false, key, {}});
  e.id = id;
  return e;
}

bool Less(const Entry& a, const Entry& b) {
  const int c = vek::CompareKeys(a.key, b.key);
  return c < 0 || (c == 0 && a.id < b.id);
}

// A row of a range or group table, by its boundary (the first row has
// none: key INT64_MIN, id 0).
using RowKey = std::pair<int64_t, int64_t>;
RowKey KeyOf(const Range& r, std::size_t j) {
  return j == 0 ? RowKey{INT64_MIN, 0} : RowKey{r.key[0].integer, r.id};
}

class RangesModel {
 public:
  RangesModel(bool grouped, uint32_t seed, int keys) : grouped_(grouped), random_(seed), keys_(keys) {}

  // An order of `n` entries, its ranges built and written as a new file has
  // them, then read again from its groups alone.
  void Build(int n) {
    for (int i = 0; i < n; ++i) entries_.push_back(MakeEntry(Key(), ++lastId_));
    std::sort(entries_.begin(), entries_.end(), Less);
    std::vector<Range> built(1);
    for (std::size_t p = 0; p < entries_.size(); ++p) {
      if (built.back().count == g_rangeSizes.build) {
        Range r;
        r.key = entries_[p].key;
        r.id = entries_[p].id;
        built.push_back(r);
      }
      ++built.back().count;
    }
    for (std::size_t j = 0; j < built.size(); ++j) {
      built[j].stored = j == 0;
      built[j].dirty = true;
    }
    fileRanges_[RowKey{INT64_MIN, 0}] = 0;
    if (grouped_) fileGroups_[RowKey{INT64_MIN, 0}] = 0;
    ranges_.Assign(std::move(built), false, true);
    if (grouped_) ranges_.MakeGroups(g_groupSizes.build);
    Flush();
    ReadAgain();
  }

  void Add() {
    const Entry e = MakeEntry(Key(), ++lastId_);
    entries_.insert(std::upper_bound(entries_.begin(), entries_.end(), e, Less), e);
    RangeChange change;
    PlanAdd(e, change, nullptr);
    Apply([&] { ranges_.ApplyAdd(change); });
  }

  void Delete() {
    if (entries_.empty()) return;
    const std::size_t p = Pick();
    const Entry e = entries_[p];
    RangeChange change;
    PlanDelete(e, change);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(p));
    Apply([&] { ranges_.ApplyDelete(change); });
  }

  // A put that gives an entry another key: its delete and, on the ranges as
  // the delete leaves them, its add.
  void Move() {
    if (entries_.empty()) return;
    const std::size_t p = Pick();
    const Entry from = entries_[p];
    const Entry to = MakeEntry(Key(), from.id);
    ReadGroupOf(to);
    RangeChange out, in;
    PlanDelete(from, out);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(p));
    entries_.insert(std::upper_bound(entries_.begin(), entries_.end(), to, Less), to);
    PlanAdd(to, in, &out);
    Apply([&] {
      ranges_.ApplyDelete(out);
      ranges_.ApplyAdd(in);
    });
  }

  // Writes what changed into the file's rows as a flush does; they must
  // then be exactly the ranges and groups in memory.
  void Flush() {
    for (const auto& row : ranges_.Dropped()) {
      const RowKey at{row.at.key[0].integer, row.at.id};
      if (row.range) {
        ASSERT_EQ(fileRanges_.erase(at), 1U) << "a dropped range row that the file does not hold";
      }
      if (row.group) {
        ASSERT_EQ(fileGroups_.erase(at), 1U) << "a dropped group row that the file does not hold";
      }
    }
    ranges_.DroppedWritten();
    const std::size_t to = std::min(ranges_.ChangedTo(), ranges_.Size());
    for (std::size_t j = ranges_.ChangedFrom(); j < to; ++j) {
      const Range& r = ranges_[j];
      if (!r.groupStart && r.groupRow) {
        ASSERT_EQ(fileGroups_.erase(KeyOf(r, j)), 1U) << "a group row that is gone was not in the file";
        ranges_.GroupWritten(j);
      }
    }
    for (std::size_t j = ranges_.ChangedFrom(); j < to; ++j) {
      const Range& r = ranges_[j];
      if (r.groupStart && (r.groupDirty || !r.groupRow)) {
        ASSERT_EQ(fileGroups_.count(KeyOf(r, j)), r.groupRow ? 1U : 0U) << "group row " << j;
        fileGroups_[KeyOf(r, j)] = ranges_.GroupCount(j);
        ranges_.GroupWritten(j);
      }
      if (r.dirty || !r.stored) {
        ASSERT_EQ(fileRanges_.count(KeyOf(r, j)), r.stored ? 1U : 0U) << "range row " << j;
        fileRanges_[KeyOf(r, j)] = r.count;
        ranges_.RangeWritten(j);
      }
    }
    ranges_.Written();
    // Every range is in the file with its count, and nothing else is.
    ASSERT_TRUE(ranges_.Unchanged());
    std::map<RowKey, int64_t> ranges, groups;
    for (std::size_t j = 0; j < ranges_.Size(); ++j) {
      if (ranges_[j].unread) return;  // the group's ranges are the file's own
      ranges[KeyOf(ranges_[j], j)] = ranges_[j].count;
      if (ranges_[j].groupStart) groups[KeyOf(ranges_[j], j)] = ranges_.GroupCount(j);
    }
    EXPECT_EQ(ranges, fileRanges_) << "the range rows differ from the ranges in memory";
    if (grouped_) {
      EXPECT_EQ(groups, fileGroups_) << "the group rows differ from the groups in memory";
    }
  }

  // Reads every group's ranges, from the last, as ReadAllGroups does.
  void ReadAll() {
    for (std::size_t j = ranges_.Size(); j-- > 0;)
      if (ranges_[j].unread) ReadGroup(j);
  }

  // The order read again from the file's groups alone, as an open reads it.
  void ReadAgain() {
    std::vector<Range> rows;
    for (const auto& [at, count] : grouped_ ? fileGroups_ : fileRanges_) {
      Range r;
      if (at.first != INT64_MIN) r.key.push_back(KeyValue{false, at.first, {}});
      r.id = at.second;
      r.count = count;
      r.unread = r.groupStart = r.groupRow = grouped_;
      rows.push_back(r);
    }
    ranges_.Assign(std::move(rows), grouped_);
  }

  // Every range counts exactly the entries between its boundary and the
  // next one's, and positions and entries fall in the ranges that say so.
  void Verify() const {
    CountedRanges ranges = ranges_;
    ASSERT_EQ(ranges.Count(), static_cast<int64_t>(entries_.size()));
    for (std::size_t j = 0; j < ranges.Size(); ++j) {
      const auto start = static_cast<std::size_t>(ranges.StartOf(j));
      for (std::size_t p = start; p < start + static_cast<std::size_t>(ranges[j].count); ++p) {
        ASSERT_LT(p, entries_.size());
        ASSERT_EQ(ranges.Locate(entries_[p]), j) << "the entry at " << p << " is not in range " << j;
        ASSERT_EQ(ranges.RangeAt(static_cast<int64_t>(p)), j);
      }
    }
  }

 private:
  int64_t Key() { return std::uniform_int_distribution<int64_t>(0, keys_ - 1)(random_); }
  std::size_t Pick() { return std::uniform_int_distribution<std::size_t>(0, entries_.size() - 1)(random_); }

  // Applies a planned change: it must allocate nothing.
  template <typename Step>
  void Apply(Step step) {
    long made = 0;
    {
      const NoAllocations counter;
      step();
      made = counter.Made();
    }
    EXPECT_EQ(made, 0) << "applying a planned change allocated";
    if (std::uniform_int_distribution<int>(0, 9)(random_) == 0) Flush();
  }

  // Reads the ranges of the unread group that entry e falls in, from the
  // file's range rows.
  void ReadGroupOf(const Entry& e) {
    const std::size_t j = ranges_.Locate(e);
    if (ranges_[j].unread) ReadGroup(j);
  }
  void ReadGroup(std::size_t j) {
    const RowKey from = KeyOf(ranges_[j], j);
    const RowKey below = j + 1 < ranges_.Size() ? KeyOf(ranges_[j + 1], j + 1) : RowKey{INT64_MAX, INT64_MAX};
    std::vector<Range> rows;
    for (auto it = fileRanges_.lower_bound(from); it != fileRanges_.end() && it->first < below; ++it) {
      Range r;
      if (it->first.first != INT64_MIN) r.key.push_back(KeyValue{false, it->first.first, {}});
      r.id = it->first.second;
      r.count = it->second;
      rows.push_back(r);
    }
    ranges_.ReplaceUnread(j, rows);
  }

  // The plan of an add of e, which the entries hold already (after the
  // delete `deleted`, which they do not hold any more).
  void PlanAdd(const Entry& e, RangeChange& change, const RangeChange* deleted) {
    if (!deleted) ReadGroupOf(e);
    change = RangeChange{};
    const std::size_t j = ranges_.Locate(e);
    ASSERT_FALSE(ranges_[j].unread);
    CountedRanges::After to{j, ranges_[j].count, j};
    if (deleted) to = ranges_.AfterDelete(*deleted, j);
    change.j = to.j;
    change.lowerCount = CountedRanges::SplitKeeps(to.count + 1);
    if (change.lowerCount > 0) {
      change.split = true;
      // The entry after those the lower part keeps, from the boundary on.
      std::size_t p = 0;
      if (to.boundary > 0) {
        Entry boundary{ranges_[to.boundary].key, ranges_[to.boundary].id};
        p = static_cast<std::size_t>(std::lower_bound(entries_.begin(), entries_.end(), boundary, Less) -
                                     entries_.begin());
      }
      ASSERT_LT(p + static_cast<std::size_t>(change.lowerCount), entries_.size());
      change.upper = entries_[p + static_cast<std::size_t>(change.lowerCount)];
    }
    ranges_.Reserve(change);
  }

  void PlanDelete(const Entry& e, RangeChange& change) {
    ReadGroupOf(e);
    change = RangeChange{};
    change.j = ranges_.Locate(e);
    ASSERT_GE(ranges_[change.j].count, 1);
    if (ranges_.MayMerge(change.j)) {
      std::size_t after = SIZE_MAX, before = SIZE_MAX;
      ranges_.MergeNeighbours(change.j, after, before);
      if (after != SIZE_MAX) ReadGroup(after);
      if (before != SIZE_MAX) ReadGroup(before);
      change.j = ranges_.Locate(e);
      change.merge = ranges_.MergeOf(change.j);
    }
    ranges_.Reserve(change);
  }

  bool grouped_;
  std::mt19937 random_;
  int keys_;
  int64_t lastId_ = 0;
  std::vector<Entry> entries_;  // the order, sorted
  CountedRanges ranges_;
  std::map<RowKey, int64_t> fileRanges_, fileGroups_;
};

class CountedRangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_rangeSizes = {8, 2, 4};
    g_groupSizes = {3, 4, 2};
  }
  void TearDown() override {
    g_rangeSizes = {};
    g_groupSizes = {};
  }
};

TEST_F(CountedRangesTest, ChangesKeepEveryRangeExactAndTheFileInStep) {
  const struct {
    const char* label;
    bool grouped;
    int keys;  // keys drawn from 0..keys-1
  } cases[] = {
      {"groups, few ties", true, 100000},
      {"groups, many ties", true, 5},
      {"without groups (an earlier format)", false, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RangesModel model(c.grouped, 7, c.keys);
    model.Build(300);
    model.Verify();
    std::mt19937 random(11);
    // Growing, shrinking to a few entries (merges, groups joining), growing
    // again (splits, groups splitting), with moves throughout.
    const int phases[][3] = {{600, 100, 200}, {50, 700, 200}, {500, 50, 300}};
    for (const auto& phase : phases) {
      for (int step = 0; step < phase[0] + phase[1] + phase[2]; ++step) {
        const int pick = std::uniform_int_distribution<int>(0, phase[0] + phase[1] + phase[2] - 1)(random);
        if (pick < phase[0])
          model.Add();
        else if (pick < phase[0] + phase[1])
          model.Delete();
        else
          model.Move();
        model.Verify();
        if (HasFatalFailure() || HasFailure()) return;
      }
      model.ReadAll();
      model.Flush();
      model.ReadAgain();
      model.Verify();
    }
  }
}

TEST_F(CountedRangesTest, AnAddAfterADeleteGoesWhereItWouldOnceTheDeleteIsApplied) {
  // Ranges of 2, 8, 1, 8 entries at keys 0.., 10.., 20.., 30..: a delete in
  // each range, with each merge it can make, then an add at each key.
  std::vector<Range> rows;
  const int64_t counts[] = {2, 8, 1, 8};
  for (int j = 0; j < 4; ++j) {
    Range r;
    if (j > 0) r.key.push_back(KeyValue{false, 10 * j, {}});
    r.id = j == 0 ? 0 : 1;
    r.count = counts[j];
    rows.push_back(r);
  }
  for (std::size_t d = 0; d < rows.size(); ++d)
    for (int merge : {-1, 0, 1}) {
      if ((merge == -1 && d == 0) || (merge == 1 && d + 1 == rows.size())) continue;
      for (std::size_t a = 0; a < rows.size(); ++a) {
        SCOPED_TRACE("delete in range " + std::to_string(d) + ", merge " + std::to_string(merge) +
                     ", add in range " + std::to_string(a));
        CountedRanges ranges;
        ranges.Assign(rows, false);
        RangeChange deleted;
        deleted.j = d;
        deleted.merge = merge;
        const Entry added = MakeEntry(10 * static_cast<int64_t>(a) + 5, 100);
        const CountedRanges::After after = ranges.AfterDelete(deleted, ranges.Locate(added));
        ranges.Reserve(deleted);
        ranges.ApplyDelete(deleted);
        const std::size_t j = ranges.Locate(added);
        EXPECT_EQ(after.j, j);
        EXPECT_EQ(after.count, ranges[j].count);
        EXPECT_EQ(vek::CompareKeys(rows[after.boundary].key, ranges[j].key), 0);
      }
    }
}

}  // namespace
