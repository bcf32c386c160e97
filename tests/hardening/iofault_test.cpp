// Every write or sync of an add, a delete, a put, a batch's commit, a create, a
// change of the definitions or the upgrade of a file of the earlier format
// failing in turn, as an I/O error
// or as a full disk: the operation reports failure with that reason, and
// the table (in memory and after reopening) holds exactly what it held
// before, and so do the views open on it; once nothing fails, the operation
// is complete. The adds and
// deletes include one that splits a range of an order and one that merges
// two.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "FaultVfs.h"
#include "Format.h"
#include "OlderFormat.h"
#include "Orders.h"
#include "VekTestSupport.h"

namespace {

using namespace vektest;

const TableDef kDef{{{"name", fkString}, {"n", fkLong}, {"x", fkDouble}, {"flag", fkBoolean}},
                    {{"by_name", {1}}, {"by_n_x", {2, 3}}, {"by_flag_name", {4, 1}}}};

Record MakeRecord(int i) {
  return {StringValue("r" + std::to_string((i * 7919) % 10007)), Raw(static_cast<int32_t>(i % 17)),
          Raw(static_cast<double>(i) / 3), Raw(static_cast<uint8_t>(i % 2))};
}

// A table of `count` records added in one batch.
std::vector<Record> BuildTable(const std::string& path, int count) {
  std::vector<Record> records;
  for (int i = 0; i < count; ++i) records.push_back(MakeRecord(i));
  if (!CreateTable(path, kDef)) throw std::runtime_error(std::string("create failed: ") + VEKLastError());
  TablePtr table = OpenTable(path);
  bool built = table && VEKBeginBatch(table.get());
  for (const Record& record : records) built = built && AddRecord(table.get(), record);
  if (!built || !VEKEndBatch(table.get(), 1))
    throw std::runtime_error(std::string("building the table failed: ") + VEKLastError());
  return records;
}

// Loads every order into the engine's memory (positions past the first
// few thousand do), so that a failed change must leave those alone too.
void UseEveryOrder(TTableRec* table) {
  for (int32_t index = 0; index <= table->IndexDefs->Count; ++index) {
    Record record;
    ASSERT_TRUE(GetRecord(table, index, table->RecordCount, record));
  }
}

void ExpectHolds(TTableRec* table, const std::vector<Record>& addingOrder, const std::string& when) {
  ASSERT_EQ(table->RecordCount, static_cast<int32_t>(addingOrder.size())) << when;
  EXPECT_TRUE(ReadAllOrders(table) == ExpectedOrders(kDef, addingOrder)) << when;
}

// Two views kept by the engine while a change fails: the records whose n is
// not 3 in the order of (n, x), and those whose flag is set in the order of
// adding.
struct Views {
  int32_t byN = 0, flagged = 0;
};

Views OpenViews(TTableRec* table) {
  const int32_t three = 3;
  const uint8_t set = 1;
  const TViewCondition notThree{2, voNotEqual, {}, &three};
  const TViewCondition flagged{4, voEqual, {}, &set};
  return {VEKOpenView(table, 2, &notThree, 1, nullptr, nullptr),
          VEKOpenView(table, 0, &flagged, 1, nullptr, nullptr)};
}

void ExpectViewsHold(TTableRec* table, const Views& views, const std::vector<Record>& addingOrder,
                     const std::string& when) {
  ASSERT_GE(views.byN, VEK_FIRST_VIEW) << when;
  ASSERT_GE(views.flagged, VEK_FIRST_VIEW) << when;
  std::vector<Record> byN, flagged;
  for (std::size_t slot : OrderSlots(kDef, 2, addingOrder))
    if (Load<int32_t>(addingOrder[slot][1]) != 3) byN.push_back(addingOrder[slot]);
  for (const Record& r : addingOrder)
    if (Load<uint8_t>(r[3]) != 0) flagged.push_back(r);
  for (const auto& [view, expected] : {std::pair{views.byN, &byN}, std::pair{views.flagged, &flagged}}) {
    ASSERT_EQ(VEKViewCount(table, view), static_cast<int32_t>(expected->size()))
        << when << ": " << VEKLastError();
    // Every 7th position, the first and the last: a record moved in or out
    // by mistake shifts every position after it.
    const auto count = static_cast<int32_t>(expected->size());
    for (int32_t p = 1; p <= count; p = p + 7 > count && p < count ? count : p + 7) {
      Record record;
      ASSERT_TRUE(GetRecord(table, view, p, record)) << when;
      ASSERT_EQ(record, (*expected)[static_cast<std::size_t>(p - 1)])
          << when << ", view " << view << " position " << p;
    }
  }
}

void ExpectFileHolds(const std::string& path, const std::vector<Record>& addingOrder,
                     const std::string& when) {
  TablePtr table = OpenTable(path);
  ASSERT_TRUE(table) << when;
  ExpectHolds(table.get(), addingOrder, when + ", reopened");
}

// How many ranges the order `index` of the closed table file at path has.
int RangeRows(const std::string& path, int index) {
  sqlite3* db = nullptr;
  int rows = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT count(*) FROM vek_ranges" + std::to_string(index);
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) rows = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return rows;
}

