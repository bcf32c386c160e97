// The engine against an in-memory model of a table: thousands of random
// adds, deletes and puts at random positions of random orders and reads,
// batches of them committed or rolled back, with close, reopen and a full check of the
// file in between, over all twelve types and their edge values.
//
// The model is the list of records in the order of adding; the order of an
// index is that list stably sorted by the index's keys with the comparison
// rule of VekTestSupport.h. Every read is checked byte for byte.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "OlderFormat.h"
#include "VekTestSupport.h"

namespace {

using namespace vektest;

// ------------------------------------------------------------ value source

template <typename T>
Value Bits(uint64_t bits) {
  T value;
  static_assert(sizeof(T) <= sizeof bits);
  std::memcpy(&value, &bits, sizeof value);
  return Raw(value);
}

// Random values of every type: half of them edge values, many of them equal
// to one another so that equal keys are common.
class ValueSource {
 public:
  explicit ValueSource(uint64_t seed) : rng_(seed) {}

  uint64_t Next() { return rng_(); }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  bool OneIn(std::size_t n) { return Below(n) == 0; }

  Value Make(TFieldKind kind) {
    switch (kind) {
      case fkString: return MakeString();
      case fkChar:
      case fkByte: return Pick<uint8_t>({0, 1, 'a', 0x7f, 0x80, 0xff});
      case fkBoolean: return Raw(static_cast<uint8_t>(OneIn(2) ? Below(3) : (OneIn(2) ? 0xff : Next())));
      case fkShort: return Pick<int16_t>({INT16_MIN, INT16_MIN + 1, -1, 0, 1, INT16_MAX});
      case fkLong: return Pick<int32_t>({INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX});
      case fkInt64:
        return Pick<int64_t>(
            {INT64_MIN, INT64_MIN + 1, -1, 0, 1, INT64_MAX, int64_t{1} << 53, (int64_t{1} << 53) + 1});
      case fkWord: return Pick<uint16_t>({0, 1, 0x7fff, 0x8000, 0xffff});
      case fkLongWord: return Pick<uint32_t>({0, 1, 0x7fffffffu, 0x80000000u, 0xffffffffu});
      case fkUInt64:
        return Pick<uint64_t>({0, 1, 0x7fffffffffffffffull, 0x8000000000000000ull, UINT64_MAX, UINT64_MAX - 1,
                               (uint64_t{1} << 53) + 1});
      case fkSingle: return MakeSingle();
      case fkDouble: return MakeDouble();
      default: throw std::logic_error("no such field kind");
    }
  }

  Record MakeRecord(const std::vector<TFieldKind>& kinds) {
    Record record;
    for (TFieldKind kind : kinds) record.push_back(Make(kind));
    return record;
  }

 private:
  // An edge value, a small number (so that keys repeat) or any bits.
  template <typename T>
  Value Pick(std::initializer_list<T> edges) {
    switch (Below(3)) {
      case 0: return Raw(*(edges.begin() + Below(edges.size())));
      case 1: return Raw(static_cast<T>(Below(4)));
      default: return Bits<T>(Next());
    }
  }

  Value MakeString() {
    static const std::string kEdges[] = {"",
                                         "a",
                                         "A",
                                         "ab",
                                         "abc",
                                         std::string("a\0", 2),
                                         std::string("a\0b", 3),
                                         std::string(1, '\0'),
                                         std::string(2, '\0'),
                                         "\x7f",
                                         "\x80",
                                         "\xff",
                                         "\xff\xff",
                                         "a\xff",
                                         std::string(300, 'x')};
    static const char kAlphabet[] = {'\0', 'a', 'b', '\x7f', '\x80', '\xff'};
    if (OneIn(2)) return StringValue(kEdges[Below(std::size(kEdges))]);
    std::size_t length = Below(8);
    if (OneIn(40)) length = 200 + Below(3000);
    if (OneIn(400)) length = 70000 + Below(30000);  // larger than a storage page
    std::string text(length, '\0');
    for (char& c : text)
      c = length > 100 ? static_cast<char>(Next()) : kAlphabet[Below(std::size(kAlphabet))];
    return StringValue(text);
  }

