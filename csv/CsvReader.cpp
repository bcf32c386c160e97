/*
 * Splits a byte stream into CSV records, one per successful Next, with a state machine that works
 * through a fixed buffer and calls Fill when the buffer runs dry. Field text is copied into the
 * caller's Record as it is scanned, so a record may span many buffers and the Record's strings are
 * reused between calls. Input in another encoding first passes through Decoding, which stands in
 * as the source, so the parser sees only UTF-8. The first error is kept and ends the reading: Next
 * returns false both at the end of the input and on an error, and Ok tells them apart.
 */
#include "CsvReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "CsvText.h"

namespace vekcsv {

namespace {

constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
// A field's storage is given back rather than reused when it grew beyond
// this, so that one huge record does not keep its memory.
constexpr std::size_t kKeptFieldCapacity = 1 << 20;

// Only whole multiples of 1 MiB are shortened: 2097152 gives "2 MiB", 1572864 gives "1572864
// bytes".
std::string SizeText(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

bool IsDelimiter(Delimiter delimiter) {
  return delimiter == Delimiter::kComma || delimiter == Delimiter::kSemicolon || delimiter == Delimiter::kTab;
}

}  // namespace

// The source's bytes converted to UTF-8, served from `text`. After a fault of
// the encoding the text before it is served, then -1, and `decoder` says
// what the fault is.
struct Reader::Decoding {
  Decoding(ReadFn rawSource, Encoding encoding) : source(std::move(rawSource)), decoder(encoding) {}

  // Loops until there is text to serve, because a chunk may convert to no text at all, and
  // returning 0 then would tell the reader that the input has ended.
  std::ptrdiff_t Read(char* buffer, std::size_t capacity) {
    for (;;) {
      if (at < text.size()) {
        const std::size_t n = std::min(capacity, text.size() - at);
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return static_cast<std::ptrdiff_t>(n);
      }
      if (ended) return failed ? -1 : 0;
      text.clear();
      at = 0;
      const std::ptrdiff_t n = source(raw.data(), raw.size());
      // A count above the capacity is treated as a failed read before it can size the view below.
      // The decoder is not called for it.
      if (n < 0 || static_cast<std::size_t>(n) > raw.size()) {
        ended = failed = true;
        continue;
      }
      input += static_cast<uint64_t>(n);
      // The empty chunk at the end of the input is converted too, with the flag that nothing
      // follows, so the decoder can still add text or refuse. Text it adds is served before
      // `ended` is looked at.
      if (!decoder.Convert(std::string_view(raw.data(), static_cast<std::size_t>(n)), n == 0, text))
        ended = failed = true;
      else if (n == 0)
        ended = true;
    }
  }

