// "&Add record..." and "&Index..." until their dialogs exist: the commands do
// nothing. records/ defines the real handlers; this file is built only while
// that folder is absent.
#include "uMain.h"

void TFrmMain::Addrecord1Click() {}
void TFrmMain::Index1Click() {}
