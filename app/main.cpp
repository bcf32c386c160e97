// The program entry: the application, its one main window and the event loop.
// `vekdemo FILE` opens the table file FILE at start (see Startup.h).
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
    "           Find... (a key, or a record number), Filter... (only the records\n"
    "           that satisfy conditions on fields), Clear filter, Index... (the\n"
    "           order of the list), Import records... and Export records... (CSV files),\n"
    "           Copy records (the selected rows, for a spreadsheet) and Paste\n"
    "           records (the clipboard's text, as an import: all or none),\n"
    "           Filter... (only the records that satisfy conditions) and Clear\n"
    "           filter\n"
    "  Help     About...\n"
    "A table file (.vek) dropped onto the window opens; a .csv file dropped onto it\n"
    "is imported into the open table. A table that could only be opened for\n"
    "reading says Read-only, and the commands that would change it are off.\n"
    "\n"
    "Keys:\n"
    "  Ctrl+F                 Find...\n"
    "  Ctrl+Shift+F           Filter...; Escape in the list clears the filter\n"
    "  Enter, double click    Edit record... on the selected row\n"
    "  Ctrl+click, Shift+click, Shift+arrows, Ctrl+A\n"
    "                         select several rows (Ctrl+A: the whole page)\n"
    "  Ctrl+C, Ctrl+V         Copy records, Paste records\n"
    "  Ctrl+Shift+F           Filter...\n"
    "  Escape in the list     Clear filter\n"
    "  Ctrl+Page Down/Up      next / prior page\n"
    "  Ctrl+Home/End          first / last page\n"
    "  Ctrl+G                 the page box: type a page number and Enter\n"
    "  Tab, Shift+Tab         from the record list to the page bar and back\n"
    "  Alt+underlined letter  a menu, button or box\n"
    "Clicking a column header orders the list by the first index that starts with\n"
    "that field; a double click on a header's edge fits the column to its values.\n";

bool Is(const char* arg, const char* option) { return std::strcmp(arg, option) == 0; }

}  // namespace

int main(int argc, char* argv[]) {
  // A write beyond a file-size limit (ulimit -f) would end the program with
  // SIGXFSZ; ignored, the write fails with EFBIG, which the engine reports
  // like any failed write and undoes.
  std::signal(SIGXFSZ, SIG_IGN);

  // Before anything needs a display.
  for (int i = 1; i < argc && !Is(argv[i], "--"); ++i) {
    if (Is(argv[i], "--help") || Is(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (Is(argv[i], "--version")) {
      std::printf("vekdemo %s\n", VEKDEMO_VERSION);
      return 0;
    }
  }

  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("VEKDemo"));
  QApplication::setApplicationName(QStringLiteral("VEKDemo"));
  UseUserDecimalSeparator();
  // Qt has taken its own options out of argv; the rest stay the bytes the
  // program was given. Any other option is a usage error.
  std::vector<std::string> arguments{argv[0]};
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    if (options && Is(argv[i], "--")) {
      options = false;
    } else if (options && argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "vekdemo: unknown option '%s'\nTry 'vekdemo --help'.\n", argv[i]);
      return 2;
    } else {
      arguments.emplace_back(argv[i]);
    }
  }
  TFrmMain FrmMain;
  StartMainWindow(FrmMain, arguments);
  return QApplication::exec();
}
