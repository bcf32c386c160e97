// Views side by side with SQLite on the same rows: a view that reads the
// table against SQLite's query run to its end; a view on the leading key
// field against SQLite's count and first page; a page of a view against a
// page of an order; durable changes with views open against without; and
// the peak memory with a view of every record.
//
// The table is the one of BenchShape.h, built through the engine's
// operations in a child process; the same rows go into a plain SQLite table
// t(name, n, d) with the same indexes, in another file, built the same way.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "BenchShape.h"
#include "BenchSqlite.h"
#include "BenchTable.h"
#include "Conditions.h"
#include "Engine.h"
#include "Errors.h"
#include "ValueBuffers.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::Ms;
using bench::PeakRssMb;
using bench::Percentile;

int BuildVek(const std::string& path, int64_t records) {
  TFieldDefBlock fields;
  TIndexDefBlock indexes;
  MakeBenchDefs(fields, indexes);
  std::mt19937_64 rng(42);
  const auto start = Clock::now();
  const bool ok = BuildTableThroughBatch(path.c_str(), fields, indexes, records,
                                         [&](int64_t, void** values) { FillBenchValues(rng, values); });
  std::printf("table of %lld records built through one batch: %.1f s%s\n", static_cast<long long>(records),
              Ms(Clock::now() - start) / 1000, ok ? "" : " FAILED");
  return ok ? 0 : 1;
}

// The same rows in a plain SQLite table, in the order of adding (rowid).
int BuildSqlite(const std::string& path, int64_t records) {
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 1;
  sqlite3_exec(db, "CREATE TABLE t(name TEXT, n INTEGER, d REAL); BEGIN", nullptr, nullptr, nullptr);
  if (!InsertBenchRows(db, records)) {
    sqlite3_close(db);
    return 1;
  }
  const int rc = sqlite3_exec(db, "COMMIT; CREATE INDEX byname ON t(name); CREATE INDEX bynumber ON t(n, d)",
                              nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}

int64_t RandomPageStart(std::mt19937_64& rng, int64_t count) {
  const int64_t pages = (count + 99) / 100;
  return static_cast<int64_t>(rng() % static_cast<uint64_t>(pages)) * 100 + 1;
}

bool ReadPage(TTableRec* t, int32_t order, int64_t first, int64_t count) {
  for (int64_t p = first; p < first + 100 && p <= count; ++p)
    if (!vek::Get(t, order, static_cast<int32_t>(p), t->ReadBuffers, 0)) return false;
  return true;
}

// Steps a query to its end; the rows it gave.
int64_t RunToEnd(sqlite3* db, const std::string& sql, int columns = 1) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    std::printf("sqlite: %s\n", sqlite3_errmsg(db));
    return -1;
  }
  int64_t rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) sqlite3_column_blob(stmt, c);
    ++rows;
  }
  sqlite3_finalize(stmt);
  return rows;
}

struct Timed {
  double ms = 0;
  int64_t rows = 0;
};

// The best of `rounds` times of work, which returns its row count.
template <typename Work>
Timed Best(int rounds, Work work) {
  Timed best{1e300, 0};
  for (int r = 0; r < rounds; ++r) {
    const auto s = Clock::now();
    const int64_t rows = work();
    const double ms = Ms(Clock::now() - s);
    if (ms < best.ms) best = {ms, rows};
  }
  return best;
}

int32_t OpenView(TTableRec* t, int32_t index, const TConditions& c) {
  const int32_t view = vek::OpenView(t, index, c.Data(), c.Count(), nullptr, nullptr);
  if (view == 0) std::printf("view refused: %s\n", vek::LastError());
  return view;
}

TConditions Where(const TFieldDefBlock& fields, int field, TViewOp op, const char* text) {
  TConditions c;
  std::string why;
  if (!c.Add(fields, field, op, text, '.', &why)) std::printf("condition refused: %s\n", why.c_str());
  return c;
}

