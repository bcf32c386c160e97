// VEKGet reads a record with its neighbours in the order and serves the
// next positions from them; a read just past them goes on from the last
// one. Whatever the way through an order (forwards, backwards, in steps,
// across records too big to keep many of, across runs of equal keys and
// gaps in the row ids), every position gives the record the order has
// there, also right after the table changed under a pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VekTestSupport.h"

namespace {

using namespace vektest;

TableDef NumberedDef() {
  TableDef def;
  def.fields = {{"name", fkString}, {"n", fkLong}};
  def.indexes = {{"by_n", {2}}, {"by_name_n", {1, 2}}};
  return def;
}

Record Numbered(const std::string& name, int32_t n) { return {StringValue(name), Raw<int32_t>(n)}; }

// The positions a pass reads, 1-based, for `count` records.
using Pass = std::function<std::vector<int32_t>(int32_t count)>;

std::vector<int32_t> Forwards(int32_t count) {
  std::vector<int32_t> p;
  for (int32_t i = 1; i <= count; ++i) p.push_back(i);
  return p;
}

std::vector<int32_t> Backwards(int32_t count) {
  std::vector<int32_t> p;
  for (int32_t i = count; i >= 1; --i) p.push_back(i);
  return p;
}

// Pages of 100 from the end to the start, each read forwards, then every
// 7th position, then jumps between far places.
std::vector<int32_t> Mixed(int32_t count) {
  std::vector<int32_t> p;
  for (int32_t first = ((count - 1) / 100) * 100 + 1; first >= 1; first -= 100)
    for (int32_t i = first; i < first + 100 && i <= count; ++i) p.push_back(i);
  for (int32_t i = 1; i <= count; i += 7) p.push_back(i);
  for (int32_t i = 0; i < 200; ++i) p.push_back(1 + static_cast<int32_t>((i * 7919LL) % count));
  return p;
}

struct ReadCase {
  std::string name;
  std::function<std::vector<Record>()> records;  // in the order of adding
  int deleteEvery = 0;                           // then delete every n-th record of the order of adding
};

TEST(ReadTest, EveryWayThroughAnOrderGivesItsRecords) {
  const std::vector<ReadCase> cases = {
      // Records of 200 KB: far fewer than a page's worth are kept at once.
      {"big records",
       [] {
         std::vector<Record> r;
         for (int i = 0; i < 40; ++i)
           r.push_back(Numbered(std::string(200000, static_cast<char>('a' + i % 26)) + std::to_string(i),
                                (i * 37) % 11));
         return r;
       }},
      // Three keys among 5,000 records: passes go on inside long runs of
      // equal keys, across many ranges.
      {"runs of equal keys",
       [] {
         std::vector<Record> r;
         for (int i = 0; i < 5000; ++i) r.push_back(Numbered(i % 2 ? "x" : "y", i % 3));
         return r;
       }},
      // Gaps in the row ids: the order of adding comes from its ranges.
      {"gaps after deletes",
       [] {
         std::vector<Record> r;
         for (int i = 0; i < 3000; ++i) r.push_back(Numbered("r" + std::to_string(i * 7 % 3000), 3000 - i));
         return r;
       },
       5},
  };
  const std::vector<std::pair<std::string, Pass>> passes = {
      {"forwards", Forwards}, {"backwards", Backwards}, {"mixed", Mixed}};
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const TableDef def = NumberedDef();
    const std::string path = dir.File("read.vek");
    ASSERT_TRUE(CreateTable(path, def));
    TablePtr table = OpenTable(path);
    ASSERT_NE(table, nullptr);
    std::vector<Record> records = c.records();
    ASSERT_NE(VEKBeginBatch(table.get()), 0);
    for (const Record& r : records) ASSERT_TRUE(AddRecord(table.get(), r));
    ASSERT_NE(VEKEndBatch(table.get(), 1), 0) << VEKLastError();
    if (c.deleteEvery > 0) {
      std::vector<Record> kept;
      int32_t position = 1;
      for (std::size_t i = 0; i < records.size(); ++i) {
        if (i % static_cast<std::size_t>(c.deleteEvery) == 0) {
          ASSERT_NE(VEKDel(table.get(), 0, position), 0) << VEKLastError();
        } else {
          kept.push_back(records[i]);
          ++position;
        }
      }
      records = kept;
    }
    const auto expected = ExpectedOrders(def, records);
    const auto count = static_cast<int32_t>(records.size());
    ASSERT_EQ(table->RecordCount, count);
    for (const auto& [passName, pass] : passes) {
      for (int32_t index = 0; index <= 2; ++index) {
        for (int32_t position : pass(count)) {
          Record actual;
          ASSERT_TRUE(GetRecord(table.get(), index, position, actual))
              << passName << ", index " << index << ", position " << position << ": " << VEKLastError();
          ASSERT_EQ(actual, expected[static_cast<std::size_t>(index)][static_cast<std::size_t>(position - 1)])
              << passName << ", index " << index << ", position " << position;
        }
      }
    }
  }
}

