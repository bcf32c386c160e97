// Reading CSV text one record at a time.
//
// The format is that of RFC 4180, with these rules:
// - Fields are separated by the delimiter; a record ends at CRLF, LF or a
//   lone CR, or at the end of the input (a last record needs no line end).
// - A field that starts with a quote is quoted: it runs to the next quote
//   that is not doubled, and may hold the delimiter, CR, LF and NUL bytes;
//   a doubled quote stands for one quote. Its bytes are kept exactly, line
//   ends included (a CRLF inside quotes stays CRLF).
// - Strict: a quote inside an unquoted field, and anything but a delimiter
//   or a line end after a closing quote (blanks too), are errors.
// - Without a quote character (ReaderOptions::quote '\0') no field is
//   quoted: a quote is a byte of its field like any other, and a field
//   ends at the next delimiter or line end. Tab-separated text as browsers
//   and terminals copy it is written so.
// - A NUL byte outside quotes is an error: the input is not a text file.
//   Inside quotes a NUL is kept, so that any string a table holds can be
//   written and read back.
// - Blanks are never removed: " a " is three bytes.
// - Text in another encoding than UTF-8 is converted to UTF-8 as it is read
//   (ReaderOptions::encoding); UTF-8 is bytes, never checked or converted.
//   A UTF-8 byte-order mark (EF BB BF) at the very start is skipped.
// - With a comment character, a line whose first character is that one
//   (outside quotes) is no record, and neither is an empty line.
// - An empty line is a record of one empty field, except that empty lines at
//   the end of the input are ignored. (A record of one empty value is
//   written "" so that it survives at the end of a file.)
// - Lines are counted from 1, and each CRLF, LF or lone CR counts one, inside
//   quotes too. Columns are field numbers, from 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CsvEncoding.h"
#include "CsvIo.h"
#include "CsvTypes.h"

namespace vekcsv {

// One field as it stood in the input.
struct Field {
  std::string bytes;    // without the enclosing quotes, doubled quotes made single
  bool quoted = false;  // whether it was written within quotes
};

// One record: its fields, and the line it starts on.
struct Record {
  std::vector<Field> fields;
  int64_t line = 0;
};

// Bounds on one record, so that memory does not grow with a damaged or
// hostile input. Beyond them the reader stops with kTooLarge.
struct ReaderLimits {
  std::size_t maxRecordBytes = std::size_t{256} << 20;  // the fields' bytes together
  std::size_t maxFields = 65536;                        // fields in one record
};

// How to read an input.
struct ReaderOptions {
  Delimiter delimiter = Delimiter::kComma;
  // Lines that start with this character are comments, skipped together
  // with empty lines; '\0' for none. A printable ASCII character other than
  // the quote and the delimiter.
  char comment = '\0';
  Encoding encoding = Encoding::kUtf8;
  ReaderLimits limits;
  // The character that quotes a field: '"', or '\0' for none.
  char quote = '"';
};

// Reads records from a byte source. Holds one record and a 64 KiB buffer,
// whatever the size of the input.
//
//   vekcsv::Reader reader(vekcsv::FdSource(0), vekcsv::Delimiter::kComma);
//   vekcsv::Record record;
//   while (reader.Next(record)) Use(record);
//   if (!reader.Ok()) Report(reader.LastError().message);
class Reader {
 public:
  Reader(ReadFn source, const ReaderOptions& options);
  Reader(ReadFn source, Delimiter delimiter, ReaderLimits limits = {})
      : Reader(std::move(source), ReaderOptions{delimiter, '\0', Encoding::kUtf8, limits}) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Reads the next record into `record` (its storage is reused) and returns
  // true. Returns false at the end of the input and on an error; then Ok()
  // tells which, and every later call returns false again. A record that
  // ends with CR is returned once the byte after it (or the end) has been
  // read, to tell CRLF from a lone CR. An input without records (no bytes,
  // or only a byte-order mark and line ends) ends at the first call, with
  // RecordsRead() 0: whether that is an error is the caller's to say.
  bool Next(Record& record);

  // False once an error was met; LastError() says which and where.
  bool Ok() const { return error_.code == ErrorCode::kNone; }
  const Error& LastError() const { return error_; }

  // Bytes of the text taken so far, the byte-order mark included: after
  // Next returns a record, the offset of the byte after that record's line
  // end. Text in another encoding counts in its UTF-8 bytes.
  uint64_t BytesConsumed() const { return pulled_ - (end_ - pos_); }

