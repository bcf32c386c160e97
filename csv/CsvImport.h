// Adding the records of a CSV input to an open table, all of them or none.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "CsvEncoding.h"
#include "CsvIo.h"
#include "CsvReader.h"
#include "CsvTypes.h"
#include "uVek.h"

namespace vekcsv {

struct ImportOptions {
  Delimiter delimiter = Delimiter::kComma;
  bool header = true;               // the first record names the columns
  bool emptyNumbersAsZero = false;  // see ValueOptions
  // A record with fewer fields than the header reads the missing last
  // fields as empty; else it is an error. Without a header no record sets
  // the width: each is as wide as the widest, and as the table's fields,
  // and a column that a record lacks reads as empty.
  bool padShortRows = false;
  char comment = '\0';                  // see ReaderOptions
  Encoding encoding = Encoding::kUtf8;  // converted to UTF-8 as it is read
  char quote = '"';                     // see ReaderOptions: '\0' for none
  // The separator of the decimals of singles and doubles (see
  // ValueOptions): '.', or ',' with a delimiter other than the comma.
  char decimalSeparator = '.';
  std::size_t maxErrors = 20;  // errors listed at most (0 counts as 1); all are counted
  ReaderLimits limits;
  // When set, called once the whole input is read, before the records are
  // kept: a text that is not empty says how the input changed while it was
  // read (e.g. InputFile::Changed), and the import adds nothing
  // (kInputChanged).
  std::function<std::string()> inputChanged;
};

// Which column of the input feeds each field of the table.
struct Mapping {
  // Matched by name: the header's column whose name equals the field's name
  // (ASCII letters compared without case, an exact match preferred, blanks
  // around the header's names ignored). Without a header: the column at the
  // field's own position (field 1 from column 1).
  static constexpr int32_t kByName = 0;
  // Left out on purpose: the field gets the zero value of its type in every
  // record (the empty string for a string).
  static constexpr int32_t kUnmapped = -1;

