// Failing allocations: every allocation an operation makes is made to fail
// in turn, once (the k-th allocation fails, the rest succeed) and from there
// on (the k-th and every later one fail), for k = 1, 2, ... until the
// operation completes without reaching k. After each failure:
// - the operation either succeeded or failed saying that memory ran out,
//   never that the file is damaged;
// - the open table shows exactly the state before the operation (when it
//   failed) or after it (when it succeeded), in every order;
// - the next change on the same handle works;
// - the table opened again passes VEKCheck and holds that state.
// Each attempt runs in a forked child, so that a crash is reported as the
// failure of that attempt and the sweep goes on.
//
// In the optimised build every allocation of the process goes through the
// hooks below (malloc, calloc and realloc, which operator new and SQLite
// call). Under AddressSanitizer, which owns malloc, SQLite's allocator and
// operator new are hooked instead.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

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

TableDef AllocTable() {
  return {{{"name", fkString}, {"n", fkLong}, {"x", fkDouble}}, {{"by_name", {1}}, {"by_n_x", {2, 3}}}};
}

// Records that differ from each other, so that a record found in an order
// names one record of the order of adding.
Record Numbered(int i) {
  return {StringValue("name" + std::to_string((i * 7919) % 100003)), Raw(static_cast<int32_t>(i % 17)),
          Raw(static_cast<double>(i) / 8)};
}

Record Marker() { return {StringValue("marker"), Raw(int32_t{-5}), Raw(-0.5)}; }

constexpr int kRecords = 600;

// Where a record of an order stands in the order of adding.
std::size_t InAddingOrder(const std::vector<Record>& adding, const Record& record) {
  for (std::size_t i = 0; i < adding.size(); ++i)
    if (adding[i] == record) return i;
  throw std::runtime_error("record not found: " + Describe(record));
}

// What the open table shows against the model of its order of adding;
// empty when they agree.
std::string Difference(TTableRec* table, const TableDef& def, const std::vector<Record>& adding) {
  if (table->RecordCount != static_cast<int32_t>(adding.size()))
    return "RecordCount " + std::to_string(table->RecordCount) + ", expected " +
           std::to_string(adding.size());
  std::vector<std::vector<Record>> orders;
  try {
    orders = ReadAllOrders(table);
  } catch (const std::exception& e) {
    return std::string("reading the orders: ") + e.what();
  }
  const auto expected = ExpectedOrders(def, adding);
  for (std::size_t k = 0; k < expected.size(); ++k)
    if (orders[k] != expected[k]) return "the order of index " + std::to_string(k) + " differs";
  return {};
}

// One operation that the sweep makes fail: it runs on the open table of the
// template's copy (or on its path), says whether it succeeded, and gives the
// order of adding it leaves when it succeeds.
struct Operation {
  const char* label;
  // Calls `arm` right before the engine calls it makes fail, once what it
  // hands them is ready.
  std::function<bool(TTableRec*& table, const std::string& path, const std::function<void()>& arm)> run;
  std::function<std::vector<Record>(const std::vector<Record>& before)> after;
  // Operations on a path (alter, create) close the table first and open it
  // again after.
  bool onPath = false;
};

class AllocTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    template_ = dir_->File("template.vek");
    records_ = new std::vector<Record>();
    ASSERT_TRUE(CreateTable(template_, AllocTable()));
    TablePtr table = OpenTable(template_);
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(VEKBeginBatch(table.get()));
    for (int i = 0; i < kRecords; ++i) {
      records_->push_back(Numbered(i));
      ASSERT_TRUE(AddRecord(table.get(), records_->back()));
    }
    ASSERT_TRUE(VEKEndBatch(table.get(), 1));
  }
  static void TearDownTestSuite() {
    delete records_;
    delete dir_;
  }

  // Runs the operation with the k-th allocation failing, in a child; "done"
  // when it completed without reaching the k-th allocation.
  static std::string Attempt(const Operation& op, long k, bool persistent) {
    const ChildResult child = RunInChild([&]() -> std::string {
      const std::string path = dir_->File("work.vek");
      // A log left by an attempt that crashed belongs to no copy.
      std::filesystem::remove(path + "-wal");
      std::filesystem::remove(path + "-shm");
      std::filesystem::copy_file(template_, path, std::filesystem::copy_options::overwrite_existing);
      const TableDef def = AllocTable();
      const std::vector<Record>& before = *records_;
      TTableRec* table = VEKOpen(path.c_str());
      if (!table) return std::string("open before: ") + VEKLastError();
      if (op.onPath) {
        VEKClose(table);
        table = nullptr;
      }
      const bool ok = op.run(table, path, [&] { allocfail::Arm(k, persistent); });
      const long failures = allocfail::Disarm();
      if (failures == 0) {
        VEKClose(table);
        return ok ? "done" : std::string("failed with no allocation failing: ") + VEKLastError();
      }
      const std::string reason = ok ? std::string() : VEKLastError();
      if (!ok && reason.find("damaged") != std::string::npos)
        return "failed, calling the file damaged: " + reason;
      if (!ok && reason.find("out of memory") == std::string::npos)
        return "failed without saying that memory ran out: " + reason;
      std::vector<Record> expected = ok ? op.after(before) : before;
      if (op.onPath && !table) {
        table = VEKOpen(path.c_str());
        if (!table) return std::string("open after: ") + VEKLastError();
      }
      if (const std::string d = Difference(table, def, expected); !d.empty())
        return std::string(ok ? "succeeded" : "failed") + " and the open table shows another state: " + d;
      const Record marker = Marker();
      if (!AddRecord(table, marker))
        return std::string("the next add on the same table failed: ") + VEKLastError();
      expected.push_back(marker);
      if (const std::string d = Difference(table, def, expected); !d.empty())
        return "after the next add the open table shows another state: " + d;
      VEKClose(table);
      TablePtr again = OpenTable(path);
      if (!again) return std::string("open again: ") + VEKLastError();
      if (!VEKCheck(again.get())) return std::string("check after opening again: ") + VEKLastError();
      if (const std::string d = Difference(again.get(), def, expected); !d.empty())
        return "opened again, the table holds another state: " + d;
      return {};
    });
    if (!child.exitedNormally) return child.Text();
    return child.message;
  }

  // Every k until the operation completes; the faults found, at most a few
  // of each kind.
  static void Sweep(const Operation& op, bool persistent) {
    int faults = 0;
    long k = 1;
    for (;; ++k) {
      const std::string said = Attempt(op, k, persistent);
      if (said == "done") break;
      if (said.empty()) continue;
      ADD_FAILURE() << op.label << ", allocation " << k << (persistent ? " and every later one" : "")
                    << " failing: " << said;
      if (++faults == 5) {
        ADD_FAILURE() << op.label << ": stopped after 5 faults";
        return;
      }
      if (k > 100000) {
        ADD_FAILURE() << op.label << ": did not complete";
        return;
      }
    }
    RecordProperty(std::string(op.label) + " allocations", static_cast<int>(k));
  }

  static TempDir* dir_;
  static std::string template_;
  static std::vector<Record>* records_;
};

TempDir* AllocTest::dir_ = nullptr;
std::string AllocTest::template_;
std::vector<Record>* AllocTest::records_ = nullptr;

std::vector<Record> Without(std::vector<Record> adding, const Record& record) {
  adding.erase(adding.begin() + static_cast<std::ptrdiff_t>(InAddingOrder(adding, record)));
  return adding;
}

// The record at `position` of the order of `index` in the template.
Record AtPosition(const std::vector<Record>& adding, int32_t index, int32_t position) {
  return ExpectedOrders(AllocTable(),
                        adding)[static_cast<std::size_t>(index)][static_cast<std::size_t>(position - 1)];
}

const Record kPut = {StringValue("put here"), Raw(int32_t{3}), Raw(0.25)};

std::vector<Record> Unchanged(const std::vector<Record>& before) { return before; }

// The condition of a view that reads the table: n = 3, n being no leading
// key of the order of adding.
TViewCondition NIsThree(int32_t& three) {
  TViewCondition condition{};
  condition.Field = 2;
  condition.Op = voEqual;
  condition.Value = &three;
  return condition;
}

