// The CSV library's import and export run on the open table: the import
// counts as a change of the table only when it added records, and the
// export follows the order the list is in. No Qt; the commands run these on
// a worker thread under the progress dialog.
#pragma once

#include <atomic>
#include <string>

#include "CsvExport.h"
#include "CsvImport.h"

class TOpenTable;

// Adds the records of a CSV input to the open table, all of them or none,
// as vekcsv::ImportCsv does, through the open table's engine calls. When
// records were added, or the table moved to a state that another program
// made (result.moved: the batch begins on the newest state), the rows on
// screen no longer count as current. It may run on another thread than the one that
// opened the table, as long as nothing else touches the table meanwhile
// (the engine's calls on one table must not overlap); the reasons of
// failures are in the result, as that thread's engine gave them. Without an
// open table nothing is read and the result says so.
vekcsv::ImportResult ImportIntoTable(TOpenTable& table, vekcsv::ReadFn source,
                                     const vekcsv::ImportOptions& options, const vekcsv::Mapping& mapping,
                                     const vekcsv::ImportProgress& progress = {},
                                     const std::atomic<bool>* cancel = nullptr);

// Writes the records the list pages through (the filter's, while one is
// on) in the list's order, after a header of the field names, to the file
// at path (its bytes given to the system as they are), which appears whole
// or not at all, as vekcsv::ExportTableToFile does. The same rule of
// threads as the import.
vekcsv::ExportResult ExportFromTable(const TOpenTable& table, const std::string& path,
                                     const vekcsv::ExportOptions& options,
                                     const vekcsv::ExportProgress& progress = {},
                                     const std::atomic<bool>* cancel = nullptr);
