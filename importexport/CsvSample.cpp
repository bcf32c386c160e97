/*
 * Guesses an input's encoding, parses its first records, pairs columns with table fields and
 * counts records up to a byte limit. Each function that reads takes a fresh source from the input,
 * so they can run in any order. Faults of the text come back inside the results, with a hint
 * added.
 */
#include "CsvSample.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "CsvImport.h"

bool GuessFileEncoding(const TCsvInput& file, vekcsv::EncodingGuess& guess, std::string& why) {
  std::string start(std::min<uint64_t>(file.Size(), kEncodingGuessBytes), '\0');
  std::size_t have = 0;
  const vekcsv::ReadFn source = file.Source();
  bool whole = false;
  // A source may hand over fewer bytes than asked for, so reading goes on until the block is full
  // or 0 marks the end.
  while (have < start.size()) {
    const std::ptrdiff_t got = source(start.data() + have, start.size() - have);
    if (got < 0) {
      why = std::generic_category().message(errno);
      return false;
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  start.resize(have);
  whole = have < kEncodingGuessBytes;
  guess = vekcsv::GuessEncoding(start, whole);
  return true;
}

TCsvSample ReadCsvSample(const TCsvInput& file, const vekcsv::ReaderOptions& options, std::size_t count) {
  TCsvSample sample;
  vekcsv::Reader reader(file.Source(), options);
  vekcsv::Record record;
  while (sample.Records.size() < count && reader.Next(record)) sample.Records.push_back(record);
  // Next returns false both at the end and on a fault, so Ok is asked first; records read before a
  // fault stay in the sample.
  if (!reader.Ok()) {
    sample.Fault = reader.LastError();
    sample.Fault.hint = vekcsv::TextFaultHint(sample.Fault, options);
  } else if (sample.Records.size() < count) {
    sample.WholeFile = true;
  } else {
    // With the sample full, only one more read tells whether the input ends here; a fault in that
    // extra record leaves WholeFile false and is not reported.
    sample.WholeFile = !reader.Next(record) && reader.Ok();
  }
  return sample;
}

std::vector<int32_t> DefaultColumns(const TFieldDefBlock& fields, const std::vector<std::string>& header,
                                    std::size_t columns, bool hasHeader) {
  std::vector<int32_t> chosen(fields.Count, 0);
  const std::vector<std::string_view> names(header.begin(),
                                            header.begin() + std::min(header.size(), columns));
  for (int f = 0; f < fields.Count; ++f) {
    const std::string_view name(fields.Fields[f].Name, strnlen(fields.Fields[f].Name, VEK_NAME_SIZE));
    if (!hasHeader) {
      if (static_cast<std::size_t>(f) < columns) chosen[f] = f + 1;
      continue;
    }
    const std::vector<std::size_t> matches = vekcsv::ColumnsNaming(names, name);
    // Matches count from 0, columns from 1: a single match at index 2 gives 3, while none or
    // several leave 0.
    if (matches.size() == 1) chosen[f] = static_cast<int32_t>(matches.front() + 1);
  }
  return chosen;
}

TCsvCount CountCsvRecords(const TCsvInput& input, const vekcsv::ReaderOptions& options, uint64_t maxBytes) {
  TCsvCount count;
  vekcsv::Reader reader(input.Source(), options);
  vekcsv::Record record;
  while (reader.Next(record)) {
    // With maxBytes 100 and records ending at 40, 80 and 120, Records is 2 and Whole false.
    if (reader.BytesConsumed() > maxBytes) {
      count.Whole = false;
      return count;
    }
    ++count.Records;
  }
  if (!reader.Ok()) {
    count.Fault = reader.LastError();
    count.Fault.hint = vekcsv::TextFaultHint(count.Fault, options);
  }
  return count;
}
