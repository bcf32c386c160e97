// What every subcommand of vektool shares: its arguments, its output
// streams, the exit statuses, the names of field types, and the progress
// line for long work.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "VekTypes.h"

namespace vektool {

// Exit statuses.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// A wrong command line: printed with a hint to --help, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure of the work itself (a file the engine refuses, a bad CSV):
// printed as "vektool: <message>", exit status 1.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments of one subcommand, taken one at a time.
class Args {
 public:
  Args(std::string command, std::vector<std::string> args)
      : Command_(std::move(command)), Args_(std::move(args)) {}

  const std::string& Command() const { return Command_; }
  bool Done() const { return At_ >= Args_.size(); }
  // The next argument; UsageError when there is none.
  std::string Next(const char* what);
  // The value of the option just taken ("--index NAME" or "--index=NAME").
  std::string Value(const std::string& option);
  // True when the next argument is this option (also as --option=VALUE),
  // which is then taken.
  bool Take(const char* option);
  // A whole number for an option, within [low, high].
  int64_t Number(const std::string& option, const std::string& text, int64_t low, int64_t high) const;

 private:
  std::string Command_;
  std::vector<std::string> Args_;
  std::size_t At_ = 0;
  std::string Inline_;  // the value of "--option=VALUE" just taken
  bool HasInline_ = false;
};

// A text as one line: line ends, tabs and other control characters as
// escapes (\n, \r, \t, \xNN), so that a value or a name stays on its line.
std::string OneLine(const std::string& text);

// A line on standard error that tells how far long work is, redrawn in
// place; only when standard error is a terminal, else silent.
class Progress {
 public:
  explicit Progress(std::string what);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // done of total (total 0: unknown); redraws at most a few times a second.
  void Show(int64_t done, int64_t total);
  // Removes the line.
  void Finish();

 private:
  std::string What_;
  bool Terminal_;
  bool Shown_ = false;
  int64_t LastMs_ = 0;
};

}  // namespace vektool
