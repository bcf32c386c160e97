// Failing allocations: every allocation an operation makes is made to fail
// in turn, once (the k-th allocation fails, the rest succeed) and from there
// on (the k-th and every later one fail), for k = 1, 2, ... up to the number
// of allocations the operation makes when none fails. The operations: the
// changes (an add, a delete, a put that moves its record, batches that
// split and merge ranges and groups, a batch of puts, adds and deletes, a
// change beside an open view), open, find, a view's fill, refresh, alters
// in place and by a rebuild, and a create over the table, on a table of a
// few hundred records with ranges and groups made small. After each
// failure:
// - the operation either succeeded or failed saying that memory ran out,
//   never that the file is damaged;
// - the open table shows exactly the state before the operation (when it
//   failed) or after it (when it succeeded), in every order;
// - the next change on the same handle works;
// - the table opened again passes VEKCheck and holds that state.
// The attempts run in forked children, so that a crash is reported as the
// failure of that attempt and the sweep goes on after it. Each operation and
// way of failing is a test of its own, so that the sweeps run side by side.
//
// In the optimised build every allocation of the process goes through the
// hooks below (malloc, calloc and realloc, which operator new and SQLite
// call), and every allocation is tried. Under AddressSanitizer, which owns
// malloc, SQLite's allocator and operator new are hooked instead, and as an
// attempt costs several times more there, the allocations tried are spread
// over them with a stride (AllocationsToFail).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "Format.h"
#include "Ranges.h"
#include "VekTestSupport.h"

// --------------------------------------------------------------- the hooks

namespace allocfail {

#define VEK_TLS __attribute__((tls_model("initial-exec"))) thread_local

// Allocations left before the one that fails; 0 when nothing is armed.
VEK_TLS long g_countdown = 0;
// Whether every allocation after the first failure fails too.
VEK_TLS bool g_persistent = false;
VEK_TLS bool g_failing = false;
VEK_TLS long g_failures = 0;

bool ShouldFail() {
  if (g_failing) {
    if (!g_persistent) return false;
    ++g_failures;
    return true;
  }
  if (g_countdown > 0 && --g_countdown == 0) {
    g_failing = true;
    ++g_failures;
    return true;
  }
  return false;
}

void Arm(long k, bool persistent) {
  g_failures = 0;
  g_failing = false;
  g_persistent = persistent;
  g_countdown = k;
}

// Turns the failures off; returns how many allocations failed.
long Disarm() {
  g_countdown = 0;
  g_failing = false;
  return g_failures;
}

}  // namespace allocfail

#if defined(__SANITIZE_ADDRESS__)

namespace {

sqlite3_mem_methods g_sqliteMemory{};

void* SqliteMalloc(int n) { return allocfail::ShouldFail() ? nullptr : g_sqliteMemory.xMalloc(n); }
void* SqliteRealloc(void* p, int n) {
  return allocfail::ShouldFail() ? nullptr : g_sqliteMemory.xRealloc(p, n);
}

// SQLite's allocator is hooked before SQLite starts.
const bool g_sqliteHooked = [] {
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_sqliteMemory) != SQLITE_OK) return false;
  sqlite3_mem_methods hooked = g_sqliteMemory;
  hooked.xMalloc = &SqliteMalloc;
  hooked.xRealloc = &SqliteRealloc;
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &hooked) == SQLITE_OK;
}();

void* NewOrThrow(std::size_t n) {
  if (allocfail::ShouldFail()) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return NewOrThrow(n); }
void* operator new[](std::size_t n) { return NewOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return allocfail::ShouldFail() ? nullptr : std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return allocfail::ShouldFail() ? nullptr : std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#else

extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t count, std::size_t n);
void* __libc_realloc(void* p, std::size_t n);

void* malloc(std::size_t n) { return allocfail::ShouldFail() ? nullptr : __libc_malloc(n); }
void* calloc(std::size_t count, std::size_t n) {
  return allocfail::ShouldFail() ? nullptr : __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) { return allocfail::ShouldFail() ? nullptr : __libc_realloc(p, n); }
}

