// Engine benchmark: builds a table of N records through the engine's
// operations (create, then one batch of adds, as an import does) and
// compares that with the sqlite3 shell's .import of the same records; then
// measures the operations the way the program uses them (100 reads at
// consecutive positions of one order for a page), each cold figure in a
// fresh process, and compares a page with what SQLite itself takes to read
// the same rows by OFFSET and by keyset.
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
#include <sstream>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "BenchTable.h"
#include "Bytes.h"
#include "Engine.h"
#include "Errors.h"
#include "FieldKinds.h"
#include "Format.h"
#include "TableDef.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::Ms;
using bench::PeakRssMb;
using bench::Percentile;
using bench::ThreadCpuMs;

bool ReadPage(TTableRec* t, int index, int64_t first) {
  for (int64_t p = first; p < first + 100 && p <= t->RecordCount; ++p)
    if (!vek::Get(t, index, static_cast<int32_t>(p), t->ReadBuffers, 0)) return false;
  return true;
}

// Appends a child's figures to the file the parent named in
// VEK_BENCH_FIGURES (one line: a name and the times in ms), for the
// medians over repeated fresh processes.
void RecordFigures(const char* name, const std::vector<double>& times) {
  const char* file = std::getenv("VEK_BENCH_FIGURES");
  if (!file || !*file) return;
  FILE* out = std::fopen(file, "a");
  if (!out) return;
  std::fprintf(out, "%s", name);
  for (const double t : times) std::fprintf(out, " %.6f", t);
  std::fprintf(out, "\n");
  std::fclose(out);
}

int64_t RandomPageStart(std::mt19937_64& rng, int64_t count) {
  const int64_t pages = (count + 99) / 100;
  return static_cast<int64_t>(rng() % static_cast<uint64_t>(pages)) * 100 + 1;
}

void CompareImport(const std::string& dir, int64_t records, double ours);

int Build(const std::string& path, int64_t records) {
  TFieldDefBlock fields;
  TIndexDefBlock indexes;
  MakeBenchDefs(fields, indexes);
  std::mt19937_64 rng(42);
  const auto start = Clock::now();
  const bool ok = BuildTableThroughBatch(path.c_str(), fields, indexes, records,
                                         [&](int64_t, void** values) { FillBenchValues(rng, values); });
  const double took = Ms(Clock::now() - start) / 1000;
  std::printf("build of %lld records through one batch: %.1f s%s\n", static_cast<long long>(records), took,
              ok ? "" : " FAILED");
  if (ok) CompareImport(path.substr(0, path.rfind('/')), records, took);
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
    // A read elsewhere first, so that the page is not still in hand.
    vek::Get(t, 1, 1, t->ReadBuffers, 0);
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
  sqlite3_prepare_v2(db, "SELECT id, rest, k1, k2, k3 FROM vek_records ORDER BY k1, id LIMIT 100 OFFSET ?1",
                     -1, &offset, nullptr);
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
      db, "SELECT id, rest, k1, k2, k3 FROM vek_records WHERE (k1, id) > (?1, ?2) ORDER BY k1, id LIMIT 100",
      -1, &keyset, nullptr);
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

// The key columns of order `index` of the bench table (index 1: name;
// index 2: n, d), for SQLite's own queries on the same file.
std::vector<std::string> KeyColumnsOf(int index) {
  if (index == 0) return {};
  return index == 1 ? std::vector<std::string>{"k1"} : std::vector<std::string>{"k2", "k3"};
}

// SQLite's keyset page at a place: the boundary entry (key columns and row
// id) of the page's first row, read once beforehand.
struct KeysetPlace {
  std::vector<std::string> keyBlobs;  // each key column as SQLite holds it (blob or integer)
  std::vector<int64_t> keyInts;
  std::vector<bool> isBlob;
  int64_t id = 0;
};