struct FaultCase {
  const char* name;
  faultvfs::Fault fault;
  const char* writeReason;  // what the reason says when a write failed
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class IoFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override { faultvfs::Install(); }
  void TearDown() override { faultvfs::FailAt(0); }

  void FailAt(long n) { faultvfs::FailAt(n, GetParam().fault); }

  // Whether the reason of the failed operation is the failed call's: a full
  // disk or an I/O error for a write, an I/O error for anything else.
  static ::testing::AssertionResult ReasonIsTheFault() {
    if (faultvfs::FailedCall() == "write") return ReasonHas(GetParam().writeReason);
    return ReasonHas("an I/O error occurred while writing ");
  }

  TempDir dir_;
  // Adds `added` through index 1 with the n-th write failing, for n = 1, 2,
  // ... until it succeeds; the table holds `records` before.
  void AddFailingAtEveryWrite(const std::string& path, std::vector<Record>& records, const Record& added);
  // Deletes the record at `position` of order `index` likewise.
  void DeleteFailingAtEveryWrite(const std::string& path, std::vector<Record>& records, int32_t index,
                                 int32_t position);
};

void IoFaults::AddFailingAtEveryWrite(const std::string& path, std::vector<Record>& records,
                                      const Record& added) {
  for (long n = 1;; ++n) {
    const std::string when = "add failing at write " + std::to_string(n);
    TablePtr table = OpenTable(path);
    ASSERT_TRUE(table) << when;
    UseEveryOrder(table.get());
    const Views views = OpenViews(table.get());
    FailAt(n);
    const bool ok = AddRecord(table.get(), added, 1);
    const bool tripped = faultvfs::Failed();
    if (!ok) {
      EXPECT_TRUE(ReasonIsTheFault()) << when << ", " << faultvfs::FailedCall() << " failed";
    }
    faultvfs::FailAt(0);
    if (ok) records.push_back(added);
    ExpectHolds(table.get(), records, when);
    ExpectViewsHold(table.get(), views, records, when);
    table.reset();
    ExpectFileHolds(path, records, when);
    if (!tripped) {
      EXPECT_TRUE(ok) << when;
      EXPECT_GT(n, 2) << "an add writes and syncs more than once";
      break;
    }
    ASSERT_LT(n, 200) << "the add never completed";
    if (ok) break;  // the failure came after the commit point
  }
}

