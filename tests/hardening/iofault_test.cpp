// Every write or sync of an add, a delete or a create failing in turn, as an
// I/O error or as a full disk: the operation reports failure with that
// reason, and the table (in memory and after reopening) holds exactly what
// it held before; once nothing fails, the operation is complete.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "FaultVfs.h"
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

void ExpectFileHolds(const std::string& path, const std::vector<Record>& addingOrder,
                     const std::string& when) {
  TablePtr table = OpenTable(path);
  ASSERT_TRUE(table) << when;
  ExpectHolds(table.get(), addingOrder, when + ", reopened");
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
};

TEST_P(IoFaults, AddFailingAtEveryWriteChangesNothing) {
  const std::string path = dir_.File("t.vek");
  std::vector<Record> records = BuildTable(path, 6000);
  const Record added = MakeRecord(123456);
  for (long n = 1;; ++n) {
    const std::string when = "add failing at write " + std::to_string(n);
    TablePtr table = OpenTable(path);
    ASSERT_TRUE(table) << when;
    UseEveryOrder(table.get());
    FailAt(n);
    const bool ok = AddRecord(table.get(), added, 1);
    const bool tripped = faultvfs::Failed();
    if (!ok) {
      EXPECT_TRUE(ReasonIsTheFault()) << when << ", " << faultvfs::FailedCall() << " failed";
    }
    faultvfs::FailAt(0);
    if (ok) records.push_back(added);
    ExpectHolds(table.get(), records, when);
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

TEST_P(IoFaults, DeleteFailingAtEveryWriteChangesNothing) {
  const std::string path = dir_.File("t.vek");
  std::vector<Record> records = BuildTable(path, 6000);
  // Delete the record at position 4321 of the (n, x) order.
  const std::size_t slot = OrderSlots(kDef, 2, records)[4320];
  for (long n = 1;; ++n) {
    const std::string when = "delete failing at write " + std::to_string(n);
    TablePtr table = OpenTable(path);
    ASSERT_TRUE(table) << when;
    UseEveryOrder(table.get());
    FailAt(n);
    const bool ok = VEKDel(table.get(), 2, 4321) != 0;
    const bool tripped = faultvfs::Failed();
    if (!ok) {
      EXPECT_TRUE(ReasonIsTheFault()) << when << ", " << faultvfs::FailedCall() << " failed";
    }
    faultvfs::FailAt(0);
    std::vector<Record> expected = records;
    if (ok) expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(slot));
    ExpectHolds(table.get(), expected, when);
    table.reset();
    ExpectFileHolds(path, expected, when);
    if (ok || !tripped) {
      EXPECT_TRUE(ok) << when;
      break;
    }
    ASSERT_LT(n, 200) << "the delete never completed";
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

INSTANTIATE_TEST_SUITE_P(
    Engine, IoFaults,
    ::testing::Values(FaultCase{"IoError", faultvfs::Fault::kIoError, "an I/O error occurred while writing "},
                      FaultCase{"DiskFull", faultvfs::Fault::kDiskFull, "the disk is full"}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

}  // namespace