  Value MakeSingle() {
    static const uint32_t kEdges[] = {
        0x00000000u,  // +0
        0x80000000u,  // -0
        0x7f800000u,  // +inf
        0xff800000u,  // -inf
        0x7fc00000u,  // quiet NaN
        0x7fc00001u,  // NaN with a payload
        0x7f800001u,  // signalling NaN
        0xffc12345u,  // negative NaN
        0x00000001u,  // smallest subnormal
        0x80000001u,  // its negative
        0x00800000u,  // smallest normal
        0x7f7fffffu,  // largest
        0xff7fffffu,  // most negative
        0x3f800000u,  // 1
        0xbf800000u,  // -1
        0x3dcccccdu,  // nearest to 0.1
    };
    switch (Below(3)) {
      case 0: return Bits<float>(kEdges[Below(std::size(kEdges))]);
      case 1: return Raw(static_cast<float>(static_cast<int>(Below(7)) - 3) / 2.0f);
      default: return Bits<float>(Next());
    }
  }

  Value MakeDouble() {
    static const uint64_t kEdges[] = {
        0x0000000000000000ull,  // +0
        0x8000000000000000ull,  // -0
        0x7ff0000000000000ull,  // +inf
        0xfff0000000000000ull,  // -inf
        0x7ff8000000000000ull,  // quiet NaN
        0x7ff8dead0000beefull,  // NaN with a payload
        0x7ff0000000000001ull,  // signalling NaN
        0xfff8000000000001ull,  // negative NaN
        0x0000000000000001ull,  // smallest subnormal
        0x8000000000000001ull,  // its negative
        0x0010000000000000ull,  // smallest normal
        0x7fefffffffffffffull,  // largest
        0xffefffffffffffffull,  // most negative
        0x3ff0000000000000ull,  // 1
        0xbff0000000000000ull,  // -1
        0x3fb999999999999aull,  // nearest to 0.1
        0x4340000000000001ull,  // 2^53 + 2: beyond exact 64-bit integer doubles
    };
    switch (Below(3)) {
      case 0: return Bits<double>(kEdges[Below(std::size(kEdges))]);
      case 1: return Raw(static_cast<double>(static_cast<int>(Below(7)) - 3) / 2.0);
      default: return Bits<double>(Next());
    }
  }

  std::mt19937_64 rng_;
};

// ------------------------------------------------------------ table shapes

TableDef AllTypes() {
  TableDef def = EveryTypeEachIndexed();
  def.indexes.push_back({"flag_c_s", {12, 2, 1}});
  def.indexes.push_back({"d_i64", {11, 5}});
  def.indexes.push_back({"b_w_lw_u64", {6, 7, 8, 9}});
  def.indexes.push_back({"f_sh_l_flag", {10, 3, 4, 12}});
  def.indexes.push_back({"s_d", {1, 11}});
  return def;
}

TableDef Narrow() { return {{{"name", fkString}, {"n", fkLong}}, {{"n_name", {2, 1}}, {"name", {1}}}}; }

TableDef NoIndexes() { return {{{"x", fkDouble}, {"s", fkString}, {"ok", fkBoolean}}, {}}; }

struct Scenario {
  const char* name;
  TableDef (*def)();
  uint64_t seed;
  int operations;
  std::size_t batchChanges;         // the most changes in one batch; large batches split and merge ranges
  bool everyValueInRecord = false;  // a file of the earlier layout: the record's bytes hold every value
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// ------------------------------------------------------------------ the run

// A folder in memory where there is one: this test checks the engine's
// logic, and durable writes to a disk only slow it down (the crash test
// covers durability).
std::string ModelFolderBase() { return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }

class ModelTest : public ::testing::TestWithParam<Scenario> {
 protected:
  static constexpr int kVerifyEvery = 250;

