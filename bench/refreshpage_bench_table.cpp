// Builds the table file of refreshpage_bench through the engine's bulk path
// (vek_core). A separate program, so that the benchmark itself uses only
// the engine in libvek.so.
//
//   refreshpage_bench_table PATH RECORDS
//
// Fields: a 10-letter string `name`, a long `n`, a double `d`; index 1 on
// `name`, index 2 on (`n`, `d`).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "Engine.h"
#include "Schema.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: refreshpage_bench_table PATH RECORDS\n");
    return 2;
  }
  const int64_t records = std::atoll(argv[2]);
  static TFieldDefBlock fields;
  static TIndexDefBlock indexes;
  fields.Count = 3;
  std::strcpy(fields.Fields[0].Name, "name");
  fields.Fields[0].Kind = fkString;
  std::strcpy(fields.Fields[1].Name, "n");
  fields.Fields[1].Kind = fkLong;
  std::strcpy(fields.Fields[2].Name, "d");
  fields.Fields[2].Kind = fkDouble;
  indexes.Count = 2;
  std::strcpy(indexes.Indexes[0].Name, "byname");
  indexes.Indexes[0].Keys[0] = 1;
  std::strcpy(indexes.Indexes[1].Name, "bynumber");
  indexes.Indexes[1].Keys[0] = 2;
  indexes.Indexes[1].Keys[1] = 3;

  std::mt19937_64 rng(42);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = vek::BulkCreate(argv[1], fields, indexes, records, [&](int64_t, void** values) {
    std::string name(10, 'a');
    for (char& c : name) c = static_cast<char>('a' + rng() % 26);
    ParseFieldValue(fkString, name, values[0]);
    const auto n = static_cast<int32_t>(rng() % 1000000);
    std::memcpy(values[1], &n, sizeof n);
    const double d = static_cast<double>(rng() % 1000000) / 7.0;
    std::memcpy(values[2], &d, sizeof d);
  });
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("bulk build of %lld records: %.1f s%s\n", static_cast<long long>(records), took.count(),
              ok ? "" : " FAILED");
  return ok ? 0 : 1;
}
