// Views against a model: the records that satisfy conditions, read through
// the exported operations and compared with what an independent filter of
// the model gives, in every order; kept exact through random adds, deletes
// and puts (in and out of batches); refused with reasons.
#include <gtest/gtest.h>

#include <algorithm>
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

// ------------------------------------------------------------------ model

struct Cond {
  int field;  // 1-based
  TViewOp op;
  Value value;
};

std::string Payload(const Value& v) { return v.substr(4); }

// Whether a value satisfies a condition, written from the operators'
// meaning with the test's own ordering rule.
bool ModelHolds(TFieldKind kind, const Cond& c, const Value& v) {
  if (c.op == voIsEmpty) return kind == fkString ? v.size() == 4 : v[0] == '\0';
  if (c.op == voContains || c.op == voStartsWith) {
    if (kind == fkChar) return v == c.value;
    const std::string s = Payload(v), p = Payload(c.value);
    return c.op == voContains ? s.find(p) != std::string::npos : s.compare(0, p.size(), p) == 0;
  }
  const int cmp = CompareValue(kind, v, c.value);
  switch (c.op) {
    case voEqual: return cmp == 0;
    case voNotEqual: return cmp != 0;
    case voLess: return cmp < 0;
    case voLessOrEqual: return cmp <= 0;
    case voGreater: return cmp > 0;
    case voGreaterOrEqual: return cmp >= 0;
    default: throw std::logic_error("no such operator");
  }
}

bool ModelMatches(const std::vector<TFieldKind>& kinds, const std::vector<Cond>& conds, const Record& r) {
  for (const Cond& c : conds)
    if (!ModelHolds(kinds[static_cast<std::size_t>(c.field - 1)], c,
                    r[static_cast<std::size_t>(c.field - 1)]))
      return false;
  return true;
}

// The records a view should show, in its order.
std::vector<Record> ModelView(const TableDef& def, int32_t index, const std::vector<Cond>& conds,
                              const std::vector<Record>& addingOrder) {
  std::vector<Record> out;
  const auto kinds = KindsOf(def);
  for (std::size_t slot : OrderSlots(def, index, addingOrder))
    if (ModelMatches(kinds, conds, addingOrder[slot])) out.push_back(addingOrder[slot]);
  return out;
}

// The engine's conditions for these; the values stay in `conds`.
std::vector<TViewCondition> Engine(const std::vector<Cond>& conds) {
  std::vector<TViewCondition> out;
  for (const Cond& c : conds) {
    TViewCondition e{};
    e.Field = c.field;
    e.Op = c.op;
    e.Value = c.op == voIsEmpty ? nullptr : c.value.data();
    out.push_back(e);
  }
  return out;
}

int32_t Open(TTableRec* t, int32_t index, const std::vector<Cond>& conds) {
  const auto e = Engine(conds);
  return VEKOpenView(t, index, e.data(), static_cast<int32_t>(e.size()), nullptr, nullptr);
}

std::vector<Record> ReadView(TTableRec* t, int32_t view) {
  std::vector<Record> out;
  const int32_t n = VEKViewCount(t, view);
  if (n < 0) throw std::runtime_error(std::string("VEKViewCount failed: ") + VEKLastError());
  for (int32_t p = 1; p <= n; ++p) {
    Record r;
    if (!GetRecord(t, view, p, r))
      throw std::runtime_error("VEKGet of view position " + std::to_string(p) + " failed: " + VEKLastError());
    out.push_back(std::move(r));
  }
  return out;
}

std::string Text(const std::vector<Cond>& conds) {
  std::string out;
  for (const Cond& c : conds) {
    std::vector<Value> one{c.value};
    out += "[field " + std::to_string(c.field) + " op " + std::to_string(c.op) + " " + Describe(one) + "] ";
  }
  return out;
}

// ----------------------------------------------------------- edge values

template <typename T>
Value F(uint64_t bits) {
  T v;
  std::memcpy(&v, &bits, sizeof v);
  return Raw(v);
}