namespace {
constexpr bool g_sqliteHooked = true;
}

#endif

// ---------------------------------------------------------------- the test

namespace {

using namespace vektest;

// Small ranges and groups: a table of a few hundred records has dozens of
// ranges in a few groups per order, so that the changes split and merge
// ranges and groups.
void SmallSizes() {
  vek::detail::g_rangeSizes = {16, 4, 8};
  vek::detail::g_groupSizes = {4, 8, 2};
}

TableDef AllocTable() {
  return {{{"name", fkString}, {"n", fkLong}, {"x", fkDouble}}, {{"by_name", {1}}, {"by_n_x", {2, 3}}}};
}

constexpr int kRecords = 200;

// Record i of a table of these definitions: records that differ from each
// other, so that a record found in an order names one record of the order
// of adding; n has many ties.
Record Numbered(const TableDef& def, int i) {
  const int32_t n = i % 17;
  return {StringValue("name" + std::to_string((i * 7919) % 100003)),
          def.fields[1].kind == fkInt64 ? Raw(int64_t{n}) : Raw(n), Raw(static_cast<double>(i) / 8)};
}

Record Marker(const TableDef& def) { return Numbered(def, -5); }

// Where a record of an order stands in the order of adding.
std::size_t InAddingOrder(const std::vector<Record>& adding, const Record& record) {
  for (std::size_t i = 0; i < adding.size(); ++i)
    if (adding[i] == record) return i;
  throw std::runtime_error("record not found: " + Describe(record));
}

std::vector<Record> Without(std::vector<Record> adding, const Record& record) {
  adding.erase(adding.begin() + static_cast<std::ptrdiff_t>(InAddingOrder(adding, record)));
  return adding;
}

// The record at `position` of the order of `index`.
Record AtPosition(const std::vector<Record>& adding, int32_t index, int32_t position) {
  return ExpectedOrders(AllocTable(),
                        adding)[static_cast<std::size_t>(index)][static_cast<std::size_t>(position - 1)];
}

// A state of the table: its definitions and what every order holds.
struct State {
  TableDef def;
  std::vector<Record> adding;
  std::vector<std::vector<Record>> orders;

  State() = default;
  State(TableDef d, std::vector<Record> a) : def(std::move(d)), adding(std::move(a)) {
    orders = ExpectedOrders(def, adding);
  }
};

// What the open table shows against a state; empty when they agree.
std::string Difference(TTableRec* table, const State& state) {
  if (DefOfTable(table) != state.def) return "the definitions differ";
  if (table->RecordCount != static_cast<int32_t>(state.adding.size()))
    return "RecordCount " + std::to_string(table->RecordCount) + ", expected " +
           std::to_string(state.adding.size());
  std::vector<std::vector<Record>> orders;
  try {
    orders = ReadAllOrders(table);
  } catch (const std::exception& e) {
    return std::string("reading the orders: ") + e.what();
  }
  for (std::size_t k = 0; k < state.orders.size(); ++k)
    if (orders[k] != state.orders[k]) return "the order of index " + std::to_string(k) + " differs";
  return {};
}

// What an operation is given: the allocation failures to arm right before
// the engine calls it makes fail, once what it hands them is ready; and a
// view it may open before.
struct Context {
  std::function<void()> arm;
  int32_t view = 0;
};

// One operation that the sweep makes fail: it runs on the open table of the
// template's copy (or on its path) and says whether it succeeded; `after`
// is the state it leaves when it does.
struct Operation {
  const char* name;  // the test's name
  std::function<bool(TTableRec*& table, const std::string& path, Context& context)> run;
  std::function<State(const State& before)> after;
  // Operations on a path (alter, create) close the table first and open it
  // again after.
  bool onPath = false;
  // What else must hold of the open table right after the operation, in
  // the state it is in; empty when it does.
  std::function<std::string(TTableRec* table, const Context& context, const State& state)> check = nullptr;
  // What the operation does to the ranges and groups when no allocation
  // fails, so that the sweep goes through their splits and merges: more of
  // both in some order, fewer of both in some order, or anything.
  enum class Shape { kAny, kSplits, kMerges } shape = Shape::kAny;
};

// How many ranges, then groups, each order of the table file at path has
// (orders 0..2, then their groups).
std::vector<int> RangesAndGroups(const std::string& path) {
  sqlite3* db = nullptr;
  std::vector<int> counts;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    for (const std::string& table : {vek::RangeTable(0), vek::RangeTable(1), vek::RangeTable(2),
                                     vek::GroupTable(0), vek::GroupTable(1), vek::GroupTable(2)}) {
      sqlite3_stmt* q = nullptr;
      if (sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + table).c_str(), -1, &q, nullptr) == SQLITE_OK &&
          sqlite3_step(q) == SQLITE_ROW)
        counts.push_back(sqlite3_column_int(q, 0));
      sqlite3_finalize(q);
    }
  sqlite3_close(db);
  return counts;
}

