// The groups over the ranges of each order, white-box: with groups of a few
// ranges, thousands of adds and deletes split and join groups many times
// (and puts that move records across ranges of a few entries);
// after each phase, in the open table and after a reopen (when every order
// starts again from its groups alone), every order reads as the model says,
// finds land where the model's lower bound is, the file's groups add up to
// the record count, and the full check passes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "Engine.h"
#include "Errors.h"
#include "Orders.h"
#include "TableDef.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"
#include "VekTestSupport.h"

namespace {

using vektest::TempDir;

// A record of the table: a short name (its key held inside std::string, as
// most keys are) and a number with many ties.
struct Row {
  std::string name;
  int32_t n = 0;
  int64_t added = 0;  // when it was added: ties in an order go by it, as by row id
};

class GroupsModel {
 public:
  explicit GroupsModel(const std::string& path) : path_(path) {
    TTableDef def;
    def.AddField("name", fkString);
    def.AddField("n", fkLong);
    def.AddIndex("byname", {1});
    def.AddIndex("byn", {2});
    fields_ = *def.FieldBlock();
    indexes_ = *def.IndexBlock();
    buffers_ = TValueBuffers(fields_);
  }
  ~GroupsModel() { Close(); }
  GroupsModel(const GroupsModel&) = delete;
  GroupsModel& operator=(const GroupsModel&) = delete;

  bool Create() { return vek::Create(path_.c_str(), &fields_, &indexes_); }
  bool Open() {
    table_ = vek::Open(path_.c_str());
    return table_ != nullptr;
  }
  void Close() {
    if (table_) vek::Close(table_);
    table_ = nullptr;
  }
  TTableRec* Table() const { return table_; }

  Row Random() {
    Row r;
    r.name.resize(6 + rng_() % 4);
    for (char& c : r.name) c = static_cast<char>('a' + rng_() % 26);
    r.n = static_cast<int32_t>(rng_() % 500);
    r.added = ++added_;
    return r;
  }

  bool Add(const Row& r) {
    void** values = buffers_.Data();
    ParseFieldValue(fkString, r.name, values[0]);
    std::memcpy(values[1], &r.n, sizeof r.n);
    if (!vek::Add(table_, 0, values)) return false;
    rows_.push_back(r);
    return true;
  }

  // Deletes `run` records of order `index` from 0-based position pos on,
  // each by a delete at pos.
  bool Delete(int index, std::size_t pos, std::size_t run) {
    const std::vector<Row> order = Sorted(index);
    run = std::min(run, order.size() - pos);
    std::vector<int64_t> gone;
    for (std::size_t i = 0; i < run; ++i) {
      if (!vek::Del(table_, index, static_cast<int32_t>(pos) + 1)) return false;
      gone.push_back(order[pos + i].added);
    }
    std::sort(gone.begin(), gone.end());
    std::erase_if(rows_, [&](const Row& r) { return std::binary_search(gone.begin(), gone.end(), r.added); });
    return true;
  }

  // Puts at 0-based position pos of order `index` the values of `to`; the
  // record keeps its place in the order of adding.
  bool Put(int index, std::size_t pos, Row to) {
    const Row at = Sorted(index)[pos];
    void** values = buffers_.Data();
    ParseFieldValue(fkString, to.name, values[0]);
    std::memcpy(values[1], &to.n, sizeof to.n);
    if (!vek::Put(table_, index, static_cast<int32_t>(pos) + 1, values)) return false;
    for (Row& r : rows_)
      if (r.added == at.added) {
        to.added = at.added;
        r = to;
      }
    return true;
  }

  std::size_t Count() const { return rows_.size(); }
  std::size_t Pick() { return static_cast<std::size_t>(rng_() % rows_.size()); }
  // A record of number n (and a random name).
  Row WithNumber(int32_t n) {
    Row r = Random();
    r.n = n;
    return r;
  }

  std::vector<Row> Sorted(int index) const {
    std::vector<Row> order = rows_;
    if (index == 1)
      std::stable_sort(order.begin(), order.end(),
                       [](const Row& a, const Row& b) { return a.name < b.name; });
    if (index == 2)
      std::stable_sort(order.begin(), order.end(), [](const Row& a, const Row& b) { return a.n < b.n; });
    return order;
  }

