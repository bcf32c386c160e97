// One table, several programs: the cost of a durable change and of a
// reader's page beside a writer, side by side in one run.
//
// 1. A durable add, delete and put of one record in a table of --records
//    records (the bench table: two indexes), against SQLite's own insert,
//    delete and update of the same row with the same indexes, in its
//    write-ahead mode with full sync (what a user would use instead), and
//    in its rollback journal with synchronous=EXTRA (the sync pattern this
//    engine used before tables could be shared: four syncs a change).
// 2. A reader's page (refresh, then 100 reads) alone, and while another
//    process commits 100 durable changes a second to the same table.
//
// Files go to --dir (default: the current folder, so that syncs reach a
// disk; /tmp may be memory). Usage: share_bench [--records N] [--changes N]
// [--dir DIR]
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "BenchShape.h"
#include "BenchTable.h"
#include "Engine.h"
#include "ValueBuffers.h"

namespace {

using bench::Clock;
using bench::Ms;

struct Times {
  std::vector<double> add, del, put;
};

bool Exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// SQLite with the engine's rows and indexes: the records, then `changes`
// durable inserts, deletes and updates of one row each.
bool SqliteTimes(const std::string& path, const char* mode, int64_t records, int changes, Times& times) {
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  bool ok = Exec(db, std::string("PRAGMA journal_mode=") + mode) &&
            Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, n INTEGER, d REAL)") &&
            Exec(db, "CREATE INDEX t_name ON t(name, id)") && Exec(db, "CREATE INDEX t_nd ON t(n, d, id)");
  ok = ok && Exec(db, std::string("PRAGMA synchronous=") + (std::string(mode) == "WAL" ? "FULL" : "EXTRA"));
  std::mt19937_64 rng(1);
  auto name = [&] {
    std::string s(10, 'a');
    for (char& c : s) c = static_cast<char>('a' + rng() % 26);
    return s;
  };
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* remove = nullptr;
  sqlite3_stmt* update = nullptr;
  ok =
      ok &&
      sqlite3_prepare_v2(db, "INSERT INTO t(name, n, d) VALUES(?1, ?2, ?3)", -1, &insert, nullptr) == 0 &&
      sqlite3_prepare_v2(db, "DELETE FROM t WHERE id = (SELECT min(id) FROM t)", -1, &remove, nullptr) == 0 &&
      sqlite3_prepare_v2(db, "UPDATE t SET name = ?1, n = ?2 WHERE id = (SELECT max(id) FROM t)", -1, &update,
                         nullptr) == 0;
  auto bindRow = [&](sqlite3_stmt* s) {
    const std::string text = name();
    sqlite3_bind_text(s, 1, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, static_cast<int>(rng() % 1000000));
    sqlite3_bind_double(s, 3, static_cast<double>(rng() % 1000000) / 7.0);
  };
  ok = ok && Exec(db, "BEGIN");
  for (int64_t i = 0; ok && i < records; ++i) {
    bindRow(insert);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  ok = ok && Exec(db, "COMMIT");
  for (int i = 0; ok && i < changes; ++i) {
    auto start = Clock::now();
    bindRow(insert);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
    times.add.push_back(Ms(Clock::now() - start));
    start = Clock::now();
    ok = ok && sqlite3_step(remove) == SQLITE_DONE;
    sqlite3_reset(remove);
    times.del.push_back(Ms(Clock::now() - start));
    start = Clock::now();
    bindRow(update);
    ok = ok && sqlite3_step(update) == SQLITE_DONE;
    sqlite3_reset(update);
    times.put.push_back(Ms(Clock::now() - start));
  }
  sqlite3_finalize(insert);
  sqlite3_finalize(remove);
  sqlite3_finalize(update);
  sqlite3_close(db);
  std::remove(path.c_str());
  return ok;
}

bool EngineTimes(const std::string& path, int64_t records, int changes, Times& times) {
  TFieldDefBlock fields{};
  TIndexDefBlock indexes{};
  MakeBenchDefs(fields, indexes);
  std::mt19937_64 rng(1);
  if (!BuildTableThroughBatch(path.c_str(), fields, indexes, records,
                              [&](int64_t, void** values) { FillBenchValues(rng, values); }))
    return false;
  TTableRec* t = vek::Open(path.c_str());
  if (!t) return false;
  TValueBuffers buffers(fields);
  bool ok = true;
  for (int i = 0; ok && i < changes; ++i) {
    FillBenchValues(rng, buffers.Data());
    auto start = Clock::now();
    ok = vek::Add(t, 0, buffers.Data());
    times.add.push_back(Ms(Clock::now() - start));
    start = Clock::now();
    ok = ok && vek::Del(t, 0, 1);
    times.del.push_back(Ms(Clock::now() - start));
    FillBenchValues(rng, buffers.Data());
    start = Clock::now();
    ok = ok && vek::Put(t, 0, t->RecordCount, buffers.Data());
    times.put.push_back(Ms(Clock::now() - start));
  }
  vek::Close(t);
  return ok;
}

// The median time of a reader's page: refresh, then 100 reads of one
// order, at pages spread over the table; `samples` of them.
std::vector<double> PageTimes(const std::string& path, int samples) {
  std::vector<double> ms;
  TTableRec* t = vek::Open(path.c_str());
  if (!t) return ms;
  std::mt19937_64 rng(3);
  for (int i = 0; i < samples; ++i) {
    const auto start = Clock::now();
    if (vek::Refresh(t) < 0) break;
    const int32_t count = t->RecordCount;
    const int32_t first = 1 + static_cast<int32_t>(rng() % static_cast<uint64_t>(std::max(count - 100, 1)));
    const int32_t order = static_cast<int32_t>(i % 3);
    bool ok = true;
    for (int32_t p = first; ok && p < first + 100 && p <= count; ++p)
      ok = vek::Get(t, order, p, t->ReadBuffers, 0);
    if (!ok) break;
    ms.push_back(Ms(Clock::now() - start));
    usleep(2000);
  }
  vek::Close(t);
  return ms;
}

void Report(const char* what, const std::vector<double>& mine, const std::vector<double>& wal,
            const std::vector<double>& before) {
  const double m = bench::Median(mine), w = bench::Median(wal), b = bench::Median(before);
  std::printf("%-8s engine %7.3f ms   SQLite WAL+FULL %7.3f ms (x%.2f)   rollback+EXTRA %7.3f ms (x%.2f)\n",
              what, m, w, w > 0 ? m / w : 0, b, b > 0 ? m / b : 0);
}

}  // namespace

