// The program entry: the application, its one main window and the event loop.
// `vekdemo FILE` opens the table file FILE at start (see Startup.h).
#include <QApplication>

#include "Locale.h"
#include "Startup.h"
#include "uMain.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VEKDemo"));
  UseUserDecimalSeparator();
  TFrmMain FrmMain;
  StartMainWindow(FrmMain, QApplication::arguments());
  return QApplication::exec();
}