  ReadFn source;
  Decoder decoder;
  std::vector<char> raw = std::vector<char>(kBufferSize / 4);  // converted, it fits the reader's buffer
  std::string text;
  std::size_t at = 0;
  uint64_t input = 0;  // bytes taken from the source
  bool ended = false;
  bool failed = false;
};

// Bad options do not throw: they set the error, and Next then returns false without touching the
// source. As Fail keeps the first error, the order of the checks decides which one is reported.
Reader::Reader(ReadFn source, const ReaderOptions& options)
    : source_(std::move(source)),
      delimiter_(static_cast<char>(options.delimiter)),
      comment_(options.comment),
      quoting_(options.quote != '\0'),
      limits_(options.limits),
      buffer_(kBufferSize) {
  // Marks the bytes at which the scan of an unquoted field must stop. The quote is among them only
  // when quoting is on; otherwise it is ordinary text.
  for (char c : {delimiter_, '\r', '\n', '\0'}) unquotedStop_[static_cast<unsigned char>(c)] = true;
  if (quoting_) unquotedStop_[static_cast<unsigned char>('"')] = true;
  if (!IsDelimiter(options.delimiter))
    Fail(ErrorCode::kBadArgument, 0, 0, "the delimiter must be a comma, a semicolon or a tab");
  if (options.quote != '"' && options.quote != '\0')
    Fail(ErrorCode::kBadArgument, 0, 0, "the quote character must be '\"' or none");
  // Bytes above 127 are refused whether char is signed or not: as negative values they fall under
  // the first comparison, as large ones under the second.
  if (comment_ != '\0' && (comment_ <= ' ' || comment_ > '~' || comment_ == '"' || comment_ == delimiter_))
    Fail(ErrorCode::kBadArgument, 0, 0,
         "the comment character must be a printable ASCII character other than the quote and the delimiter");
  if (!source_) Fail(ErrorCode::kBadArgument, 0, 0, "no input");
  if (options.encoding != Encoding::kUtf8 && source_) {
    // The lambda and the reader share one Decoding, so that InputBytes and Next can see its byte
    // count and the decoder's reason while the source is in use.
    decoding_ = std::make_shared<Decoding>(std::move(source_), options.encoding);
    source_ = [decoding = decoding_](char* buffer, std::size_t capacity) {
      return decoding->Read(buffer, capacity);
    };
  }
}

// With a decoder this counts raw bytes as they are taken from the source, before conversion, so it
// can run ahead of the records returned so far.
uint64_t Reader::InputBytes() const { return decoding_ ? decoding_->input : BytesConsumed(); }

// Returns false so that callers can report and leave in one statement. Later faults do not replace
// the first.
bool Reader::Fail(ErrorCode code, int64_t line, int64_t column, std::string_view what) {
  if (error_.code == ErrorCode::kNone) {
    error_.code = code;
    error_.line = line;
    error_.column = column;
    error_.message = detail::Where(line, column) + std::string(what);
  }
  return false;
}

// Overwrites the buffer from its start, so it may be called only when pos_ == end_. When it
// returns false both stay as they were, and the buffer still counts as empty. Once the source has
// ended or failed it is not called again.
bool Reader::Fill() {
  if (sourceDone_) return false;
  const std::ptrdiff_t n = source_(buffer_.data(), buffer_.size());
  if (n <= 0 || static_cast<std::size_t>(n) > buffer_.size()) {
    sourceDone_ = true;
    readFailed_ = n != 0;
    return false;
  }
  pos_ = 0;
  end_ = static_cast<std::size_t>(n);
  pulled_ += end_;
  return true;
}

void Reader::SkipByteOrderMark() {
  // The mark may arrive split over several reads.
  while (end_ < 3 && !sourceDone_) {
    // Appends behind the bytes already held, which Fill would overwrite. An input shorter than
    // three bytes leaves the loop with its bytes still in the buffer, and they are parsed as data.
    const std::ptrdiff_t n = source_(buffer_.data() + end_, buffer_.size() - end_);
    if (n <= 0 || static_cast<std::size_t>(n) > buffer_.size() - end_) {
      sourceDone_ = true;
      readFailed_ = n != 0;
      break;
    }
    end_ += static_cast<std::size_t>(n);
    pulled_ += static_cast<std::size_t>(n);
  }
  if (end_ >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
}

// Opens the next field, reusing the string left by an earlier record where there is one. With
// maxFields at 3, the fourth field fails and is reported as column 4.
bool Reader::StartField(Record& record) {
  if (fields_ == limits_.maxFields)
    return Fail(ErrorCode::kTooLarge, line_, static_cast<int64_t>(fields_) + 1,
                "more than " + std::to_string(limits_.maxFields) + " fields in one record");
  if (fields_ < record.fields.size()) {
    Field& field = record.fields[fields_];
    // clear() would keep the capacity; swapping with an empty string gives the memory back.
    if (field.bytes.capacity() > kKeptFieldCapacity) std::string().swap(field.bytes);
    field.bytes.clear();
    field.quoted = false;
  } else {
    record.fields.emplace_back();
  }
  ++fields_;
  fieldLine_ = line_;
  return true;
}

bool Reader::Append(Record& record, const char* bytes, std::size_t size) {
  // recordBytes_ never exceeds the limit, so the subtraction cannot wrap, whereas adding size to
  // recordBytes_ could. With a limit of 10 and 8 bytes held, 3 more are refused. Only field
  // content counts, not delimiters or enclosing quotes.
  if (size > limits_.maxRecordBytes - recordBytes_)
    return Fail(ErrorCode::kTooLarge, line_, static_cast<int64_t>(fields_),
                "the record is larger than " + SizeText(limits_.maxRecordBytes));
  record.fields[fields_ - 1].bytes.append(bytes, size);
  recordBytes_ += size;
  return true;
}

void Reader::EndLine(char c) {
  ++line_;
  prevCr_ = false;
  if (c != '\r') return;
  // Take the LF of a CRLF now, so that the bytes consumed end after the
  // line end.
  if (pos_ == end_) Fill();
  if (pos_ < end_ && buffer_[pos_] == '\n') ++pos_;
}

bool Reader::EndRecord(Record& record) {
  // Drops fields left over from an earlier, wider record; until here the Record may still hold
  // them.
  record.fields.resize(fields_);
  ++records_;
  return true;
}

// After false the Record may hold part of a record or old fields, so its content is not to be
// used.
bool Reader::Next(Record& record) {
  if (!Ok()) return false;
  if (!started_) {
    started_ = true;
    SkipByteOrderMark();
  }
  fields_ = 0;
  recordBytes_ = 0;
  const auto column = [this] { return static_cast<int64_t>(fields_); };
  State state = State::kRecordStart;
  for (;;) {
    if (pos_ == end_ && !Fill()) {
      // Checked before the state, so a record cut off by a failed read is not returned as if it
      // were complete.
      if (readFailed_) {
        if (decoding_ && !decoding_->decoder.Reason().empty())
          return Fail(ErrorCode::kBadEncoding, line_, 0, decoding_->decoder.Reason());
        return Fail(ErrorCode::kReadFailed, line_, 0, "cannot read the input");
      }
      switch (state) {
        case State::kRecordStart:
        case State::kComment:
          pendingEmpty_ = 0;  // empty lines at the end are not records
          return false;
        case State::kQuoted:
          return Fail(ErrorCode::kUnclosedQuote, fieldLine_, column(),
                      "a quoted field is not closed before the end of the input");
        // The last record needs no line end. The input "a,b," ends in kFieldStart with three
        // fields, the last one empty.
        default: return EndRecord(record);
      }
    }
    const char* const data = buffer_.data();
    switch (state) {
      case State::kRecordStart: {
        const char c = data[pos_];
        if (c == '\n' && prevCr_) {  // the LF of a CRLF
          ++pos_;
          prevCr_ = false;
          continue;
        }
        if (c == '\r' || c == '\n') {  // an empty line: a record only if more follows
          // With comment lines, empty lines are skipped as they are.
          if (comment_ == '\0' && pendingEmpty_++ == 0) pendingEmptyLine_ = line_;
          ++pos_;
          ++line_;
          prevCr_ = c == '\r';
          continue;
        }
        prevCr_ = false;
        // A comment is recognised only at the start of a record. The test for '\0' matters because
        // that value means no comment character, and a NUL byte must not start a comment.
        if (c == comment_ && c != '\0') {
          ++pos_;
          state = State::kComment;
          continue;
        }
        if (pendingEmpty_ > 0) {
          --pendingEmpty_;
          record.fields.resize(1);
          record.fields[0].bytes.clear();
          record.fields[0].quoted = false;
          record.line = pendingEmptyLine_++;
          ++records_;
          return true;
        }
        record.line = line_;
        if (!StartField(record)) return false;
        state = State::kFieldStart;
        continue;
      }
      case State::kComment: {
        std::size_t stop = pos_;
        while (stop < end_ && data[stop] != '\r' && data[stop] != '\n') ++stop;
        pos_ = stop;
        if (pos_ == end_) continue;
        const char c = data[pos_++];
        ++line_;
        prevCr_ = c == '\r';
        state = State::kRecordStart;
        continue;
      }
      case State::kFieldStart:
        // A quote opens a quoted field only as the field's very first byte; after a leading space
        // it is a stray quote. The other branch consumes nothing, so an empty field meets its
        // delimiter or line end in kUnquoted.
        if (quoting_ && data[pos_] == '"') {
          record.fields[fields_ - 1].quoted = true;
          ++pos_;
          prevCr_ = false;
          state = State::kQuoted;
        } else {
          state = State::kUnquoted;
        }
        continue;
      case State::kUnquoted: {
        std::size_t stop = pos_;
        while (stop < end_ && !unquotedStop_[static_cast<unsigned char>(data[stop])]) ++stop;
        if (stop > pos_) {
          if (!Append(record, data + pos_, stop - pos_)) return false;
          pos_ = stop;
          prevCr_ = false;
          if (pos_ == end_) continue;
        }
        // This byte is one of the marked stops, so once delimiter, line ends and quote are ruled
        // out, only NUL remains.
        const char c = data[pos_];
        if (c == delimiter_) {
          ++pos_;
          prevCr_ = false;
          if (!StartField(record)) return false;
          state = State::kFieldStart;
          continue;
        }
        if (c == '\r' || c == '\n') {
          ++pos_;
          EndLine(c);
          return EndRecord(record);
        }
        if (c == '"')
          return Fail(ErrorCode::kStrayQuote, line_, column(), "a quote inside an unquoted field");
        return Fail(ErrorCode::kNotText, line_, column(), "a NUL byte outside quotes: not a text file");
      }
      case State::kQuoted: {
        std::size_t stop = pos_;
        while (stop < end_ && data[stop] != '"' && data[stop] != '\r' && data[stop] != '\n') ++stop;
        if (stop > pos_) {
          if (!Append(record, data + pos_, stop - pos_)) return false;
          pos_ = stop;
          prevCr_ = false;
          if (pos_ == end_) continue;
        }
        const char c = data[pos_];
        // Whether this quote closes the field or is the first of a doubled pair depends on the
        // next byte, which may lie in the next buffer; hence a state of its own.
        if (c == '"') {
          ++pos_;
          prevCr_ = false;
          state = State::kAfterQuote;
          continue;
        }
        // A line end inside quotes: kept as it is, and counted.
        if (!Append(record, data + pos_, 1)) return false;
        // A CRLF counts as one line: the CR moves line_ on and the LF right after it does not,
        // though both are kept in the field.
        if (!(c == '\n' && prevCr_)) ++line_;
        prevCr_ = c == '\r';
        ++pos_;
        continue;
      }
      case State::kAfterQuote: {
        const char c = data[pos_];
        // One quote is kept for the pair, so "a""b" reads as a"b.
        if (c == '"') {  // a doubled quote
          if (!Append(record, data + pos_, 1)) return false;
          ++pos_;
          state = State::kQuoted;
          continue;
        }
        if (c == delimiter_) {
          ++pos_;
          if (!StartField(record)) return false;
          state = State::kFieldStart;
          continue;
        }
        if (c == '\r' || c == '\n') {
          ++pos_;
          EndLine(c);
          return EndRecord(record);
        }
        if (c == '\0')
          return Fail(ErrorCode::kNotText, line_, column(), "a NUL byte outside quotes: not a text file");
        return Fail(ErrorCode::kStrayQuote, line_, column(),
                    "text after the closing quote of a quoted field");
      }
    }
  }
}

const char* DelimiterName(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::kComma: return "comma";
    case Delimiter::kSemicolon: return "semicolon";
    case Delimiter::kTab: return "tab";
  }
  // Reached only by a value outside the enumerators, which a cast can produce.
  return "";
}

}  // namespace vekcsv