int main(int argc, char** argv) {
  int64_t records = 10000;
  int changes = 100;
  std::string dir = ".";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--records") records = std::atoll(argv[i + 1]);
    if (option == "--changes") changes = std::atoi(argv[i + 1]);
    if (option == "--dir") dir = argv[i + 1];
  }
  const std::string table = dir + "/share_bench.vek";
  Times engine, wal, before;
  if (!EngineTimes(table, records, changes, engine) ||
      !SqliteTimes(dir + "/share_bench_wal.db", "WAL", records, changes, wal) ||
      !SqliteTimes(dir + "/share_bench_rollback.db", "DELETE", records, changes, before)) {
    std::fprintf(stderr, "share_bench: a step failed\n");
    return 1;
  }
  std::printf("durable changes in a table of %lld records, median of %d each:\n",
              static_cast<long long>(records), changes);
  Report("add", engine.add, wal.add, before.add);
  Report("delete", engine.del, wal.del, before.del);
  Report("put", engine.put, wal.put, before.put);

  const std::vector<double> alone = PageTimes(table, 200);
  std::fflush(nullptr);
  const pid_t writer = fork();
  if (writer == 0) {
    // 100 durable changes a second: adds and deletes in turn.
    TFieldDefBlock fields{};
    TIndexDefBlock indexes{};
    MakeBenchDefs(fields, indexes);
    TTableRec* t = vek::Open(table.c_str());
    if (!t) _exit(1);
    TValueBuffers buffers(fields);
    std::mt19937_64 rng(9);
    for (int i = 0;; ++i) {
      const auto start = Clock::now();
      FillBenchValues(rng, buffers.Data());
      if (!(i % 2 == 0 ? vek::Add(t, 0, buffers.Data()) : vek::Del(t, 0, 1))) vek::Refresh(t);
      const double left = 10.0 - Ms(Clock::now() - start);
      if (left > 0) usleep(static_cast<useconds_t>(left * 1000));
    }
  }
  usleep(200000);
  const std::vector<double> beside = PageTimes(table, 200);
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  const double a = bench::Median(alone), b = bench::Median(beside);
  std::printf(
      "a reader's page (refresh and 100 reads): %.3f ms alone, %.3f ms beside a writer of 100 "
      "changes a second (x%.2f; p90 %.3f / %.3f ms)\n",
      a, b, a > 0 ? b / a : 0, bench::Percentile(alone, 0.9), bench::Percentile(beside, 0.9));
  std::remove(table.c_str());
  return 0;
}
