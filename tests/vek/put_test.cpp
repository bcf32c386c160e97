// VEKPut: a record replaced in place keeps its row id, so its place in the
// order of adding, and moves in every index order to where its new keys
// sort, among equal keys by its place in the order of adding.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VekTestSupport.h"

namespace {

using namespace vektest;

bool Put(TTableRec* table, int32_t index, int32_t position, const Record& record) {
  EntryBuffers buffers(record);
  return VEKPut(table, index, position, buffers.Get()) != 0;
}

// A table of the given records, open.
TablePtr MakeTable(TempDir& dir, const TableDef& def, const std::vector<Record>& records) {
  const std::string path = dir.File("put.vek");
  if (!CreateTable(path, def)) return nullptr;
  TablePtr table = OpenTable(path);
  for (const Record& r : records)
    if (!table || !AddRecord(table.get(), r)) return nullptr;
  return table;
}

void ExpectOrders(TTableRec* table, const TableDef& def, const std::vector<Record>& addingOrder,
                  const std::string& when) {
  ASSERT_EQ(table->RecordCount, static_cast<int32_t>(addingOrder.size())) << when;
  EXPECT_TRUE(ReadAllOrders(table) == ExpectedOrders(def, addingOrder)) << when;
}

// Every type as a key: each record of a table of all twelve types put with
// the values of another, read back in every order, and again after reopening.
TEST(PutTest, EveryTypeMovesInItsOrderAndStaysInTheOrderOfAdding) {
  TableDef def = EveryTypeEachIndexed();
  auto record = [](int i) -> Record {
    return {StringValue(std::string(static_cast<std::size_t>(i % 3), static_cast<char>('a' + i))),
            Raw<uint8_t>(static_cast<uint8_t>(200 - i)),
            Raw<int16_t>(static_cast<int16_t>(i * 1000 - 3000)),
            Raw<int32_t>(i % 2 ? INT32_MIN + i : INT32_MAX - i),
            Raw<int64_t>(INT64_MIN / (i + 1)),
            Raw<uint8_t>(static_cast<uint8_t>(i * 50)),
            Raw<uint16_t>(static_cast<uint16_t>(0xffff - i)),
            Raw<uint32_t>(0x80000000u + static_cast<uint32_t>(i)),
            Raw<uint64_t>(UINT64_MAX - static_cast<uint64_t>(i)),
            Raw<float>(i == 2 ? -0.0f : static_cast<float>(i) - 2.5f),
            Raw<double>(i == 1 ? std::numeric_limits<double>::quiet_NaN() : 1.0 / (i - 2.5)),
            Raw<uint8_t>(static_cast<uint8_t>(i % 2))};
  };
  std::vector<Record> records;
  for (int i = 0; i < 6; ++i) records.push_back(record(i));
  TempDir dir;
  TablePtr table = MakeTable(dir, def, records);
  ASSERT_NE(table, nullptr) << VEKLastError();
  for (int i = 0; i < 6; ++i) {
    // Record i of the order of adding gets the values of record 6 + i.
    ASSERT_TRUE(Put(table.get(), 0, i + 1, record(6 + i))) << VEKLastError();
    records[static_cast<std::size_t>(i)] = record(6 + i);
    ExpectOrders(table.get(), def, records, "after put " + std::to_string(i));
  }
  table.reset();
  table = OpenTable(dir.File("put.vek"));
  ASSERT_NE(table, nullptr);
  ExpectOrders(table.get(), def, records, "reopened");
  EXPECT_NE(VEKCheck(table.get()), 0) << VEKLastError();
}

// Equal keys stand in the order of adding: a record put back with its own
// key does not move, and one given the key of others goes between them by
// its place in the order of adding, not after them.
TEST(PutTest, EqualKeysStayInTheOrderOfAdding) {
  const TableDef def{{{"name", fkString}, {"note", fkLong}}, {{"by_name", {1}}}};
  std::vector<Record> records;
  for (int i = 0; i < 9; ++i) records.push_back({StringValue(i % 3 == 1 ? "x" : "m"), Raw<int32_t>(i)});
  TempDir dir;
  TablePtr table = MakeTable(dir, def, records);
  ASSERT_NE(table, nullptr) << VEKLastError();
  // By name: m m m m m m (0 2 3 5 6 8), then x x x (1 4 7).
  Record before;
  ASSERT_TRUE(GetRecord(table.get(), 1, 4, before));
  ASSERT_EQ(before, records[5]);
  // Put back with its own key and another note: stays 4th.
  const Record renoted{StringValue("m"), Raw<int32_t>(99)};
  ASSERT_TRUE(Put(table.get(), 1, 4, renoted)) << VEKLastError();
  records[5] = renoted;
  Record after;
  ASSERT_TRUE(GetRecord(table.get(), 1, 4, after));
  EXPECT_EQ(after, renoted);
  ExpectOrders(table.get(), def, records, "put back with its own key");
  // Record 8 (the last m) becomes an x: it goes after x 1, 4 and 7, the
  // first record 0 becomes an x: it goes before them.
  ASSERT_TRUE(Put(table.get(), 0, 9, {StringValue("x"), Raw<int32_t>(8)})) << VEKLastError();
  ASSERT_TRUE(Put(table.get(), 0, 1, {StringValue("x"), Raw<int32_t>(0)})) << VEKLastError();
  records[8] = {StringValue("x"), Raw<int32_t>(8)};
  records[0] = {StringValue("x"), Raw<int32_t>(0)};
  ExpectOrders(table.get(), def, records, "given the key of others");
  ASSERT_TRUE(GetRecord(table.get(), 1, 5, after));
  EXPECT_EQ(after, records[0]) << "the first record added comes first among the x";
  EXPECT_EQ(table->RecordCount, 9);
}

// A put in a batch is part of it: rolled back with it, or committed.
TEST(PutTest, PutInABatchGoesWithTheBatch) {
  const TableDef def{{{"name", fkString}, {"n", fkLong}}, {{"by_n", {2}}}};
  std::vector<Record> records;
  for (int i = 0; i < 30; ++i) records.push_back({StringValue("r" + std::to_string(i)), Raw<int32_t>(i % 7)});
  TempDir dir;
  TablePtr table = MakeTable(dir, def, records);
  ASSERT_NE(table, nullptr) << VEKLastError();
  for (const bool commit : {false, true}) {
    ASSERT_NE(VEKBeginBatch(table.get()), 0);
    std::vector<Record> changed = records;
    for (int i = 0; i < 10; ++i) {
      const Record r{StringValue("p" + std::to_string(i)), Raw<int32_t>(-i)};
      ASSERT_TRUE(Put(table.get(), 0, 3 * i + 1, r)) << VEKLastError();
      changed[static_cast<std::size_t>(3 * i)] = r;
    }
    ExpectOrders(table.get(), def, changed, "inside the batch");
    ASSERT_NE(VEKEndBatch(table.get(), commit ? 1 : 0), 0) << VEKLastError();
    if (commit) records = changed;
    ExpectOrders(table.get(), def, records, commit ? "committed" : "rolled back");
  }
  table.reset();
  table = OpenTable(dir.File("put.vek"));
  ASSERT_NE(table, nullptr);
  ExpectOrders(table.get(), def, records, "reopened");
  EXPECT_NE(VEKCheck(table.get()), 0) << VEKLastError();
}

// Refusals change nothing and say why.
TEST(PutTest, RefusesBadArguments) {
  const TableDef def{{{"name", fkString}, {"n", fkLong}}, {{"by_n", {2}}}};
  const std::vector<Record> records{{StringValue("a"), Raw<int32_t>(1)}, {StringValue("b"), Raw<int32_t>(0)}};
  TempDir dir;
  TablePtr table = MakeTable(dir, def, records);
  ASSERT_NE(table, nullptr) << VEKLastError();
  EntryBuffers good({StringValue("c"), Raw<int32_t>(5)});
  EntryBuffers negative({Raw<int32_t>(-1), Raw<int32_t>(5)});
  void* nulls[2] = {nullptr, nullptr};
  TTableRec stranger{};
  const struct {
    const char* label;
    TTableRec* table;
    int32_t index;
    int32_t position;
    void* const* values;
    std::string reason;
  } cases[] = {
      {"no table", nullptr, 0, 1, good.Get(), "no table was given"},
      {"a table not open", &stranger, 0, 1, good.Get(), "the table is not open"},
      {"no values", table.get(), 0, 1, nullptr, "no values were given"},
      {"index 2", table.get(), 2, 1, good.Get(), "index 2 is outside 0..1"},
      {"position 0", table.get(), 1, 0, good.Get(), "position 0 is outside 1..2"},
      {"position 3", table.get(), 0, 3, good.Get(), "position 3 is outside 1..2"},
      {"a null buffer", table.get(), 0, 1, nulls, "field 1 has no value (its buffer is null)"},
      {"a negative string length", table.get(), 0, 1, negative.Get(),
       "the string of field 1 has a negative length (-1)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VEKPut(c.table, c.index, c.position, c.values), 0) << c.label;
    EXPECT_TRUE(ReasonIs(c.reason)) << c.label;
  }
  ExpectOrders(table.get(), def, records, "after the refusals");
}

}  // namespace