void IoFaults::DeleteFailingAtEveryWrite(const std::string& path, std::vector<Record>& records, int32_t index,
                                         int32_t position) {
  const std::size_t slot = OrderSlots(kDef, index, records)[static_cast<std::size_t>(position - 1)];
  for (long n = 1;; ++n) {
    const std::string when = "delete failing at write " + std::to_string(n);
    TablePtr table = OpenTable(path);
    ASSERT_TRUE(table) << when;
    UseEveryOrder(table.get());
    const Views views = OpenViews(table.get());
    FailAt(n);
    const bool ok = VEKDel(table.get(), index, position) != 0;
    const bool tripped = faultvfs::Failed();
    if (!ok) {
      EXPECT_TRUE(ReasonIsTheFault()) << when << ", " << faultvfs::FailedCall() << " failed";
    }
    faultvfs::FailAt(0);
    std::vector<Record> expected = records;
    if (ok) expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(slot));
    ExpectHolds(table.get(), expected, when);
    ExpectViewsHold(table.get(), views, expected, when);
    table.reset();
    ExpectFileHolds(path, expected, when);
    if (ok || !tripped) {
      EXPECT_TRUE(ok) << when;
      records = expected;
      break;
    }
    ASSERT_LT(n, 200) << "the delete never completed";
  }
}

TEST_P(IoFaults, AddFailingAtEveryWriteChangesNothing) {
  const std::string path = dir_.File("t.vek");
  std::vector<Record> records = BuildTable(path, 6000);
  AddFailingAtEveryWrite(path, records, MakeRecord(123456));
}

// The engine splits a range that grows above kFullRange records and merges
// one that shrinks below kSmallestRange with a neighbour.
constexpr int kFullRange = static_cast<int>(vek::detail::kMaxRange);
constexpr int kSmallestRange = static_cast<int>(vek::detail::kMinRange);

// kFullRange records fill the first range of every order; one more splits
// it.
TEST_P(IoFaults, AddThatSplitsRangesFailingAtEveryWriteChangesNothing) {
  const std::string path = dir_.File("t.vek");
  std::vector<Record> records = BuildTable(path, kFullRange);
  ASSERT_EQ(RangeRows(path, 0), 1);
  AddFailingAtEveryWrite(path, records, MakeRecord(123456));
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kFullRange) + 1);
  for (int index = 0; index <= 3; ++index) EXPECT_EQ(RangeRows(path, index), 2) << "index " << index;
}

TEST_P(IoFaults, DeleteFailingAtEveryWriteChangesNothing) {
  const std::string path = dir_.File("t.vek");
  std::vector<Record> records = BuildTable(path, 6000);
  // The record at position 4321 of the (n, x) order.
  DeleteFailingAtEveryWrite(path, records, 2, 4321);
}

// kFullRange + 1 records make two ranges of half that in the order of
// adding; deleting all but kSmallestRange of the first, and then one more,
// takes it below kSmallestRange, which merges the two.
TEST_P(IoFaults, DeleteThatMergesRangesFailingAtEveryWriteChangesNothing) {
  const std::string path = dir_.File("t.vek");
  std::vector<Record> records = BuildTable(path, kFullRange + 1);
  constexpr int kDeleted = kFullRange / 2 - kSmallestRange;
  {
    TablePtr table = OpenTable(path);
    ASSERT_TRUE(table && VEKBeginBatch(table.get()));
    for (int i = 0; i < kDeleted; ++i) ASSERT_NE(VEKDel(table.get(), 0, 1), 0) << VEKLastError();
    ASSERT_NE(VEKEndBatch(table.get(), 1), 0) << VEKLastError();
  }
  records.erase(records.begin(), records.begin() + kDeleted);
  ASSERT_EQ(RangeRows(path, 0), 2);
  DeleteFailingAtEveryWrite(path, records, 0, 1);
  EXPECT_EQ(RangeRows(path, 0), 1);
}