// Empty when the counts `after` have the shape against `before`, else what
// they lack.
std::string ShapeMissing(Operation::Shape shape, const std::vector<int>& before,
                         const std::vector<int>& after) {
  if (shape == Operation::Shape::kAny) return {};
  if (before.size() != 6 || after.size() != 6) return "the ranges and groups could not be counted";
  const bool splits = shape == Operation::Shape::kSplits;
  auto changed = [&](std::size_t from) {
    for (std::size_t k = from; k < from + 3; ++k)
      if (splits ? after[k] > before[k] : after[k] < before[k]) return true;
    return false;
  };
  if (!changed(0)) return splits ? "no range splits" : "no ranges merge";
  if (!changed(3)) return splits ? "no group splits" : "no groups join";
  return {};
}

State Unchanged(const State& before) { return before; }

// The condition of a view that reads the table: n = 3, n being no leading
// key of the order of index 1.
TViewCondition NIsThree(int32_t& three) {
  TViewCondition condition{};
  condition.Field = 2;
  condition.Op = voEqual;
  condition.Value = &three;
  return condition;
}

int64_t WithNIsThree(const State& state) {
  return std::count_if(state.adding.begin(), state.adding.end(),
                       [](const Record& r) { return Load<int32_t>(r[1]) == 3; });
}

const Record kPut = {StringValue("put here"), Raw(int32_t{3}), Raw(0.25)};

// Runs change(0..n-1) in one batch: committed when every change succeeds,
// else rolled back at the first that fails.
bool InABatch(TTableRec* t, int n, const std::function<bool(int)>& change) {
  if (!VEKBeginBatch(t)) return false;
  for (int i = 0; i < n; ++i)
    if (!change(i)) {
      VEKEndBatch(t, 0);
      return false;
    }
  return VEKEndBatch(t, 1) != 0;
}

// An alter that changes the table's definitions by `change`, every field
// keeping its values (converted by `convert` when its type changes).
Operation AlterOf(const char* name, TableDef (*change)(TableDef), Record (*convert)(Record) = nullptr) {
  return {name,
          [change](TTableRec*&, const std::string& path, Context& c) {
            const TableDef def = change(AllocTable());
            const auto fields = MakeFieldBlock(def.fields);
            const auto indexes = MakeIndexBlock(def.indexes);
            const int32_t sources[] = {1, 2, 3};
            c.arm();
            return VEKAlter(path.c_str(), fields.get(), indexes.get(), sources, nullptr, nullptr) != 0;
          },
          [change, convert](const State& before) {
            std::vector<Record> adding = before.adding;
            if (convert) std::transform(adding.begin(), adding.end(), adding.begin(), convert);
            return State(change(before.def), adding);
          },
          true};
}

