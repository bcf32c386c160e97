// The program's start: the main window, and the table file named on the
// command line.
#pragma once

#include <QStringList>

class TFrmMain;

// Shows the main window. When the program was started with a file name
// (`vekdemo FILE`, as a desktop launcher does), opens that file as "&Open
// table..." would after the user chose it, with its absolute path: from the
// event loop once the window is active, so that a message box stands over
// it, or after two seconds when nothing activates it. arguments are the
// program's arguments after Qt has taken its own, the program name first.
// Only the first file name is used: the others are reported on standard
// error and ignored.
void StartMainWindow(TFrmMain& FrmMain, const QStringList& arguments);
