// Engine benchmark: builds a table of N records through the bulk path, then
// measures the six operations the way the program uses them (100 reads at
// consecutive positions of one order for a page), and compares a page with
// what SQLite itself takes to read the same rows by OFFSET and by keyset.
//
//   vek_bench [--records N] [--dir DIR] [--keep]
//
// The measuring runs in a fresh child process so that its peak memory is the
// browsing program's, not the bulk build's.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchTable.h"
#include "Engine.h"
#include "Schema.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0
                   : v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

long PeakRssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  return -1;
}

bool ReadPage(TTableRec* t, int index, int64_t first) {
  for (int64_t p = first; p < first + 100 && p <= t->RecordCount; ++p)
    if (!vek::Get(t, index, static_cast<int32_t>(p), t->ReadBuffers, 0)) return false;
  return true;
}

int64_t RandomPageStart(std::mt19937_64& rng, int64_t count) {
  const int64_t pages = (count + 99) / 100;
  return static_cast<int64_t>(rng() % static_cast<uint64_t>(pages)) * 100 + 1;
}

int Build(const std::string& path, int64_t records) {
  TFieldDefBlock fields;
  TIndexDefBlock indexes;
  MakeBenchDefs(fields, indexes);
  std::mt19937_64 rng(42);
  const auto start = Clock::now();
  const bool ok = BuildTableThroughBatch(path.c_str(), fields, indexes, records,
                                         [&](int64_t, void** values) { FillBenchValues(rng, values); });
  std::printf("build of %lld records: %.1f s%s\n", static_cast<long long>(records),
              Ms(Clock::now() - start) / 1000, ok ? "" : " FAILED");
  return ok ? 0 : 1;
}

// SQLite's own ways to read the page of 100 rows starting at 0-based
// offset k of the name order, on the same rows, and ours.
void CompareWithSqlite(const std::string& path, int64_t count) {
  std::mt19937_64 rng(7);
  const int64_t k = count / 2;
  const int rounds = 20;

  std::vector<double> ours;
  TTableRec* t = vek::Open(path.c_str());
  ReadPage(t, 1, k + 1);  // the order is in use
  for (int r = 0; r < rounds; ++r) {
    const auto s = Clock::now();
    ReadPage(t, 1, k + 1);
    ours.push_back(Ms(Clock::now() - s));
  }
  vek::Close(t);

  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_exec(db, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
  auto readAll = [](sqlite3_stmt* stmt, std::string* lastKey, int64_t* lastId) {
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++rows;
      if (lastKey) {
        lastKey->assign(static_cast<const char*>(sqlite3_column_blob(stmt, 2)),
                        static_cast<std::size_t>(sqlite3_column_bytes(stmt, 2)));
        *lastId = sqlite3_column_int64(stmt, 0);
      }
    }
    sqlite3_reset(stmt);
    return rows;
  };
  sqlite3_stmt* offset = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, data, k1 FROM vek_records ORDER BY k1, id LIMIT 100 OFFSET ?1", -1,
                     &offset, nullptr);
  std::vector<double> byOffset;
  for (int r = 0; r < rounds; ++r) {
    sqlite3_bind_int64(offset, 1, k);
    const auto s = Clock::now();
    readAll(offset, nullptr, nullptr);
    byOffset.push_back(Ms(Clock::now() - s));
  }
  // The key and id just before the page, for the keyset continuation.
  sqlite3_bind_int64(offset, 1, k - 1);
  sqlite3_step(offset);
  std::string key(static_cast<const char*>(sqlite3_column_blob(offset, 2)),
                  static_cast<std::size_t>(sqlite3_column_bytes(offset, 2)));
  const int64_t id = sqlite3_column_int64(offset, 0);
  sqlite3_reset(offset);
  sqlite3_stmt* keyset = nullptr;
  sqlite3_prepare_v2(
      db, "SELECT id, data, k1 FROM vek_records WHERE (k1, id) > (?1, ?2) ORDER BY k1, id LIMIT 100", -1,
      &keyset, nullptr);
  std::vector<double> byKeyset;
  for (int r = 0; r < rounds; ++r) {
    sqlite3_bind_blob(keyset, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_int64(keyset, 2, id);
    const auto s = Clock::now();
    readAll(keyset, nullptr, nullptr);
    byKeyset.push_back(Ms(Clock::now() - s));
  }
  sqlite3_finalize(offset);
  sqlite3_finalize(keyset);
  sqlite3_close(db);
  (void)rng;

  const double o = Median(ours), f = Median(byOffset), ks = Median(byKeyset);
  std::printf(
      "middle page of the name order, median of %d: ours %.3f ms; LIMIT/OFFSET %.3f ms (%.0fx slower "
      "than ours); keyset %.3f ms (ours is %.2fx its time)\n",
      rounds, o, f, f / o, ks, o / ks);
}