std::vector<Operation> Operations() {
  return {
      {"Add",
       [](TTableRec*& t, const std::string&, Context& c) {
         const EntryBuffers values(Numbered(AllocTable(), kRecords));
         c.arm();
         return VEKAdd(t, 1, values.Get()) != 0;
       },
       [](const State& before) {
         auto adding = before.adding;
         adding.push_back(Numbered(AllocTable(), kRecords));
         return State(before.def, adding);
       }},
      {"Delete",
       [](TTableRec*& t, const std::string&, Context& c) {
         c.arm();
         return VEKDel(t, 1, 100) != 0;
       },
       [](const State& before) {
         return State(before.def, Without(before.adding, AtPosition(before.adding, 1, 100)));
       }},
      {"PutThatMovesTheRecord",
       [](TTableRec*& t, const std::string&, Context& c) {
         const EntryBuffers values(kPut);
         c.arm();
         return VEKPut(t, 2, 180, values.Get()) != 0;
       },
       [](const State& before) {
         auto adding = before.adding;
         adding[InAddingOrder(before.adding, AtPosition(before.adding, 2, 180))] = kPut;
         return State(before.def, adding);
       }},
      {"BatchOfAddsThatSplits",
       [](TTableRec*& t, const std::string&, Context& c) {
         std::vector<EntryBuffers> values;
         values.reserve(40);
         for (int i = 0; i < 40; ++i) values.emplace_back(Numbered(AllocTable(), kRecords + i));
         c.arm();
         return InABatch(t, 40,
                         [&](int i) { return VEKAdd(t, 2, values[static_cast<std::size_t>(i)].Get()) != 0; });
       },
       [](const State& before) {
         auto adding = before.adding;
         for (int i = 0; i < 40; ++i) adding.push_back(Numbered(AllocTable(), kRecords + i));
         return State(before.def, adding);
       },
       false, nullptr, Operation::Shape::kSplits},
      {"BatchOfDeletesThatMerges",
       [](TTableRec*& t, const std::string&, Context& c) {
         c.arm();
         return InABatch(t, 110, [&](int) { return VEKDel(t, 1, 40) != 0; });
       },
       [](const State& before) {
         auto adding = before.adding;
         for (int i = 0; i < 110; ++i) adding = Without(adding, AtPosition(adding, 1, 40));
         return State(before.def, adding);
       },
       false, nullptr, Operation::Shape::kMerges},
      {"BatchOfPutsAddsAndDeletes",
       [](TTableRec*& t, const std::string&, Context& c) {
         std::vector<EntryBuffers> values;
         values.reserve(10);
         for (int i = 0; i < 10; ++i) values.emplace_back(Numbered(AllocTable(), 1000 + i));
         c.arm();
         return InABatch(t, 10, [&](int i) {
           return VEKPut(t, 2, 1 + 19 * i, values[static_cast<std::size_t>(i)].Get()) &&
                  VEKDel(t, 1, 7 + 13 * i) && VEKAdd(t, 0, values[static_cast<std::size_t>(9 - i)].Get());
         });
       },
       [](const State& before) {
         auto adding = before.adding;
         for (int i = 0; i < 10; ++i) {
           adding[InAddingOrder(adding, AtPosition(adding, 2, 1 + 19 * i))] =
               Numbered(AllocTable(), 1000 + i);
           adding = Without(adding, AtPosition(adding, 1, 7 + 13 * i));
           adding.push_back(Numbered(AllocTable(), 1009 - i));
         }
         return State(before.def, adding);
       }},
      {"Find",
       [](TTableRec*& t, const std::string&, Context& c) {
         const EntryBuffers key(Numbered(AllocTable(), 123));
         int32_t position = 0;
         c.arm();
         return VEKFind(t, 2, key.Get(), &position) != 0 && position >= 1;
       },
       &Unchanged},
      {"OpenViewOfAScan",
       [](TTableRec*& t, const std::string&, Context& c) {
         int32_t three = 3;
         const TViewCondition condition = NIsThree(three);
         c.arm();
         const int32_t view = VEKOpenView(t, 1, &condition, 1, nullptr, nullptr);
         if (view == 0) return false;
         const bool counted = VEKViewCount(t, view) == (kRecords + 16 - 3) / 17;
         VEKCloseView(t, view);
         return counted;
       },
       &Unchanged},
      {"ChangesBesideAView",
       [](TTableRec*& t, const std::string&, Context& c) {
         int32_t three = 3;
         const TViewCondition condition = NIsThree(three);
         c.view = VEKOpenView(t, 1, &condition, 1, nullptr, nullptr);
         if (c.view == 0) return false;
         const EntryBuffers values(kPut);
         c.arm();
         return VEKPut(t, 0, 20, values.Get()) != 0;
       },
       [](const State& before) {
         auto adding = before.adding;
         adding[19] = kPut;
         return State(before.def, adding);
       },
       false,
       // The view follows the change, or says that it could not.
       [](TTableRec* t, const Context& c, const State& state) -> std::string {
         const int32_t count = VEKViewCount(t, c.view);
         if (count == WithNIsThree(state)) return {};
         if (count >= 0) return "the view counts " + std::to_string(count);
         const std::string reason = VEKLastError();
         if (reason.find("out of date") == std::string::npos || reason.find("damaged") != std::string::npos)
           return "the view fails: " + reason;
         return {};
       }},
      {"Refresh",
       [](TTableRec*& t, const std::string&, Context& c) {
         c.arm();
         return VEKRefresh(t) == 0;
       },
       &Unchanged},
      {"Open",
       [](TTableRec*& t, const std::string& path, Context& c) {
         c.arm();
         t = VEKOpen(path.c_str());
         return t != nullptr;
       },
       &Unchanged, true},
      AlterOf("AlterThatRenamesAField",
              [](TableDef def) {
                def.fields[0].name = "title";
                return def;
              }),
      AlterOf("AlterThatAddsAnIndex",
              [](TableDef def) {
                def.indexes.push_back({"by_x", {3}});
                return def;
              }),
      AlterOf(
          "AlterThatRebuilds",
          [](TableDef def) {
            def.fields[1].kind = fkInt64;
            return def;
          },
          [](Record r) {
            r[1] = Raw(int64_t{Load<int32_t>(r[1])});
            return r;
          }),
      {"CreateOverTheTable",
       [](TTableRec*&, const std::string& path, Context& c) {
         const auto fields = MakeFieldBlock(AllocTable().fields);
         const auto indexes = MakeIndexBlock(AllocTable().indexes);
         c.arm();
         return VEKCreate(path.c_str(), fields.get(), indexes.get()) != 0;
       },
       [](const State& before) { return State(before.def, {}); }, true},
  };
}

