// "&Create table...": the field dialog, the index dialog and the save dialog,
// then the engine creates the table file and a message says whether it
// worked. The command opens no table and touches no open table.
#pragma once

class QWidget;

// Runs the command with `owner` (the main window) as the dialogs' owner.
void CreateTable(QWidget* owner);