// Reads the boundary of 0-based position `pos` of order `index` by OFFSET
// over the order's covering index (slow, untimed).
KeysetPlace PlaceAt(sqlite3* db, int index, int64_t pos) {
  const auto columns = KeyColumnsOf(index);
  std::string list;
  for (const auto& c : columns) list += c + ", ";
  const std::string from = index == 0 ? std::string(" FROM vek_records")
                                      : " FROM vek_records INDEXED BY vek_ix" + std::to_string(index);
  const std::string sql = "SELECT " + list + "id" + from + " ORDER BY " + list + "id LIMIT 1 OFFSET ?1";
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  sqlite3_bind_int64(stmt, 1, pos);
  KeysetPlace place;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const int c = static_cast<int>(i);
      const bool blob = sqlite3_column_type(stmt, c) == SQLITE_BLOB;
      place.isBlob.push_back(blob);
      place.keyInts.push_back(sqlite3_column_int64(stmt, c));
      place.keyBlobs.emplace_back(blob ? static_cast<const char*>(sqlite3_column_blob(stmt, c)) : "",
                                  blob ? static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)) : 0);
    }
    place.id = sqlite3_column_int64(stmt, static_cast<int>(columns.size()));
  }
  sqlite3_finalize(stmt);
  return place;
}

// The keyset query a user of SQLite writes for a page from a place.
sqlite3_stmt* PrepareKeyset(sqlite3* db, int index) {
  const auto columns = KeyColumnsOf(index);
  std::string list, params;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    list += columns[i] + ", ";
    params += "?" + std::to_string(i + 1) + ", ";
  }
  const std::string sql =
      columns.empty()
          ? std::string("SELECT id, rest, k1, k2, k3 FROM vek_records WHERE id >= ?1 ORDER BY id LIMIT 100")
          : "SELECT id, rest, k1, k2, k3 FROM vek_records WHERE (" + list + "id) >= (" + params + "?" +
                std::to_string(columns.size() + 1) + ") ORDER BY " + list + "id LIMIT 100";
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  return stmt;
}

// Binds the key values of `place` to the first parameters of stmt.
void BindKeyOf(sqlite3_stmt* stmt, const KeysetPlace& place) {
  for (std::size_t i = 0; i < place.isBlob.size(); ++i) {
    const int p = static_cast<int>(i) + 1;
    if (place.isBlob[i])
      sqlite3_bind_blob(stmt, p, place.keyBlobs[i].data(), static_cast<int>(place.keyBlobs[i].size()),
                        SQLITE_STATIC);
    else
      sqlite3_bind_int64(stmt, p, place.keyInts[i]);
  }
}

// Reads the 100 rows of a keyset page; the number of rows.
int ReadKeysetPage(sqlite3_stmt* stmt, const KeysetPlace& place) {
  BindKeyOf(stmt, place);
  sqlite3_bind_int64(stmt, static_cast<int>(place.isBlob.size()) + 1, place.id);
  int rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // Take every value of the row, as a program showing it does (ours
    // puts each record together from the same columns).
    const int columns = sqlite3_column_count(stmt);
    uint64_t taken = 0;
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER: taken += static_cast<uint64_t>(sqlite3_column_int64(stmt, c)); break;
        case SQLITE_FLOAT: taken += sqlite3_column_double(stmt, c) != 0 ? 1 : 0; break;
        case SQLITE_NULL: break;
        default:
          taken += sqlite3_column_blob(stmt, c) != nullptr
                       ? static_cast<uint64_t>(sqlite3_column_bytes(stmt, c))
                       : 0;
      }
    }
    rows += taken != 0 ? 1 : 0;
  }
  sqlite3_reset(stmt);
  return rows;
}

