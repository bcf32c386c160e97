// What every benchmark here needs besides its table: reading its command
// line, clocks, percentiles of timings, the peak memory of the process and
// running itself again in a fresh process.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The processor time this thread has used, in ms: on a machine shared with
// other work the wall-clock time of a call also holds the time it waited
// for a core.
inline double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// User and system time in a resource usage, in seconds.
inline double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The processor time this process has used, in seconds.
inline double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return CpuSeconds(usage);
}

// The value at `fraction` (0 to 1) of the sorted values: 0.5 the median, 1
// the largest; 0 when there are none.
inline double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size()));
  return values[std::min(values.size() - 1, at)];
}

inline double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

// The peak resident memory of this process (VmHWM), in kB; -1 when unknown.
inline long PeakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// The same in MB (whole); -1 when unknown.
inline long PeakRssMb() {
  const long kb = PeakRssKb();
  return kb < 0 ? -1 : kb / 1024;
}

// Runs `program` in a child process with `args` (argv[0] is `name`); its
// exit status, 1 when it did not exit. `quiet`: its output is dropped.
inline int RunProgram(const char* program, const char* name, const std::vector<std::string>& args,
                      bool quiet = false) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    if (quiet) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDOUT_FILENO);
    }
    std::vector<char*> argv{const_cast<char*>(name)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Runs this program again in a child process with `args` (a phase measured
// in a fresh process: cold caches, its own peak memory); its exit status,
// 1 when it did not exit.
inline int RunChild(const char* self, const std::vector<std::string>& args, bool quiet = false) {
  return RunProgram("/proc/self/exe", self, args, quiet);
}

// Walks a command line, one option at a time:
//   BenchArgs args(argc, argv);
//   while (args.Next()) {
//     if (args.Is("--records", 1)) records = args.Number();
//     else if ...
//   }
class BenchArgs {
 public:
  BenchArgs(int argc, char** argv) : argc_(argc), argv_(argv) {}

  // Steps past the current option and its values; false after the last.
  bool Next() {
    at_ += 1 + taken_;
    taken_ = 0;
    return at_ < argc_;
  }
  // Whether the current option is `name` followed by `values` more
  // arguments; if so, those are its values.
  bool Is(std::string_view name, int values = 0) {
    if (name != argv_[at_] || at_ + values >= argc_) return false;
    taken_ = values;
    return true;
  }
  // The option's k-th value (1-based), as text or as a number.
  const char* Value(int k = 1) const { return argv_[at_ + k]; }
  long long Number(int k = 1) const { return std::atoll(Value(k)); }

 private:
  int argc_;
  char** argv_;
  int at_ = 0;
  int taken_ = 0;
};

// The options the benchmarks over a table of their own share: --records N
// (how many records), --dir DIR (where the files go) and --keep (leave them
// there).
struct TableOptions {
  int64_t records = 1000000;
  std::string dir = "/tmp";
  bool keep = false;

  // Takes the current option when it is one of these.
  bool Take(BenchArgs& args) {
    if (args.Is("--records", 1))
      records = args.Number();
    else if (args.Is("--dir", 1))
      dir = args.Value();
    else if (args.Is("--keep"))
      keep = true;
    else
      return false;
    return true;
  }
};

}  // namespace bench