std::vector<Operation> Operations() {
  using Arm = const std::function<void()>&;
  return {
      {"VEKAdd",
       [](TTableRec*& t, const std::string&, Arm arm) {
         const EntryBuffers values(Numbered(kRecords));
         arm();
         return VEKAdd(t, 1, values.Get()) != 0;
       },
       [](const std::vector<Record>& before) {
         auto after = before;
         after.push_back(Numbered(kRecords));
         return after;
       }},
      {"VEKDel",
       [](TTableRec*& t, const std::string&, Arm arm) {
         arm();
         return VEKDel(t, 1, 300) != 0;
       },
       [](const std::vector<Record>& before) { return Without(before, AtPosition(before, 1, 300)); }},
      {"VEKPut",
       [](TTableRec*& t, const std::string&, Arm arm) {
         const EntryBuffers values(kPut);
         arm();
         return VEKPut(t, 2, 100, values.Get()) != 0;
       },
       [](const std::vector<Record>& before) {
         auto after = before;
         after[InAddingOrder(before, AtPosition(before, 2, 100))] = kPut;
         return after;
       }},
      {"a batch of 300 adds",
       [](TTableRec*& t, const std::string&, Arm arm) {
         std::vector<EntryBuffers> values;
         values.reserve(300);
         for (int i = 0; i < 300; ++i) values.emplace_back(Numbered(kRecords + i));
         arm();
         if (!VEKBeginBatch(t)) return false;
         for (const EntryBuffers& record : values)
           if (!VEKAdd(t, 2, record.Get())) {
             VEKEndBatch(t, 0);
             return false;
           }
         return VEKEndBatch(t, 1) != 0;
       },
       [](const std::vector<Record>& before) {
         auto after = before;
         for (int i = 0; i < 300; ++i) after.push_back(Numbered(kRecords + i));
         return after;
       }},
      {"a batch of 300 deletes",
       [](TTableRec*& t, const std::string&, Arm arm) {
         arm();
         if (!VEKBeginBatch(t)) return false;
         for (int i = 0; i < 300; ++i)
           if (!VEKDel(t, 1, 1 + (i * 37) % (kRecords - i))) {
             VEKEndBatch(t, 0);
             return false;
           }
         return VEKEndBatch(t, 1) != 0;
       },
       [](const std::vector<Record>& before) {
         auto after = before;
         for (int i = 0; i < 300; ++i)
           after = Without(after, AtPosition(after, 1, 1 + (i * 37) % (kRecords - i)));
         return after;
       }},
      {"VEKFind",
       [](TTableRec*& t, const std::string&, Arm arm) {
         const EntryBuffers key(Numbered(123));
         int32_t position = 0;
         arm();
         return VEKFind(t, 1, key.Get(), &position) != 0 && position >= 1;
       },
       &Unchanged},
      {"VEKOpenView of a scan",
       [](TTableRec*& t, const std::string&, Arm arm) {
         int32_t three = 3;
         const TViewCondition condition = NIsThree(three);
         arm();
         const int32_t view = VEKOpenView(t, 1, &condition, 1, nullptr, nullptr);
         if (view == 0) return false;
         const bool counted = VEKViewCount(t, view) == (kRecords + 16 - 3) / 17;
         VEKCloseView(t, view);
         return counted;
       },
       &Unchanged},
      {"VEKRefresh",
       [](TTableRec*& t, const std::string&, Arm arm) {
         arm();
         return VEKRefresh(t) == 0;
       },
       &Unchanged},
      {"VEKOpen",
       [](TTableRec*& t, const std::string& path, Arm arm) {
         arm();
         t = VEKOpen(path.c_str());
         return t != nullptr;
       },
       &Unchanged, true},
      {"VEKAlter renaming a field (in place)",
       [](TTableRec*&, const std::string& path, Arm arm) {
         TableDef renamed = AllocTable();
         renamed.fields[0].name = "title";
         const auto fields = MakeFieldBlock(renamed.fields);
         const auto indexes = MakeIndexBlock(renamed.indexes);
         const int32_t sources[] = {1, 2, 3};
         arm();
         return VEKAlter(path.c_str(), fields.get(), indexes.get(), sources, nullptr, nullptr) != 0;
       },
       &Unchanged, true},
      {"VEKCreate over the table",
       [](TTableRec*&, const std::string& path, Arm arm) {
         const auto fields = MakeFieldBlock(AllocTable().fields);
         const auto indexes = MakeIndexBlock(AllocTable().indexes);
         arm();
         return VEKCreate(path.c_str(), fields.get(), indexes.get()) != 0;
       },
       [](const std::vector<Record>&) { return std::vector<Record>(); }, true},
  };
}

TEST_P(AllocTest, EveryOperationSurvivesEachAllocationFailing) {
  ASSERT_TRUE(g_sqliteHooked) << "SQLite's allocator could not be hooked";
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.label);
    Sweep(op, GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(Engine, AllocTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("FromThereOn") : std::string("Once");
                         });

}  // namespace
