// The program's start: the main window, and the table file named on the
// command line.
#pragma once

#include <string>
#include <vector>

class TFrmMain;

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