// Values of every type with ties, edges, NaNs, -0.0, bytes above 0x7F.
std::vector<Value> Edges(TFieldKind kind) {
  switch (kind) {
    case fkString:
      return {StringValue(""),      StringValue("a"),       StringValue("ab"),
              StringValue("abc"),   StringValue("b"),       StringValue("ann"),
              StringValue("Ann"),   StringValue("joanna"),  StringValue("\x80"),
              StringValue("a\xff"), StringValue("\xff"),    StringValue(std::string("a\0b", 3)),
              StringValue("ab"),    StringValue("\xff\xff")};
    case fkChar:
      return {Raw<uint8_t>(0),    Raw<uint8_t>('a'),  Raw<uint8_t>('b'),
              Raw<uint8_t>(0x80), Raw<uint8_t>(0xff), Raw<uint8_t>('a')};
    case fkShort:
      return {Raw<int16_t>(INT16_MIN), Raw<int16_t>(-1),        Raw<int16_t>(0),
              Raw<int16_t>(1),         Raw<int16_t>(INT16_MAX), Raw<int16_t>(1)};
    case fkLong:
      return {Raw<int32_t>(INT32_MIN), Raw<int32_t>(-5), Raw<int32_t>(0),  Raw<int32_t>(7),
              Raw<int32_t>(INT32_MAX), Raw<int32_t>(7),  Raw<int32_t>(100)};
    case fkInt64:
      return {Raw<int64_t>(INT64_MIN),        Raw<int64_t>(-1), Raw<int64_t>(0), Raw<int64_t>(INT64_MAX),
              Raw<int64_t>(int64_t{1} << 53), Raw<int64_t>(0)};
    case fkByte:
      return {Raw<uint8_t>(0), Raw<uint8_t>(1), Raw<uint8_t>(0x7f), Raw<uint8_t>(0x80), Raw<uint8_t>(0xff)};
    case fkWord:
      return {Raw<uint16_t>(0), Raw<uint16_t>(1), Raw<uint16_t>(0x8000), Raw<uint16_t>(0xffff),
              Raw<uint16_t>(1)};
    case fkLongWord:
      return {Raw<uint32_t>(0), Raw<uint32_t>(1), Raw<uint32_t>(0x80000000u), Raw<uint32_t>(0xffffffffu)};
    case fkUInt64:
      return {Raw<uint64_t>(0), Raw<uint64_t>(1), Raw<uint64_t>(0x8000000000000000ull),
              Raw<uint64_t>(UINT64_MAX), Raw<uint64_t>(UINT64_MAX - 1)};
    case fkSingle:
      return {F<float>(0x00000000u), F<float>(0x80000000u), F<float>(0x7f800000u),
              F<float>(0xff800000u), F<float>(0x7fc00000u), F<float>(0xffc12345u),
              F<float>(0x3f800000u), F<float>(0xbf800000u), F<float>(0x00000001u)};
    case fkDouble:
      return {F<double>(0x0000000000000000ull), F<double>(0x8000000000000000ull),
              F<double>(0x7ff0000000000000ull), F<double>(0xfff0000000000000ull),
              F<double>(0x7ff8000000000000ull), F<double>(0xfff8000000000001ull),
              F<double>(0x3ff0000000000000ull), F<double>(0xbff0000000000000ull),
              F<double>(0x3fb999999999999aull)};
    case fkBoolean: return {Raw<uint8_t>(0), Raw<uint8_t>(1), Raw<uint8_t>(0xff), Raw<uint8_t>(0)};
    default: throw std::logic_error("no such field kind");
  }
}

TableDef AllTypes() {
  TableDef def = EveryTypeEachIndexed();
  // Index k leads with field k; two more lead with an equal-then-range pair.
  def.indexes.push_back({"l_s", {4, 1}});
  def.indexes.push_back({"c_d", {2, 11}});
  return def;
}

// Records where every value of every type meets many values of the others.
std::vector<Record> EdgeRecords(const TableDef& def, int count) {
  std::vector<Record> records;
  std::mt19937_64 rng(29);
  for (int i = 0; i < count; ++i) {
    Record r;
    for (const auto& f : def.fields) {
      const auto values = Edges(f.kind);
      r.push_back(values[(static_cast<std::size_t>(i) + rng() % 3) % values.size()]);
    }
    records.push_back(r);
  }
  return records;
}

std::vector<TViewOp> OpsFor(TFieldKind kind) {
  std::vector<TViewOp> ops = {voEqual, voNotEqual, voLess, voLessOrEqual, voGreater, voGreaterOrEqual};
  if (kind == fkString || kind == fkChar) ops.insert(ops.end(), {voContains, voStartsWith, voIsEmpty});
  return ops;
}

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    def_ = AllTypes();
    path_ = dir_.File("t.vek");
    ASSERT_TRUE(CreateTable(path_, def_));
    table_ = OpenTable(path_);
    ASSERT_NE(table_, nullptr);
  }
  void Fill(int count) {
    records_ = EdgeRecords(def_, count);
    ASSERT_EQ(VEKBeginBatch(table_.get()), 1);
    for (const Record& r : records_) ASSERT_TRUE(AddRecord(table_.get(), r)) << VEKLastError();
    ASSERT_EQ(VEKEndBatch(table_.get(), 1), 1) << VEKLastError();
  }
  // Opens the view of conds on index, checks it against the model, closes it.
  void Expect(int32_t index, const std::vector<Cond>& conds) {
    const int32_t view = Open(table_.get(), index, conds);
    ASSERT_GE(view, VEK_FIRST_VIEW) << Text(conds) << "index " << index << ": " << VEKLastError();
    const auto want = ModelView(def_, index, conds, records_);
    const auto have = ReadView(table_.get(), view);
    ASSERT_EQ(have.size(), want.size()) << Text(conds) << "index " << index;
    for (std::size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(have[i], want[i]) << Text(conds) << "index " << index << " position " << i + 1;
    ASSERT_EQ(VEKCloseView(table_.get(), view), 1);
  }

  TempDir dir_;
  TableDef def_;
  std::string path_;
  TablePtr table_;
  std::vector<Record> records_;
};

// Every operator that applies to a type, with every edge value of the type,
// in the order of adding, the order led by the field (answered by a seek)
// and an order led by another field.
TEST_F(ViewTest, EveryOperatorOverEveryTypeMatchesTheModel) {
  Fill(60);
  for (int field = 1; field <= 12; ++field) {
    const TFieldKind kind = def_.fields[static_cast<std::size_t>(field - 1)].kind;
    const int32_t other = field == 1 ? 2 : 1;
    for (TViewOp op : OpsFor(kind))
      for (const Value& value : Edges(kind))
        for (int32_t index : {0, field, other}) {
          ASSERT_NO_FATAL_FAILURE(Expect(index, {{field, op, value}}));
          if (op == voIsEmpty) break;
        }
  }
}

