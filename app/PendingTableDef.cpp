// "&Create table..." until the table definition dialogs exist: the command
// does nothing. tabledef/ defines the real handler; this file is built only
// while that folder is absent.
#include "uMain.h"

void TFrmMain::Createtable1Click() {}
