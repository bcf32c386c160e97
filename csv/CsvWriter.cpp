#include "CsvWriter.h"

#include <utility>

namespace vekcsv {

namespace {

constexpr std::size_t kSpillSize = std::size_t{64} * 1024;

}  // namespace

Writer::Writer(WriteFn sink, WriterOptions options)
    : sink_(std::move(sink)),
      delimiter_(static_cast<char>(options.delimiter)),
      lineEnd_(options.lineEnd == LineEnd::kCrLf ? "\r\n" : "\n") {
  if (!sink_) ok_ = false;
}

void Writer::WriteField(std::string_view bytes) {
  if (recordFields_ > 0) buffer_ += delimiter_;
  // One pass over the bytes for every byte that needs quotes.
  bool quote = false;
  for (const char c : bytes) {
    if (c == '"' || c == '\r' || c == '\n' || c == '\0' || c == delimiter_) {
      quote = true;
      break;
    }
  }
  // The reader skips these three bytes at the start of its input.
  if (firstOutputField_ && bytes.substr(0, 3) == "\xEF\xBB\xBF") quote = true;
  firstOutputField_ = false;
  if (quote) {
    buffer_ += '"';
    for (char c : bytes) {
      if (c == '"') buffer_ += '"';
      buffer_ += c;
    }
    buffer_ += '"';
  } else {
    buffer_.append(bytes);
  }
  ++recordFields_;
  lastFieldEmpty_ = bytes.empty() && !quote;
  if (buffer_.size() >= kSpillSize) Spill();
}

void Writer::EndRecord() {
  // An empty line is a record of one empty field, but not at the end of the
  // input: write the lone empty field as "".
  if (recordFields_ == 0 || (recordFields_ == 1 && lastFieldEmpty_)) buffer_ += "\"\"";
  firstOutputField_ = false;
  buffer_.append(lineEnd_);
  recordFields_ = 0;
  lastFieldEmpty_ = false;
  if (buffer_.size() >= kSpillSize) Spill();
}

void Writer::WriteRecord(const std::vector<std::string>& fields) {
  for (const std::string& field : fields) WriteField(field);
  EndRecord();
}

void Writer::Spill() {
  if (ok_ && !buffer_.empty()) {
    ok_ = sink_(buffer_);
    written_ += buffer_.size();
  }
  buffer_.clear();
}

bool Writer::Flush() {
  Spill();
  return ok_;
}

}  // namespace vekcsv
