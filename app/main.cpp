// The program entry: the application, its one main window and the event loop.
// `vekdemo FILE` opens the table file FILE at start (see Startup.h).
#include <QApplication>
#include <csignal>
#include <string>
#include <vector>

#include "Locale.h"
#include "Startup.h"
#include "uMain.h"

int main(int argc, char* argv[]) {
  // A write beyond a file-size limit (ulimit -f) would end the program with
  // SIGXFSZ; ignored, the write fails with EFBIG, which the engine reports
  // like any failed write and undoes.
  std::signal(SIGXFSZ, SIG_IGN);

  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("VEKDemo"));
  QApplication::setApplicationName(QStringLiteral("VEKDemo"));
  UseUserDecimalSeparator();
  // Qt has taken its own options out of argv; the rest stay the bytes the
  // program was given.
  std::vector<std::string> arguments(argv, argv + argc);
  TFrmMain FrmMain;
  StartMainWindow(FrmMain, arguments);
  return QApplication::exec();
}
