// The program's start: its command line, the application's identity, the
// main window, and the table file named on the command line.
#pragma once

#include <string>
#include <vector>

class TFrmMain;

// What the command line asks for. It is read before the application is
// made, so that the help, the version and a usage error need no display.
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  // For kRun: the program name, then the file names, as the bytes the
  // program was given (Qt's own options and their values left out).
  std::vector<std::string> arguments;
  // For kUsageError: what is wrong, as "unknown option '-x'".
  std::string error;
  // How many of the arguments, the program name first, are Qt's to read:
  // those before "--", so that a file name after it is never taken for one
  // of Qt's options.
  int qtArgc = 0;
};

// Reads the program's arguments (argv[0] is the program name). --help
// (-h) and --version end the reading; "--" ends the options, and what
// follows is file names. Qt's own options (-platform NAME, -style NAME or
// -style=NAME, -reverse, ..., also spelt with two dashes) are left for Qt,
// with their values; any other argument that starts with '-' is a usage
// error, as is one of Qt's options without the value it needs.
CommandLine ReadCommandLine(int argc, const char* const* argv);

// Names the application (organisation and application "VEKDemo", for the
// settings), gives it the desktop id of its launcher, so that a desktop
// matches its windows with the launcher, and the program's icon, which
// every window shows (embedded, so that it shows from the build tree too).
void SetUpApplication();

// Shows the main window. When the program was started with a file name
// (`vekdemo FILE`, as a desktop launcher does), opens that file as "&Open
// table..." would after the user chose it, with its absolute path: from the
// event loop once the window is active, so that a message box stands over
// it, or after two seconds when nothing activates it, and never while a
// modal dialog is open. arguments are the program's arguments after Qt has
// taken its own, the program name first, as the bytes the program was given:
// a file name reaches the engine unchanged, whatever its encoding. Only the
// first file name is used: the others are reported on standard error and
// ignored.
void StartMainWindow(TFrmMain& FrmMain, const std::vector<std::string>& arguments);

// The absolute form of a path given as bytes: relative to the current
// folder, with "." and ".." taken away as QDir::cleanPath does.
std::string AbsolutePath(const std::string& path);