int Measure(const std::string& path) {
  std::mt19937_64 rng(1234);
  // Open plus the first page of the table's own order.
  auto s = Clock::now();
  TTableRec* t = vek::Open(path.c_str());
  if (!t || !ReadPage(t, 0, 1)) {
    std::printf("open failed\n");
    return 1;
  }
  const double openFirst = Ms(Clock::now() - s);
  const int64_t count = t->RecordCount;
  std::printf("records: %lld\n", static_cast<long long>(count));
  std::printf("VEKOpen + first page of index 0: %.2f ms\n", openFirst);

  // The first page at a random position of each order not yet used.
  for (int index = 1; index <= 2; ++index) {
    const int64_t first = RandomPageStart(rng, count);
    s = Clock::now();
    ReadPage(t, index, first);
    std::printf("first page at a random position of unused index %d: %.1f ms\n", index, Ms(Clock::now() - s));
  }
  {
    const int64_t first = RandomPageStart(rng, count);
    s = Clock::now();
    ReadPage(t, 0, first);
    std::printf("page at a random position of index 0 (no deletes yet): %.3f ms\n", Ms(Clock::now() - s));
  }

  // Pages at random positions of orders in use.
  for (int index = 0; index <= 2; ++index) {
    std::vector<double> times;
    for (int r = 0; r < 200; ++r) {
      const int64_t first = RandomPageStart(rng, count);
      s = Clock::now();
      ReadPage(t, index, first);
      times.push_back(Ms(Clock::now() - s));
    }
    std::printf("page at a random position of index %d in use: median %.3f ms, p99 %.3f ms\n", index,
                Median(times), Percentile(times, 0.99));
  }

  // Durable adds and deletes with all three orders in use.
  void** values = AllocFieldValues(*t->FieldDefs);
  std::vector<double> adds, dels;
  for (int r = 0; r < 100; ++r) {
    FillBenchValues(rng, values);
    s = Clock::now();
    vek::Add(t, 1, values);
    adds.push_back(Ms(Clock::now() - s));
    const int index = static_cast<int>(rng() % 3);
    const auto position = static_cast<int32_t>(1 + rng() % static_cast<uint64_t>(t->RecordCount));
    s = Clock::now();
    vek::Del(t, index, position);
    dels.push_back(Ms(Clock::now() - s));
  }
  FreeFieldValues(values, *t->FieldDefs);
  std::printf("VEKAdd durable: median %.2f ms, max %.2f ms\n", Median(adds), Percentile(adds, 1.0));
  std::printf("VEKDel durable: median %.2f ms, max %.2f ms\n", Median(dels), Percentile(dels, 1.0));
  {
    // After deletes the table's own order has gaps: its first deep page
    // loads it.
    const int64_t first = RandomPageStart(rng, count);
    s = Clock::now();
    ReadPage(t, 0, first);
    std::printf("first deep page of index 0 after deletes: %.1f ms\n", Ms(Clock::now() - s));
  }
  std::printf("peak memory with three orders in use: %ld MB\n", PeakRssMb());
  vek::Close(t);

  CompareWithSqlite(path, count);
  return 0;
}

int RunChild(const char* self, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(self)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t records = 1000000;
  std::string dir = "/tmp";
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--records" && i + 1 < argc)
      records = std::atoll(argv[++i]);
    else if (a == "--dir" && i + 1 < argc)
      dir = argv[++i];
    else if (a == "--keep")
      keep = true;
    else if (a == "--build" && i + 2 < argc)
      return Build(argv[i + 1], std::atoll(argv[i + 2]));
    else if (a == "--measure" && i + 1 < argc)
      return Measure(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: vek_bench [--records N] [--dir DIR] [--keep]\n");
      return 2;
    }
  }
  const std::string path = dir + "/vek_bench_" + std::to_string(records) + ".vek";
  if (access(path.c_str(), F_OK) != 0 || !keep) {
    if (RunChild(argv[0], {"--build", path, std::to_string(records)}) != 0) return 1;
  }
  const int rc = RunChild(argv[0], {"--measure", path});
  if (!keep) std::remove(path.c_str());
  return rc;
}