// A pass through an order that the table's own changes interrupt: the
// positions after the change give the new state.
TEST(ReadTest, APassSeesAChangeMadeInItsMiddle) {
  struct ChangeCase {
    std::string name;
    // Changes the table and the expected records in the order of adding.
    std::function<void(TTableRec* table, std::vector<Record>& records)> change;
  };
  const std::vector<ChangeCase> cases = {
      {"a put that keeps the keys",
       [](TTableRec* table, std::vector<Record>& records) {
         // Position 300 of index 1 is the record with n = 300.
         Record changed = Numbered("changed", 300);
         EntryBuffers buffers(changed);
         ASSERT_NE(VEKPut(table, 1, 300, buffers.Get()), 0) << VEKLastError();
         records[299] = changed;
       }},
      {"a delete ahead of the pass",
       [](TTableRec* table, std::vector<Record>& records) {
         ASSERT_NE(VEKDel(table, 1, 400), 0) << VEKLastError();
         records.erase(records.begin() + 399);
       }},
      {"a batch rolled back",
       [](TTableRec* table, std::vector<Record>&) {
         ASSERT_NE(VEKBeginBatch(table), 0);
         Record changed = Numbered("gone", 300);
         EntryBuffers buffers(changed);
         ASSERT_NE(VEKPut(table, 1, 300, buffers.Get()), 0) << VEKLastError();
         ASSERT_NE(VEKDel(table, 1, 500), 0) << VEKLastError();
         ASSERT_NE(VEKEndBatch(table, 0), 0) << VEKLastError();
       }},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const TableDef def = NumberedDef();
    const std::string path = dir.File("pass.vek");
    ASSERT_TRUE(CreateTable(path, def));
    TablePtr table = OpenTable(path);
    ASSERT_NE(table, nullptr);
    std::vector<Record> records;
    for (int32_t n = 1; n <= 2500; ++n) records.push_back(Numbered("r" + std::to_string(n), n));
    ASSERT_NE(VEKBeginBatch(table.get()), 0);
    for (const Record& r : records) ASSERT_TRUE(AddRecord(table.get(), r));
    ASSERT_NE(VEKEndBatch(table.get(), 1), 0) << VEKLastError();
    // Far enough into order 1 that the records ahead are read already.
    Record actual;
    for (int32_t position = 1; position <= 250; ++position)
      ASSERT_TRUE(GetRecord(table.get(), 1, position, actual)) << VEKLastError();
    c.change(table.get(), records);
    if (HasFatalFailure()) return;
    const auto expected = ExpectedOrders(def, records)[1];
    ASSERT_EQ(table->RecordCount, static_cast<int32_t>(expected.size()));
    for (int32_t position = 251; position <= table->RecordCount; ++position) {
      ASSERT_TRUE(GetRecord(table.get(), 1, position, actual)) << position << ": " << VEKLastError();
      ASSERT_EQ(actual, expected[static_cast<std::size_t>(position - 1)]) << "position " << position;
    }
  }
}

}  // namespace