// Warm pages at random places of each index order, ours and SQLite's
// keyset page at the same places on the same file, each side read once
// untimed first; the medians side by side.
void CompareWarmPages(const std::string& path, int64_t count) {
  constexpr int kPlaces = 200;
  std::mt19937_64 rng(99);
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_exec(db, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
  TTableRec* t = vek::Open(path.c_str());
  for (int index = 1; index <= 2; ++index) {
    std::vector<int64_t> starts;
    std::vector<KeysetPlace> places;
    for (int i = 0; i < kPlaces; ++i) {
      starts.push_back(RandomPageStart(rng, count));
      places.push_back(PlaceAt(db, index, starts.back() - 1));
    }
    sqlite3_stmt* keyset = PrepareKeyset(db, index);
    std::vector<double> ours, theirs;
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < kPlaces; ++i) {
        // Each side goes first at every other place: the second reader of
        // a place finds its pages fresh in the processor's caches.
        double o = 0, k = 0;
        for (int side = 0; side < 2; ++side) {
          const auto s = Clock::now();
          if ((side + i) % 2 == 0) {
            ReadPage(t, index, starts[static_cast<std::size_t>(i)]);
            o = Ms(Clock::now() - s);
          } else {
            ReadKeysetPage(keyset, places[static_cast<std::size_t>(i)]);
            k = Ms(Clock::now() - s);
          }
        }
        if (round == 1) {
          ours.push_back(o);
          theirs.push_back(k);
        }
      }
    }
    sqlite3_finalize(keyset);
    const double o = Median(ours), k = Median(theirs);
    std::printf(
        "warm page at a random place of index %d, median of %d: ours %.3f ms, SQLite keyset %.3f ms (ours is "
        "%.2fx its time)\n",
        index, kPlaces, o, k, o / k);
  }
  vek::Close(t);
  sqlite3_close(db);
}

// A place as one argument of a child process: "index:id" and ":b<hex>" or
// ":i<integer>" for each key column.
std::string EncodePlace(int index, const KeysetPlace& place) {
  std::string text = std::to_string(index) + ":" + std::to_string(place.id);
  static const char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < place.isBlob.size(); ++i) {
    if (place.isBlob[i]) {
      text += ":b";
      for (const unsigned char c : place.keyBlobs[i]) {
        text += kHex[c >> 4];
        text += kHex[c & 15];
      }
    } else {
      text += ":i" + std::to_string(place.keyInts[i]);
    }
  }
  return text;
}

KeysetPlace DecodePlace(const std::string& text, int& index) {
  KeysetPlace place;
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (std::size_t colon; (colon = text.find(':', at)) != std::string::npos; at = colon + 1)
    parts.push_back(text.substr(at, colon - at));
  parts.push_back(text.substr(at));
  index = std::atoi(parts[0].c_str());
  place.id = std::atoll(parts[1].c_str());
  for (std::size_t i = 2; i < parts.size(); ++i) {
    const bool blob = !parts[i].empty() && parts[i][0] == 'b';
    place.isBlob.push_back(blob);
    std::string bytes;
    for (std::size_t h = 1; blob && h + 1 < parts[i].size(); h += 2)
      bytes += static_cast<char>(std::stoi(parts[i].substr(h, 2), nullptr, 16));
    place.keyBlobs.push_back(bytes);
    place.keyInts.push_back(blob ? 0 : std::atoll(parts[i].c_str() + 1));
  }
  return place;
}

// The orders and first positions of the ten pages that Cold(path, index)
// reads, drawn from the same generator.
std::vector<std::pair<int, int64_t>> ColdPages(int index, int64_t count, int orders) {
  std::mt19937_64 rng(static_cast<uint64_t>(100 + index));
  std::vector<std::pair<int, int64_t>> pages{{index, RandomPageStart(rng, count)}};
  for (int r = 0; r < 9; ++r) {
    const int k = static_cast<int>(rng() % static_cast<uint64_t>(orders));
    pages.emplace_back(k, RandomPageStart(rng, count));
  }
  return pages;
}