int Measure(const std::string& path, const std::string& sqlitePath) {
  TTableRec* t = vek::Open(path.c_str());
  if (!t) {
    std::printf("open failed: %s\n", vek::LastError());
    return 1;
  }
  const TFieldDefBlock& fields = *t->FieldDefs;
  const int64_t count = t->RecordCount;
  std::printf("records: %lld\n", static_cast<long long>(count));

  // Peak memory with a view of every record (d >= 0 holds for all, and
  // needs the records read), the first thing this process does.
  {
    const auto s = Clock::now();
    const int32_t all = OpenView(t, 1, Where(fields, 3, voGreaterOrEqual, "0"));
    std::printf(
        "a view of every record (d >= 0, read in the name order): %d records in %.0f ms; peak memory %ld "
        "MB\n",
        vek::ViewCount(t, all), Ms(Clock::now() - s), PeakRssMb());
    vek::CloseView(t, all);
  }

  sqlite3* db = nullptr;
  sqlite3_open_v2(sqlitePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_exec(db, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
  // Both files once through, so that both are in the OS cache alike.
  RunToEnd(db, "SELECT name, n, d FROM t", 3);
  RunToEnd(db, "SELECT rowid FROM t ORDER BY name");
  {
    const int32_t warm = OpenView(t, 1, Where(fields, 3, voLess, "-1"));
    vek::CloseView(t, warm);
  }

  // Views that read the records, against SQLite's rows run to the end.
  struct Scan {
    const char* what;
    int32_t index;
    int field;
    TViewOp op;
    const char* value;
    const char* sql;
    int field2 = 0;  // a second condition, when not 0
    TViewOp op2 = 0;
    const char* value2 = nullptr;
  };
  const Scan scans[] = {
      {"d < 50000 in the name order", 1, 3, voLess, "50000",
       "SELECT rowid FROM t WHERE d < 50000 ORDER BY name"},
      {"name contains \"ab\" in the name order", 1, 1, voContains, "ab",
       "SELECT rowid FROM t WHERE instr(name, 'ab') > 0 ORDER BY name"},
      {"n > 900000 in the order of adding (read through the index on n, d)", 0, 2, voGreater, "900000",
       "SELECT rowid FROM t WHERE n > 900000 ORDER BY rowid"},
      {"n > 900000 and name >= \"m\" in the order of adding (no index holds both: the table is read)", 0, 2,
       voGreater, "900000", "SELECT rowid FROM t WHERE n > 900000 AND name >= 'm' ORDER BY rowid", 1,
       voGreaterOrEqual, "m"},
  };
  for (const Scan& s : scans) {
    TConditions c = Where(fields, s.field, s.op, s.value);
    std::string why;
    if (s.field2 != 0 && !c.Add(fields, s.field2, s.op2, s.value2, '.', &why))
      std::printf("condition refused: %s\n", why.c_str());
    const Timed ours = Best(3, [&] {
      const int32_t v = OpenView(t, s.index, c);
      const int64_t n = vek::ViewCount(t, v);
      vek::CloseView(t, v);
      return n;
    });
    const Timed theirs = Best(3, [&] { return RunToEnd(db, s.sql); });
    std::printf("view by reading, %s: %lld records, ours %.1f ms, SQLite %.1f ms (%lld rows): %.2fx\n",
                s.what, static_cast<long long>(ours.rows), ours.ms, theirs.ms,
                static_cast<long long>(theirs.rows), ours.ms / theirs.ms);
  }

  // A view on the leading key field: the count and the first page, against
  // SQLite's count(*) and first 100 rows.
  {
    const TConditions c = Where(fields, 1, voStartsWith, "m");
    std::vector<double> ours, theirs;
    int64_t n = 0;
    for (int r = 0; r < 20; ++r) {
      auto s = Clock::now();
      const int32_t v = OpenView(t, 1, c);
      n = vek::ViewCount(t, v);
      ReadPage(t, v, 1, n);
      ours.push_back(Ms(Clock::now() - s));
      vek::CloseView(t, v);
      s = Clock::now();
      RunToEnd(db, "SELECT count(*) FROM t WHERE name BETWEEN 'm' AND 'm\xff'");
      RunToEnd(db,
               "SELECT rowid, name, n, d FROM t WHERE name BETWEEN 'm' AND 'm\xff' ORDER BY name LIMIT 100",
               4);
      theirs.push_back(Ms(Clock::now() - s));
    }
    std::printf(
        "view on the leading key (name starts with \"m\", %lld records): count and first page, median ours "
        "%.3f "
        "ms, SQLite count(*) and LIMIT 100 %.3f ms: %.2fx\n",
        static_cast<long long>(n), Median(ours), Median(theirs), Median(ours) / Median(theirs));
  }

  // A page at a random position of a view of many records (it holds their
  // positions), of one of few (their ids), and of a slice, against a page
  // of the order.
  std::mt19937_64 rng(9);
  const int32_t ids = OpenView(t, 1, Where(fields, 3, voLess, "50000"));
  const int32_t few = OpenView(t, 1, Where(fields, 3, voLess, "5000"));
  const int32_t slice = OpenView(t, 1, Where(fields, 1, voGreaterOrEqual, "c"));
  const int64_t idsCount = vek::ViewCount(t, ids), fewCount = vek::ViewCount(t, few);
  {
    std::vector<double> order, ofIds, ofFew, ofSlice;
    for (int r = 0; r < 300; ++r) {
      auto s = Clock::now();
      ReadPage(t, 1, RandomPageStart(rng, count), count);
      order.push_back(Ms(Clock::now() - s));
      s = Clock::now();
      ReadPage(t, ids, RandomPageStart(rng, idsCount), idsCount);
      ofIds.push_back(Ms(Clock::now() - s));
      s = Clock::now();
      ReadPage(t, few, RandomPageStart(rng, fewCount), fewCount);
      ofFew.push_back(Ms(Clock::now() - s));
      const int64_t sliceCount = vek::ViewCount(t, slice);
      s = Clock::now();
      ReadPage(t, slice, RandomPageStart(rng, sliceCount), sliceCount);
      ofSlice.push_back(Ms(Clock::now() - s));
    }
    std::printf(
        "page at a random position, median: of the name order %.3f ms; of a view of %lld records (d < 50000) "
        "%.3f ms (%.2fx); of a view of %lld records (d < 5000) %.3f ms (%.2fx); of a slice %.3f ms (%.2fx)\n",
        Median(order), static_cast<long long>(idsCount), Median(ofIds), Median(ofIds) / Median(order),
        static_cast<long long>(fewCount), Median(ofFew), Median(ofFew) / Median(order), Median(ofSlice),
        Median(ofSlice) / Median(order));
  }
  std::printf("peak memory with three views open: %ld MB\n", PeakRssMb());

  // Durable delete and add, with the three views open and without.
  TValueBuffers buffers(fields);
  void** values = buffers.Data();
  // Wall-clock time holds the syncs, which vary with the disk's other
  // work; the processor time is what the views add.
  struct Changes {
    std::vector<double> dels, adds, cpu;
  };
  auto changes = [&](Changes& c) {
    for (int r = 0; r < 150; ++r) {
      const auto position = static_cast<int32_t>(1 + rng() % static_cast<uint64_t>(t->RecordCount));
      double cpu = bench::ThreadCpuMs();
      auto s = Clock::now();
      vek::Del(t, 1, position);
      c.dels.push_back(Ms(Clock::now() - s));
      FillBenchValues(rng, values);
      s = Clock::now();
      vek::Add(t, 1, values);
      c.adds.push_back(Ms(Clock::now() - s));
      c.cpu.push_back(bench::ThreadCpuMs() - cpu);
    }
  };
  Changes with, without;
  changes(with);
  const bool exact = vek::ViewCount(t, ids) >= 0 && vek::ViewCount(t, few) >= 0;
  vek::CloseView(t, ids);
  vek::CloseView(t, few);
  vek::CloseView(t, slice);
  changes(without);
  std::printf(
      "durable VEKDel median / p99: %.2f / %.2f ms with three views open, %.2f / %.2f ms without: %.2fx\n"
      "durable VEKAdd median / p99: %.2f / %.2f ms with three views open, %.2f / %.2f ms without: %.2fx%s\n"
      "processor time of a delete and an add, median: %.3f ms with three views open, %.3f ms without: "
      "%.2fx\n",
      Median(with.dels), Percentile(with.dels, 0.99), Median(without.dels), Percentile(without.dels, 0.99),
      Median(with.dels) / Median(without.dels), Median(with.adds), Percentile(with.adds, 0.99),
      Median(without.adds), Percentile(without.adds, 0.99), Median(with.adds) / Median(without.adds),
      exact ? "" : " (a view went stale)", Median(with.cpu), Median(without.cpu),
      Median(with.cpu) / Median(without.cpu));
  sqlite3_close(db);
  vek::Close(t);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bench::TableOptions options;
  bench::BenchArgs args(argc, argv);
  while (args.Next()) {
    if (args.Is("--build", 2))
      return BuildVek(args.Value(1), args.Number(2));
    else if (args.Is("--sqlite", 2))
      return BuildSqlite(args.Value(1), args.Number(2));
    else if (args.Is("--measure", 2))
      return Measure(args.Value(1), args.Value(2));
    else if (!options.Take(args)) {
      std::fprintf(stderr, "usage: view_bench [--records N] [--dir DIR] [--keep]\n");
      return 2;
    }
  }
  const std::string base = options.dir + "/view_bench_" + std::to_string(options.records);
  const std::string path = base + ".vek", sqlitePath = base + ".sqlite";
  if (access(path.c_str(), F_OK) != 0 || access(sqlitePath.c_str(), F_OK) != 0 || !options.keep) {
    if (bench::RunChild(argv[0], {"--build", path, std::to_string(options.records)}) != 0) return 1;
    if (bench::RunChild(argv[0], {"--sqlite", sqlitePath, std::to_string(options.records)}) != 0) return 1;
  }
  const int rc = bench::RunChild(argv[0], {"--measure", path, sqlitePath});
  if (!options.keep) {
    std::remove(path.c_str());
    std::remove(sqlitePath.c_str());
  }
  return rc;
}
