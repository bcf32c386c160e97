#include "Startup.h"

#include <QFileInfo>
#include <QTimer>
#include <cstdio>

#include "Guard.h"
#include "uMain.h"

void StartMainWindow(TFrmMain& FrmMain, const QStringList& arguments) {
  FrmMain.show();
  if (arguments.size() < 2) return;
  if (arguments.size() > 2)
    std::fprintf(stderr, "vekdemo: opens one table file; ignoring %lld further argument(s)\n",
                 static_cast<long long>(arguments.size() - 2));
  // The dialog would give a full path; so does the command line.
  const QString path = QFileInfo(arguments.at(1)).absoluteFilePath();
  // Opened from the event loop, so that a message box has the window on
  // screen to stand over.
  TFrmMain* frm = &FrmMain;
  QTimer::singleShot(0, frm, [frm, path] { RunGuarded([&] { frm->OpenTableFile(path); }); });
}