// Fresh process, SQLite's side of Cold: open the file as a user of SQLite
// would (its default settings) and read the same ten pages by keyset, the
// places given.
int ColdSqlite(const std::string& path, const std::vector<std::string>& encoded) {
  const auto s = Clock::now();
  const double cpu = ThreadCpuMs();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  std::vector<double> times;
  double firstCpu = 0;
  auto pageStart = s;
  for (const std::string& text : encoded) {
    int index = 0;
    const KeysetPlace place = DecodePlace(text, index);
    sqlite3_stmt* keyset = PrepareKeyset(db, index);
    if (!keyset || ReadKeysetPage(keyset, place) != 100) {
      std::printf("keyset page failed: %s\n", sqlite3_errmsg(db));
      return 1;
    }
    sqlite3_finalize(keyset);
    times.push_back(Ms(Clock::now() - pageStart));
    if (times.size() == 1) firstCpu = ThreadCpuMs() - cpu;
    pageStart = Clock::now();
  }
  std::printf("  SQLite, fresh process: open + the same page by keyset: %.2f ms (CPU %.2f ms); next 9:",
              times[0], firstCpu);
  for (std::size_t i = 1; i < times.size(); ++i) std::printf(" %.2f", times[i]);
  std::printf(" ms\n");
  RecordFigures("theirs", times);
  sqlite3_close(db);
  return 0;
}

// Fresh process, SQLite's side of Find: open the file and find the first
// row whose key is not less than the key given, as a user of SQLite would.
int FindSqlite(const std::string& path, const std::string& encoded) {
  int index = 0;
  const KeysetPlace place = DecodePlace(encoded, index);
  const auto s = Clock::now();
  const double cpu = ThreadCpuMs();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  const auto columns = KeyColumnsOf(index);
  std::string list, params;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    list += (i ? ", " : "") + columns[i];
    params += (i ? ", ?" : "?") + std::to_string(i + 1);
  }
  const std::string sql =
      "SELECT id FROM vek_records WHERE (" + list + ") >= (" + params + ") ORDER BY " + list + " LIMIT 1";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return 1;
  BindKeyOf(stmt, place);
  const int rc = sqlite3_step(stmt);
  const double wall = Ms(Clock::now() - s), used = ThreadCpuMs() - cpu;
  std::printf(
      "  SQLite, fresh process: open + the first row with a key not less than it: %.3f ms (CPU %.3f ms)%s\n",
      wall, used, rc == SQLITE_ROW || rc == SQLITE_DONE ? "" : " FAILED");
  RecordFigures("theirs", {wall});
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return 0;
}

// The key that Find(path, index) looks for, as a place (row id 0).
std::string FindKey(int index) {
  std::mt19937_64 rng(static_cast<uint64_t>(200 + index));
  TFieldDefBlock fields;
  TIndexDefBlock indexes;
  MakeBenchDefs(fields, indexes);
  TValueBuffers buffers(fields);
  void** values = buffers.Data();
  FillBenchValues(rng, values);
  KeysetPlace place;
  const std::vector<int> keyFields = index == 1 ? std::vector<int>{1} : std::vector<int>{2, 3};
  for (int field : keyFields) {
    const vek::KeyValue key = vek::MakeKey(fields.Fields[field - 1].Kind, values[field - 1]);
    place.isBlob.push_back(key.isBlob);
    place.keyBlobs.push_back(key.bytes);
    place.keyInts.push_back(key.integer);
  }
  return EncodePlace(index, place);
}

// Fresh process: VEKOpen plus one page at a random position of order
// `index`, never used before in this process; then nine more pages at random
// positions of random orders, each timed (the first pages after open).
int Cold(const std::string& path, int index) {
  auto s = Clock::now();
  const double cpu = ThreadCpuMs();
  TTableRec* t = vek::Open(path.c_str());
  if (!t) {
    std::printf("open failed: %s\n", vek::LastError());
    return 1;
  }
  const auto pages = ColdPages(index, t->RecordCount, t->IndexDefs->Count + 1);
  if (!ReadPage(t, index, pages[0].second)) {
    std::printf("read failed: %s\n", vek::LastError());
    return 1;
  }
  std::vector<double> times{Ms(Clock::now() - s)};
  std::printf(
      "VEKOpen + a page at a random position of index %d, never used: %.2f ms (CPU %.2f ms); next 9 pages:",
      index, times[0], ThreadCpuMs() - cpu);
  for (std::size_t r = 1; r < pages.size(); ++r) {
    s = Clock::now();
    ReadPage(t, pages[r].first, pages[r].second);
    times.push_back(Ms(Clock::now() - s));
    std::printf(" %.2f", times.back());
  }
  std::printf(" ms\n");
  RecordFigures("ours", times);
  vek::Close(t);
  return 0;
}