// The meaning the model relies on, said outright on a few values.
TEST_F(ViewTest, ConditionsMeanWhatTheySay) {
  const TableDef def{{{"s", fkString}, {"d", fkDouble}, {"f", fkSingle}}, {{"by_s", {1}}, {"by_d", {2}}}};
  const std::string path = dir_.File("small.vek");
  ASSERT_TRUE(CreateTable(path, def));
  TablePtr t = OpenTable(path);
  ASSERT_NE(t, nullptr);
  const double nan = std::nan(""), negNan = -std::nan("");
  const std::vector<Record> rows = {
      {StringValue("Joanna"), Raw(-0.0), Raw(0.0f)},   {StringValue("ann"), Raw(0.0), Raw(-0.0f)},
      {StringValue(""), Raw(nan), Raw(std::nanf(""))}, {StringValue("\xe9t\xe9"), Raw(negNan), Raw(1.0f)},
      {StringValue("zz"), Raw(HUGE_VAL), Raw(-1.0f)},
  };
  for (const Record& r : rows) ASSERT_TRUE(AddRecord(t.get(), r));
  struct Case {
    const char* what;
    int32_t index;
    Cond cond;
    int32_t count;
  };
  const Case cases[] = {
      {"-0.0 equals +0.0", 0, {2, voEqual, Raw(0.0)}, 2},
      {"-0.0 equals +0.0 by seek", 2, {2, voEqual, Raw(-0.0)}, 2},
      {"NaN equals every NaN", 0, {2, voEqual, Raw(nan)}, 2},
      {"NaN is after every number", 2, {2, voGreater, Raw(HUGE_VAL)}, 2},
      {"nothing is above NaN", 2, {2, voGreater, Raw(nan)}, 0},
      {"everything is at most NaN", 2, {2, voLessOrEqual, Raw(nan)}, 5},
      {"single -0.0 equals 0", 0, {3, voEqual, Raw(0.0f)}, 2},
      {"contains of the empty string holds always", 0, {1, voContains, StringValue("")}, 5},
      {"starts with the empty string holds always", 1, {1, voStartsWith, StringValue("")}, 5},
      {"contains compares bytes, case and all", 0, {1, voContains, StringValue("ann")}, 2},
      {"bytes above 0x7F sort after letters", 1, {1, voGreater, StringValue("zz")}, 1},
      {"is empty", 0, {1, voIsEmpty, {}}, 1},
      {"not equal to the empty string", 1, {1, voNotEqual, StringValue("")}, 4},
      {"starts with a byte above 0x7F", 1, {1, voStartsWith, StringValue("\xe9")}, 1},
  };
  for (const Case& c : cases) {
    const int32_t view = Open(t.get(), c.index, {c.cond});
    ASSERT_GE(view, VEK_FIRST_VIEW) << c.what << ": " << VEKLastError();
    EXPECT_EQ(VEKViewCount(t.get(), view), c.count) << c.what;
    EXPECT_EQ(VEKCloseView(t.get(), view), 1);
  }
}

// Several conditions at once: ranges on one field, equal on the first key
// field and a range on the next (all answered by the seek), and conditions
// the seek answers only in part.
TEST_F(ViewTest, ConditionsTogetherMatchTheModel) {
  Fill(120);
  const std::vector<std::pair<int32_t, std::vector<Cond>>> cases = {
      {4, {{4, voGreater, Raw<int32_t>(-5)}, {4, voLessOrEqual, Raw<int32_t>(7)}}},
      {4, {{4, voGreaterOrEqual, Raw<int32_t>(100)}, {4, voLess, Raw<int32_t>(0)}}},
      {4, {{4, voGreater, Raw<int32_t>(INT32_MAX)}}},
      {13, {{4, voEqual, Raw<int32_t>(7)}, {1, voStartsWith, StringValue("a")}}},
      {13, {{4, voEqual, Raw<int32_t>(7)}, {1, voGreater, StringValue("ab")}, {1, voLess, StringValue("b")}}},
      {13, {{4, voEqual, Raw<int32_t>(INT32_MAX)}}},
      {13, {{4, voEqual, Raw<int32_t>(7)}, {4, voEqual, Raw<int32_t>(0)}}},
      {13,
       {{4, voEqual, Raw<int32_t>(0)}, {1, voContains, StringValue("n")}, {3, voGreater, Raw<int16_t>(-1)}}},
      {14, {{2, voEqual, Raw<uint8_t>(0xff)}, {11, voGreaterOrEqual, F<double>(0x8000000000000000ull)}}},
      {14, {{2, voStartsWith, Raw<uint8_t>('a')}, {11, voLess, Raw(1.0)}}},
      {1, {{1, voStartsWith, StringValue("\xff")}}},
      {1, {{1, voStartsWith, StringValue("a")}, {1, voNotEqual, StringValue("ab")}}},
      {0, {}},
      {5, {}},
      // In the order of adding: one index holds both fields (it is read);
      // three indexes hold one each, and four (the table is read).
      {0, {{4, voGreater, Raw<int32_t>(-5)}, {1, voContains, StringValue("n")}}},
      {0, {{3, voGreater, Raw<int16_t>(-1)}, {1, voContains, StringValue("n")}, {11, voLess, Raw(1.0)}}},
      {0,
       {{3, voNotEqual, Raw<int16_t>(0)},
        {5, voGreater, Raw<int64_t>(0)},
        {6, voLess, Raw<uint8_t>(200)},
        {7, voGreaterOrEqual, Raw<uint16_t>(1)}}},
  };
  for (const auto& [index, conds] : cases) ASSERT_NO_FATAL_FAILURE(Expect(index, conds));
}

