// VEKFind: the position of the first record of an index's order whose key is
// not less than a given key. Every case is checked against the order itself:
// the record at the position found has a key not less than the one looked
// for, the record before it a smaller key, compared by the rule of
// VekTestSupport.h, which is written independently of the engine.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "VekTestSupport.h"

namespace {

using namespace vektest;

// Runs VEKFind over a list of small tables and then over a set of bad calls. Cases builds the
// tables as plain data, the single-field ones through OneField. The first test writes each into
// its own file, commits the records in one batch, and looks up every probe in every index. The
// expected position is counted from the records in memory, so it needs no sorted copy. The second
// test uses one table with one record and checks that a refused call gives its reason and leaves
// the caller's position untouched.
struct FindCase {
  std::string label;
  TableDef def;                 // one index: the order searched
  std::vector<Record> records;  // in the order of adding
  std::vector<Record> probes;   // keys looked for (whole records; only the key fields count)
};

// Records of one field of a kind, with one value repeated.
FindCase OneField(const std::string& label, TFieldKind kind, std::vector<Value> values,
                  std::vector<Value> extraProbes = {}) {
  // Fields and indexes are numbered from 1 here, so {1} makes the sole field the key.
  FindCase c{label, {{{"v", kind}}, {{"by_v", {1}}}}, {}, {}};
  // Added out of order, the second value twice.
  for (std::size_t i = values.size(); i-- > 0;) c.records.push_back({values[i]});
  // The repeat is added last, so a lookup of values[1] meets two equal keys and must give the
  // earlier position. The size check keeps values[1] in range.
  if (values.size() > 1) c.records.push_back({values[1]});
  // Looking for each stored value tests exact matches; the extra probes are for keys that need not
  // be in the table.
  for (const Value& v : values) c.probes.push_back({v});
  for (const Value& v : extraProbes) c.probes.push_back({v});
  return c;
}

std::vector<FindCase> Cases() {
  std::vector<FindCase> cases;
  const float fnan = std::numeric_limits<float>::quiet_NaN();
  const double dnan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Bytes above 0x7F would be negative as signed chars and sort before the letters, so these
  // strings tell a signed comparison from an unsigned one.
  cases.push_back(
      OneField("string, bytes above 0x7F and prefixes", fkString,
               {StringValue(""), StringValue("ab"), StringValue("abc"), StringValue("ab\x80"),
                StringValue("\xff"), StringValue("\xff\xff")},
               {StringValue("a"), StringValue("ab\x01"), StringValue("b"), StringValue("\xff\xff\xff")}));
  cases.push_back(OneField("char", fkChar,
                           {Raw<uint8_t>(0), Raw<uint8_t>('a'), Raw<uint8_t>(0x80), Raw<uint8_t>(0xff)},
                           {Raw<uint8_t>('b')}));
  // With -1 stored twice, looking for -2 gives position 2, and looking for 1 gives 5, after
  // INT16_MIN, both -1s and 0.
  cases.push_back(OneField(
      "short", fkShort, {Raw<int16_t>(INT16_MIN), Raw<int16_t>(-1), Raw<int16_t>(0), Raw<int16_t>(INT16_MAX)},
      {Raw<int16_t>(-2), Raw<int16_t>(1)}));
  cases.push_back(OneField(
      "long", fkLong, {Raw<int32_t>(INT32_MIN), Raw<int32_t>(-1), Raw<int32_t>(0), Raw<int32_t>(INT32_MAX)},
      {Raw<int32_t>(INT32_MIN + 1), Raw<int32_t>(INT32_MAX - 1)}));
  // 2^53 and 2^53 + 1 round to the same double. The probe 2^53 + 1 has four smaller keys and
  // belongs at position 5; a comparison through double would see a tie with the stored 2^53 and
  // give 4.
  cases.push_back(OneField(
      "int64", fkInt64,
      {Raw<int64_t>(INT64_MIN), Raw<int64_t>(-1), Raw<int64_t>(int64_t{1} << 53), Raw<int64_t>(INT64_MAX)},
      {Raw<int64_t>((int64_t{1} << 53) + 1)}));
  cases.push_back(OneField("byte", fkByte,
                           {Raw<uint8_t>(0), Raw<uint8_t>(1), Raw<uint8_t>(0x7f), Raw<uint8_t>(0xff)},
                           {Raw<uint8_t>(0x80)}));
  cases.push_back(OneField(
      "word", fkWord, {Raw<uint16_t>(0), Raw<uint16_t>(0x7fff), Raw<uint16_t>(0x8000), Raw<uint16_t>(0xffff)},
      {Raw<uint16_t>(0xfffe)}));
  // Read as signed, 0x80000000 and above would turn negative and sort before 0. Looking for
  // 0x80000001 must give 5, after 0, the two 0x7fffffff and 0x80000000.
  cases.push_back(OneField(
      "longword above the signed range", fkLongWord,
      {Raw<uint32_t>(0), Raw<uint32_t>(0x7fffffff), Raw<uint32_t>(0x80000000u), Raw<uint32_t>(0xffffffffu)},
      {Raw<uint32_t>(0x80000001u)}));
  // The same trap at 64 bits: as a signed number UINT64_MAX is -1.
  cases.push_back(OneField("uint64 above the signed range", fkUInt64,
                           {Raw<uint64_t>(0), Raw<uint64_t>(0x7fffffffffffffffull),
                            Raw<uint64_t>(0x8000000000000000ull), Raw<uint64_t>(UINT64_MAX)},
                           {Raw<uint64_t>(1), Raw<uint64_t>(UINT64_MAX - 1)}));
  // A built-in < is false whenever one side is NaN, so it cannot place NaN in an order; the
  // expected positions come from CompareByKeys instead. The probes also flip the sign of the
  // stored zero and of the stored NaN.
  cases.push_back(
      OneField("single, -0.0 and NaN", fkSingle,
               {Raw<float>(-std::numeric_limits<float>::infinity()), Raw<float>(-0.0f), Raw<float>(1.5f),
                Raw<float>(FLT_MAX), Raw<float>(fnan)},
               {Raw<float>(0.0f), Raw<float>(std::numeric_limits<float>::infinity()), Raw<float>(-fnan)}));
  // Here 0.0 is stored and -0.0 looked for, the reverse of the single case.
  cases.push_back(
      OneField("double, -0.0 and NaN", fkDouble,
               {Raw<double>(-inf), Raw<double>(-1.0), Raw<double>(0.0), Raw<double>(inf), Raw<double>(dnan)},
               {Raw<double>(-0.0), Raw<double>(DBL_MIN), Raw<double>(-dnan)}));
  // The probes are bytes other than the stored 0 and 1, since the field holds a whole byte.
  cases.push_back(OneField("boolean", fkBoolean, {Raw<uint8_t>(0), Raw<uint8_t>(1)},
                           {Raw<uint8_t>(0xff), Raw<uint8_t>(2)}));

  // Two key fields with ties on the first; the index lists them second first.
  {
    // The keys {2, 1} compare n first and then s, although s is the first field of a record.
    FindCase c{"two key fields, ties on the first",
               {{{"s", fkString}, {"n", fkLong}}, {{"by_n_s", {2, 1}}}},
               {},
               {}};
    // Fifteen records, with n = 1 and n = 2 each added in two rounds, so whole keys repeat too.
    // Looking for n = 1, s = "a" gives 3, after the two records with n = 1 and an empty s.
    for (int n : {2, 1, 3, 1, 2})
      for (const char* s : {"m", "", "zz"}) c.records.push_back({StringValue(s), Raw<int32_t>(n)});
    // n = 0 and n = 4 lie outside the stored numbers and give 1 and 16. "zzz" is past each stored
    // string, so with n = 2 it gives 13, the first record with n = 3.
    for (int n : {0, 1, 2, 4})
      for (const char* s : {"", "a", "m", "zz", "zzz"}) c.probes.push_back({StringValue(s), Raw<int32_t>(n)});
    cases.push_back(c);
  }
  {
    // tag is not part of the key, so the probe's tag of 99 must not matter. Looking for 6, 7 and 8
    // gives 1, 1 and 51.
    FindCase c{"equal keys: the first of them", {{{"n", fkLong}, {"tag", fkLong}}, {{"by_n", {1}}}}, {}, {}};
    for (int i = 0; i < 50; ++i) c.records.push_back({Raw<int32_t>(7), Raw<int32_t>(i)});
    c.probes = {{Raw<int32_t>(6), Raw<int32_t>(0)},
                {Raw<int32_t>(7), Raw<int32_t>(99)},
                {Raw<int32_t>(8), Raw<int32_t>(0)}};
    cases.push_back(c);
  }
  // With no records the answer is 1, one past the end, and neither neighbour check below has a
  // record to read.
  cases.push_back(FindCase{"an empty table", {{{"n", fkLong}}, {{"by_n", {1}}}}, {}, {{Raw<int32_t>(0)}}});
  {
    // Several ranges, many equal keys across their boundaries.
    FindCase c{"a table of several ranges",
               {{{"n", fkLong}, {"s", fkString}}, {{"by_n_s", {1, 2}}, {"by_s", {2}}}},
               {},
               {}};
    std::mt19937 rng(11);
    // 40 numbers and 6 strings allow at most 240 different keys, so 7000 records bring long runs
    // of equal ones. by_s has only 6 keys, so its runs are longer still.
    for (int i = 0; i < 7000; ++i)
      c.records.push_back({Raw<int32_t>(static_cast<int32_t>(rng() % 40)),
                           StringValue(std::string(1 + rng() % 2, static_cast<char>('a' + rng() % 3)))});
    // -1 and 40 fall just outside the stored 0..39; "" sorts before the stored strings and "d"
    // after them.
    for (int n = -1; n <= 40; ++n)
      for (const char* s : {"", "a", "bb", "c", "d"}) c.probes.push_back({Raw<int32_t>(n), StringValue(s)});
    cases.push_back(c);
  }
  return cases;
}

TEST(FindTest, FindsTheFirstRecordWhoseKeyIsNotLess) {
  for (const FindCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    // Declared before the table, so the folder is destroyed after the table's handle.
    TempDir dir;
    const std::string path = dir.File("find.vek");
    ASSERT_TRUE(CreateTable(path, c.def));
    TablePtr table = OpenTable(path);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(VEKBeginBatch(table.get()), 0);
    for (const Record& r : c.records) ASSERT_TRUE(AddRecord(table.get(), r)) << VEKLastError();
    // The 1 commits the batch; 0 would roll the adds back.
    ASSERT_NE(VEKEndBatch(table.get(), 1), 0) << VEKLastError();
    const auto kinds = KindsOf(c.def);
    // Starts at 1 because order 0 is the order of adding, which has no key.
    for (int32_t index = 1; index <= static_cast<int32_t>(c.def.indexes.size()); ++index) {
      const auto& keys = c.def.indexes[static_cast<std::size_t>(index - 1)].keys;
      for (const Record& probe : c.probes) {
        SCOPED_TRACE("index " + std::to_string(index) + ", key " + Describe(probe));
        int32_t expected = 1;
        // The records before the first one not less are exactly those with smaller keys, so one
        // plus their count is its position. If all are smaller, that is the record count plus one.
        for (const Record& r : c.records) expected += CompareByKeys(kinds, keys, r, probe) < 0 ? 1 : 0;
        EntryBuffers buffers(probe);
        // No real position is negative, so a call that succeeded without setting it would show.
        int32_t position = -5;
        ASSERT_NE(VEKFind(table.get(), index, buffers.Get(), &position), 0) << VEKLastError();
        EXPECT_EQ(position, expected);
        // The order itself agrees: not less at the position, less before it.
        Record at;
        // A position one past the last record is a valid answer, but there is nothing to read
        // there.
        if (position <= table->RecordCount) {
          ASSERT_TRUE(GetRecord(table.get(), index, position, at));
          EXPECT_GE(CompareByKeys(kinds, keys, at, probe), 0) << "at " << Describe(at);
        }
        if (position > 1) {
          ASSERT_TRUE(GetRecord(table.get(), index, position - 1, at));
          EXPECT_LT(CompareByKeys(kinds, keys, at, probe), 0) << "before " << Describe(at);
        }
      }
    }
  }
}

// Refusals leave *position alone and say why.
TEST(FindTest, RefusesBadArguments) {
  TempDir dir;
  const std::string path = dir.File("find.vek");
  // by_n is index 1 and uses field 2; by_s is index 2 and uses field 1. The cases on string
  // buffers below therefore go through index 2.
  ASSERT_TRUE(CreateTable(path, {{{"s", fkString}, {"n", fkLong}}, {{"by_n", {2}}, {"by_s", {1}}}}));
  TablePtr table = OpenTable(path);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(AddRecord(table.get(), {StringValue("a"), Raw<int32_t>(1)}));
  EntryBuffers good({StringValue("a"), Raw<int32_t>(1)});
  // A string buffer starts with its length in four bytes, so a raw -3 in the place of the string
  // reads as a length of -3.
  EntryBuffers negative({Raw<int32_t>(-3), Raw<int32_t>(1)});
  void* nulls[2] = {nullptr, nullptr};
  int32_t position = -5;
  // Zeroed and never opened, to stand for a record that is not an open table.
  TTableRec stranger{};
  const struct {
    const char* label;
    TTableRec* table;
    int32_t index;
    void* const* values;
    int32_t* position;
    std::string reason;
  } cases[] = {
      {"no table", nullptr, 1, good.Get(), &position, "no table was given"},
      {"a table not open", &stranger, 1, good.Get(), &position, "the table is not open"},
      {"no values", table.get(), 1, nullptr, &position, "no values were given"},
      {"no position", table.get(), 1, good.Get(), nullptr, "no place for the position was given"},
      {"index 0", table.get(), 0, good.Get(), &position,
       "index 0 is the order of adding, which has no key to find"},
      {"index -1", table.get(), -1, good.Get(), &position, "index -1 is outside 0..2"},
      {"index 3", table.get(), 3, good.Get(), &position, "index 3 is outside 0..2"},
      {"a null key buffer", table.get(), 2, nulls, &position, "field 1 has no value (its buffer is null)"},
      {"a negative string length", table.get(), 2, negative.Get(), &position,
       "the string of field 1 has a negative length (-3)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VEKFind(c.table, c.index, c.values, c.position), 0) << c.label;
    EXPECT_TRUE(ReasonIs(c.reason)) << c.label;
    // Holds for the case without a position too, as the variable is simply not passed there.
    EXPECT_EQ(position, -5) << c.label;
  }
  // A key field that the index does not use may be null.
  void* onlyN[2] = {nullptr, good.Mutable()[1]};
  // Index 1 reads only field 2, so the null in slot 0 must not be refused as it was through index
  // 2. The one record has n = 1, equal to the key, hence position 1.
  ASSERT_NE(VEKFind(table.get(), 1, onlyN, &position), 0) << VEKLastError();
  EXPECT_EQ(position, 1);
}

}  // namespace
