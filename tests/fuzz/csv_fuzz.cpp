// Fuzzes the CSV reader and the strict reading of values. The first byte of
// the input chooses the delimiter, whether empty numbers read as zero, and
// the size of the pieces the text arrives in; the second the text's
// encoding, its comment character, whether it has a quote character and
// whether numbers have a decimal comma; the rest is CSV text for a table of
// twelve fields, one of each type (column k feeds the field of type
// (k - 1) % 12 + 1).
//
// Besides not crashing, each input must keep these promises:
// - the text read in small pieces gives the same records and the same fault
//   as the text read whole (so a character split between two reads is
//   converted whole);
// - a record written by the writer reads back as the same fields;
// - a field that reads as a value writes as a text that reads back to the
//   same value bytes, and that text writes the same way again.
//
// Built with clang -fsanitize=fuzzer,address,undefined (scripts/fuzz.sh).
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Bytes.h"
#include "CsvReader.h"
#include "CsvValues.h"
#include "CsvWriter.h"
#include "FieldKinds.h"
#include "TableDef.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"

namespace {

constexpr vekcsv::Delimiter kDelimiters[] = {vekcsv::Delimiter::kComma, vekcsv::Delimiter::kSemicolon,
                                             vekcsv::Delimiter::kTab};

// Small bounds, so that the limits are met often and memory stays low.
constexpr vekcsv::ReaderLimits kLimits{4096, 64};

struct Outcome {
  std::vector<vekcsv::Record> records;
  vekcsv::Error error;
  uint64_t consumed = 0;  // bytes of the text
  uint64_t input = 0;     // bytes taken from the source
};

// The encodings and comment characters the second byte chooses from (the
// quote is refused as a comment character).
constexpr vekcsv::Encoding kEncodings[] = {vekcsv::Encoding::kUtf8, vekcsv::Encoding::kWindows1252,
                                           vekcsv::Encoding::kLatin1, vekcsv::Encoding::kUtf16};
constexpr char kComments[] = {'\0', '#', ';', '"'};

Outcome ReadAll(vekcsv::ReadFn source, const vekcsv::ReaderOptions& options) {
  vekcsv::Reader reader(std::move(source), options);
  Outcome outcome;
  vekcsv::Record record;
  while (reader.Next(record)) outcome.records.push_back(record);
  outcome.error = reader.LastError();
  outcome.consumed = reader.BytesConsumed();
  outcome.input = reader.InputBytes();
  return outcome;
}

bool SameRecords(const std::vector<vekcsv::Record>& a, const std::vector<vekcsv::Record>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].line != b[i].line || a[i].fields.size() != b[i].fields.size()) return false;
    for (std::size_t f = 0; f < a[i].fields.size(); ++f)
      if (a[i].fields[f].bytes != b[i].fields[f].bytes || a[i].fields[f].quoted != b[i].fields[f].quoted)
        return false;
  }
  return true;
}

std::string BufferBytes(TFieldKind kind, const void* buffer) {
  if (kind == fkString) {
    int32_t length;
    std::memcpy(&length, buffer, 4);
    return std::string(static_cast<const char*>(buffer), 4 + static_cast<std::size_t>(length));
  }
  return std::string(static_cast<const char*>(buffer), FieldValueSize(kind));
}

void CheckValue(TFieldKind kind, const std::string& text, const vekcsv::ValueOptions& options) {
  void* buffer = AllocFieldValue(kind);
  std::string reason;
  if (vekcsv::ReadValue(kind, text, options, buffer, reason)) {
    if (!reason.empty()) __builtin_trap();  // a reason only with a refusal
    const std::string written = RoundTripText(kind, buffer);
    void* again = AllocFieldValue(kind);
    if (!vekcsv::ReadValue(kind, written, {}, again, reason)) __builtin_trap();
    if (BufferBytes(kind, buffer) != BufferBytes(kind, again)) __builtin_trap();
    if (RoundTripText(kind, again) != written) __builtin_trap();
    FreeFieldValue(again);
  } else if (reason.empty()) {
    __builtin_trap();
  }
  FreeFieldValue(buffer);
}

void CheckWriterRoundTrip(const vekcsv::Record& record, vekcsv::Delimiter delimiter,
                          vekcsv::LineEnd lineEnd) {
  std::string text;
  vekcsv::Writer writer(vekcsv::StringSink(text), {delimiter, lineEnd});
  for (const vekcsv::Field& field : record.fields) writer.WriteField(field.bytes);
  writer.EndRecord();
  if (!writer.Flush()) __builtin_trap();
  vekcsv::Reader reader(vekcsv::StringSource(text), delimiter, kLimits);
  vekcsv::Record back;
  if (!reader.Next(back)) __builtin_trap();
  if (back.fields.size() != record.fields.size()) __builtin_trap();
  for (std::size_t f = 0; f < back.fields.size(); ++f)
    if (back.fields[f].bytes != record.fields[f].bytes) __builtin_trap();
  if (reader.Next(back) || !reader.Ok()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const vekcsv::Delimiter delimiter = kDelimiters[data[0] % 3];
  const vekcsv::ValueOptions options{(data[0] & 4) != 0, (data[1] & 32) != 0 ? ',' : '.'};
  const std::size_t piece = (data[0] >> 3) + 1;
  const vekcsv::ReaderOptions reading{delimiter, kComments[(data[1] >> 2) % 4], kEncodings[data[1] % 4],
                                      kLimits, (data[1] & 16) != 0 ? '\0' : '"'};
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  const Outcome whole = ReadAll(vekcsv::StringSource(text), reading);
  const Outcome pieces = ReadAll(
      [&text, piece, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable -> std::ptrdiff_t {
        const std::size_t n = std::min({piece, capacity, text.size() - at});
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return static_cast<std::ptrdiff_t>(n);
      },
      reading);
  if (!SameRecords(whole.records, pieces.records)) __builtin_trap();
  if (whole.error.code != pieces.error.code || whole.error.message != pieces.error.message) __builtin_trap();
  if (whole.error.code == vekcsv::ErrorCode::kNone && whole.input != text.size()) __builtin_trap();
  if (whole.consumed != pieces.consumed) __builtin_trap();

  for (const vekcsv::Record& record : whole.records) {
    CheckWriterRoundTrip(record, delimiter,
                         (data[0] & 128) != 0 ? vekcsv::LineEnd::kCrLf : vekcsv::LineEnd::kLf);
    for (std::size_t f = 0; f < record.fields.size(); ++f)
      CheckValue(static_cast<TFieldKind>(f % VEK_FIELD_KIND_COUNT + 1), record.fields[f].bytes, options);
  }
  vekcsv::DetectDelimiter(text, (data[0] & 64) != 0);
  vekcsv::DetectDelimiter([&text] { return vekcsv::StringSource(text); }, reading, (data[1] & 32) != 0);
  vekcsv::DetectQuote([&text] { return vekcsv::StringSource(text); }, reading);
  return 0;
}
