// "&Create table...": the field dialog, the index dialog and the save dialog,
// then the engine creates the table file and a message says whether it
// worked. The command opens no table and touches no open table.
#pragma once

#include "VekTypes.h"

class QWidget;
class TFrmFieldDef;
class TFrmIndexDef;
struct TRecordCalls;

// The two definition blocks from what the dialogs hold: at most
// VEK_MAX_FIELDS fields and VEK_MAX_INDEXES indexes, names cut to their
// slots between characters, key lists ending in their 0 byte.
void FillFieldBlock(const TFrmFieldDef& dialog, TFieldDefBlock& block);
void FillIndexBlock(const TFrmIndexDef& dialog, TIndexDefBlock& block);

// Runs the command with `owner` (the main window) as the dialogs' owner;
// the engine's create is that of `calls` (the open table's, which tests
// replace).
void CreateTable(QWidget* owner, const TRecordCalls& calls);