  // Bytes taken from the source so far: BytesConsumed() for UTF-8; for text
  // converted from another encoding, the bytes read, which run ahead of
  // the records returned by up to one read.
  uint64_t InputBytes() const;

  // Records returned so far.
  int64_t RecordsRead() const { return records_; }

 private:
  enum class State { kRecordStart, kComment, kFieldStart, kUnquoted, kQuoted, kAfterQuote };
  struct Decoding;

  bool Fill();
  void SkipByteOrderMark();
  bool StartField(Record& record);
  bool Append(Record& record, const char* bytes, std::size_t size);
  // After a line end `c` that ends a record.
  void EndLine(char c);
  bool EndRecord(Record& record);
  bool Fail(ErrorCode code, int64_t line, int64_t column, std::string_view what);

  ReadFn source_;
  std::shared_ptr<Decoding> decoding_;  // for an encoding other than UTF-8
  char delimiter_;
  char comment_;
  bool quoting_;                          // fields may be quoted
  std::array<bool, 256> unquotedStop_{};  // the bytes that end a run of an unquoted field
  ReaderLimits limits_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  uint64_t pulled_ = 0;  // bytes taken from the source
  bool sourceDone_ = false;
  bool readFailed_ = false;
  bool started_ = false;
  bool prevCr_ = false;  // the last byte taken was a CR: an LF now ends the same line
  int64_t line_ = 1;
  int64_t pendingEmpty_ = 0;  // empty lines seen, not yet returned
  int64_t pendingEmptyLine_ = 0;
  int64_t records_ = 0;
  // The record being read.
  std::size_t fields_ = 0;
  std::size_t recordBytes_ = 0;
  int64_t fieldLine_ = 0;
  Error error_;
};

// The outcome of delimiter detection.
struct Detection {
  Delimiter delimiter = Delimiter::kComma;
  bool detected = false;  // false: no delimiter fitted, and the first one tried is a guess
  // The other delimiters met inside the fields of the records looked at,
  // as read with `delimiter`: in comma, semicolon, tab order. When the
  // records do not fit, one of them may be the delimiter meant.
  std::vector<Delimiter> others;
  // The quote character the records are read with: '"', or '\0' for
  // tab-separated text whose quotes open no field (DetectQuote).
  char quote = '"';
};

// Chooses the delimiter of CSV text from its first records (up to 20):
// the first of comma, semicolon and tab that splits every one of them into
// the same number of fields, more than one, without a fault of the text.
// Tabs weigh more, being rarely part of a value: tab is chosen when it
// splits every record into more than one field, however many each has,
// and into more fields than the delimiter found that way (or there is
// none). Tab-separated text is read with the quote character DetectQuote
// chooses. `sample` is the start of the input; `whole` says that it is all
// of it, else its last, possibly cut, line is not looked at.
Detection DetectDelimiter(std::string_view sample, bool whole);

// The same from whole records, however long: `open` gives a new source of
// the input from its first byte each time it is called (once or twice for
// each delimiter tried). `options` say how the input is read (comment
// lines, encoding, limits, and no quote character when their quote is
// '\0'; else the quote character DetectQuote chooses for tab); their
// delimiter is not looked at.
// With `decimalComma` the comma is not tried: it separates the digits of
// numbers, and the semicolon is the first guess.
Detection DetectDelimiter(const std::function<ReadFn()>& open, const ReaderOptions& options,
                          bool decimalComma = false);

// The same from a source that can be read only once (standard input): the
// bytes read are kept, and `source` is replaced by one that gives them again
// followed by the rest, so that the caller reads the whole input from the
// start.
Detection DetectDelimiter(ReadFn& source, const ReaderOptions& options = {}, bool decimalComma = false);

// The quote character to read the input with `options.delimiter` (their
// quote is not looked at): none ('\0') for tab-separated text whose first
// records (up to 20) hold a quote that the quote rules refuse, where no
// field starts with a quote (each quote stands inside a value, as in
// Quote "x" 1824); else '"'.
char DetectQuote(const std::function<ReadFn()>& open, const ReaderOptions& options);

// The name of a delimiter for people: "comma", "semicolon" or "tab".
const char* DelimiterName(Delimiter delimiter);

}  // namespace vekcsv