// Fresh process: VEKFind of a random key in order `index`, the first call
// after open alone, and open included; then the median of 100 more.
int Find(const std::string& path, int index) {
  std::mt19937_64 rng(static_cast<uint64_t>(200 + index));
  auto s = Clock::now();
  TTableRec* t = vek::Open(path.c_str());
  if (!t) return 1;
  const double open = Ms(Clock::now() - s);
  TValueBuffers buffers(*t->FieldDefs);
  void** values = buffers.Data();
  FillBenchValues(rng, values);
  int32_t position = 0;
  s = Clock::now();
  const double cpu = ThreadCpuMs();
  if (!vek::Find(t, index, values, &position)) {
    std::printf("find failed: %s\n", vek::LastError());
    return 1;
  }
  const double first = Ms(Clock::now() - s), firstCpu = ThreadCpuMs() - cpu;
  std::vector<double> times;
  for (int r = 0; r < 100; ++r) {
    FillBenchValues(rng, values);
    s = Clock::now();
    vek::Find(t, index, values, &position);
    times.push_back(Ms(Clock::now() - s));
  }
  std::printf(
      "VEKFind in index %d: first after open %.3f ms (CPU %.3f ms; %.2f ms with the open), then median %.3f "
      "ms, "
      "max %.3f ms\n",
      index, first, firstCpu, open + first, Median(times), Percentile(times, 1.0));
  RecordFigures("ours", {open + first});
  vek::Close(t);
  return 0;
}

// Reads `pages` pages at random positions of order `index` and nothing
// else: a phase to run under a profiler (`perf record`).
int Pages(const std::string& path, int index, int64_t pages) {
  TTableRec* t = vek::Open(path.c_str());
  if (!t) return 1;
  std::mt19937_64 rng(5);
  const auto s = Clock::now();
  for (int64_t i = 0; i < pages; ++i)
    if (!ReadPage(t, index, RandomPageStart(rng, t->RecordCount))) return 1;
  std::printf("%lld pages of index %d: %.3f ms each\n", static_cast<long long>(pages), index,
              Ms(Clock::now() - s) / static_cast<double>(pages));
  vek::Close(t);
  return 0;
}

// SQLite's keyset pages from `pages` random range boundaries of order
// `index` (read from its range table: places known without a slow OFFSET),
// and nothing else: the other side of Pages under a profiler.
int KeysetPages(const std::string& path, int index, int64_t pages) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  sqlite3_exec(db, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
  std::vector<KeysetPlace> places;
  {
    std::string list;
    for (const auto& c : KeyColumnsOf(index)) list += c + ", ";
    const std::string sql = "SELECT " + list + "id FROM vek_ranges" + std::to_string(index) + " WHERE lo = 1";
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    const int n = static_cast<int>(KeyColumnsOf(index).size());
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      KeysetPlace place;
      for (int c = 0; c < n; ++c) {
        const bool blob = sqlite3_column_type(stmt, c) == SQLITE_BLOB;
        place.isBlob.push_back(blob);
        place.keyInts.push_back(sqlite3_column_int64(stmt, c));
        place.keyBlobs.emplace_back(blob ? static_cast<const char*>(sqlite3_column_blob(stmt, c)) : "",
                                    blob ? static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)) : 0);
      }
      place.id = sqlite3_column_int64(stmt, n);
      places.push_back(std::move(place));
    }
    sqlite3_finalize(stmt);
  }
  if (places.empty()) return 1;
  sqlite3_stmt* keyset = PrepareKeyset(db, index);
  std::mt19937_64 rng(5);
  const auto s = Clock::now();
  for (int64_t i = 0; i < pages; ++i) ReadKeysetPage(keyset, places[rng() % places.size()]);
  std::printf("%lld keyset pages of index %d: %.3f ms each\n", static_cast<long long>(pages), index,
              Ms(Clock::now() - s) / static_cast<double>(pages));
  sqlite3_finalize(keyset);
  sqlite3_close(db);
  return 0;
}

