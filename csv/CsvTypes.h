// The small types every part of the CSV library shares: the delimiter, the
// line end written, and the error report.
#pragma once

#include <cstdint>
#include <string>

namespace vekcsv {

// The byte between two fields of a record. Only these three are supported.
enum class Delimiter : char { kComma = ',', kSemicolon = ';', kTab = '\t' };

// Table export and import report progress, and look at their cancel flag,
// every this many records.
inline constexpr int64_t kProgressStep = 4096;

// The bytes the writer puts after each record. The reader accepts CRLF, LF
// and a lone CR alike, whatever was written.
enum class LineEnd { kLf, kCrLf };

// What kind of fault an Error reports.
enum class ErrorCode {
  kNone,
  kUnclosedQuote,  // the input ends inside a quoted field
  kStrayQuote,     // a quote inside an unquoted field, or text after a closing quote
  kNotText,        // a NUL byte outside quotes: the input is not a text file
  kBadEncoding,    // the input is not text in the encoding it is read in
  kTooLarge,       // a record beyond the reader's limits
  kReadFailed,     // the byte source failed
  kBadValue,       // a field's text is not a value of its field's type
  kRagged,         // a record with another number of fields than the header
  kMapping,        // the input's columns cannot feed the table's fields
  kEmptyInput,     // no header where one was expected
  kEngine,         // the table engine refused a call
  kBusy,           // another program kept the table busy: nothing was changed, a later try may work
  kWriteFailed,    // the output could not be written
  kCancelled,      // the caller asked to stop
  kInputChanged,   // the input file changed while it was read
  kBadArgument,    // a null table, an index that does not exist, ...
};

// An option of the import that reads what an error refuses. Each caller
// names it in its own words (a command-line option, a check box).
enum class Hint {
  kNone,
  kPadShortRows,   // a record with fewer fields than the header
  kEmptyAsZero,    // an empty field of a number or boolean field
  kDecimalComma,   // a single or double written with a decimal comma ("1,5")
  kNoQuote,        // a quote the quote rules refuse, in tab-separated text
  kFirstRowNames,  // a value of the first record, read as data, that names a field: a header
};

// One fault, for people and for programs.
struct Error {
  ErrorCode code = ErrorCode::kNone;
  int64_t line = 0;    // 1-based line of the input it is on; 0 when no line applies
  int64_t column = 0;  // 1-based field number in its record; 0 when none applies
  // The whole text for people, position first:
  //   line 12, column 3 (Price): "abc" is not a double
  std::string message;
  Hint hint = Hint::kNone;
};

}  // namespace vekcsv