  void SetUp() override {
    def_ = GetParam().def();
    kinds_ = KindsOf(def_);
    sorted_.resize(def_.indexes.size());
    path_ = dir_.File("model.vek");
    ASSERT_TRUE(CreateTable(path_, def_));
    if (GetParam().everyValueInRecord) {
      ASSERT_NO_THROW(MakeVersion3(path_));
    }
    table_ = OpenTable(path_);
    ASSERT_NE(table_, nullptr);
    ASSERT_EQ(DefOfTable(table_.get()), def_);
  }

  int32_t IndexCount() const { return static_cast<int32_t>(def_.indexes.size()); }

  // Adding-order slot of the record at position (1-based) of order index.
  std::size_t SlotAt(int32_t index, std::size_t position) const {
    return index == 0 ? position - 1 : sorted_[static_cast<std::size_t>(index - 1)][position - 1];
  }

  void CheckRead(int32_t index, std::size_t position, const std::string& when) {
    const Record& expected = model_[SlotAt(index, position)];
    Record actual;
    ASSERT_TRUE(GetRecord(table_.get(), index, static_cast<int32_t>(position), actual))
        << when << ": VEKGet failed at index " << index << " position " << position << ": " << VEKLastError();
    ASSERT_EQ(actual, expected) << when << ": index " << index << " position " << position << "\n  expected "
                                << Describe(expected) << "\n  read     " << Describe(actual);
  }

  int32_t RandomIndex(ValueSource& source) const {
    return static_cast<int32_t>(source.Below(static_cast<std::size_t>(IndexCount()) + 1));
  }

  void Add(ValueSource& source, int op) {
    const Record record = source.MakeRecord(kinds_);
    const int32_t index = RandomIndex(source);
    ASSERT_TRUE(AddRecord(table_.get(), record, index))
        << "op " << op << ": VEKAdd failed for " << Describe(record) << ": " << VEKLastError();
    model_.push_back(record);
    // The newest record goes after every record with equal keys.
    for (std::size_t k = 0; k < sorted_.size(); ++k) {
      auto& order = sorted_[k];
      const auto& keys = def_.indexes[k].keys;
      const auto at =
          std::upper_bound(order.begin(), order.end(), record, [&](const Record& r, std::size_t slot) {
            return CompareByKeys(kinds_, keys, r, model_[slot]) < 0;
          });
      order.insert(at, model_.size() - 1);
    }
  }

  // Puts in order `index` of slot: where its keys now sort, among equal keys
  // by its place in the order of adding.
  void Place(std::size_t k, std::size_t slot) {
    auto& order = sorted_[k];
    const auto& keys = def_.indexes[k].keys;
    const auto at = std::find_if(order.begin(), order.end(), [&](std::size_t other) {
      const int c = CompareByKeys(kinds_, keys, model_[slot], model_[other]);
      return c < 0 || (c == 0 && other > slot);
    });
    order.insert(at, slot);
  }

  // Replaces a record at a random position of a random order: a new record,
  // the same one again, or the same one with only its first field changed.
  void Put(ValueSource& source, int op) {
    const int32_t index = RandomIndex(source);
    const std::size_t position = 1 + source.Below(model_.size());
    CheckRead(index, position, "op " + std::to_string(op) + " (before put)");
    if (HasFatalFailure()) return;
    const std::size_t slot = SlotAt(index, position);
    Record record = source.MakeRecord(kinds_);
    if (source.OneIn(4)) {
      record = model_[slot];
    } else if (source.OneIn(3)) {
      Record changed = model_[slot];
      changed[0] = record[0];
      record = changed;
    }
    EntryBuffers buffers(record);
    ASSERT_NE(VEKPut(table_.get(), index, static_cast<int32_t>(position), buffers.Get()), 0)
        << "op " << op << ": VEKPut failed at index " << index << " position " << position << ": "
        << VEKLastError();
    model_[slot] = record;
    for (std::size_t k = 0; k < sorted_.size(); ++k) {
      sorted_[k].erase(std::find(sorted_[k].begin(), sorted_[k].end(), slot));
      Place(k, slot);
    }
  }