TEST_F(ViewTest, RefusesWithReasons) {
  Fill(5);
  const Value i32 = Raw<int32_t>(1);
  const Value negative = Raw<int32_t>(-3);
  struct Case {
    const char* what;
    int32_t index;
    TViewCondition cond;
    const char* reason;
  };
  const Case cases[] = {
      {"field 0", 0, {0, voEqual, {}, i32.data()}, "condition 1: field 0 is outside 1..12"},
      {"field 13", 0, {13, voEqual, {}, i32.data()}, "condition 1: field 13 is outside 1..12"},
      {"operator 0", 0, {4, 0, {}, i32.data()}, "the operator 0 is outside 1..9"},
      {"operator 10", 0, {4, 10, {}, i32.data()}, "the operator 10 is outside 1..9"},
      {"contains on a long", 0, {4, voContains, {}, i32.data()}, "contains does not apply to field l"},
      {"is empty on a double", 0, {11, voIsEmpty, {}, nullptr}, "is empty does not apply to field d"},
      {"starts with on a boolean", 0, {12, voStartsWith, {}, i32.data()}, "starts with does not apply"},
      {"no value", 0, {4, voLess, {}, nullptr}, "no value was given for field l"},
      {"negative length", 0, {1, voEqual, {}, negative.data()}, "a string with a negative length (-3)"},
      {"reserved bytes", 0, {4, voEqual, {1, 0, 0}, i32.data()}, "reserved bytes must be 0"},
      {"index out of range", 15, {4, voEqual, {}, i32.data()}, "index 15 is outside 0..14"},
      {"a view as the order", VEK_FIRST_VIEW, {4, voEqual, {}, i32.data()}, "is opened on an index"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VEKOpenView(table_.get(), c.index, &c.cond, 1, nullptr, nullptr), 0) << c.what;
    EXPECT_TRUE(ReasonHas(c.reason)) << c.what;
  }
  EXPECT_EQ(VEKOpenView(table_.get(), 0, nullptr, -1, nullptr, nullptr), 0);
  EXPECT_TRUE(ReasonHas("below 0"));
  EXPECT_EQ(VEKOpenView(table_.get(), 0, nullptr, 1, nullptr, nullptr), 0);
  EXPECT_TRUE(ReasonHas("no conditions were given"));
  EXPECT_EQ(VEKOpenView(nullptr, 0, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_TRUE(ReasonHas("no table was given"));

  // A view that is not open, positions outside it, a batch under way.
  const int32_t view = Open(table_.get(), 4, {{4, voEqual, Raw<int32_t>(-5)}});
  ASSERT_GE(view, VEK_FIRST_VIEW);
  const int32_t n = VEKViewCount(table_.get(), view);
  EXPECT_EQ(VEKGet(table_.get(), view, n + 1, table_->ReadBuffers, 0), 0);
  EXPECT_TRUE(ReasonHas("position " + std::to_string(n + 1) + " is outside 1.." + std::to_string(n)));
  EXPECT_EQ(VEKDel(table_.get(), view, 0), 0);
  EXPECT_EQ(table_->RecordCount, 5);
  ASSERT_EQ(VEKCloseView(table_.get(), view), 1);
  EXPECT_EQ(VEKCloseView(table_.get(), view), 0);
  EXPECT_TRUE(ReasonHas("view " + std::to_string(view) + " is not open"));
  EXPECT_EQ(VEKViewCount(table_.get(), view), -1);
  EXPECT_EQ(VEKGet(table_.get(), view, 1, table_->ReadBuffers, 0), 0);
  EXPECT_TRUE(ReasonIs("index " + std::to_string(view) + " is outside 0..14"));
  ASSERT_EQ(VEKBeginBatch(table_.get()), 1);
  EXPECT_EQ(Open(table_.get(), 0, {}), 0);
  EXPECT_TRUE(ReasonHas("while a batch is under way"));
  ASSERT_EQ(VEKEndBatch(table_.get(), 0), 1);
  // A new view never takes the number of a closed one.
  const int32_t next = Open(table_.get(), 0, {});
  EXPECT_GT(next, view);
}

struct Progress {
  std::vector<std::pair<int64_t, int64_t>> calls;
  int64_t cancelAt = -1;
  static uint8_t Call(void* context, int64_t done, int64_t total) {
    auto* p = static_cast<Progress*>(context);
    p->calls.emplace_back(done, total);
    return p->cancelAt >= 0 && done >= p->cancelAt ? 0 : 1;
  }
};

TEST_F(ViewTest, ScanReportsProgressAndCancels) {
  Fill(3000);
  const std::vector<Cond> conds = {{1, voContains, StringValue("n")}};
  const auto e = Engine(conds);
  // In an index order led by another field, and in the order of adding
  // (where the index on the field is read).
  for (int32_t index : {4, 0}) {
    SCOPED_TRACE("index " + std::to_string(index));
    Progress p;
    const int32_t view = VEKOpenView(table_.get(), index, e.data(), 1, &Progress::Call, &p);
    ASSERT_GE(view, VEK_FIRST_VIEW) << VEKLastError();
    ASSERT_GE(p.calls.size(), 3u);
    EXPECT_EQ(p.calls.front(), std::make_pair(int64_t{0}, int64_t{3000}));
    EXPECT_EQ(p.calls.back(), std::make_pair(int64_t{3000}, int64_t{3000}));
    for (std::size_t i = 1; i < p.calls.size(); ++i) EXPECT_GE(p.calls[i].first, p.calls[i - 1].first);

    Progress cancel;
    cancel.cancelAt = 1500;
    EXPECT_EQ(VEKOpenView(table_.get(), index, e.data(), 1, &Progress::Call, &cancel), 0);
    EXPECT_TRUE(ReasonIs("opening the view was cancelled"));
    EXPECT_LT(cancel.calls.back().first, 3000);
    // The open view is as it was.
    EXPECT_EQ(ReadView(table_.get(), view), ModelView(def_, index, conds, records_));
    EXPECT_EQ(VEKCloseView(table_.get(), view), 1);
  }
}

// Find in a view: the first of its records whose key is not less.
TEST_F(ViewTest, FindGivesThePositionInTheView) {
  Fill(200);
  for (const auto& conds : std::vector<std::vector<Cond>>{{{4, voGreater, Raw<int32_t>(-5)}},
                                                          {{1, voContains, StringValue("a")}}}) {
    const int32_t view = Open(table_.get(), 4, conds);
    ASSERT_GE(view, VEK_FIRST_VIEW);
    const auto shown = ModelView(def_, 4, conds, records_);
    for (const Value& key : Edges(fkLong)) {
      Record probe = records_[0];
      probe[3] = key;
      EntryBuffers buffers(probe);
      int32_t position = 0;
      ASSERT_EQ(VEKFind(table_.get(), view, buffers.Get(), &position), 1) << VEKLastError();
      std::size_t want = 0;
      while (want < shown.size() && CompareValue(fkLong, shown[want][3], key) < 0) ++want;
      EXPECT_EQ(position, static_cast<int32_t>(want) + 1) << Text(conds);
    }
  }
  const int32_t byAdding = Open(table_.get(), 0, {});
  EntryBuffers buffers(records_[0]);
  int32_t position = 0;
  EXPECT_EQ(VEKFind(table_.get(), byAdding, buffers.Get(), &position), 0);
  EXPECT_TRUE(ReasonHas("order of adding"));
}

// ------------------------------------------------------- the model test

struct Shape {
  int32_t index;
  std::vector<Cond> conds;
};

class ViewModelTest : public ::testing::TestWithParam<uint64_t> {};

// Views of every kind kept exact through a random mix of adds, deletes and
// puts through orders and views, single and in batches committed or rolled
// back: after every change the file passes VEKCheck and every view reads,
// position by position, as the model filters it.
TEST_P(ViewModelTest, ViewsStayExact) {
  const TableDef def{{{"name", fkString}, {"n", fkLong}, {"d", fkDouble}},
                     {{"by_n", {2}}, {"by_name", {1}}, {"n_name", {2, 1}}}};
  const auto kinds = KindsOf(def);
  TempDir dir(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  const std::string path = dir.File("m.vek");
  ASSERT_TRUE(CreateTable(path, def));
  TablePtr t = OpenTable(path);
  ASSERT_NE(t, nullptr);
  std::mt19937_64 rng(GetParam());
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const char* names[] = {"", "a", "ab", "ann", "b", "ban", "\xff", "na"};
  auto make = [&]() -> Record {
    return {StringValue(names[below(8)]), Raw<int32_t>(static_cast<int32_t>(below(7)) - 3),
            Raw(below(5) == 0 ? std::nan("") : static_cast<double>(below(5)) - 2.0)};
  };
  std::vector<Record> model;
  for (int i = 0; i < 40; ++i) {
    model.push_back(make());
    ASSERT_TRUE(AddRecord(t.get(), model.back()));
  }
  const std::vector<Shape> shapes = {
      {0, {{2, voGreater, Raw<int32_t>(0)}}},                                        // ids, order of adding
      {1, {{2, voGreaterOrEqual, Raw<int32_t>(-2)}, {2, voLess, Raw<int32_t>(2)}}},  // a slice
      {2, {{1, voStartsWith, StringValue("a")}, {3, voLess, Raw(1.0)}}},             // seek and ids
      {3, {{2, voEqual, Raw<int32_t>(1)}}},                                          // slice on a prefix
      {1, {{1, voContains, StringValue("n")}}},                                      // ids in an index order
      {3, {{2, voEqual, Raw<int32_t>(0)}, {1, voGreater, StringValue("a")}, {3, voNotEqual, Raw(0.0)}}},
      {0, {{1, voEqual, StringValue("\xff")}, {2, voEqual, Raw<int32_t>(3)}}},  // few records: their ids
      {0, {{2, voLess, Raw<int32_t>(2)}, {3, voNotEqual, Raw(0.0)}}},  // a key column and a record's field
  };
  std::vector<int32_t> views;
  for (const Shape& s : shapes) {
    views.push_back(Open(t.get(), s.index, s.conds));
    ASSERT_GE(views.back(), VEK_FIRST_VIEW) << VEKLastError();
  }
  auto verify = [&](const std::vector<Record>& want, int op) {
    ASSERT_EQ(VEKCheck(t.get()), 1) << "op " << op << ": " << VEKLastError();
    ASSERT_EQ(t->RecordCount, static_cast<int32_t>(want.size()));
    for (std::size_t v = 0; v < shapes.size(); ++v)
      ASSERT_EQ(ReadView(t.get(), views[v]), ModelView(def, shapes[v].index, shapes[v].conds, want))
          << "op " << op << " view " << v;
  };
  // The model slot of a position in an order or view.
  auto slotAt = [&](std::size_t which, int32_t position) -> std::size_t {
    const int32_t index =
        which < shapes.size() ? shapes[which].index : static_cast<int32_t>(which - shapes.size());
    std::size_t seen = 0;
    for (std::size_t slot : OrderSlots(def, index, model))
      if (which >= shapes.size() || ModelMatches(kinds, shapes[which].conds, model[slot]))
        if (++seen == static_cast<std::size_t>(position)) return slot;
    throw std::logic_error("no such position");
  };
  auto numberOf = [&](std::size_t which) {
    return which < shapes.size() ? views[which] : static_cast<int32_t>(which - shapes.size());
  };
  auto countOf = [&](std::size_t which) {
    return which < shapes.size() ? VEKViewCount(t.get(), views[which]) : t->RecordCount;
  };
  std::vector<Record> saved;
  bool inBatch = false;
  for (int op = 0; op < 300; ++op) {
    if (!inBatch && below(25) == 0) {
      ASSERT_EQ(VEKBeginBatch(t.get()), 1);
      inBatch = true;
      saved = model;
    }
    const std::size_t which = below(shapes.size() + 4);  // a view or an order
    const int32_t count = countOf(which);
    const std::size_t kind = below(10);
    if (kind < 4 || count == 0 || model.size() < 10) {
      model.push_back(make());
      ASSERT_TRUE(AddRecord(t.get(), model.back(), numberOf(which))) << VEKLastError();
    } else if (kind < 7) {
      const int32_t position = static_cast<int32_t>(below(static_cast<std::size_t>(count))) + 1;
      const std::size_t slot = slotAt(which, position);
      ASSERT_EQ(VEKDel(t.get(), numberOf(which), position), 1) << VEKLastError();
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(slot));
    } else {
      const int32_t position = static_cast<int32_t>(below(static_cast<std::size_t>(count))) + 1;
      const std::size_t slot = slotAt(which, position);
      Record r = below(3) == 0 ? model[slot] : make();
      EntryBuffers buffers(r);
      ASSERT_EQ(VEKPut(t.get(), numberOf(which), position, buffers.Get()), 1) << VEKLastError();
      model[slot] = r;
    }
    if (inBatch && below(8) == 0) {
      const bool commit = below(2) == 0;
      ASSERT_EQ(VEKEndBatch(t.get(), commit ? 1 : 0), 1) << VEKLastError();
      if (!commit) model = saved;
      inBatch = false;
    }
    if (!inBatch) {
      ASSERT_NO_FATAL_FAILURE(verify(model, op));
    }
  }
  if (inBatch) {
    ASSERT_EQ(VEKEndBatch(t.get(), 1), 1);
  }
  ASSERT_NO_FATAL_FAILURE(verify(model, -1));
}

INSTANTIATE_TEST_SUITE_P(Seeds, ViewModelTest, ::testing::Values(1u, 2u, 3u));

// Enough records that the ids of a view fill many chunks, which split and
// merge as records come and go.
TEST(ViewChunks, ManyRecordsStayExact) {
  const TableDef def{{{"n", fkLong}}, {{"by_n", {1}}}};
  TempDir dir(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  const std::string path = dir.File("c.vek");
  ASSERT_TRUE(CreateTable(path, def));
  TablePtr t = OpenTable(path);
  ASSERT_NE(t, nullptr);
  std::vector<Record> model;
  ASSERT_EQ(VEKBeginBatch(t.get()), 1);
  for (int i = 0; i < 9000; ++i) {
    model.push_back({Raw<int32_t>((i * 7919) % 5000)});
    ASSERT_TRUE(AddRecord(t.get(), model.back()));
  }
  ASSERT_EQ(VEKEndBatch(t.get(), 1), 1);
  const std::vector<Cond> conds = {{1, voNotEqual, Raw<int32_t>(3)}};
  const int32_t view = Open(t.get(), 1, conds);
  ASSERT_GE(view, VEK_FIRST_VIEW);
  // Add many equal keys in one place (splits), then delete most (merges).
  ASSERT_EQ(VEKBeginBatch(t.get()), 1);
  for (int i = 0; i < 5000; ++i) {
    model.push_back({Raw<int32_t>(2500)});
    ASSERT_TRUE(AddRecord(t.get(), model.back(), view));
  }
  ASSERT_EQ(VEKEndBatch(t.get(), 1), 1);
  EXPECT_EQ(ReadView(t.get(), view), ModelView(def, 1, conds, model));
  int32_t first = 0;
  EntryBuffers key(Record{Raw<int32_t>(2500)});
  ASSERT_EQ(VEKFind(t.get(), view, key.Get(), &first), 1);
  ASSERT_EQ(VEKBeginBatch(t.get()), 1);
  for (int i = 0; i < 4500; ++i) ASSERT_EQ(VEKDel(t.get(), view, first), 1) << VEKLastError();
  ASSERT_EQ(VEKEndBatch(t.get(), 1), 1);
  std::vector<Record> left = ModelView(def, 1, conds, model);
  left.erase(left.begin() + first - 1, left.begin() + first - 1 + 4500);
  EXPECT_EQ(ReadView(t.get(), view), left);
  EXPECT_EQ(VEKCheck(t.get()), 1) << VEKLastError();
}

// Conditions by the thousand. SQLite tests a read's conditions on key
// columns only up to a few dozen of them (an AND of a thousand nests too
// deep for it: "Expression tree is too large"); past that the engine tests
// every condition itself on the whole records. At and past each limit that
// could apply (the engine's 64, SQLite's expression depth of 1000, the
// 32766 parameters of its default build) the views match the model, in
// every way a view is read: the order of adding read in row order or
// through an index that holds the fields, an index order read through the
// table or through the index alone, on a table whose every field has a key
// column and on one whose fields partly have none. A real filter stands
// first, in the middle and last; the rest are not-equal conditions that
// every record satisfies.
TEST(ViewManyConditions, AtAndPastEveryLimitMatchTheModel) {
  TempDir dir;
  const TableDef keyed = AllTypes();
  const TableDef partly{{{"name", fkString}, {"n", fkLong}, {"note", fkString}, {"x", fkDouble}},
                        {{"by_name", {1}}, {"by_n", {2}}}};
  std::vector<Record> partlyRecords;
  for (int i = 0; i < 150; ++i)
    partlyRecords.push_back(
        {StringValue(std::string(1, static_cast<char>('a' + i % 7)) + std::to_string(i % 5)),
         Raw<int32_t>(i % 11 - 5), StringValue(i % 3 ? "note" : ""), Raw(i * 0.5 - 20)});
  struct Table {
    const TableDef* def;
    std::vector<Record> records;
    TablePtr t;
  } tables[] = {{&keyed, EdgeRecords(keyed, 150), nullptr}, {&partly, partlyRecords, nullptr}};
  for (Table& table : tables) {
    const std::string path = dir.File(table.def == &keyed ? "keyed.vek" : "partly.vek");
    ASSERT_TRUE(CreateTable(path, *table.def));
    table.t = OpenTable(path);
    ASSERT_NE(table.t, nullptr);
    ASSERT_EQ(VEKBeginBatch(table.t.get()), 1);
    for (const Record& r : table.records) ASSERT_TRUE(AddRecord(table.t.get(), r)) << VEKLastError();
    ASSERT_EQ(VEKEndBatch(table.t.get(), 1), 1) << VEKLastError();
  }
  // A condition on field `field` that every record satisfies (none holds k).
  auto none = [](const TableDef& def, int field, int k) -> Cond {
    switch (def.fields[static_cast<std::size_t>(field - 1)].kind) {
      case fkString: return {field, voNotEqual, StringValue("none " + std::to_string(k))};
      case fkChar: return {field, voNotEqual, Raw<uint8_t>(static_cast<uint8_t>('c' + k % 20))};
      case fkShort: return {field, voNotEqual, Raw<int16_t>(static_cast<int16_t>(2 + k % 30000))};
      case fkLong: return {field, voNotEqual, Raw<int32_t>(1000 + k)};
      case fkDouble: return {field, voNotEqual, Raw(k + 0.25)};
      default: throw std::logic_error("no such field here");
    }
  };
  struct Case {
    const char* label;
    std::size_t table;
    int32_t index;
    std::vector<int> fields;  // those of the conditions that every record satisfies
    std::vector<Cond> filters;
  };
  const Case cases[] = {
      {"fields of many indexes, the order of adding (the table read)",
       0,
       0,
       {1, 3, 4, 11},
       {{4, voNotEqual, Raw<int32_t>(7)}, {1, voStartsWith, StringValue("a")}, {11, voLess, Raw(1.0)}}},
      {"fields of one index, the order of adding (that index read)",
       0,
       0,
       {2, 11},
       {{2, voNotEqual, Raw<uint8_t>('a')},
        {11, voGreaterOrEqual, Raw(-1.0)},
        {2, voLess, Raw<uint8_t>(0xff)}}},
      {"fields of one index, its order (the index alone read)",
       0,
       14,
       {2, 11},
       {{2, voNotEqual, Raw<uint8_t>('a')},
        {11, voGreaterOrEqual, Raw(-1.0)},
        {2, voLess, Raw<uint8_t>(0xff)}}},
      {"fields of many indexes, an index order (the table read)",
       0,
       4,
       {1, 3, 4, 11},
       {{4, voEqual, Raw<int32_t>(7)}, {1, voContains, StringValue("b")}, {3, voGreater, Raw<int16_t>(-1)}}},
      {"fields with and without key columns, the order of adding",
       1,
       0,
       {1, 4},
       {{3, voIsEmpty, {}}, {2, voGreater, Raw<int32_t>(-3)}, {1, voStartsWith, StringValue("b")}}},
      {"fields with and without key columns, an index order",
       1,
       2,
       {1, 4},
       {{4, voGreaterOrEqual, Raw(-10.0)},
        {1, voNotEqual, StringValue("c2")},
        {3, voEqual, StringValue("note")}}},
  };
  for (const std::size_t n : {std::size_t{64}, std::size_t{65}, std::size_t{999}, std::size_t{1000},
                              std::size_t{1001}, std::size_t{40000}})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(n) + " conditions");
      if (n == 40000 && c.index != 0) continue;  // the largest once for each table is enough
      Table& table = tables[c.table];
      std::vector<Cond> conds;
      for (std::size_t k = 0; k < n; ++k) {
        if (k == 0 || k == n / 2 || k == n - 1)
          conds.push_back(c.filters[k == 0 ? 0 : k == n - 1 ? 2 : 1]);
        else
          conds.push_back(none(*table.def, c.fields[k % c.fields.size()], static_cast<int>(k)));
      }
      const int32_t view = Open(table.t.get(), c.index, conds);
      ASSERT_GE(view, VEK_FIRST_VIEW) << VEKLastError();
      const std::vector<Record> want = ModelView(*table.def, c.index, conds, table.records);
      EXPECT_FALSE(want.empty());
      EXPECT_EQ(ReadView(table.t.get(), view), want);
      ASSERT_EQ(VEKCloseView(table.t.get(), view), 1);
    }
}

}  // namespace

