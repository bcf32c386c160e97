#include "TableJobs.h"

#include <utility>

#include "OpenTable.h"

vekcsv::ImportResult ImportIntoTable(TOpenTable& table, vekcsv::ReadFn source,
                                     const vekcsv::ImportOptions& options, const vekcsv::Mapping& mapping,
                                     const vekcsv::ImportProgress& progress,
                                     const std::atomic<bool>* cancel) {
  if (!table.IsOpen()) {
    vekcsv::ImportResult result;
    result.errors.push_back({vekcsv::ErrorCode::kBadArgument, 0, 0, "no open table"});
    return result;
  }
  // Through the open table's engine calls, so that tests can make them
  // fail.
  const TRecordCalls& calls = table.RecordCalls();
  vekcsv::ImportResult result =
      vekcsv::ImportCsv(table.CurTable(), std::move(source), options, mapping, progress, cancel,
                        vekcsv::EngineCalls{calls.BeginBatch, calls.Add, calls.EndBatch, calls.Refresh});
  if (result.moved)
    table.NoteMovedByOthers();
  else if (result.ok && result.imported > 0)
    table.NoteChange();
  return result;
}

vekcsv::ExportResult ExportFromTable(const TOpenTable& table, const std::string& path,
                                     const vekcsv::ExportOptions& options,
                                     const vekcsv::ExportProgress& progress,
                                     const std::atomic<bool>* cancel) {
  // A null table is refused by the export itself.
  // The records the list shows: the filter's, while one is on.
  return vekcsv::ExportTableToFile(table.CurTable(), table.Order(), path, options, progress, cancel);
}
