// CSV benchmark: importing and exporting the table of vek_bench (a
// 10-letter string `name`, a long `n`, a double `d`; index 1 on `name`,
// index 2 on (`n`, `d`)) through the CSV library, side by side with what a
// user would do instead: the sqlite3 shell's `.import` of the same file into
// an SQLite table with the same columns and indexes (made before the
// import, as ours has them), and `sqlite3 -csv` of the same rows in the
// order of the name index.
//
//   csv_bench [--records N] [--dir DIR] [--keep]
//
// Each side runs in a child process of its own, so that the peak memory
// (VmHWM, and the shell's ru_maxrss) is that of the one phase. Besides the
// wall-clock time it reports the processor time (user and system) of each
// side, which a machine busy with other work disturbs far less. The tables
// are built only through the engine's public operations (ImportCsv runs
// VEKBeginBatch, VEKAdd and VEKEndBatch).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "BenchShape.h"
#include "Bytes.h"
#include "CsvExport.h"
#include "CsvImport.h"
#include "CsvIo.h"
#include "CsvValues.h"
#include "CsvWriter.h"
#include "FieldKinds.h"
#include "TableDef.h"
#include "UniqueFd.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"
#include "uVek.h"

namespace {

using bench::Clock;
using bench::CpuSeconds;
using bench::PeakRssKb;
using bench::Seconds;

// Writes the CSV file: a header, then `records` records with the values of
// vek_bench's generator.
bool WriteCsv(const std::string& path, int64_t records) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  vekcsv::Writer writer(vekcsv::StreamSink(out));
  writer.WriteRecord({"name", "n", "d"});
  BenchRows rows;
  const TFieldDefBlock& fields = rows.FieldDefs();
  std::string text;
  for (int64_t i = 0; i < records; ++i) {
    void** values = rows.Next();
    for (int f = 0; f < fields.Count; ++f) {
      text.clear();
      AppendValueText(fields.Fields[f].Kind, values[f], TTextStyle::RoundTrip, text);
      writer.WriteField(text);
    }
    writer.EndRecord();
  }
  return writer.Flush() && out.good();
}

