// The start of a CSV file, as the import's preview shows it, and the
// columns that feed the table's fields by default. No Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CsvFile.h"
#include "CsvIo.h"
#include "CsvReader.h"
#include "CsvTypes.h"
#include "VekTypes.h"

// How much of a file its encoding is guessed from.
inline constexpr std::size_t kEncodingGuessBytes = std::size_t{1} << 20;

// What the preview and the import read, as often as they need, each time
// from its first byte: a CSV file opened once, or text held in memory (the
// clipboard's). Whoever made it keeps the file or the bytes while it is
// used.
class TCsvInput {
 public:
  // The file's bytes (implicit: a file is the usual input).
  TCsvInput(const vekcsv::InputFile& file)  // NOLINT(google-explicit-constructor)
      : Open_([&file] { return file.Source(); }), Size_(file.Size()) {}
  // The bytes held in memory.
  static TCsvInput Bytes(std::string_view bytes) {
    return TCsvInput([bytes] { return vekcsv::StringSource(bytes); }, bytes.size());
  }

  // A new source of the bytes from the first.
  vekcsv::ReadFn Source() const { return Open_(); }
  uint64_t Size() const { return Size_; }

 private:
  TCsvInput(std::function<vekcsv::ReadFn()> open, uint64_t size) : Open_(std::move(open)), Size_(size) {}
  std::function<vekcsv::ReadFn()> Open_;
  uint64_t Size_ = 0;
};

// The encoding of the input, guessed from its first kEncodingGuessBytes
// (vekcsv::GuessEncoding). False, with the system's reason in why, when
// the input cannot be read.
bool GuessFileEncoding(const TCsvInput& input, vekcsv::EncodingGuess& guess, std::string& why);

// The first records of a file.
struct TCsvSample {
  std::vector<vekcsv::Record> Records;  // at most the number asked for
  bool WholeFile = false;               // the file has no records after them
  vekcsv::Error Fault;  // a fault of the text met within them (code kNone: none), with its hint
};

// Reads up to `count` records of the input as `options` say.
TCsvSample ReadCsvSample(const TCsvInput& input, const vekcsv::ReaderOptions& options, std::size_t count);

// The column (from 1) that feeds each field by default, 0 where none does.
// With a header, the column whose name (blanks around it ignored) is the
// field's name exactly, else the one that is so without regard to the case
// of ASCII letters; a field that two columns match that way has none. As the
// import matches fields by name. Without a header, field k's column is
// column k, where the records have it.
std::vector<int32_t> DefaultColumns(const TFieldDefBlock& fields, const std::vector<std::string>& header,
                                    std::size_t columns, bool hasHeader);

// How many records an input holds, for the paste's preview: counted up
// to the first record that ends beyond `maxBytes` of it.
struct TCsvCount {
  int64_t Records = 0;
  bool Whole = true;    // all of them: the input ends within maxBytes
  vekcsv::Error Fault;  // a fault of the text met within them (code kNone: none), with its hint
};

// Counts the records of the input read as `options` say.
TCsvCount CountCsvRecords(const TCsvInput& input, const vekcsv::ReaderOptions& options, uint64_t maxBytes);
