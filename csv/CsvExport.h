// Writing an open table as CSV: a header of field names, then every record
// in the order of one of the table's orders.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CsvIo.h"
#include "CsvTypes.h"
#include "uVek.h"

namespace vekcsv {

struct ExportOptions {
  Delimiter delimiter = Delimiter::kComma;
  LineEnd lineEnd = LineEnd::kLf;
  bool header = true;  // a first record of the field names
};

// Called with the records written so far and the table's record count.
using ExportProgress = std::function<void(int64_t done, int64_t total)>;

struct ExportResult {
  bool ok = false;      // every record written (and for a file, the file in place)
  int64_t records = 0;  // records written, the header not counted
  Error error;          // why not ok: kBadArgument, kEngine, kWriteFailed or kCancelled
};

// Writes the header (when options.header) and then the records at positions
// 1..RecordCount of order `index` (0: the order of adding, k: the k-th
// index), or 1..VEKViewCount of the open view `index`, one record per line,
// each value as RoundTripText writes it. Calls `progress` (when set) with
// (0, total) before the first record, every kProgressStep records and with
// (total, total) at the end; stops with kCancelled, having written part of
// the output, when `cancel` (when not null) is true at one of those points.
// Stops at the first VEKGet that fails (kEngine, with the engine's reason)
// and when the sink fails (kWriteFailed).
ExportResult ExportTable(TTableRec* table, int32_t index, const WriteFn& sink, const ExportOptions& options,
                         const ExportProgress& progress = {}, const std::atomic<bool>* cancel = nullptr);

// ExportTable into the file at `path`, which appears whole or not at all:
// the text goes to a new hidden file beside it (.NAME.XXXXXX in the same
// folder), which is synced and then renamed over `path`. On any failure or
// cancel the hidden file is removed and an existing file at `path` is left
// as it was. The new file takes the permissions of the file it replaces,
// else 0666 less the umask. `path` is given to the system as bytes.
ExportResult ExportTableToFile(TTableRec* table, int32_t index, const std::string& path,
                               const ExportOptions& options, const ExportProgress& progress = {},
                               const std::atomic<bool>* cancel = nullptr);

// The text of the given records (each one value buffer per field of
// `defs`, in field order) as ExportTable writes a table's: the header when
// options.header, then one line per record in the order given, each value
// as RoundTripText writes it, quoted where the reader needs it. For records
// already read, such as those copied to the clipboard.
std::string RecordsText(const TFieldDefBlock& defs, const std::vector<void* const*>& records,
                        const ExportOptions& options);

}  // namespace vekcsv