// A put that moves its record in every index order.
TEST_P(IoFaults, PutFailingAtEveryWriteChangesNothing) {
  const std::string path = dir_.File("t.vek");
  std::vector<Record> records = BuildTable(path, 3000);
  const std::size_t slot = OrderSlots(kDef, 2, records)[1499];
  const Record put = MakeRecord(77777);
  for (long n = 1;; ++n) {
    const std::string when = "put failing at write " + std::to_string(n);
    TablePtr table = OpenTable(path);
    ASSERT_TRUE(table) << when;
    UseEveryOrder(table.get());
    FailAt(n);
    EntryBuffers buffers(put);
    const bool ok = VEKPut(table.get(), 2, 1500, buffers.Get()) != 0;
    const bool tripped = faultvfs::Failed();
    if (!ok) {
      EXPECT_TRUE(ReasonIsTheFault()) << when << ", " << faultvfs::FailedCall() << " failed";
    }
    faultvfs::FailAt(0);
    std::vector<Record> expected = records;
    if (ok) expected[slot] = put;
    ExpectHolds(table.get(), expected, when);
    table.reset();
    ExpectFileHolds(path, expected, when);
    if (ok || !tripped) {
      EXPECT_TRUE(ok) << when;
      break;
    }
    ASSERT_LT(n, 200) << "the put never completed";
  }
}

// A batch of adds and deletes, then its commit failing at every write.
TEST_P(IoFaults, BatchCommitFailingAtEveryWriteChangesNothing) {
  const std::string path = dir_.File("t.vek");
  const std::vector<Record> records = BuildTable(path, 1000);
  std::vector<Record> changed = records;
  for (int i = 0; i < 150; ++i) changed.push_back(MakeRecord(200000 + i));
  changed.erase(changed.begin(), changed.begin() + 50);
  for (long n = 1;; ++n) {
    const std::string when = "batch commit failing at write " + std::to_string(n);
    TablePtr table = OpenTable(path);
    ASSERT_TRUE(table) << when;
    UseEveryOrder(table.get());
    ASSERT_NE(VEKBeginBatch(table.get()), 0) << when;
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(AddRecord(table.get(), MakeRecord(200000 + i), i % 4)) << when;
    for (int i = 0; i < 50; ++i) ASSERT_NE(VEKDel(table.get(), 0, 1), 0) << when;
    FailAt(n);
    const bool ok = VEKEndBatch(table.get(), 1) != 0;
    const bool tripped = faultvfs::Failed();
    if (!ok) {
      EXPECT_TRUE(ReasonIsTheFault()) << when << ", " << faultvfs::FailedCall() << " failed";
    }
    faultvfs::FailAt(0);
    EXPECT_EQ(VEKEndBatch(table.get(), 0), 0) << when << ": the batch is over either way";
    ExpectHolds(table.get(), ok ? changed : records, when);
    EXPECT_NE(VEKCheck(table.get()), 0) << when << ": " << VEKLastError();
    table.reset();
    ExpectFileHolds(path, ok ? changed : records, when);
    if (ok) break;  // without a failure, or with one after the commit point
    EXPECT_TRUE(tripped) << when;
    ASSERT_LT(n, 400) << "the commit never completed";
  }
}

