// Builds the table file of refreshpage_bench through the engine's
// operations (vek_core): create, then every record added in one batch. A
// separate program, so that the benchmark itself uses only the engine in
// libvek.so.
//
//   refreshpage_bench_table PATH RECORDS
//
// The table is the one of BenchShape.h.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "BenchCommon.h"
#include "BenchTable.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: refreshpage_bench_table PATH RECORDS\n");
    return 2;
  }
  const int64_t records = std::atoll(argv[2]);
  static TFieldDefBlock fields;
  static TIndexDefBlock indexes;
  MakeBenchDefs(fields, indexes);

  std::mt19937_64 rng(42);
  const auto start = bench::Clock::now();
  const bool ok = BuildTableThroughBatch(argv[1], fields, indexes, records,
                                         [&](int64_t, void** values) { FillBenchValues(rng, values); });
  const double took = bench::Seconds(bench::Clock::now() - start);
  std::printf("build of %lld records: %.1f s%s\n", static_cast<long long>(records), took,
              ok ? "" : " FAILED");
  return ok ? 0 : 1;
}