  // Element i is for field i + 1: a column number from 1, kByName or
  // kUnmapped. Fields beyond the end are kByName, so the empty mapping
  // matches every field by name.
  std::vector<int32_t> columns;
};

// The engine's calls an import makes: the engine's own, unless a test
// replaces them to make the engine fail.
struct EngineCalls {
  decltype(&VEKBeginBatch) beginBatch = &VEKBeginBatch;
  decltype(&VEKAdd) add = &VEKAdd;
  decltype(&VEKEndBatch) endBatch = &VEKEndBatch;
  decltype(&VEKRefresh) refresh = &VEKRefresh;
};

// How BeginNewestBatch ended.
enum class BatchStart {
  kBegun,   // the batch is under way, on the table's newest state
  kBusy,    // another program kept the table busy: no batch (VEKLastError says so)
  kFailed,  // the engine refused for another reason: no batch (VEKLastError says why)
};

// Begins a batch on `table`. A batch begins only on the newest state: once
// another program has changed the table, the engine refuses until the
// table moves on. For changes that do not depend on what was read before
// (adds, or positions the caller reads again inside the batch) that is no
// reason to refuse: the table moves to the newest state and the batch
// begins there, a few times at most. `moved` tells whether the table moved
// to a state that another program made (its positions and record count
// may differ from those read before).
BatchStart BeginNewestBatch(TTableRec* table, const EngineCalls& engine, bool& moved);

// Called with the data records read so far and the bytes of the input
// taken so far.
using ImportProgress = std::function<void(int64_t records, uint64_t bytes)>;

struct ImportResult {
  bool ok = false;       // every record read and added, and the batch kept
  int64_t imported = 0;  // records added to the table; 0 unless ok
  int64_t read = 0;      // data records read (the header not counted)
  // Why not ok: the first options.maxErrors errors, in the order of the
  // input.
  std::vector<Error> errors;
  // All errors found, listed or not, and how many of them are values that
  // could not be read (kBadValue).
  int64_t errorCount = 0;
  int64_t valueErrors = 0;
  // More errors were found than are listed.
  bool errorLimitReached = false;
  // Things that did not stop the import, for people: header columns that
  // feed no field; the first string that is not UTF-8 in an input read as
  // UTF-8 (kept as it is).
  std::vector<std::string> notes;
  // An input read as UTF-8 held a string that is not: it may be in another
  // encoding.
  bool notUtf8 = false;
  // The table moved to a state that another program made before the
  // records were added (BeginNewestBatch), also when the import then
  // failed: positions read before no longer stand for their records.
  bool moved = false;
};

// Reads the input and adds each data record to `table`, in the order read,
// as one batch: BeginNewestBatch first (another program's change since the
// table was opened is no reason to refuse an add; another program that
// keeps the table busy is kBusy), VEKAdd(table, 0, values) for each
// record, and VEKEndBatch(table, 1) when every record was read and added.
// The table ends up as before (VEKEndBatch(table, 0)) on any error, on
// cancel and when the engine refuses a record. The engine's calls are
// those of `engine`.
//
// Before any record is added the mapping is checked against the header
// (or, without a header, against the first record): a column number beyond
// the columns, two header columns matching one field, a field matched by
// name for which no column matches, and a header of which no column feeds a
// field are errors (kMapping), and nothing is read further.
//
// Then every record is checked whole before it is added: a record with
// more fields than the header (or the first record), or fewer unless
// options.padShortRows, is an error (kRagged, its line, Hint
// kPadShortRows when short), and so is every field whose text ReadValue
// does not read (kBadValue: "line 12, column 3 (Price): ...", Hint
// kEmptyAsZero when empty, kDecimalComma when it reads with a decimal
// comma, kFirstRowNames in the first record without a header when the text
// names a field of the table). After the first error no record is added;
// reading goes on to the end, listing the first options.maxErrors errors
// and counting all, then the batch is rolled back. A fault of the text
// itself (an unclosed quote, a stray quote, a NUL byte, text not in its
// encoding, a record beyond options.limits, a failed read) ends the reading
// there (a stray quote in tab-separated text with Hint kNoQuote). Once all
// is read, options.inputChanged may still refuse.
//
// An input without any record is an error (kEmptyInput) when a header is
// expected; without a header it imports nothing, successfully. A header
// with no data records imports nothing, successfully.
//
// `progress` (when set) is called every kProgressStep data records and at the
// end; `cancel` (when not null) is looked at before the first record and as
// often, and ends the import with kCancelled, adding nothing. A null table,
// a mapping longer than the fields or with a column number below -1, and a
// decimal comma with the comma delimiter are refused (kBadArgument).
ImportResult ImportCsv(TTableRec* table, ReadFn source, const ImportOptions& options,
                       const Mapping& mapping = {}, const ImportProgress& progress = {},
                       const std::atomic<bool>* cancel = nullptr, const EngineCalls& engine = {});

// Reads the header (when expected) and up to `records` data records of the
// input as ImportCsv does, and finds the faults ImportCsv would find in
// them, without a table and adding nothing: ok when there are none. For a
// preview that tells before the import that it cannot succeed.
ImportResult CheckCsv(const TFieldDefBlock& fields, ReadFn source, const ImportOptions& options,
                      const Mapping& mapping, int64_t records);

// The columns (0-based) of a header that name the field `name`, as an
// import matches them: those equal to it once spaces and tabs around them
// are trimmed, else those that are the same name without regard to case
// (FoldedName, the rule of field names). Empty when none does; more than
// one is ambiguous.
std::vector<std::size_t> ColumnsNaming(const std::vector<std::string_view>& header, std::string_view name);

// Whether a record names the table's fields, as a header does, for text
// whose header is not known (the clipboard's): each of its fields that is
// not blank names a field of the table (ColumnsNaming) and one at least
// does; or every field of the table is named by one of them and one more,
// at most, names none (a column the table does not have). A row of values
// rarely does either.
bool NamesFields(const TFieldDefBlock& fields, const Record& record);

// The hint of a fault of the text met reading with `options` (a Reader's
// LastError): kNoQuote for a quote the quote rules refuse in tab-separated
// text read with quotes; else kNone.
Hint TextFaultHint(const Error& fault, const ReaderOptions& options);

}  // namespace vekcsv
