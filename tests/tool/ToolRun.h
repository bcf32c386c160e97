// Running vektool as a user runs it, from the tests: in a folder, with its
// standard input fed and its standard output and error kept.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "UniqueFd.h"

namespace tooltest {

struct Result {
  int status = -1;
  std::string out, err;
};

// A pipe whose ends close themselves; both are closed on exec, so that a
// child keeps only the ends it put in place of its standard streams.
struct Pipe {
  vekposix::UniqueFd ReadEnd, WriteEnd;
  bool Open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    ReadEnd.Reset(fds[0]);
    WriteEnd.Reset(fds[1]);
    return true;
  }
};

// Runs vektool with the arguments in `folder`, feeding `input` to its
// standard input; standard error is not a terminal.
inline Result RunTool(const std::string& folder, const std::vector<std::string>& args,
                      const std::string& input = "") {
  Pipe in, out, err;
  if (!in.Open() || !out.Open() || !err.Open()) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in.ReadEnd.Get(), 0);
    dup2(out.WriteEnd.Get(), 1);
    dup2(err.WriteEnd.Get(), 2);
    if (chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(VEKTOOL_EXE)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(VEKTOOL_EXE, argv.data());
    _exit(127);
  }
  in.ReadEnd.Reset();
  out.WriteEnd.Reset();
  err.WriteEnd.Reset();
  Result result;
  std::size_t written = 0;
  if (input.empty()) in.WriteEnd.Reset();
  if (in.WriteEnd.Valid()) fcntl(in.WriteEnd.Get(), F_SETFL, O_NONBLOCK);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3] = {
        {out.ReadEnd.Get(), POLLIN, 0}, {err.ReadEnd.Get(), POLLIN, 0}, {in.WriteEnd.Get(), POLLOUT, 0}};
    poll(fds, in.WriteEnd.Valid() ? 3 : 2, 10000);
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        (i == 0 ? outOpen : errOpen) = false;
        continue;
      }
      (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
    }
    if (in.WriteEnd.Valid() && (fds[2].revents & (POLLOUT | POLLERR))) {
      const ssize_t n = write(in.WriteEnd.Get(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) in.WriteEnd.Reset();
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace tooltest
