// The program entry: the application, its one main window and the event loop.
// `vekdemo FILE` opens the table file FILE at start (see Startup.h).
#include <QApplication>
#include <csignal>
#include <cstdio>

#include "Locale.h"
#include "Startup.h"
#include "uMain.h"

namespace {

const char kUsage[] =
    "Usage: vekdemo [OPTION...] [FILE]\n"
    "Defines VEK table files and shows their records 100 to a page, in the order of\n"
    "a chosen index. FILE, when given, is opened at start.\n"
    "\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "  --          what follows is a file name, even if it starts with '-'\n"
    "\n"
    "Qt's own options (-platform, -style, ...) are taken as well.\n"
    "\n"
    "Commands of the window:\n"
    "  File     Create table..., Change table... (the open table's fields and\n"
    "           indexes; its records are converted, all or none), Open table...,\n"
    "           Recent tables (the last eight), Close table, Exit\n"
    "  Records  Add record..., Delete record (the selected rows; several after a\n"
    "           question, all or none), Edit record... (the one selected row),\n"
    "           Find... (a key, or a record number), Go to the last added record,\n"
    "           Filter... (only the records\n"
    "           that satisfy conditions on fields), Clear filter, Index... (the\n"
    "           order of the list), Import records... and Export records... (CSV\n"
    "           files), Copy records (the selected rows, for a spreadsheet) and\n"
    "           Paste records (the clipboard's text, as an import: all or none)\n"
    "  Help     About...\n"
    "A table file (.vek) dropped onto the window opens; a .csv file dropped onto it\n"
    "is imported into the open table. A table that could only be opened for\n"
    "reading says Read-only, and the commands that would change it are off.\n"
    "\n"
    "Keys:\n"
    "  Ctrl+F                 Find...\n"
    "  Ctrl+J                 Go to the last added record\n"
    "  Ctrl+Shift+F           Filter...\n"
    "  Escape in the list     Clear filter\n"
    "  Enter, double click    Edit record... on the selected row\n"
    "  Delete in the list     Delete record\n"
    "  Menu key, Shift+F10, right click\n"
    "                         the menu of a cell: Edit, Delete, Copy, Paste and\n"
    "                         Filter by this value\n"
    "  Ctrl+click, Shift+click, Shift+arrows, Ctrl+A\n"
    "                         select several rows (Ctrl+A: the whole page)\n"
    "  Ctrl+C, Ctrl+V         Copy records, Paste records\n"
    "  Ctrl+Page Down/Up      next / prior page\n"
    "  Ctrl+Home/End          first / last page\n"
    "  Ctrl+G                 the page box: type a page number and Enter\n"
    "  Tab, Shift+Tab         from the record list to the page bar and back\n"
    "  Alt+underlined letter  a menu, button or box\n"
    "Clicking a column header orders the list by the first index that starts with\n"
    "that field; a double click on a header's edge fits the column to its values.\n";

}  // namespace

int main(int argc, char* argv[]) {
  // A write beyond a file-size limit (ulimit -f) would end the program with
  // SIGXFSZ; ignored, the write fails with EFBIG, which the engine reports
  // like any failed write and undoes.
  std::signal(SIGXFSZ, SIG_IGN);

  // Before anything needs a display: the help, the version and a usage
  // error work without one.
  const CommandLine line = ReadCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Action::kHelp: std::fputs(kUsage, stdout); return 0;
    case CommandLine::Action::kVersion: std::printf("vekdemo %s\n", VEKDEMO_VERSION); return 0;
    case CommandLine::Action::kUsageError:
      std::fprintf(stderr, "vekdemo: %s\nTry 'vekdemo --help'.\n", line.error.c_str());
      return 2;
    case CommandLine::Action::kRun: break;
  }

  // Qt takes its own options out of the arguments before "--".
  int qtArgc = line.qtArgc;
  QApplication app(qtArgc, argv);
  SetUpApplication();
  UseUserDecimalSeparator();
  TFrmMain FrmMain;
  StartMainWindow(FrmMain, line.arguments);
  return QApplication::exec();
}