int Measure(const std::string& path) {
  std::mt19937_64 rng(1234);
  TTableRec* t = vek::Open(path.c_str());
  if (!t) {
    std::printf("open failed\n");
    return 1;
  }
  const int64_t count = t->RecordCount;
  std::printf("records: %lld\n", static_cast<long long>(count));

  // Pages at random positions of every order, all in use.
  for (int index = 0; index <= 2; ++index) ReadPage(t, index, RandomPageStart(rng, count));
  for (int index = 0; index <= 2; ++index) {
    std::vector<double> times;
    for (int r = 0; r < 300; ++r) {
      const int64_t first = RandomPageStart(rng, count);
      const auto s = Clock::now();
      ReadPage(t, index, first);
      times.push_back(Ms(Clock::now() - s));
    }
    std::printf("page at a random position of index %d: median %.3f ms, p99 %.3f ms\n", index, Median(times),
                Percentile(times, 0.99));
  }
  std::printf("peak memory with every order used: %ld MB\n", PeakRssMb());

  // Durable adds, deletes and puts with every order in use.
  TValueBuffers buffers(*t->FieldDefs);
  void** values = buffers.Data();
  std::vector<double> adds, dels, puts;
  for (int r = 0; r < 200; ++r) {
    FillBenchValues(rng, values);
    auto s = Clock::now();
    vek::Add(t, 1, values);
    adds.push_back(Ms(Clock::now() - s));
    int index = static_cast<int>(rng() % 3);
    auto position = static_cast<int32_t>(1 + rng() % static_cast<uint64_t>(t->RecordCount));
    s = Clock::now();
    vek::Del(t, index, position);
    dels.push_back(Ms(Clock::now() - s));
    FillBenchValues(rng, values);
    index = static_cast<int>(rng() % 3);
    position = static_cast<int32_t>(1 + rng() % static_cast<uint64_t>(t->RecordCount));
    s = Clock::now();
    vek::Put(t, index, position, values);
    puts.push_back(Ms(Clock::now() - s));
  }
  std::printf("VEKAdd durable: median %.2f ms, p99 %.2f ms\n", Median(adds), Percentile(adds, 0.99));
  std::printf("VEKDel durable: median %.2f ms, p99 %.2f ms\n", Median(dels), Percentile(dels, 0.99));
  std::printf("VEKPut durable: median %.2f ms, p99 %.2f ms\n", Median(puts), Percentile(puts, 0.99));
  {
    // After deletes the order of adding has gaps: its positions come from
    // its ranges.
    const auto s = Clock::now();
    ReadPage(t, 0, RandomPageStart(rng, count));
    std::printf("a page of index 0 after deletes: %.3f ms\n", Ms(Clock::now() - s));
  }
  std::printf("peak memory after the changes: %ld MB\n", PeakRssMb());
  vek::Close(t);

  CompareWithSqlite(path, count);
  CompareWarmPages(path, count);
  return 0;
}

