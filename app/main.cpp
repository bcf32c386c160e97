// The program entry: the application, its one main window and the event loop.
#include <QApplication>

#include "Locale.h"
#include "uMain.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VEKDemo"));
  UseUserDecimalSeparator();
  TFrmMain FrmMain;
  FrmMain.show();
  return QApplication::exec();
}
