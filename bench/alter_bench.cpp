// Changing a table's definitions, side by side with SQLite on the same rows.
//
// One table of BenchShape.h's fields (name string, n long, d double) with
// one index (on name) is built through the engine; the same rows go into a
// plain SQLite table t(name TEXT, n INTEGER, d REAL) with an index on name,
// as a user of SQLite would keep them. Then, each in a fresh process (its
// peak memory is the operation's), from a copy of those files, the median
// of --runs runs:
//   add index, new key column   VEKAlter adding an index on n, which no
//                               index used  | CREATE INDEX ON t(n)
//   add index, key column there VEKAlter adding an index on (name, n) once
//                               n has its column | CREATE INDEX ON t(name, n)
//   retype                      VEKAlter changing n from long to 64-bit
//                               integer (the table rebuilt with its two
//                               indexes) | a new table filled by INSERT INTO
//                               new SELECT name, CAST(n AS INTEGER), d FROM t,
//                               then the same two indexes, in one transaction
// SQLite runs with its defaults (rollback journal, synchronous FULL), as its
// shell would; the engine syncs as it always does. CPU time (user and
// system) is the figure to compare on a machine shared with other work; the
// wall-clock time is printed beside it.
//
//   alter_bench [--records N] [--runs R] [--dir DIR]
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "BenchSqlite.h"
#include "BenchTable.h"
#include "Engine.h"
#include "Errors.h"
#include "UniqueFd.h"
#include "ValueBuffers.h"

namespace {

using bench::Clock;
using bench::PeakRssMb;
using bench::Seconds;
namespace fs = std::filesystem;

struct Measure {
  double seconds = -1;  // wall-clock
  double cpu = -1;      // user and system time of the process
  long peakMb = -1;
};

// Runs work() in a fresh process and returns its time and peak memory.
Measure InChild(const std::function<bool()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  vekposix::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    readEnd.Reset();
    const auto start = Clock::now();
    const double cpu = bench::ProcessCpuSeconds();
    const bool ok = work();
    Measure m{ok ? Seconds(Clock::now() - start) : -1, ok ? bench::ProcessCpuSeconds() - cpu : -1,
              PeakRssMb()};
    if (write(writeEnd.Get(), &m, sizeof m) != sizeof m) _exit(2);
    _exit(ok ? 0 : 1);
  }
  writeEnd.Reset();
  Measure m;
  if (read(readEnd.Get(), &m, sizeof m) != sizeof m) m = {};
  readEnd.Reset();
  waitpid(pid, nullptr, 0);
  return m;
}

bool Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s: %s\n", sql.c_str(), error ? error : "?");
  sqlite3_free(error);
  return false;
}

bool SqliteRun(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  const bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK && Exec(db, sql);
  sqlite3_close(db);
  return ok;
}

// The same rows as the engine's table, in a plain SQLite table.
bool BuildSqlite(const std::string& path, int64_t records) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  bool ok = Exec(db, "CREATE TABLE t(name TEXT, n INTEGER, d REAL)") && Exec(db, "BEGIN");
  ok = ok && InsertBenchRows(db, records);
  ok = ok && Exec(db, "COMMIT") && Exec(db, "CREATE INDEX t_name ON t(name)");
  sqlite3_close(db);
  return ok;
}

struct Defs {
  TFieldDefBlock fields;
  TIndexDefBlock indexes;
};

// The bench table's fields with these indexes (each a list of field numbers).
Defs MakeDefs(const std::vector<std::pair<const char*, std::vector<uint8_t>>>& indexes) {
  Defs defs;
  MakeBenchDefs(defs.fields, defs.indexes);
  std::memset(&defs.indexes, 0, sizeof defs.indexes);
  defs.indexes.Count = static_cast<uint8_t>(indexes.size());
  for (std::size_t k = 0; k < indexes.size(); ++k) {
    std::strcpy(defs.indexes.Indexes[k].Name, indexes[k].first);
    std::copy(indexes[k].second.begin(), indexes[k].second.end(), defs.indexes.Indexes[k].Keys);
  }
  return defs;
}

bool Alter(const std::string& path, const Defs& defs) {
  const int32_t sources[3] = {1, 2, 3};
  if (vek::Alter(path.c_str(), &defs.fields, &defs.indexes, sources, nullptr, nullptr)) return true;
  std::fprintf(stderr, "VEKAlter: %s\n", vek::LastError());
  return false;
}

