// What the main window's parts share: the texts its commands show, and the
// engine's progress told to the progress dialog.
#pragma once

#include <QString>
#include <cstdint>

inline const QString kCaption = QStringLiteral("VEKDemo");
// Said when a command on the selected row finds that the rows on screen no
// longer stand for the records at their positions.
inline const QString kRowsOutOfDate = QStringLiteral(
    "The list had changed since the row was selected and has been read again. "
    "Select the record again.");

// Said when another program kept the table busy (the engine's reason
// stands under it), and when a record shown was changed or deleted by
// another program since its page was read: nothing was changed.
inline const QString kTableBusy = QStringLiteral("The table is busy: another program is changing it.");
inline const QString kRecordGone =
    QStringLiteral("The record was changed or deleted by another program since it was shown.");
inline const QString kRecordsGone =
    QStringLiteral("A record was changed or deleted by another program since it was shown.");
// What follows them for a record dialog, which opens again with the values
// typed.
inline const QString kValuesKept = QStringLiteral("Your values are kept: the dialog opens again.");

// Why a command that would write to a table opened only for reading is off.
inline const QString kReadOnlyTable = QStringLiteral("The table file could only be opened for reading: ");
inline const QString kCannotAdd = kReadOnlyTable + QStringLiteral("no record can be added.");
inline const QString kCannotDelete = kReadOnlyTable + QStringLiteral("no record can be deleted.");
inline const QString kCannotEdit = kReadOnlyTable + QStringLiteral("no record can be changed.");
inline const QString kCannotImport = kReadOnlyTable + QStringLiteral("no record can be imported.");
inline const QString kCannotPaste = kReadOnlyTable + QStringLiteral("no record can be pasted.");
inline const QString kCannotChange =
    kReadOnlyTable + QStringLiteral("its fields and indexes cannot be changed.");

// The engine's progress (context: a TProgress), told to the progress
// dialog; 0 (stop) once the user cancelled.
uint8_t ReportChangeProgress(void* context, int64_t done, int64_t total);