// The size of the file, and how much of it the range and group tables take.
void ReportSize(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  long long pages = -1, rangePages = -1, pageSize = 0;
  if (sqlite3_prepare_v2(
          db,
          "SELECT (SELECT count(*) FROM dbstat), (SELECT count(*) FROM dbstat WHERE name LIKE "
          "'vek_ranges%' OR name LIKE 'vek_groups%'), (SELECT page_size FROM pragma_page_size)",
          -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    pages = sqlite3_column_int64(stmt, 0);
    rangePages = sqlite3_column_int64(stmt, 1);
    pageSize = sqlite3_column_int64(stmt, 2);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  std::printf("file size: %.1f MB (%lld pages), of which the range and group tables %.2f MB\n",
              static_cast<double>(pages * pageSize) / 1e6, pages,
              static_cast<double>(rangePages * pageSize) / 1e6);
}

// What a user would do instead of an import through a batch: the sqlite3
// shell's .import of the same records as CSV into a table with the same
// columns and indexes.
void CompareImport(const std::string& dir, int64_t records, double ours) {
  const std::string csv = dir + "/vek_bench_import.csv", db = dir + "/vek_bench_import.db";
  {
    BenchRows rows;
    FILE* out = std::fopen(csv.c_str(), "w");
    if (!out) return;
    for (int64_t i = 0; i < records; ++i) {
      void** values = rows.Next();
      int32_t length, n;
      double d;
      std::memcpy(&length, values[0], 4);
      std::memcpy(&n, values[1], 4);
      std::memcpy(&d, values[2], 8);
      std::fprintf(out, "%.*s,%d,%.17g\n", length, static_cast<const char*>(values[0]) + 4, n, d);
    }
    std::fclose(out);
  }
  std::remove(db.c_str());
  const std::string command = "sqlite3 " + db +
                              " 'CREATE TABLE t(name, n, d)' 'CREATE INDEX i1 ON t(name)' "
                              "'CREATE INDEX i2 ON t(n, d)' '.mode csv' '.import " +
                              csv + " t'";
  const auto s = Clock::now();
  const int rc = std::system(command.c_str());
  const double shell = Ms(Clock::now() - s) / 1000;
  if (rc == 0)
    std::printf(
        "import of the same records: sqlite3 shell .import %.1f s; ours through a batch %.1f s (%.2fx)\n",
        shell, ours, ours / shell);
  else
    std::printf("sqlite3 shell .import could not be run\n");
  std::remove(csv.c_str());
  std::remove(db.c_str());
}

}  // namespace

// A first call measured in fresh processes, ours and SQLite's side taking
// turns at going first, kFirstCallRuns times each (the first run's lines
// shown): the median of each figure side by side. One fresh process is one
// sample of a figure that scatters by a factor of two from run to run on a
// shared machine.
constexpr int kFirstCallRuns = 9;

// Leaves the table as the program leaves it when it closes it: without the
// write-ahead log and its index beside it, which a reader through SQLite
// leaves behind (it may not remove them) and which make the next open
// cheaper on either side.
void Tidy(const std::string& path) {
  if (TTableRec* t = vek::Open(path.c_str())) vek::Close(t);
}

int CompareFirstCalls(const char* self, const std::string& path, const std::vector<std::string>& ours,
                      const std::vector<std::string>& theirs, const std::string& what) {
  char file[] = "/tmp/vek_bench_figuresXXXXXX";
  const int fd = mkstemp(file);
  if (fd < 0) return 1;
  close(fd);
  setenv("VEK_BENCH_FIGURES", file, 1);
  int rc = 0;
  for (int run = 0; run < kFirstCallRuns && rc == 0; ++run) {
    const bool quiet = run > 0;
    for (int side = 0; side < 2 && rc == 0; ++side) {
      Tidy(path);
      rc = bench::RunChild(self, (side + run) % 2 == 0 ? ours : theirs, quiet);
    }
  }
  unsetenv("VEK_BENCH_FIGURES");
  // Each side's lines: one figure per column, a median per column.
  std::vector<std::vector<double>> figures[2];
  {
    std::ifstream in(file);
    std::string name;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      words >> name;
      auto& side = figures[name == "ours" ? 0 : 1];
      double t = 0;
      for (std::size_t column = 0; words >> t; ++column) {
        if (side.size() <= column) side.resize(column + 1);
        side[column].push_back(t);
      }
    }
  }
  std::remove(file);
  if (rc != 0 || figures[0].empty() || figures[0].size() != figures[1].size()) return rc != 0 ? rc : 1;
  std::printf("  median of %d fresh processes each, %s: ours", kFirstCallRuns, what.c_str());
  for (const auto& column : figures[0]) std::printf(" %.2f", Median(column));
  std::printf(" ms; SQLite");
  for (const auto& column : figures[1]) std::printf(" %.2f", Median(column));
  std::printf(" ms; ours is");
  for (std::size_t c = 0; c < figures[0].size(); ++c)
    std::printf(" %.2fx", Median(figures[0][c]) / Median(figures[1][c]));
  std::printf(" its time\n");
  return 0;
}