// A write failing inside a batch, while large records overflow the page
// cache into the file: the change fails; either the batch goes on without
// it, or, when the whole transaction was lost, it is rolled back at once,
// later changes are refused and its end fails, for that reason. Either way
// the table holds what the batch's successful changes and its end say.
TEST_P(IoFaults, WriteFailingInsideABatch) {
  const std::string path = dir_.File("t.vek");
  const std::vector<Record> records = BuildTable(path, 500);
  for (const long n : {1L, 3L, 10L}) {
    const std::string when = "write " + std::to_string(n) + " failing inside a batch";
    TablePtr table = OpenTable(path);
    ASSERT_TRUE(table) << when;
    ASSERT_NE(VEKBeginBatch(table.get()), 0) << when;
    std::vector<Record> added;
    FailAt(n);
    bool failed = false;
    for (int i = 0; i < 400 && !failed; ++i) {
      Record big = MakeRecord(210000 + i);
      big[0] = StringValue(std::string(100000, static_cast<char>('a' + i % 26)) + std::to_string(i));
      if (AddRecord(table.get(), big)) {
        added.push_back(big);
      } else {
        failed = true;
        EXPECT_TRUE(ReasonIsTheFault()) << when;
      }
    }
    faultvfs::FailAt(0);
    ASSERT_TRUE(failed) << when << ": no write of the batch failed";
    const bool broken = !AddRecord(table.get(), MakeRecord(260000));
    if (broken) {
      EXPECT_TRUE(ReasonHas("the batch was rolled back after a failure (")) << when;
      EXPECT_EQ(table->RecordCount, static_cast<int32_t>(records.size())) << when;
      added.clear();  // rolled back with the batch
      EXPECT_EQ(VEKEndBatch(table.get(), 1), 0) << when;
      EXPECT_TRUE(ReasonHas("the batch was rolled back after a failure (")) << when;
    } else {
      added.push_back(MakeRecord(260000));
      if (!VEKEndBatch(table.get(), 1)) added.clear();  // a failed commit leaves the table as before
    }
    std::vector<Record> expected = records;
    expected.insert(expected.end(), added.begin(), added.end());
    ExpectHolds(table.get(), expected, when);
    EXPECT_NE(VEKCheck(table.get()), 0) << when << ": " << VEKLastError();
    table.reset();
    ExpectFileHolds(path, expected, when);
    // Back to the table as it was for the next round.
    if (expected.size() != records.size()) {
      table = OpenTable(path);
      ASSERT_TRUE(table && VEKBeginBatch(table.get()));
      while (table->RecordCount > static_cast<int32_t>(records.size()))
        ASSERT_NE(VEKDel(table.get(), 0, table->RecordCount), 0);
      ASSERT_NE(VEKEndBatch(table.get(), 1), 0);
    }
    RecordProperty(std::string("broken_at_") + std::to_string(n), broken ? 1 : 0);
  }
}

// A file of an earlier format (version 1: no ranges; version 3: ranges but
// no groups) whose upgrade fails at every write stays as it was, and opens
// as soon as nothing fails.
TEST_P(IoFaults, UpgradeFailingAtEveryWriteLeavesTheOlderFile) {
  for (const int older : {1, 3}) {
    SCOPED_TRACE("version " + std::to_string(older));
    const std::string path = dir_.File("t" + std::to_string(older) + ".vek");
    const std::vector<Record> records = BuildTable(path, 3000);
    if (older == 1)
      MakeVersion1(path);
    else
      MakeVersion3(path);
    const std::string before = ReadFileBytes(path);
    for (long n = 1;; ++n) {
      const std::string when = "upgrade failing at write " + std::to_string(n);
      FailAt(n);
      TablePtr table = OpenTable(path);
      if (!table) {
        EXPECT_TRUE(faultvfs::Failed()) << when;
        EXPECT_TRUE(ReasonIsTheFault()) << when << ", " << faultvfs::FailedCall() << " failed";
      }
      faultvfs::FailAt(0);
      if (table) {  // without a failure, or with one after the commit point
        ExpectHolds(table.get(), records, when);
        break;
      }
      // A failed commit may leave its journal for the next open to roll back.
      // The upgrade commits its layout first, then takes up the write-ahead
      // log: a failure in between leaves the new layout with the journal,
      // which the next open finishes.
      if (FormatVersionOf(path) == vek::kFormatVersion) {
        EXPECT_EQ(JournalModeOf(path), older == 1 ? "delete" : "wal") << when;
        ExpectFileHolds(path, records, when);
        ASSERT_TRUE(OpenTable(path)) << when << ": " << VEKLastError();
        break;
      }
      EXPECT_EQ(FormatVersionOf(path), older) << when;
      EXPECT_TRUE(FileHolds(path, before)) << when;
      ASSERT_LT(n, 200) << "the upgrade never completed";
    }
    EXPECT_EQ(FormatVersionOf(path), vek::kFormatVersion);
    ExpectFileHolds(path, records, "after the upgrade");
  }
}

