// Delimiter and quote detection: the first records of an input read with
// each delimiter in turn.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "CsvReader.h"

namespace vekcsv {

namespace {

constexpr int kSampleRecords = 20;

constexpr Delimiter kDelimiters[] = {Delimiter::kComma, Delimiter::kSemicolon, Delimiter::kTab};

// What the first records of an input read with one delimiter showed.
struct Trial {
  ErrorCode fault = ErrorCode::kNone;  // of the text (an unclosed quote at the end of a cut input aside)
  int records = 0;
  std::size_t fewest = 0;  // fields of the records: the fewest and the most
  std::size_t most = 0;
  bool quoteStartsField = false;  // a field's first byte is a quote (read without quotes)
  std::vector<Delimiter> others;  // the other delimiters met inside the fields

  // Every record split alike into more than one field.
  bool Even() const { return fault == ErrorCode::kNone && records > 0 && fewest == most && fewest > 1; }
  // Every record split into more than one field.
  bool Split() const { return fault == ErrorCode::kNone && records > 0 && fewest > 1; }
};

// Reads up to kSampleRecords records of `source` as `options` say; `cut`:
// the input is the start of a longer one.
Trial Try(ReadFn source, const ReaderOptions& options, bool cut) {
  Reader reader(std::move(source), options);
  Record record;
  Trial trial;
  bool seen[std::size(kDelimiters)] = {};
  while (trial.records < kSampleRecords && reader.Next(record)) {
    const std::size_t fields = record.fields.size();
    trial.fewest = trial.records == 0 ? fields : std::min(trial.fewest, fields);
    trial.most = std::max(trial.most, fields);
    ++trial.records;
    for (const Field& field : record.fields) {
      trial.quoteStartsField = trial.quoteStartsField || (!field.bytes.empty() && field.bytes[0] == '"');
      for (std::size_t d = 0; d < std::size(kDelimiters); ++d)
        seen[d] = seen[d] || field.bytes.find(static_cast<char>(kDelimiters[d])) != std::string::npos;
    }
  }
  if (!reader.Ok() && !(reader.LastError().code == ErrorCode::kUnclosedQuote && cut))
    trial.fault = reader.LastError().code;
  for (std::size_t d = 0; d < std::size(kDelimiters); ++d)
    if (seen[d] && kDelimiters[d] != options.delimiter) trial.others.push_back(kDelimiters[d]);
  return trial;
}

// Reads as `options` say: without a quote character when they have none;
// else with it, and tab-separated text whose quotes the quote rules refuse
// once more without it (unless `once`): when no field then starts with a
// quote, each stands inside a value and the text has no quoted fields.
// `options.quote` gets the character the trial was read with.
Trial TryQuotes(const std::function<ReadFn()>& open, ReaderOptions& options, bool cut, bool once = false) {
  Trial trial = Try(open(), options, cut);
  if (once || options.quote == '\0' || options.delimiter != Delimiter::kTab ||
      trial.fault != ErrorCode::kStrayQuote)
    return trial;
  ReaderOptions bare = options;
  bare.quote = '\0';
  Trial unquoted = Try(open(), bare, cut);
  if (unquoted.fault != ErrorCode::kNone || unquoted.quoteStartsField) return trial;
  options.quote = '\0';
  return unquoted;
}

Detection Detect(const std::function<ReadFn()>& open, ReaderOptions options, bool cut, bool decimalComma) {
  Detection found;  // the first of comma and semicolon that splits every record alike
  std::size_t foundFields = 0;
  Detection tabs;             // tab, when it splits every record however many fields each has
  std::size_t tabFields = 0;  // the fewest
  Detection assumed;
  bool first = true;
  const char quote = options.quote == '\0' ? '\0' : '"';
  for (Delimiter delimiter : kDelimiters) {
    if (decimalComma && delimiter == Delimiter::kComma) continue;
    if (found.detected && delimiter != Delimiter::kTab) continue;
    options.delimiter = delimiter;
    options.quote = quote;
    // Once comma or semicolon fit, tab is read with quotes only: a quote
    // the rules refuse in its fields would have been refused in theirs.
    const Trial trial = TryQuotes(open, options, cut, found.detected);
    if (delimiter == Delimiter::kTab && trial.Split()) {
      tabs = {delimiter, true, trial.others, options.quote};
      tabFields = trial.fewest;
    } else if (delimiter != Delimiter::kTab && trial.Even()) {
      found = {delimiter, true, trial.others, options.quote};
      foundFields = trial.fewest;
    }
    if (first) assumed = {delimiter, false, trial.others, quote};
    first = false;
  }
  // Tabs weigh more, being rarely part of a value: tab is taken over the
  // delimiter found when it splits every record into more fields than that
  // one does (the commas of 1,5 in tab-separated lines), and over none.
  if (tabs.detected && (!found.detected || tabFields > foundFields)) return tabs;
  return found.detected ? found : assumed;
}

}  // namespace

Detection DetectDelimiter(std::string_view sample, bool whole) {
  if (!whole) {
    // The last line may be cut: look only up to the last line end.
    const std::size_t cut = sample.find_last_of("\r\n");
    sample = cut == std::string_view::npos ? std::string_view() : sample.substr(0, cut + 1);
  }
  return Detect([sample] { return StringSource(sample); }, {}, !whole, false);
}

Detection DetectDelimiter(const std::function<ReadFn()>& open, const ReaderOptions& options,
                          bool decimalComma) {
  return Detect(open, options, false, decimalComma);
}

Detection DetectDelimiter(ReadFn& source, const ReaderOptions& options, bool decimalComma) {
  Rewindable input(std::move(source));
  const Detection detection = Detect([&input] { return input.Open(); }, options, false, decimalComma);
  source = input.Release();
  return detection;
}

char DetectQuote(const std::function<ReadFn()>& open, const ReaderOptions& options) {
  ReaderOptions reading = options;
  reading.quote = '"';
  TryQuotes(open, reading, false);
  return reading.quote;
}

}  // namespace vekcsv
