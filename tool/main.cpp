// vektool: the table engine on the command line. See Help.cpp for the
// commands, and the vektool(1) manual page.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"

namespace {

using namespace vektool;

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(HelpText(""), stderr);
    return kUsage;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(HelpText(argc > 2 && HelpText(argv[2]) ? argv[2] : ""), stdout);
    return kOk;
  }
  if (command == "--version") {
    std::printf("vektool %s\n", VEKDEMO_VERSION);
    return kOk;
  }
  const char* help = HelpText(command);
  if (!help || command.empty()) throw UsageError("'" + command + "' is not a command");
  std::vector<std::string> rest(argv + 2, argv + argc);
  for (const std::string& arg : rest)
    if (arg == "--help" || arg == "-h") {
      std::fputs(help, stdout);
      return kOk;
    }
  Args args(command, rest);
  if (command == "create") return Create(args, stdout);
  if (command == "info") return Info(args, stdout);
  if (command == "show") return Show(args, stdout);
  if (command == "import") return Import(args, stdout);
  if (command == "export") return Export(args, stdout);
  if (command == "alter") return Alter(args, stdout);
  if (command == "count") return Count(args, stdout);
  if (command == "backup") return Backup(args, stdout);
  if (command == "delete") return Delete(args, stdout);
  return Check(args, stdout);
}

// The help a usage error points to: the command's own, when it is one.
std::string HelpHint(int argc, char** argv) {
  if (argc >= 2 && argv[1][0] != '-' && argv[1][0] != '\0' && HelpText(argv[1]))
    return std::string("vektool ") + argv[1] + " --help";
  return "vektool --help";
}

}  // namespace

int main(int argc, char** argv) {
  // Beyond a file-size limit a write fails with EFBIG and is reported, as
  // any failed write; the signal would end the tool halfway.
  std::signal(SIGXFSZ, SIG_IGN);
  int status = kFailed;
  try {
    status = Run(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "vektool: %s\nTry '%s'.\n", e.what(), HelpHint(argc, argv).c_str());
    status = kUsage;
  } catch (const Failure& e) {
    std::fprintf(stderr, "vektool: %s\n", e.what());
    status = kFailed;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vektool: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vektool: %s\n", e.what());
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "vektool: writing the output failed: %s\n", std::strerror(errno));
    if (status == kOk) status = kFailed;
  }
  return status;
}