  // Every position of every order, as the model has it; "" when they agree.
  std::string ReadsAsModel() {
    if (table_->RecordCount != static_cast<int32_t>(rows_.size()))
      return "the record count is " + std::to_string(table_->RecordCount);
    for (int index = 0; index <= 2; ++index) {
      const std::vector<Row> order = Sorted(index);
      for (std::size_t pos = 0; pos < order.size(); ++pos) {
        if (!vek::Get(table_, index, static_cast<int32_t>(pos) + 1, table_->ReadBuffers, 0))
          return "order " + std::to_string(index) + ", position " + std::to_string(pos + 1) + ": " +
                 vek::LastError();
        int32_t length = 0, n = 0;
        std::memcpy(&length, table_->ReadBuffers[0], 4);
        std::memcpy(&n, table_->ReadBuffers[1], 4);
        const std::string name(static_cast<const char*>(table_->ReadBuffers[0]) + 4,
                               static_cast<std::size_t>(length));
        if (name != order[pos].name || n != order[pos].n)
          return "order " + std::to_string(index) + ", position " + std::to_string(pos + 1) + " holds " +
                 name + "/" + std::to_string(n) + ", not " + order[pos].name + "/" +
                 std::to_string(order[pos].n);
      }
    }
    return "";
  }

  // Finds of names and numbers in a fresh order: each lands on the first
  // record whose key is not less than the one sought.
  std::string FindsAsModel(int tries) {
    for (int i = 0; i < tries; ++i) {
      const Row key = Random();
      for (int index = 1; index <= 2; ++index) {
        const std::vector<Row> order = Sorted(index);
        const auto at = index == 1
                            ? std::lower_bound(order.begin(), order.end(), key,
                                               [](const Row& a, const Row& b) { return a.name < b.name; })
                            : std::lower_bound(order.begin(), order.end(), key,
                                               [](const Row& a, const Row& b) { return a.n < b.n; });
        void** values = buffers_.Data();
        ParseFieldValue(fkString, key.name, values[0]);
        std::memcpy(values[1], &key.n, sizeof key.n);
        int32_t position = 0;
        if (!vek::Find(table_, index, values, &position))
          return "find in index " + std::to_string(index) + ": " + vek::LastError();
        const auto want = static_cast<int32_t>(at - order.begin()) + 1;
        if (position != want)
          return "find of " + key.name + "/" + std::to_string(key.n) + " in index " + std::to_string(index) +
                 " gives " + std::to_string(position) + ", not " + std::to_string(want);
      }
    }
    return "";
  }

