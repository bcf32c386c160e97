// Soak: a long run of durable adds, deletes and puts at random positions of
// random orders, finds of random keys, and batches of changes committed or
// rolled back, on one table, checked against a model written independently
// of the engine (ordered trees with rank lookup). Reports the latency of each
// kind of operation, the slowest one and the peak memory, and fails on any
// difference.
//
//   soak_bench [--ops N] [--initial N] [--dir DIR] [--seed S]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "BenchCommon.h"
#include "BenchTable.h"
#include "Bytes.h"
#include "Engine.h"
#include "Errors.h"
#include "FieldKinds.h"
#include "TableDef.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"

namespace {

using bench::Clock;
using bench::Ms;
using bench::PeakRssMb;

// A record of the soak table: name (string), n (long), d (double), flag
// (boolean). Index 1: name; index 2: (n, d); index 3: (flag, name).
struct Rec {
  std::string name;
  int32_t n = 0;
  double d = 0;
  uint8_t flag = 0;
};

// The model's order of doubles: numbers by value (-0 equal to +0), NaN after
// every number, all NaNs equal.
int CompareDouble(double a, double b) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareName(const std::string& a, const std::string& b) {
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::vector<Rec> g_records;  // by sequence number (order of adding)

// A key looked for: it sorts before every record of an equal key.
constexpr uint32_t kProbe = std::numeric_limits<uint32_t>::max();
Rec g_probe;

const Rec& RecordOf(uint32_t seq) { return seq == kProbe ? g_probe : g_records[seq]; }

int CompareBy(int index, uint32_t x, uint32_t y) {
  const Rec& a = RecordOf(x);
  const Rec& b = RecordOf(y);
  int c = 0;
  switch (index) {
    case 1: c = CompareName(a.name, b.name); break;
    case 2:
      c = a.n < b.n ? -1 : (a.n > b.n ? 1 : 0);
      if (c == 0) c = CompareDouble(a.d, b.d);
      break;
    case 3:
      c = (a.flag != 0) - (b.flag != 0);
      if (c == 0) c = CompareName(a.name, b.name);
      break;
    default: break;
  }
  if (c != 0) return c;
  if (x == kProbe || y == kProbe) return x == y ? 0 : (x == kProbe ? -1 : 1);
  return x < y ? -1 : (x > y ? 1 : 0);  // equal keys: order of adding
}

template <int Index>
struct Less {
  bool operator()(uint32_t x, uint32_t y) const { return CompareBy(Index, x, y) < 0; }
};

template <typename Cmp>
using RankTree = __gnu_pbds::tree<uint32_t, __gnu_pbds::null_type, Cmp, __gnu_pbds::rb_tree_tag,
                                  __gnu_pbds::tree_order_statistics_node_update>;

struct Model {
  RankTree<std::less<uint32_t>> byAdding;
  RankTree<Less<1>> byName;
  RankTree<Less<2>> byNumber;
  RankTree<Less<3>> byFlag;

  std::size_t size() const { return byAdding.size(); }
  void Insert(uint32_t seq) {
    byAdding.insert(seq);
    byName.insert(seq);
    byNumber.insert(seq);
    byFlag.insert(seq);
  }
  uint32_t At(int index, std::size_t pos) const {
    switch (index) {
      case 0: return *byAdding.find_by_order(pos);
      case 1: return *byName.find_by_order(pos);
      case 2: return *byNumber.find_by_order(pos);
      default: return *byFlag.find_by_order(pos);
    }
  }
  void Erase(uint32_t seq) {
    byAdding.erase(seq);
    byName.erase(seq);
    byNumber.erase(seq);
    byFlag.erase(seq);
  }
  // The position (0-based) of the first record whose key in order index
  // (1..3) is not less than g_probe's.
  std::size_t LowerBound(int index) const {
    switch (index) {
      case 1: return byName.order_of_key(kProbe);
      case 2: return byNumber.order_of_key(kProbe);
      default: return byFlag.order_of_key(kProbe);
    }
  }
};

Rec RandomRec(std::mt19937_64& rng) {
  Rec r;
  const std::size_t length = rng() % 9;
  for (std::size_t i = 0; i < length; ++i) r.name += static_cast<char>("abcAB\xff\x01 "[rng() % 8]);
  r.n = static_cast<int32_t>(rng() % 50) - 25;
  switch (rng() % 10) {
    case 0: r.d = std::numeric_limits<double>::quiet_NaN(); break;
    case 1: r.d = -0.0; break;
    case 2: r.d = 0.0; break;
    default: r.d = static_cast<double>(static_cast<int64_t>(rng() % 200) - 100) / 8; break;
  }
  r.flag = static_cast<uint8_t>(rng() % 3);  // 2 is true as well
  return r;
}

void ToBuffers(const Rec& r, void** values) {
  void* grown = std::realloc(values[0], 4 + r.name.size());
  if (!grown) std::abort();
  values[0] = grown;
  const auto length = static_cast<int32_t>(r.name.size());
  std::memcpy(values[0], &length, 4);
  if (length) std::memcpy(static_cast<char*>(values[0]) + 4, r.name.data(), r.name.size());
  std::memcpy(values[1], &r.n, 4);
  std::memcpy(values[2], &r.d, 8);
  std::memcpy(values[3], &r.flag, 1);
}

bool SameAsBuffers(const Rec& r, void* const* buffers) {
  int32_t length;
  std::memcpy(&length, buffers[0], 4);
  if (length != static_cast<int32_t>(r.name.size()) ||
      std::memcmp(static_cast<const char*>(buffers[0]) + 4, r.name.data(), r.name.size()) != 0)
    return false;
  if (std::memcmp(buffers[1], &r.n, 4) != 0 || std::memcmp(buffers[2], &r.d, 8) != 0) return false;
  return std::memcmp(buffers[3], &r.flag, 1) == 0;
}

// Reads positions [first, last) of an order and compares with the model.
bool Check(TTableRec* t, const Model& model, int index, std::size_t first, std::size_t last) {
  for (std::size_t p = first; p < last && p < model.size(); ++p) {
    if (!vek::Get(t, index, static_cast<int32_t>(p + 1), t->ReadBuffers, 0) ||
        !SameAsBuffers(g_records[model.At(index, p)], t->ReadBuffers)) {
      std::printf("MISMATCH in order %d at position %zu\n", index, p + 1);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long ops = 100000, initial = 100000;
  std::string dir = "/tmp";
  uint64_t seed = 20261215;
  bench::BenchArgs args(argc, argv);
  while (args.Next()) {
    if (args.Is("--ops", 1))
      ops = static_cast<long>(args.Number());
    else if (args.Is("--initial", 1))
      initial = static_cast<long>(args.Number());
    else if (args.Is("--dir", 1))
      dir = args.Value();
    else if (args.Is("--seed", 1))
      seed = std::strtoull(args.Value(), nullptr, 10);
  }
  const std::string path = dir + "/vek_soak_" + std::to_string(getpid()) + ".vek";
  std::mt19937_64 rng(seed);

  TTableDef def;
  def.AddField("name", fkString);
  def.AddField("n", fkLong);
  def.AddField("d", fkDouble);
  def.AddField("flag", fkBoolean);
  def.AddIndex("ix1", {1});
  def.AddIndex("ix2", {2, 3});
  def.AddIndex("ix3", {4, 1});
  const auto fields = def.FieldBlock();
  const auto indexes = def.IndexBlock();

  Model model;
  for (long i = 0; i < initial; ++i) g_records.push_back(RandomRec(rng));
  if (!BuildTableThroughBatch(path.c_str(), *fields, *indexes, initial, [&](int64_t i, void** values) {
        ToBuffers(g_records[static_cast<std::size_t>(i)], values);
      })) {
    std::printf("building the table failed: %s\n", vek::LastError());
    return 1;
  }
  for (long i = 0; i < initial; ++i) model.Insert(static_cast<uint32_t>(i));

  TTableRec* t = vek::Open(path.c_str());
  if (!t) {
    std::printf("open failed\n");
    return 1;
  }
  TValueBuffers buffers(*fields);
  void** values = buffers.Data();
  enum Kind { kAdd, kDelete, kPut, kFind, kInBatch, kCommit, kRollback, kKinds };
  const char* const kindNames[kKinds] = {"durable add",     "durable delete", "durable put",   "find",
                                         "change in batch", "batch commit",   "batch rollback"};
  std::vector<double> times[kKinds];
  long batchChanges = 0;
  double slowest = 0;
  std::string slowestWhat;
  bool ok = true;
  // Inside a batch, how to undo each change in the model should the batch
  // be rolled back.
  std::vector<std::function<void()>> undo;
  bool inBatch = false;
  auto timed = [&](Kind kind, const std::string& what, const std::function<bool()>& call) {
    const auto s = Clock::now();
    const bool done = call();
    const double ms = Ms(Clock::now() - s);
    times[inBatch && kind <= kPut ? kInBatch : kind].push_back(ms);
    if (ms > slowest) {
      slowest = ms;
      slowestWhat = what;
    }
    if (!done) std::printf("%s failed: %s\n", what.c_str(), vek::LastError());
    return done;
  };
  // One change: an add, a delete or a put at a random position of a random
  // order, applied to the engine and the model alike.
  auto change = [&](long op) {
    const int index = static_cast<int>(rng() % 4);
    const int what = model.size() == 0 ? 0 : static_cast<int>(rng() % 3);
    const std::string where = " #" + std::to_string(op) + " in order " + std::to_string(index);
    if (what == 0) {
      g_records.push_back(RandomRec(rng));
      ToBuffers(g_records.back(), values);
      const auto seq = static_cast<uint32_t>(g_records.size() - 1);
      if (!timed(kAdd, "add" + where, [&] { return vek::Add(t, index, values); })) return false;
      model.Insert(seq);
      if (inBatch) undo.push_back([&model, seq] { model.Erase(seq); });
    } else if (what == 1) {
      const std::size_t pos = rng() % model.size();
      const uint32_t seq = model.At(index, pos);
      if (!timed(kDelete, "delete" + where,
                 [&] { return vek::Del(t, index, static_cast<int32_t>(pos + 1)); }))
        return false;
      model.Erase(seq);
      if (inBatch) undo.push_back([&model, seq] { model.Insert(seq); });
    } else {
      const std::size_t pos = rng() % model.size();
      const uint32_t seq = model.At(index, pos);
      const Rec replacement = RandomRec(rng);
      ToBuffers(replacement, values);
      if (!timed(kPut, "put" + where,
                 [&] { return vek::Put(t, index, static_cast<int32_t>(pos + 1), values); }))
        return false;
      const Rec old = g_records[seq];
      model.Erase(seq);
      g_records[seq] = replacement;
      model.Insert(seq);
      if (inBatch)
        undo.push_back([&model, seq, old] {
          model.Erase(seq);
          g_records[seq] = old;
          model.Insert(seq);
        });
    }
    return true;
  };
  const auto start = Clock::now();
  for (long op = 0; op < ops && ok; ++op) {
    const unsigned choice = static_cast<unsigned>(rng() % 100);
    if (choice < 80) {
      ok = change(op);
    } else if (choice < 95) {
      // A find of a key that is there or of a random one, in an index order.
      const int index = 1 + static_cast<int>(rng() % 3);
      g_probe =
          model.size() > 0 && rng() % 2 == 0 ? g_records[model.At(0, rng() % model.size())] : RandomRec(rng);
      ToBuffers(g_probe, values);
      int32_t position = 0;
      ok = timed(kFind, "find #" + std::to_string(op) + " in order " + std::to_string(index),
                 [&] { return vek::Find(t, index, values, &position); });
      if (ok && static_cast<std::size_t>(position) != model.LowerBound(index) + 1) {
        std::printf("MISMATCH: find #%ld in order %d gave %d, the model %zu\n", op, index, position,
                    model.LowerBound(index) + 1);
        ok = false;
      }
    } else {
      // A batch of 1 to 200 changes, kept or rolled back.
      const bool commit = rng() % 3 != 0;
      const long count = 1 + static_cast<long>(rng() % 200);
      ok = vek::BeginBatch(t);
      inBatch = true;
      for (long i = 0; i < count && ok; ++i) ok = change(op);
      batchChanges += count;
      ok = ok && timed(commit ? kCommit : kRollback,
                       std::string(commit ? "commit" : "rollback") + " of a batch #" + std::to_string(op),
                       [&] { return vek::EndBatch(t, commit); });
      if (ok && !commit)
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) (*it)();
      undo.clear();
      inBatch = false;
    }
    ok = ok && t->RecordCount == static_cast<int32_t>(model.size());
    if (ok && op % 5000 == 0) {
      const std::size_t first = model.size() ? rng() % model.size() : 0;
      for (int k = 0; k < 4 && ok; ++k) ok = Check(t, model, k, first, first + 100);
    }
  }
  const double seconds = Ms(Clock::now() - start) / 1000;
  for (int k = 0; k < 4 && ok; ++k) ok = Check(t, model, k, 0, model.size());
  vek::Close(t);
  t = vek::Open(path.c_str());  // and once more from the file
  for (int k = 0; k < 4 && ok && t; ++k) ok = Check(t, model, k, 0, model.size());
  if (ok && t && !vek::Check(t)) {
    std::printf("the check of the file failed: %s\n", vek::LastError());
    ok = false;
  }
  ok = ok && t && t->RecordCount == static_cast<int32_t>(model.size());
  vek::Close(t);
  for (const char* suffix : {"", "-journal"}) std::remove((path + suffix).c_str());

  const auto pct = bench::Percentile;
  std::printf("soak: %ld operations on a table of %ld records (%zu at the end) in %.0f s\n", ops, initial,
              model.size(), seconds);
  for (int kind = 0; kind < kKinds; ++kind)
    std::printf("%-16s median %.3f ms, p99 %.3f ms, max %.3f ms (%zu)\n", kindNames[kind],
                pct(times[kind], 0.5), pct(times[kind], 0.99), pct(times[kind], 1.0), times[kind].size());
  std::printf("changes inside batches: %ld\n", batchChanges);
  std::printf("slowest operation: %s, %.1f ms\n", slowestWhat.c_str(), slowest);
  std::printf("peak memory (engine and model together): %ld MB\n", PeakRssMb());
  std::printf("%s\n", ok ? "engine and model agree" : "ENGINE AND MODEL DISAGREE");
  return ok ? 0 : 1;
}