const Operation& OperationNamed(const std::string& name) {
  static const std::vector<Operation> operations = Operations();
  for (const Operation& op : operations)
    if (op.name == name) return op;
  throw std::runtime_error("no operation " + name);
}

// How the allocations fail: the k-th alone, or the k-th and every later one.
enum class Mode { kOnce, kFromThereOn };

void PrintTo(Mode mode, std::ostream* out) { *out << (mode == Mode::kOnce ? "once" : "from there on"); }

// The states an attempt may end in, made before the attempts fork: before
// and after the operation, each with the marker added.
struct Expected {
  State before, after, beforeMarked, afterMarked;
};

class AllocTest : public ::testing::TestWithParam<std::tuple<std::string, Mode>> {
 protected:
  static void SetUpTestSuite() {
    SmallSizes();
    // A folder in memory where there is one: the attempts sync the table
    // again and again.
    dir_ = new TempDir(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
    template_ = dir_->File("template.vek");
    ASSERT_TRUE(CreateTable(template_, AllocTable()));
    TablePtr table = OpenTable(template_);
    ASSERT_NE(table, nullptr);
    std::vector<Record> adding;
    ASSERT_TRUE(VEKBeginBatch(table.get()));
    for (int i = 0; i < kRecords; ++i) {
      adding.push_back(Numbered(AllocTable(), i));
      ASSERT_TRUE(AddRecord(table.get(), adding.back()));
    }
    ASSERT_TRUE(VEKEndBatch(table.get(), 1));
    start_ = new State(AllocTable(), adding);
  }
  static void TearDownTestSuite() {
    delete start_;
    delete dir_;
  }

  // Runs the operation with the k-th allocation failing, in this process:
  // "" when all was well, "done N" when it completed without reaching the
  // k-th allocation (N: how many it made), else what went wrong.
  static std::string Attempt(const Operation& op, const Expected& expected, long k, bool persistent) {
    // A fresh copy of the template each time, under a new inode: a log left
    // by an attempt belongs to no copy.
    const std::string path = dir_->File("work.vek");
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    std::filesystem::copy_file(template_, path);
    TablePtr table = OpenTable(path);
    if (!table) return std::string("open before: ") + VEKLastError();
    if (op.onPath) table.reset();
    Context context;
    context.arm = [&] { allocfail::Arm(k, persistent); };
    TTableRec* rec = table.release();
    const bool ok = op.run(rec, path, context);
    table.reset(rec);
    const long left = allocfail::g_countdown;
    const long failures = allocfail::Disarm();
    if (failures == 0) {
      if (!ok) return std::string("failed with no allocation failing: ") + VEKLastError();
      table.reset();
      if (const std::string m = ShapeMissing(op.shape, RangesAndGroups(template_), RangesAndGroups(path));
          !m.empty())
        return "the operation no longer reaches what it is for: " + m;
      return "done " + std::to_string(k - left);
    }
    const std::string reason = ok ? std::string() : VEKLastError();
    if (!ok && reason.find("damaged") != std::string::npos)
      return "failed, calling the file damaged: " + reason;
    if (!ok && reason.find("out of memory") == std::string::npos)
      return "failed without saying that memory ran out: " + reason;
    const State& now = ok ? expected.after : expected.before;
    if (op.onPath && !table) {
      table = OpenTable(path);
      if (!table) return std::string("open after: ") + VEKLastError();
    }
    if (op.check)
      if (const std::string d = op.check(table.get(), context, now); !d.empty())
        return std::string(ok ? "succeeded" : "failed") + ", and then " + d;
    if (const std::string d = Difference(table.get(), now); !d.empty())
      return std::string(ok ? "succeeded" : "failed") + " and the open table shows another state: " + d;
    const State& marked = ok ? expected.afterMarked : expected.beforeMarked;
    if (!AddRecord(table.get(), Marker(now.def)))
      return std::string("the next add on the same table failed: ") + VEKLastError();
    if (const std::string d = Difference(table.get(), marked); !d.empty())
      return "after the next add the open table shows another state: " + d;
    table.reset();
    TablePtr again = OpenTable(path);
    if (!again) return std::string("open again: ") + VEKLastError();
    if (!VEKCheck(again.get())) return std::string("check after opening again: ") + VEKLastError();
    if (const std::string d = Difference(again.get(), marked); !d.empty())
      return "opened again, the table holds another state: " + d;
    return {};
  }

  // The attempts with the allocations `ks` failing, in forked children: a
  // child goes on from attempt to attempt, each reported on a line, until
  // it is done or crashes; the attempt it crashed in is reported as such
  // and the next child goes on after it. One result per attempt.
  static std::vector<std::string> Attempts(const Operation& op, const Expected& expected,
                                           const std::vector<long>& ks, bool persistent) {
    std::vector<std::string> results;
    while (results.size() < ks.size()) {
      int fds[2];
      if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
      std::fflush(nullptr);
      const pid_t pid = ::fork();
      if (pid < 0) throw std::runtime_error("fork failed");
      if (pid == 0) {
        ::close(fds[0]);
        for (std::size_t i = results.size(); i < ks.size(); ++i) {
          std::string said;
          try {
            said = Attempt(op, expected, ks[i], persistent);
          } catch (const std::exception& e) {
            said = std::string("exception: ") + e.what();
          }
          std::replace(said.begin(), said.end(), '\n', ' ');
          said += '\n';
          for (std::size_t done = 0; done < said.size();) {
            const ssize_t n = ::write(fds[1], said.data() + done, said.size() - done);
            if (n <= 0) ::_exit(1);
            done += static_cast<std::size_t>(n);
          }
        }
        ::_exit(0);
      }
      ::close(fds[1]);
      std::string line;
      char c = 0;
      while (::read(fds[0], &c, 1) == 1) {
        if (c != '\n') {
          line += c;
          continue;
        }
        results.push_back(line);
        line.clear();
      }
      ::close(fds[0]);
      int status = 0;
      ::waitpid(pid, &status, 0);
      if (results.size() < ks.size() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        results.push_back(WIFSIGNALED(status) ? "crashed with signal " + std::to_string(WTERMSIG(status))
                                              : "the attempt's process ended with " + std::to_string(status));
    }
    return results;
  }

  static TempDir* dir_;
  static std::string template_;
  static State* start_;
};

TempDir* AllocTest::dir_ = nullptr;
std::string AllocTest::template_;
State* AllocTest::start_ = nullptr;

// The allocations tried of an operation that makes `made` of them: every
// one in the optimised build; under AddressSanitizer, whose attempts cost
// several times more, about kSanitizedAttempts spread over them, the first
// and the last few among them.
constexpr long kSanitizedAttempts = 120;

std::vector<long> AllocationsToFail(long made) {
  std::vector<long> ks;
#if defined(__SANITIZE_ADDRESS__)
  const long stride = std::max<long>(1, made / kSanitizedAttempts);
#else
  const long stride = 1;
#endif
  for (long k = 1; k <= made; k += stride) ks.push_back(k);
  for (long k = std::max<long>(1, made - 2); k <= made; ++k)
    if (ks.back() < k) ks.push_back(k);
  return ks;
}

TEST_P(AllocTest, SurvivesEachAllocationFailing) {
  ASSERT_TRUE(g_sqliteHooked) << "SQLite's allocator could not be hooked";
  const Operation& op = OperationNamed(std::get<0>(GetParam()));
  const bool persistent = std::get<1>(GetParam()) == Mode::kFromThereOn;
  Expected expected;
  expected.before = *start_;
  expected.after = op.after(*start_);
  auto marked = [](const State& s) {
    std::vector<Record> adding = s.adding;
    adding.push_back(Marker(s.def));
    return State(s.def, adding);
  };
  expected.beforeMarked = marked(expected.before);
  expected.afterMarked = marked(expected.after);
  // How many allocations it makes when none fails.
  const std::string counted = Attempts(op, expected, {LONG_MAX}, false)[0];
  ASSERT_EQ(counted.rfind("done ", 0), 0U) << "without failures: " << counted;
  const long made = std::stol(counted.substr(5));
  ASSERT_GT(made, 0);
  const std::vector<long> ks = AllocationsToFail(made);
  const std::vector<std::string> results = Attempts(op, expected, ks, persistent);
  int faults = 0;
  for (std::size_t i = 0; i < ks.size() && faults < 5; ++i) {
    const std::string& said = results[i];
    if (said.empty() || said.rfind("done ", 0) == 0) continue;
    ADD_FAILURE() << op.name << ", allocation " << ks[i] << (persistent ? " and every later one" : "")
                  << " failing: " << said;
    if (++faults == 5) ADD_FAILURE() << op.name << ": stopped after 5 faults";
  }
  RecordProperty("allocations", static_cast<int>(made));
  RecordProperty("attempts", static_cast<int>(ks.size()));
}

std::vector<std::string> OperationNames() {
  std::vector<std::string> names;
  for (const Operation& op : Operations()) names.push_back(op.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Engine, AllocTest,
                         ::testing::Combine(::testing::ValuesIn(OperationNames()),
                                            ::testing::Values(Mode::kOnce, Mode::kFromThereOn)),
                         [](const ::testing::TestParamInfo<AllocTest::ParamType>& param) {
                           return std::get<0>(param.param) +
                                  (std::get<1>(param.param) == Mode::kOnce ? "Once" : "FromThereOn");
                         });

}  // namespace
