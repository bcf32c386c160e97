// The start of a CSV file, as the import's preview shows it, and the
// columns that feed the table's fields by default. No Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CsvFile.h"
#include "CsvReader.h"
#include "CsvTypes.h"
#include "VekTypes.h"

// How much of a file its encoding is guessed from.
inline constexpr std::size_t kEncodingGuessBytes = std::size_t{1} << 20;

// The encoding of the file, guessed from its first kEncodingGuessBytes
// (vekcsv::GuessEncoding). False, with the system's reason in why, when
// the file cannot be read.
bool GuessFileEncoding(const vekcsv::InputFile& file, vekcsv::EncodingGuess& guess, std::string& why);

// The first records of a file.
struct TCsvSample {
  std::vector<vekcsv::Record> Records;  // at most the number asked for
  bool WholeFile = false;               // the file has no records after them
  vekcsv::Error Fault;                  // a fault of the text met within them (code kNone: none)
};

// Reads up to `count` records of the file as `options` say.
TCsvSample ReadCsvSample(const vekcsv::InputFile& file, const vekcsv::ReaderOptions& options,
                         std::size_t count);

// The column (from 1) that feeds each field by default, 0 where none does.
// With a header, the column whose name (blanks around it ignored) is the
// field's name exactly, else the one that is so without regard to the case
// of ASCII letters; a field that two columns match that way has none. As the
// import matches fields by name. Without a header, field k's column is
// column k, where the records have it.
std::vector<int32_t> DefaultColumns(const TFieldDefBlock& fields, const std::vector<std::string>& header,
                                    std::size_t columns, bool hasHeader);