 private:
  std::string path_;
  TFieldDefBlock fields_{};
  TIndexDefBlock indexes_{};
  TValueBuffers buffers_;
  TTableRec* table_ = nullptr;
  std::vector<Row> rows_;
  std::mt19937_64 rng_{31};
  int64_t added_ = 0;
};

// How many groups each order keeps in the closed file at path, and whether
// their counts add up to `records` in every order.
std::vector<int64_t> GroupsInFile(const std::string& path, int64_t records) {
  sqlite3* db = nullptr;
  std::vector<int64_t> groups;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  for (int index = 0; index <= 2; ++index) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT count(*), sum(n) FROM " + vek::GroupTable(index);
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      groups.push_back(sqlite3_column_int64(stmt, 0));
      EXPECT_EQ(sqlite3_column_int64(stmt, 1), records) << "the groups of order " << index;
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return groups;
}

class GroupsTest : public ::testing::Test {
 protected:
  void SetUp() override { vek::detail::g_groupSizes = {3, 4, 2}; }
  void TearDown() override { vek::detail::g_groupSizes = {}; }
};

TEST_F(GroupsTest, AddsAndDeletesSplitAndJoinGroupsAndEveryOrderReadsAsTheModel) {
  TempDir dir;
  const std::string path = dir.File("groups.vek");
  GroupsModel model(path);
  ASSERT_TRUE(model.Create()) << vek::LastError();
  ASSERT_TRUE(model.Open()) << vek::LastError();

  // Each phase changes the table, then everything is read and checked in
  // the open table and after a reopen.
  std::mt19937_64 rng(8);
  const struct {
    const char* label;
    int adds;
    int deletes;
    std::size_t run;  // deletes at one place of an order, one after the other
    bool batch;
  } phases[] = {
      {"one batch of adds", 30000, 0, 1, true},
      {"adds and deletes one by one", 150, 150, 10, false},
      {"deletes of most records in a batch", 0, 24000, 400, true},
      {"adds back in a batch", 26000, 2000, 50, true},
  };
  std::vector<int64_t> before = {1, 1, 1};
  for (const auto& phase : phases) {
    SCOPED_TRACE(phase.label);
    if (phase.batch) {
      ASSERT_TRUE(vek::BeginBatch(model.Table())) << vek::LastError();
    }
    int adds = phase.adds, deletes = phase.deletes;
    while (adds > 0 || deletes > 0) {
      if (adds > 0 && (deletes == 0 || rng() % 2 == 0)) {
        ASSERT_TRUE(model.Add(model.Random())) << vek::LastError();
        --adds;
      } else {
        // Deletes in one part of an order, so that its ranges and groups
        // shrink and join.
        const int index = static_cast<int>(rng() % 3);
        const std::size_t count = model.Count();
        const std::size_t pos = std::min(count - 1, count / 3 + rng() % 64);
        const std::size_t run = std::min<std::size_t>(phase.run, static_cast<std::size_t>(deletes));
        ASSERT_TRUE(model.Delete(index, pos, run)) << vek::LastError();
        deletes -= static_cast<int>(run);
      }
    }
    if (phase.batch) {
      ASSERT_TRUE(vek::EndBatch(model.Table(), true)) << vek::LastError();
    }
    EXPECT_EQ(model.ReadsAsModel(), "");
    EXPECT_TRUE(vek::Check(model.Table())) << vek::LastError();
    model.Close();
    const std::vector<int64_t> groups = GroupsInFile(path, static_cast<int64_t>(model.Count()));
    ASSERT_EQ(groups.size(), 3u);
    // The phases that add many records split groups; the one that deletes
    // most records leaves fewer.
    int64_t now = 0, was = 0;
    for (std::size_t k = 0; k < groups.size(); ++k) {
      now += groups[k];
      was += before[k];
    }
    if (phase.adds > 10000) {
      EXPECT_GT(now, was);
    } else if (phase.deletes > 10000) {
      EXPECT_LT(now, was);
    }
    before = groups;
    ASSERT_TRUE(model.Open()) << vek::LastError();
    EXPECT_EQ(model.FindsAsModel(50), "");
    EXPECT_EQ(model.ReadsAsModel(), "");
    EXPECT_TRUE(vek::Check(model.Table())) << vek::LastError();
    // Reopened, the changes start from the groups alone.
    model.Close();
    ASSERT_TRUE(model.Open()) << vek::LastError();
  }
}

// Puts that move records to other ranges, with ranges of a few entries
// and groups of a few ranges: each put is planned as a delete and an add on
// the ranges as the delete leaves them (splits and merges of the same
// order in one change), before the record is written.
TEST_F(GroupsTest, PutsThatMoveRecordsAcrossRangesKeepEveryOrderAsTheModel) {
  vek::detail::g_rangeSizes = {8, 2, 4};
  struct Sizes {
    ~Sizes() { vek::detail::g_rangeSizes = {}; }
  } sizes;
  TempDir dir;
  const std::string path = dir.File("puts.vek");
  GroupsModel model(path);
  ASSERT_TRUE(model.Create()) << vek::LastError();
  ASSERT_TRUE(model.Open()) << vek::LastError();
  ASSERT_TRUE(vek::BeginBatch(model.Table())) << vek::LastError();
  for (int i = 0; i < 600; ++i) ASSERT_TRUE(model.Add(model.Random())) << vek::LastError();
  ASSERT_TRUE(vek::EndBatch(model.Table(), true)) << vek::LastError();
  std::mt19937_64 rng(12);
  const struct {
    const char* label;
    bool batch;
    int puts;
  } phases[] = {{"puts one by one", false, 300}, {"puts in a batch", true, 1500}, {"puts again", false, 300}};
  for (const auto& phase : phases) {
    SCOPED_TRACE(phase.label);
    if (phase.batch) {
      ASSERT_TRUE(vek::BeginBatch(model.Table())) << vek::LastError();
    }
    for (int i = 0; i < phase.puts; ++i) {
      const int index = 1 + static_cast<int>(rng() % 2);
      Row to = model.Random();
      // Now and then a number many records share, so that ranges of one
      // key split by row id.
      if (rng() % 4 == 0) to.n = 7;
      ASSERT_TRUE(model.Put(index, model.Pick(), to)) << vek::LastError();
      // Some adds and deletes beside them, so that ranges also fill and empty.
      if (rng() % 5 == 0) {
        ASSERT_TRUE(model.Add(model.Random())) << vek::LastError();
      } else if (rng() % 5 == 0) {
        ASSERT_TRUE(model.Delete(static_cast<int>(rng() % 3), model.Pick(), 1)) << vek::LastError();
      }
    }
    if (phase.batch) {
      ASSERT_TRUE(vek::EndBatch(model.Table(), true)) << vek::LastError();
    }
    EXPECT_EQ(model.ReadsAsModel(), "");
    EXPECT_TRUE(vek::Check(model.Table())) << vek::LastError();
    model.Close();
    ASSERT_TRUE(model.Open()) << vek::LastError();
    EXPECT_EQ(model.FindsAsModel(20), "");
    EXPECT_TRUE(vek::Check(model.Table())) << vek::LastError();
  }
}

// How many records each range of order `index` counts, in the file at path.
std::vector<int64_t> RangeCounts(const std::string& path, int index) {
  sqlite3* db = nullptr;
  std::vector<int64_t> counts;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = "SELECT n FROM " + vek::RangeTable(index) + " ORDER BY lo, k2, id";
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
  while (sqlite3_step(stmt) == SQLITE_ROW) counts.push_back(sqlite3_column_int64(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return counts;
}

// A put whose delete merges the record's range away into the next one and
// whose add then splits the merged range: the split is planned before the
// record is written, on the file as it still is (the record at its old
// place, which stands before the middle of the merged range), for each
// place the record can take in it.
TEST_F(GroupsTest, APutThatMergesItsRangeAndThenSplitsTheMergedOneIsCountedExactly) {
  vek::detail::g_rangeSizes = {8, 2, 4};
  struct Sizes {
    ~Sizes() { vek::detail::g_rangeSizes = {}; }
  } sizes;
  // Where the record goes in the merged range, counted from its start (its
  // own range's remaining record is first): before the middle, at it, after it.
  for (const int32_t place : {1, 4, 7}) {
    SCOPED_TRACE("to place " + std::to_string(place));
    TempDir dir;
    const std::string path = dir.File("merge-split.vek");
    GroupsModel model(path);
    ASSERT_TRUE(model.Create()) << vek::LastError();
    ASSERT_TRUE(model.Open()) << vek::LastError();
    // Numbers 100, 200, ... in order: the ranges of index 2 split as they
    // fill, into ranges of 4 and 5 records.
    for (int32_t i = 1; i <= 40; ++i) ASSERT_TRUE(model.Add(model.WithNumber(100 * i))) << vek::LastError();
    std::vector<int64_t> counts = RangeCounts(path, 2);
    ASSERT_GE(counts.size(), 6u);
    // Ranges P, A, B in the middle, from 1-based range 3 on: P grows to 8
    // records (so that A merges into B, not into P), A shrinks to 2, B grows
    // to 7.
    std::vector<Row> order = model.Sorted(2);
    const auto startOf = [&](std::size_t j) {
      int64_t at = 0;
      for (std::size_t i = 0; i < j; ++i) at += counts[i];
      return static_cast<std::size_t>(at);
    };
    const std::size_t p = 2, a = 3, b = 4;
    const int32_t pFirst = order[startOf(p)].n, aFirst = order[startOf(a)].n, bFirst = order[startOf(b)].n;
    for (int64_t i = counts[p]; i < 8; ++i)
      ASSERT_TRUE(model.Add(model.WithNumber(pFirst + 1 + static_cast<int32_t>(i))));
    for (int64_t i = counts[b]; i < 7; ++i)
      ASSERT_TRUE(model.Add(model.WithNumber(bFirst + 1 + static_cast<int32_t>(i))));
    while (true) {
      order = model.Sorted(2);
      const std::size_t at =
          static_cast<std::size_t>(std::lower_bound(order.begin(), order.end(), aFirst,
                                                    [](const Row& r, int32_t n) { return r.n < n; }) -
                                   order.begin());
      if (RangeCounts(path, 2)[a] == 2) break;
      ASSERT_TRUE(model.Delete(2, at + 1, 1)) << vek::LastError();  // A's second record, keeping its first
    }
    counts = RangeCounts(path, 2);
    ASSERT_EQ(counts[p], 8);
    ASSERT_EQ(counts[a], 2);
    ASSERT_EQ(counts[b], 7);
    // A's first record goes into B's numbers, `place` records after the
    // start of the merged range (A's second record, then B's).
    order = model.Sorted(2);
    const std::size_t from = startOf(a);
    const std::vector<Row> merged(order.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                                  order.begin() + static_cast<std::ptrdiff_t>(from) + 9);
    ASSERT_EQ(merged.size(), 8u);
    const int32_t n = merged[static_cast<std::size_t>(place) - 1].n + 1;
    ASSERT_TRUE(model.Put(2, from, model.WithNumber(n))) << vek::LastError();
    EXPECT_EQ(RangeCounts(path, 2).size(), counts.size()) << "the merge and the split leave as many ranges";
    EXPECT_EQ(model.ReadsAsModel(), "");
    EXPECT_TRUE(vek::Check(model.Table())) << vek::LastError();
  }
}

}  // namespace