  void Remove(std::size_t slot) {
    model_.erase(model_.begin() + static_cast<std::ptrdiff_t>(slot));
    for (auto& order : sorted_) {
      order.erase(std::find(order.begin(), order.end(), slot));
      for (std::size_t& s : order)
        if (s > slot) --s;
    }
  }

  void Delete(ValueSource& source, int op) {
    const int32_t index = RandomIndex(source);
    const std::size_t position = 1 + source.Below(model_.size());
    CheckRead(index, position, "op " + std::to_string(op) + " (before delete)");
    if (HasFatalFailure()) return;
    ASSERT_NE(VEKDel(table_.get(), index, static_cast<int32_t>(position)), 0)
        << "op " << op << ": VEKDel failed at index " << index << " position " << position << ": "
        << VEKLastError();
    Remove(SlotAt(index, position));
  }

  // A batch of adds and deletes (mostly adds, or mixed), read from inside,
  // then committed or rolled back.
  void Batch(ValueSource& source, int op) {
    const std::vector<Record> modelBefore = model_;
    const auto sortedBefore = sorted_;
    ASSERT_NE(VEKBeginBatch(table_.get()), 0) << "op " << op << ": " << VEKLastError();
    const std::size_t changes = 1 + source.Below(GetParam().batchChanges);
    const std::size_t addShare = source.OneIn(2) ? 90 : 55;
    for (std::size_t i = 0; i < changes; ++i) {
      if (model_.empty() || source.Below(100) < addShare)
        Add(source, op);
      else if (source.OneIn(4))
        Put(source, op);
      else
        Delete(source, op);
      if (HasFatalFailure()) return;
      if (source.OneIn(50)) ReadOne(source, op);
      if (HasFatalFailure()) return;
    }
    if (!model_.empty()) ReadPage(source, op);
    if (HasFatalFailure()) return;
    const bool commit = !source.OneIn(3);
    ASSERT_NE(VEKEndBatch(table_.get(), commit ? 1 : 0), 0) << "op " << op << ": " << VEKLastError();
    if (!commit) {
      model_ = modelBefore;
      sorted_ = sortedBefore;
    }
  }

  void ReadOne(ValueSource& source, int op) {
    const int32_t index = RandomIndex(source);
    CheckRead(index, 1 + source.Below(model_.size()), "op " + std::to_string(op));
  }

  // A page as the program reads it: up to 100 consecutive positions of one
  // order from a random start.
  void ReadPage(ValueSource& source, int op) {
    const int32_t index = RandomIndex(source);
    const std::size_t first = 1 + source.Below(model_.size());
    for (std::size_t p = first; p < first + 100 && p <= model_.size(); ++p) {
      CheckRead(index, p, "op " + std::to_string(op) + " (page from " + std::to_string(first) + ")");
      if (HasFatalFailure()) return;
    }
  }

  void VerifyAll(const std::string& when) {
    ASSERT_EQ(table_->RecordCount, static_cast<int32_t>(model_.size())) << when;
    for (int32_t index = 0; index <= IndexCount(); ++index) {
      // The orders kept up to date along the way agree with a fresh sort.
      if (index > 0) {
        ASSERT_EQ(sorted_[static_cast<std::size_t>(index - 1)], OrderSlots(def_, index, model_)) << when;
      }
      for (std::size_t p = 1; p <= model_.size(); ++p) {
        CheckRead(index, p, when);
        if (HasFatalFailure()) return;
      }
      // One past the end is refused, for that reason.
      const auto past = static_cast<int32_t>(model_.size() + 1);
      ASSERT_EQ(VEKGet(table_.get(), index, past, table_->ReadBuffers, 0), 0) << when << ": index " << index;
      ASSERT_TRUE(
          ReasonHas("position " + std::to_string(past) + " is outside 1.." + std::to_string(past - 1)))
          << when << ": index " << index;
    }
  }

