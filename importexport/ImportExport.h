// The commands "I&mport records..." and "E&xport records..." once their
// file is chosen: the work runs on the open table in a worker thread under
// the progress dialog; failures and cancels are reported in a message box.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

class QWidget;
class TOpenTable;

// Adds the records of the CSV file at path to the open table: the preview
// dialog, then the import, all records or none. True when the records were
// added (also none, from a file with a header only); false when the user
// cancelled the preview, or the import failed or was cancelled, and the
// table is as it was: "Import records failed!" with the first errors, or
// "Import records cancelled". When another program keeps the table busy,
// the user is asked whether to try again with the choices of the preview.
bool ImportRecords(QWidget* owner, TOpenTable& table, const QString& path);

// Adds the records of `text` (the clipboard's, as bytes) to the open table
// as ImportRecords does with a file: the preview (the header chosen by the
// first record: names of the table's fields or values), then all records
// or none. The number of records added; nothing when the user cancelled the
// preview, or the paste failed ("Paste records failed!" with the first
// errors, each naming its line) or was cancelled, and the table is as it
// was; a busy table is offered another try, as by ImportRecords.
std::optional<int64_t> PasteRecords(QWidget* owner, TOpenTable& table, const std::string& text);

// Writes the open table's records in the order the list is in (CurIndex),
// after a header of the field names, to the CSV file at path, which appears
// whole or not at all. False, with "Export records failed!" and the reason,
// or "Export records cancelled", when no file was written.
bool ExportRecords(QWidget* owner, TOpenTable& table, const QString& path);