double LoadAverage() {
  double load = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// What one phase reports to the parent.
struct PhaseResult {
  bool ok = false;
  double seconds = 0;
  double cpuSeconds = 0;  // user and system
  long peakKb = 0;
  char what[200] = {};
};

// Runs `phase` in a child process and returns what it reported.
PhaseResult InChild(const std::function<PhaseResult()>& phase) {
  int fds[2];
  PhaseResult result;
  if (pipe(fds) != 0) return result;
  vekposix::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
  const pid_t pid = fork();
  if (pid == 0) {
    readEnd.Reset();
    const PhaseResult r = phase();
    if (write(writeEnd.Get(), &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(2);
    _exit(0);
  }
  writeEnd.Reset();
  if (read(readEnd.Get(), &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result.ok = false;
  readEnd.Reset();
  int status = 0;
  waitpid(pid, &status, 0);
  return result;
}

// Runs the sqlite3 shell with these arguments, standard input from `input`
// and standard output to `output` (paths; empty for /dev/null). The time
// and peak memory are those of the whole child process.
PhaseResult RunShell(const std::vector<std::string>& args, const std::string& input,
                     const std::string& output) {
  PhaseResult result;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    const int out = open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    std::vector<char*> argv{const_cast<char*>("sqlite3")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("sqlite3", argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.seconds = Seconds(Clock::now() - start);
  result.cpuSeconds = CpuSeconds(usage);
  result.peakKb = usage.ru_maxrss;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!result.ok) std::snprintf(result.what, sizeof result.what, "sqlite3 ended with status %d", status);
  return result;
}

PhaseResult ImportOurs(const std::string& csv, const std::string& table) {
  PhaseResult result;
  TFieldDefBlock fields;
  TIndexDefBlock indexes;
  MakeBenchDefs(fields, indexes);
  unlink(table.c_str());
  const double cpu = bench::ProcessCpuSeconds();
  const auto start = Clock::now();
  if (!VEKCreate(table.c_str(), &fields, &indexes)) {
    std::snprintf(result.what, sizeof result.what, "VEKCreate: %s", VEKLastError());
    return result;
  }
  TTableRec* t = VEKOpen(table.c_str());
  vekposix::UniqueFd fd(open(csv.c_str(), O_RDONLY | O_CLOEXEC));
  if (t == nullptr || !fd.Valid()) {
    std::snprintf(result.what, sizeof result.what, "cannot open the table or the file");
    return result;
  }
  const vekcsv::ImportResult imported =
      vekcsv::ImportCsv(t, vekcsv::FdSource(fd.Get()), vekcsv::ImportOptions{});
  fd.Reset();
  VEKClose(t);
  result.seconds = Seconds(Clock::now() - start);
  result.cpuSeconds = bench::ProcessCpuSeconds() - cpu;
  result.peakKb = PeakRssKb();
  result.ok = imported.ok;
  std::snprintf(result.what, sizeof result.what, "%lld records%s%s",
                static_cast<long long>(imported.imported), imported.ok ? "" : ": ",
                imported.ok ? "" : imported.errors.front().message.c_str());
  return result;
}

PhaseResult ExportOurs(const std::string& table, const std::string& csv) {
  PhaseResult result;
  const double cpu = bench::ProcessCpuSeconds();
  const auto start = Clock::now();
  TTableRec* t = VEKOpen(table.c_str());
  if (t == nullptr) {
    std::snprintf(result.what, sizeof result.what, "VEKOpen: %s", VEKLastError());
    return result;
  }
  const vekcsv::ExportResult exported = vekcsv::ExportTableToFile(t, 1, csv, vekcsv::ExportOptions{});
  VEKClose(t);
  result.seconds = Seconds(Clock::now() - start);
  result.cpuSeconds = bench::ProcessCpuSeconds() - cpu;
  result.peakKb = PeakRssKb();
  result.ok = exported.ok;
  std::snprintf(result.what, sizeof result.what, "%lld records%s%s", static_cast<long long>(exported.records),
                exported.ok ? "" : ": ", exported.error.message.c_str());
  return result;
}

long long FileSize(const std::string& path) {
  struct stat s {};
  return stat(path.c_str(), &s) == 0 ? static_cast<long long>(s.st_size) : -1;
}

void Report(const char* what, const PhaseResult& r) {
  std::printf("  %-34s %7.2f s (processor %6.2f s)  peak %6.1f MB  %s%s\n", what, r.seconds, r.cpuSeconds,
              static_cast<double>(r.peakKb) / 1024, r.ok ? "" : "FAILED ", r.what);
}

}  // namespace

int main(int argc, char** argv) {
  bench::TableOptions options;
  bench::BenchArgs args(argc, argv);
  while (args.Next()) {
    if (!options.Take(args)) {
      std::fprintf(stderr, "usage: csv_bench [--records N] [--dir DIR] [--keep]\n");
      return 2;
    }
  }
  const int64_t records = options.records;
  const std::string& dir = options.dir;
  const bool keep = options.keep;
  const std::string base = dir + "/csv_bench_" + std::to_string(getpid());
  const std::string csv = base + ".csv", table = base + ".vek", db = base + ".db";
  const std::string ourExport = base + ".out.csv", shellExport = base + ".shell.csv", script = base + ".sql";
  // The same import into a file with a write-ahead log, as ours keeps so
  // that other programs can read beside it.
  const std::string walDb = base + ".wal.db", walScript = base + ".wal.sql";

  const double loadBefore = LoadAverage();
  const auto written = Clock::now();
  if (!WriteCsv(csv, records)) {
    std::fprintf(stderr, "cannot write %s\n", csv.c_str());
    return 1;
  }
  std::printf("%lld records, CSV file of %.1f MB written in %.1f s\n", static_cast<long long>(records),
              static_cast<double>(FileSize(csv)) / 1e6, Seconds(Clock::now() - written));

  // The shell's import: the table and its indexes first, as ours has them.
  {
    std::ofstream sql(script, std::ios::trunc);
    sql << "CREATE TABLE t(name TEXT, n INTEGER, d REAL);\n"
           "CREATE INDEX t_name ON t(name);\n"
           "CREATE INDEX t_number ON t(n, d);\n"
           ".mode csv\n"
           ".import --skip 1 "
        << csv << " t\n";
  }
  {
    std::ifstream in(script);
    std::ofstream sql(walScript, std::ios::trunc);
    sql << ".output /dev/null\nPRAGMA journal_mode=WAL;\n.output\n" << in.rdbuf();
  }
  unlink(db.c_str());
  unlink(walDb.c_str());

  std::printf("import\n");
  const PhaseResult ourImport = InChild([&] { return ImportOurs(csv, table); });
  Report("ours (vekcsv::ImportCsv)", ourImport);
  const PhaseResult shellImport = RunShell({db}, script, "");
  Report("sqlite3 .import", shellImport);
  const PhaseResult walImport = RunShell({walDb}, walScript, "");
  Report("sqlite3 .import, write-ahead log", walImport);

  std::printf("export in the order of the name index\n");
  const PhaseResult ourExportResult = InChild([&] { return ExportOurs(table, ourExport); });
  Report("ours (vekcsv::ExportTableToFile)", ourExportResult);
  const PhaseResult shellExportResult =
      RunShell({"-csv", "-header", db, "SELECT name, n, d FROM t ORDER BY name;"}, "", shellExport);
  Report("sqlite3 -csv ... ORDER BY name", shellExportResult);
  std::printf("  files: ours %.1f MB, the shell's %.1f MB\n", static_cast<double>(FileSize(ourExport)) / 1e6,
              static_cast<double>(FileSize(shellExport)) / 1e6);

  const auto ratio = [](double ours, double theirs) { return theirs > 0 ? ours / theirs : 0; };
  const double importRatio = ratio(ourImport.seconds, shellImport.seconds);
  const double exportRatio = ratio(ourExportResult.seconds, shellExportResult.seconds);
  const double importMb = static_cast<double>(ourImport.peakKb) / 1024;
  const double exportMb = static_cast<double>(ourExportResult.peakKb) / 1024;
  std::printf("  table files: ours %.1f MB, the shell's %.1f MB (%.2f x; goal <= 1.1 x)\n",
              static_cast<double>(FileSize(table)) / 1e6, static_cast<double>(FileSize(db)) / 1e6,
              ratio(static_cast<double>(FileSize(table)), static_cast<double>(FileSize(db))));
  std::printf("goals\n");
  std::printf("  import time / the shell's .import   %5.2f x  (goal <= 1.5 x)  %s\n", importRatio,
              importRatio <= 1.5 ? "met" : "MISSED");
  std::printf("  export time / the shell's -csv      %5.2f x  (goal <= 1.5 x)  %s\n", exportRatio,
              exportRatio <= 1.5 ? "met" : "MISSED");
  std::printf("  import time / the shell's, write-ahead log %5.2f x (processor %.2f x)\n",
              ratio(ourImport.seconds, walImport.seconds), ratio(ourImport.cpuSeconds, walImport.cpuSeconds));
  std::printf("  the same in processor time          %5.2f x import, %5.2f x export\n",
              ratio(ourImport.cpuSeconds, shellImport.cpuSeconds),
              ratio(ourExportResult.cpuSeconds, shellExportResult.cpuSeconds));
  std::printf(
      "  load average: %.2f before, %.2f after (2 cores: above 2 the figures wait for the processor)\n",
      loadBefore, LoadAverage());
  std::printf("  peak memory of the import           %5.1f MB (goal <= 100 MB) %s\n", importMb,
              importMb <= 100 ? "met" : "MISSED");
  std::printf("  peak memory of the export           %5.1f MB (goal <= 100 MB) %s\n", exportMb,
              exportMb <= 100 ? "met" : "MISSED");

  if (!keep)
    for (const std::string& f : {csv, table, db, walDb, ourExport, shellExport, script, walScript})
      unlink(f.c_str());
  const bool allOk =
      ourImport.ok && shellImport.ok && walImport.ok && ourExportResult.ok && shellExportResult.ok;
  return allOk ? 0 : 1;
}