  void Reopen(const std::string& when) {
    table_.reset();
    table_ = OpenTable(path_);
    ASSERT_NE(table_, nullptr) << when << ": reopening failed: " << VEKLastError();
    ASSERT_EQ(DefOfTable(table_.get()), def_) << when;
    ASSERT_NE(VEKCheck(table_.get()), 0) << when << ": " << VEKLastError();
  }

  TempDir dir_{ModelFolderBase()};
  TableDef def_;
  std::vector<TFieldKind> kinds_;
  std::string path_;
  TablePtr table_;
  std::vector<Record> model_;                     // the records in the order of adding
  std::vector<std::vector<std::size_t>> sorted_;  // per index: adding-order slots by position
};

TEST_P(ModelTest, MatchesModelThroughAddsDeletesReadsAndReopens) {
  const Scenario& scenario = GetParam();
  ValueSource source(scenario.seed);
  const int reopenEvery = scenario.operations / 3;

  for (int op = 1; op <= scenario.operations; ++op) {
    const std::size_t roll = source.Below(100);
    if (roll < 3) {
      Batch(source, op);
    } else if (model_.empty() || roll < 55) {
      Add(source, op);
    } else if (roll < 80) {
      Delete(source, op);
    } else if (roll < 88) {
      Put(source, op);
    } else if (roll < 95) {
      ReadOne(source, op);
    } else {
      ReadPage(source, op);
    }
    if (HasFatalFailure()) return;
    ASSERT_EQ(table_->RecordCount, static_cast<int32_t>(model_.size())) << "op " << op;

    if (op % kVerifyEvery == 0) {
      VerifyAll("after op " + std::to_string(op));
      if (HasFatalFailure()) return;
    }
    if (op % reopenEvery == 0) {
      Reopen("after op " + std::to_string(op));
      if (HasFatalFailure()) return;
      VerifyAll("reopened after op " + std::to_string(op));
      if (HasFatalFailure()) return;
    }
  }

  // Delete everything, alternating between the ends of different orders.
  for (int op = 0; !model_.empty(); ++op) {
    const auto index = static_cast<int32_t>(op % (IndexCount() + 1));
    const std::size_t position = (op % 2 == 0) ? 1 : model_.size();
    ASSERT_NE(VEKDel(table_.get(), index, static_cast<int32_t>(position)), 0)
        << "final delete " << op << ": " << VEKLastError();
    Remove(SlotAt(index, position));
    ASSERT_EQ(table_->RecordCount, static_cast<int32_t>(model_.size()));
    if (model_.size() % (model_.size() > 1000 ? 997 : 97) == 0) {
      VerifyAll("emptying, " + std::to_string(model_.size()) + " left");
      if (HasFatalFailure()) return;
    }
  }
  Reopen("emptied");
  if (HasFatalFailure()) return;
  EXPECT_EQ(table_->RecordCount, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, ModelTest,
    ::testing::Values(Scenario{"AllTypesSeed1", AllTypes, 1, 3000, 20},
                      Scenario{"AllTypesSeed2", AllTypes, 20240611, 3000, 20},
                      Scenario{"NarrowSeed3", Narrow, 3, 3000, 20},
                      Scenario{"NarrowSeed4", Narrow, 4, 2000, 20},
                      Scenario{"NoIndexesSeed5", NoIndexes, 5, 2000, 20},
                      Scenario{"NarrowLargeBatchesSeed6", Narrow, 6, 250, 4000},
                      Scenario{"AllTypesLargeBatchesSeed7", AllTypes, 7, 150, 3000},
                      Scenario{"AllTypesEveryValueInRecordSeed8", AllTypes, 8, 2000, 20, true},
                      Scenario{"NarrowEveryValueInRecordSeed9", Narrow, 9, 1000, 200, true}),
    [](const ::testing::TestParamInfo<Scenario>& param) { return std::string(param.param.name); });

}  // namespace
