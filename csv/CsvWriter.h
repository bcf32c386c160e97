// Writing CSV text, one field at a time, quoted only where the reader
// needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CsvIo.h"
#include "CsvTypes.h"

namespace vekcsv {

struct WriterOptions {
  Delimiter delimiter = Delimiter::kComma;
  // LF by default: the reader, and the programs people feed these files to,
  // take either; CRLF is there for those that insist on RFC 4180's.
  LineEnd lineEnd = LineEnd::kLf;
};

// Writes records through a sink, buffering up to 64 KiB between calls of
// the sink. A field is written within quotes, its quotes doubled, when it
// holds the delimiter, a quote, CR, LF or NUL; also when it is the only
// field of its record and empty (an empty line would not be read back at the
// end of a file), and when it is the first field of the output and starts
// with the bytes of a UTF-8 byte-order mark (which the reader would skip).
// Every other field is written as its bytes.
//
//   vekcsv::Writer writer(vekcsv::StringSink(text));
//   writer.WriteField("Name"); writer.WriteField("Price"); writer.EndRecord();
//   if (!writer.Flush()) ...
class Writer {
 public:
  explicit Writer(WriteFn sink, WriterOptions options = {});
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Does not flush: call Flush and look at its result.
  ~Writer() = default;

  // Appends one field to the current record.
  void WriteField(std::string_view bytes);
  // Ends the current record with the line end. A record of no fields is
  // written as one empty field.
  void EndRecord();
  // WriteField for each, then EndRecord.
  void WriteRecord(const std::vector<std::string>& fields);

  // Hands everything buffered to the sink. False when the sink failed, now
  // or before; after a failure nothing more reaches the sink.
  bool Flush();
  bool Ok() const { return ok_; }

  // Bytes handed to the sink or buffered so far.
  uint64_t BytesWritten() const { return written_ + buffer_.size(); }

 private:
  void Spill();

  WriteFn sink_;
  char delimiter_;
  std::string_view lineEnd_;
  std::string buffer_;
  uint64_t written_ = 0;
  bool ok_ = true;
  bool firstOutputField_ = true;
  std::size_t recordFields_ = 0;
  bool lastFieldEmpty_ = false;
};

}  // namespace vekcsv
