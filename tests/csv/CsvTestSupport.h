// Shared helpers of the CSV tests: sources that give their bytes in small
// pieces, reading a whole input, and records as readable text.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CsvReader.h"

namespace csvtest {

// `bytes`, at most `chunk` bytes per call, so that every boundary between
// two reads falls somewhere else.
inline vekcsv::ReadFn ChunkedSource(std::string bytes, std::size_t chunk) {
  auto data = std::make_shared<std::string>(std::move(bytes));
  return [data, chunk, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable -> std::ptrdiff_t {
    const std::size_t n = std::min({chunk, capacity, data->size() - at});
    std::memcpy(buffer, data->data() + at, n);
    at += n;
    return static_cast<std::ptrdiff_t>(n);
  };
}

// Bytes for failure messages and expectations: printable ASCII as it is,
// CR as \r, LF as \n, every other byte as \xNN.
inline std::string Escaped(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (u < 0x20 || u >= 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// A record as "LINE:[field][field]", a quoted field as q[...].
inline std::string Describe(const vekcsv::Record& record) {
  std::string out = std::to_string(record.line) + ":";
  for (const vekcsv::Field& field : record.fields)
    out += (field.quoted ? "q[" : "[") + Escaped(field.bytes) + "]";
  return out;
}

// Every record of the input, described; the reader's error, if any.
struct ReadOutcome {
  std::vector<std::string> records;
  vekcsv::Error error;
  uint64_t consumed = 0;
};

inline ReadOutcome ReadAll(vekcsv::ReadFn source, vekcsv::Delimiter delimiter,
                           vekcsv::ReaderLimits limits = {}) {
  vekcsv::Reader reader(std::move(source), delimiter, limits);
  vekcsv::Record record;
  ReadOutcome outcome;
  while (reader.Next(record)) outcome.records.push_back(Describe(record));
  outcome.error = reader.LastError();
  outcome.consumed = reader.BytesConsumed();
  return outcome;
}

}  // namespace csvtest
