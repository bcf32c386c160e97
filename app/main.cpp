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
    "Shows the records of a VEK table file page by page and lets you add, delete and\n"
    "order them; makes new table files. FILE, when given, is opened at start.\n"
    "\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "  --          what follows is a file name, even if it starts with '-'\n"
    "\n"
    "Qt's own options (-platform, -style, ...) are taken as well.\n";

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