TEST_P(IoFaults, CreateFailingAtEveryWriteLeavesTheOldFile) {
  const std::string path = dir_.File("t.vek");
  const std::vector<Record> records = BuildTable(path, 50);
  const std::string before = ReadFileBytes(path);
  const TableDef replacement{{{"only", fkInt64}}, {}};
  for (long n = 1;; ++n) {
    const std::string when = "create failing at write " + std::to_string(n);
    FailAt(n);
    const bool ok = CreateTable(path, replacement);
    const bool tripped = faultvfs::Failed();
    if (!ok) {
      EXPECT_TRUE(ReasonIsTheFault()) << when << ", " << faultvfs::FailedCall() << " failed";
    }
    faultvfs::FailAt(0);
    if (!ok) {
      EXPECT_TRUE(tripped) << when;
      EXPECT_EQ(ReadFileBytes(path), before) << when;
      EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"t.vek"}) << when << ": nothing left beside it";
      ExpectFileHolds(path, records, when);
      ASSERT_LT(n, 200) << "the create never completed";
      continue;
    }
    TablePtr table = OpenTable(path);
    ASSERT_TRUE(table) << when;
    EXPECT_EQ(DefOfTable(table.get()), replacement) << when;
    EXPECT_EQ(table->RecordCount, 0) << when;
    break;
  }
}

// A change of the definitions, in place (an index added, one removed) and
// by a rebuild (a field retyped, one added), with every write failing in
// turn: the file is byte for byte as it was, nothing is left beside it,
// until the change is complete.
TEST_P(IoFaults, AlterFailingAtEveryWriteLeavesTheOldFile) {
  const std::string path = dir_.File("t.vek");
  const std::vector<Record> records = BuildTable(path, 1500);
  const std::string before = ReadFileBytes(path);
  TableDef inPlace = kDef;
  inPlace.indexes.erase(inPlace.indexes.begin());
  inPlace.indexes.push_back({"by_flag", {4}});
  TableDef rebuilt = kDef;
  rebuilt.fields[1].kind = fkInt64;
  rebuilt.fields.push_back({"note", fkString});
  std::vector<Record> converted;
  for (const Record& r : records)
    converted.push_back({r[0], Raw(static_cast<int64_t>(Load<int32_t>(r[1]))), r[2], r[3], StringValue("")});
  const struct {
    const char* what;
    TableDef def;
    std::vector<int32_t> sources;
    const std::vector<Record>* after;
  } changes[] = {{"in place", inPlace, {1, 2, 3, 4}, &records},
                 {"rebuild", rebuilt, {1, 2, 3, 4, 0}, &converted}};
  for (const auto& change : changes) {
    WriteFileBytes(path, before);
    auto fields = MakeFieldBlock(change.def.fields);
    auto indexes = MakeIndexBlock(change.def.indexes);
    for (long n = 1;; ++n) {
      const std::string when = std::string(change.what) + " failing at write " + std::to_string(n);
      FailAt(n);
      const bool ok =
          VEKAlter(path.c_str(), fields.get(), indexes.get(), change.sources.data(), nullptr, nullptr);
      const bool tripped = faultvfs::Failed();
      if (!ok) {
        EXPECT_TRUE(ReasonIsTheFault()) << when << ", " << faultvfs::FailedCall() << " failed";
      }
      faultvfs::FailAt(0);
      if (!ok) {
        EXPECT_TRUE(tripped) << when;
        EXPECT_TRUE(FileHolds(path, before)) << when;
        EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"t.vek"}) << when << ": nothing left beside it";
        ASSERT_LT(n, 3000) << "the change never completed";
        continue;
      }
      TablePtr table = OpenTable(path);
      ASSERT_TRUE(table) << when;
      EXPECT_NE(VEKCheck(table.get()), 0) << when << ": " << VEKLastError();
      EXPECT_EQ(DefOfTable(table.get()), change.def) << when;
      EXPECT_TRUE(ReadAllOrders(table.get()) == ExpectedOrders(change.def, *change.after)) << when;
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, IoFaults,
    ::testing::Values(FaultCase{"IoError", faultvfs::Fault::kIoError, "an I/O error occurred while writing "},
                      FaultCase{"DiskFull", faultvfs::Fault::kDiskFull, "the disk is full"}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

}  // namespace