int main(int argc, char** argv) {
  bench::TableOptions options;
  bench::BenchArgs args(argc, argv);
  while (args.Next()) {
    // The child processes' phases first: their values are not options.
    if (args.Is("--build", 2))
      return Build(args.Value(1), args.Number(2));
    else if (args.Is("--measure", 1))
      return Measure(args.Value());
    else if (args.Is("--cold", 2))
      return Cold(args.Value(1), static_cast<int>(args.Number(2)));
    else if (args.Is("--pages", 3))
      return Pages(args.Value(1), static_cast<int>(args.Number(2)), args.Number(3));
    else if (args.Is("--keyset-pages", 3))
      return KeysetPages(args.Value(1), static_cast<int>(args.Number(2)), args.Number(3));
    else if (args.Is("--cold-sqlite", 11)) {
      std::vector<std::string> places;
      for (int k = 2; k <= 11; ++k) places.push_back(args.Value(k));
      return ColdSqlite(args.Value(1), places);
    } else if (args.Is("--find-sqlite", 2))
      return FindSqlite(args.Value(1), args.Value(2));
    else if (args.Is("--find", 2))
      return Find(args.Value(1), static_cast<int>(args.Number(2)));
    else if (!options.Take(args)) {
      std::fprintf(stderr, "usage: vek_bench [--records N] [--dir DIR] [--keep]\n");
      return 2;
    }
  }
  const int64_t records = options.records;
  const std::string& dir = options.dir;
  const bool keep = options.keep;
  const std::string path = dir + "/vek_bench_" + std::to_string(records) + ".vek";
  if (access(path.c_str(), F_OK) != 0 || !keep) {
    if (bench::RunChild(argv[0], {"--build", path, std::to_string(records)}) != 0) return 1;
  }
  ReportSize(path);
  int rc = 0;
  // The places of the cold pages for SQLite's side, read beforehand (slowly,
  // by OFFSET) in this process.
  std::vector<std::vector<std::string>> coldPlaces(3);
  {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    int64_t count = 0;
    if (sqlite3_prepare_v2(db, "SELECT record_count FROM vek_meta", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      count = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    for (int index = 0; index <= 2; ++index)
      for (const auto& [order, first] : ColdPages(index, count, 3))
        coldPlaces[static_cast<std::size_t>(index)].push_back(
            EncodePlace(order, PlaceAt(db, order, first - 1)));
    sqlite3_close(db);
  }
  for (int index = 0; index <= 2 && rc == 0; ++index) {
    std::vector<std::string> theirs{"--cold-sqlite", path};
    for (const std::string& place : coldPlaces[static_cast<std::size_t>(index)]) theirs.push_back(place);
    rc = CompareFirstCalls(
        argv[0], path, {"--cold", path, std::to_string(index)}, theirs,
        "open + a page of index " + std::to_string(index) + " never used, then 9 more pages");
  }
  for (int index = 1; index <= 2 && rc == 0; ++index)
    rc = CompareFirstCalls(argv[0], path, {"--find", path, std::to_string(index)},
                           {"--find-sqlite", path, FindKey(index)},
                           "open + the first VEKFind in index " + std::to_string(index));
  Tidy(path);
  if (rc == 0) rc = bench::RunChild(argv[0], {"--measure", path});
  Tidy(path);
  if (!keep) std::remove(path.c_str());
  return rc;
}