void Copy(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// -1 for no runs.
double Median(const std::vector<double>& v) { return v.empty() ? -1 : bench::Median(v); }

struct Row {
  std::string what;
  std::vector<double> ours, theirs, oursCpu, theirsCpu;
  long oursMb = 0, theirsMb = 0;
};

void Print(const Row& r) {
  const double o = Median(r.ours), s = Median(r.theirs), oc = Median(r.oursCpu), sc = Median(r.theirsCpu);
  std::printf(
      "%-28s CPU: ours %6.2f s, SQLite %6.2f s, ratio %.2f | wall: ours %6.2f s, SQLite %6.2f s, "
      "ratio %.2f | peak memory: ours %ld MB, SQLite %ld MB\n",
      r.what.c_str(), oc, sc, oc / sc, o, s, o / s, r.oursMb, r.theirsMb);
}

}  // namespace

int main(int argc, char** argv) {
  int64_t records = 1000000;
  int runs = 3;
  std::string dir = "/tmp";
  bench::BenchArgs args(argc, argv);
  while (args.Next()) {
    if (args.Is("--records", 1))
      records = args.Number();
    else if (args.Is("--runs", 1))
      runs = static_cast<int>(args.Number());
    else if (args.Is("--dir", 1))
      dir = args.Value();
  }
  const std::string work = dir + "/alter_bench." + std::to_string(getpid());
  fs::create_directories(work);
  const std::string base = work + "/base.vek", baseSql = work + "/base.sqlite";
  const std::string ours = work + "/t.vek", theirs = work + "/t.sqlite";

  const Defs byName = MakeDefs({{"byname", {1}}});
  const Defs withN = MakeDefs({{"byname", {1}}, {"byn", {2}}});
  const Defs withNameN = MakeDefs({{"byname", {1}}, {"byn", {2}}, {"bynamen", {1, 2}}});
  std::mt19937_64 rng(42);
  auto start = Clock::now();
  if (!BuildTableThroughBatch(base.c_str(), byName.fields, byName.indexes, records,
                              [&](int64_t, void** values) { FillBenchValues(rng, values); }) ||
      !BuildSqlite(baseSql, records)) {
    std::fprintf(stderr, "building the tables failed: %s\n", vek::LastError());
    return 1;
  }
  std::printf(
      "%lld records (name string, n long, d double; an index on name), built in %.1f s; "
      "median of %d runs, each in a fresh process\n",
      static_cast<long long>(records), Seconds(Clock::now() - start), runs);
  std::printf("files: ours %.1f MB, SQLite %.1f MB\n", static_cast<double>(fs::file_size(base)) / 1e6,
              static_cast<double>(fs::file_size(baseSql)) / 1e6);

  Row addNew{"add index, new key column", {}, {}, {}, {}, 0, 0};
  Row addThere{"add index, key column there", {}, {}, {}, {}, 0, 0};
  Row retype{"retype long to int64", {}, {}, {}, {}, 0, 0};
  auto record = [](Row& row, bool oursSide, const Measure& m) {
    (oursSide ? row.ours : row.theirs).push_back(m.seconds);
    (oursSide ? row.oursCpu : row.theirsCpu).push_back(m.cpu);
    long& mb = oursSide ? row.oursMb : row.theirsMb;
    mb = std::max(mb, m.peakMb);
  };
  for (int run = 0; run < runs; ++run) {
    Copy(base, ours);
    Copy(baseSql, theirs);
    record(addNew, true, InChild([&] { return Alter(ours, withN); }));
    record(addNew, false, InChild([&] { return SqliteRun(theirs, "CREATE INDEX t_n ON t(n)"); }));
    record(addThere, true, InChild([&] { return Alter(ours, withNameN); }));
    record(addThere, false,
           InChild([&] { return SqliteRun(theirs, "CREATE INDEX t_name_n ON t(name, n)"); }));
    // Retype from the table with indexes on name and n.
    Copy(base, ours);
    Copy(baseSql, theirs);
    if (!Alter(ours, withN) || !SqliteRun(theirs, "CREATE INDEX t_n ON t(n)")) return 1;
    Defs retyped = withN;
    retyped.fields.Fields[1].Kind = fkInt64;
    record(retype, true, InChild([&] { return Alter(ours, retyped); }));
    record(retype, false, InChild([&] {
             return SqliteRun(theirs,
                              "BEGIN; CREATE TABLE new(name TEXT, n INTEGER, d REAL); "
                              "INSERT INTO new SELECT name, CAST(n AS INTEGER), d FROM t; "
                              "CREATE INDEX new_name ON new(name); CREATE INDEX new_n ON new(n); COMMIT");
           }));
  }
  Print(addNew);
  Print(addThere);
  Print(retype);
  if (!std::getenv("ALTER_BENCH_KEEP")) fs::remove_all(work);
  return 0;
}
