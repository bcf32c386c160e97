// `vekdemo FILE`: from the start of the program to the first page of FILE
// on screen, for a large table beside a table of 100 records, each start in
// a fresh process, the two sizes taking turns.
//
//   startup_bench [--records N] [--dir DIR] [--keep] [--runs K]
//
// Each start runs the program's own start (StartMainWindow, as main() calls
// it with the file name) on Qt's offscreen platform and counts from before
// the QApplication is made to the event loop's first pass after the list
// shows the page's rows (painting included). The tables are those of
// refreshpage_bench, built by refreshpage_bench_table through the engine.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "Locale.h"
#include "Startup.h"
#include "uMain.h"

namespace {

using bench::Clock;
using bench::Ms;
using bench::Percentile;

// Builds the table with `records` records at path, in a child process.
int BuildTable(const std::string& path, int64_t records) {
  return bench::RunProgram(REFRESHPAGE_BENCH_TABLE, REFRESHPAGE_BENCH_TABLE, {path, std::to_string(records)});
}

// One start, in this (fresh) process: prints the milliseconds to the first
// page on screen, or fails.
int Start(int argc, char** argv, const std::string& path) {
  const auto start = Clock::now();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir settings;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(settings.path()));
  // The offscreen platform's notes on what it cannot do are not the program's.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QApplication app(argc, argv);
  UseUserDecimalSeparator();
  TFrmMain frm;
  StartMainWindow(frm, {"vekdemo", path});
  auto* list = frm.findChild<QTableWidget*>(QStringLiteral("ListView1"));
  const auto deadline = start + std::chrono::seconds(20);
  while (list && list->rowCount() == 0 && Clock::now() < deadline)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QApplication::processEvents();  // the page painted
  const double ms = Ms(Clock::now() - start);
  if (!list || list->rowCount() == 0) {
    std::fprintf(stderr, "startup_bench: %s did not show its first page\n", path.c_str());
    return 1;
  }
  std::printf("%.3f\n", ms);
  return 0;
}

// Runs one start in a child and reads its time.
bool TimeStart(const char* self, const std::string& path, double& ms) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl("/proc/self/exe", self, "--start", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[64];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) return false;
  ms = std::atof(out.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--start") return Start(argc, argv, argv[2]);
  bench::TableOptions options;
  options.records = 10000000;
  int runs = 9;
  bench::BenchArgs args(argc, argv);
  while (args.Next()) {
    if (options.Take(args))
      continue;
    else if (args.Is("--runs", 1))
      runs = static_cast<int>(args.Number());
    else {
      std::fprintf(stderr, "usage: startup_bench [--records N] [--dir DIR] [--keep] [--runs K]\n");
      return 2;
    }
  }
  if (options.records < 100 || runs < 1) {
    std::fprintf(stderr, "startup_bench: records from 100, runs from 1\n");
    return 2;
  }
  const std::string big = options.dir + "/refreshpage_bench-" + std::to_string(options.records) + ".vek";
  const std::string small = options.dir + "/refreshpage_bench-100.vek";
  for (const auto& [path, records] : {std::pair{big, options.records}, std::pair{small, int64_t{100}}})
    if (!QFile::exists(QString::fromStdString(path)) && BuildTable(path, records) != 0) {
      std::fprintf(stderr, "startup_bench: building %s failed\n", path.c_str());
      return 1;
    }
  // One start of each untimed: the program and the files in the OS cache.
  double ms = 0;
  if (!TimeStart(argv[0], big, ms) || !TimeStart(argv[0], small, ms)) return 1;
  std::vector<double> bigTimes, smallTimes;
  for (int r = 0; r < runs; ++r) {
    // Each size goes first every other time.
    for (int k = 0; k < 2; ++k) {
      const bool first = (r + k) % 2 == 0;
      if (!TimeStart(argv[0], first ? big : small, ms)) return 1;
      (first ? bigTimes : smallTimes).push_back(ms);
    }
  }
  const double b = Percentile(bigTimes, 0.5), s = Percentile(smallTimes, 0.5);
  std::printf("vekdemo FILE to the first page on screen, median of %d starts each:\n", runs);
  std::printf("  %lld records: %.1f ms (min %.1f, max %.1f)\n", static_cast<long long>(options.records), b,
              *std::min_element(bigTimes.begin(), bigTimes.end()),
              *std::max_element(bigTimes.begin(), bigTimes.end()));
  std::printf("  100 records: %.1f ms (min %.1f, max %.1f)\n", s,
              *std::min_element(smallTimes.begin(), smallTimes.end()),
              *std::max_element(smallTimes.begin(), smallTimes.end()));
  std::printf("  ratio %.2fx (goal <= 1.2x)\n", b / s);
  if (!options.keep) {
    QFile::remove(QString::fromStdString(big));
    QFile::remove(QString::fromStdString(small));
  }
  return 0;
}