// Views large enough to fill many chunks, of each kind a view can hold
// (most records of its order, few of them, and runs of records far apart),
// in the order of adding and in an index order, kept exact through many
// adds in one place, deletes of a long run, and a rolled-back batch of
// random changes; and opened again on the table the deletes left.
struct ListCase {
  const char* what;
  int32_t (*mark)(int i);  // field m of the i-th record of the table
  int32_t wanted;          // the views hold the records whose m is this
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.what; }

class ViewListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ViewListTest, ManyChangesKeepTheViewsExact) {
  const ListCase& c = GetParam();
  const TableDef def{{{"n", fkLong}, {"m", fkLong}}, {{"by_n", {1}}}};
  TempDir dir(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  const std::string path = dir.File("l.vek");
  ASSERT_TRUE(CreateTable(path, def));
  TablePtr t = OpenTable(path);
  ASSERT_NE(t, nullptr);
  std::vector<Record> model;
  auto add = [&](int32_t n, int32_t m) {
    model.push_back({Raw<int32_t>(n), Raw<int32_t>(m)});
    return AddRecord(t.get(), model.back());
  };
  ASSERT_EQ(VEKBeginBatch(t.get()), 1);
  for (int i = 0; i < 9000; ++i) ASSERT_TRUE(add((i * 7919) % 5000, c.mark(i)));
  ASSERT_EQ(VEKEndBatch(t.get(), 1), 1);
  const Cond wanted{2, voEqual, Raw<int32_t>(c.wanted)};
  // In the order of adding; in the index order; in a small part of it
  // (whose records are looked up one by one); in the order of adding on the
  // index's key field.
  const Shape shapes[] = {{0, {wanted}},
                          {1, {wanted}},
                          {1, {{1, voLess, Raw<int32_t>(200)}, wanted}},
                          {0, {{1, voLess, Raw<int32_t>(2000)}}}};  // read through the index
  std::vector<int32_t> views;
  for (const Shape& shape : shapes) {
    views.push_back(Open(t.get(), shape.index, shape.conds));
    ASSERT_GE(views.back(), VEK_FIRST_VIEW) << VEKLastError();
  }
  auto verify = [&](const char* step) {
    ASSERT_EQ(VEKCheck(t.get()), 1) << step << ": " << VEKLastError();
    for (std::size_t i = 0; i < views.size(); ++i)
      ASSERT_EQ(ReadView(t.get(), views[i]), ModelView(def, shapes[i].index, shapes[i].conds, model))
          << step << ", view " << i;
  };
  ASSERT_NO_FATAL_FAILURE(verify("opened"));

  // Many equal keys in one place, every third one in the views.
  ASSERT_EQ(VEKBeginBatch(t.get()), 1);
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(add(2500, i % 3 == 0 ? c.wanted : c.wanted + 1));
  ASSERT_EQ(VEKEndBatch(t.get(), 1), 1);
  ASSERT_NO_FATAL_FAILURE(verify("added in one place"));

  // Most of them deleted again, through the index order.
  int32_t first = 0;
  EntryBuffers key(Record{Raw<int32_t>(2500)});
  ASSERT_EQ(VEKFind(t.get(), 1, key.Get(), &first), 1);
  const std::vector<std::size_t> slots = OrderSlots(def, 1, model);
  std::vector<std::size_t> gone(slots.begin() + first - 1, slots.begin() + first - 1 + 4500);
  ASSERT_EQ(VEKBeginBatch(t.get()), 1);
  for (int i = 0; i < 4500; ++i) ASSERT_EQ(VEKDel(t.get(), 1, first), 1) << VEKLastError();
  ASSERT_EQ(VEKEndBatch(t.get(), 1), 1);
  std::sort(gone.rbegin(), gone.rend());
  for (std::size_t slot : gone) model.erase(model.begin() + static_cast<std::ptrdiff_t>(slot));
  ASSERT_NO_FATAL_FAILURE(verify("deleted a run"));
  // Opened again on the table with gaps in its row ids, itself opened again.
  t.reset();
  t = OpenTable(path);
  ASSERT_NE(t, nullptr);
  for (std::size_t i = views.size(); i-- > 0;) {  // the index orders first
    views[i] = Open(t.get(), shapes[i].index, shapes[i].conds);
    ASSERT_GE(views[i], VEK_FIRST_VIEW) << VEKLastError();
  }
  ASSERT_NO_FATAL_FAILURE(verify("opened again"));

  // Random adds, deletes and puts in a batch that is rolled back.
  std::mt19937_64 rng(7);
  const std::vector<Record> before = model;
  ASSERT_EQ(VEKBeginBatch(t.get()), 1);
  for (int i = 0; i < 300; ++i) {
    const auto n = static_cast<int32_t>(rng() % 5000);
    const int32_t m = rng() % 2 == 0 ? c.wanted : c.mark(static_cast<int>(rng() % 9000));
    const auto position = static_cast<int32_t>(1 + rng() % static_cast<uint64_t>(t->RecordCount));
    switch (rng() % 3) {
      case 0: ASSERT_TRUE(add(n, m)) << VEKLastError(); break;
      case 1: ASSERT_EQ(VEKDel(t.get(), 0, position), 1) << VEKLastError(); break;
      default: {
        EntryBuffers values(Record{Raw<int32_t>(n), Raw<int32_t>(m)});
        ASSERT_EQ(VEKPut(t.get(), 0, position, values.Get()), 1) << VEKLastError();
      }
    }
  }
  ASSERT_EQ(VEKEndBatch(t.get(), 0), 1);
  model = before;
  ASSERT_NO_FATAL_FAILURE(verify("rolled back"));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ViewListTest,
    ::testing::Values(ListCase{"most", [](int i) { return i % 1000 == 3 ? 1 : 0; }, 0},
                      ListCase{"few", [](int i) { return i % 50 == 0 ? 1 : 0; }, 1},
                      ListCase{"far_apart", [](int i) { return i < 1000 || i >= 8000 ? 1 : 0; }, 1}),
    [](const ::testing::TestParamInfo<ListCase>& p) { return std::string(p.param.what); });
