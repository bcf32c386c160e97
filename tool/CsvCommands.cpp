// vektool import, export and check.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"
#include "Csv.h"
#include "Table.h"
#include "UniqueFd.h"
#include "Where.h"
#include "uVek.h"

namespace vektool {

namespace {

// Shared by Import and Export, so the message starts with the running command's name. The
// spellings are compared exactly: "tab" and "TAB" pass, "Tab" does not. The two characters \t are
// accepted because a shell usually passes them on without turning them into a tab.
vekcsv::Delimiter DelimiterNamed(const Args& args, const std::string& text) {
  if (text == ",") return vekcsv::Delimiter::kComma;
  if (text == ";") return vekcsv::Delimiter::kSemicolon;
  if (text == "\t" || text == "\\t" || text == "tab" || text == "TAB") return vekcsv::Delimiter::kTab;
  throw UsageError(args.Command() + ": the delimiter is , ; or tab, not '" + text + "'");
}

// 2836 as "2,836".
std::string Grouped(int64_t number) {
  std::string digits = std::to_string(number);
  // Commas go in from the right, so an insertion never shifts a place still to come. For 2836, at
  // is 1 and then -2, giving "2,836"; for -123 it starts at 1, which is not above the sign's
  // bound, so no comma follows the minus. The signed type lets at fall below zero for short
  // numbers.
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > (digits[0] == '-' ? 1 : 0); at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

// The first bytes of a source (fewer at its end).
std::string StartOf(vekcsv::ReadFn source, std::size_t count) {
  std::string start(count, '\0');
  std::size_t have = 0;
  // One read may give fewer bytes than asked, as a pipe often does, so it is repeated until count
  // bytes are there or the source gives none.
  while (have < count) {
    const std::ptrdiff_t n = source(start.data() + have, count - have);
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  start.resize(have);
  return start;
}

// The names of the header's columns, as the import reads them.
std::vector<std::string> HeaderNames(vekcsv::ReadFn source, const vekcsv::ReaderOptions& options) {
  vekcsv::Reader reader(std::move(source), options);
  vekcsv::Record record;
  std::vector<std::string> names;
  // Reads just the first record. A source without one gives an empty list, which MappedColumn
  // reports as "(none)".
  if (reader.Next(record))
    for (const vekcsv::Field& field : record.fields) names.push_back(field.bytes);
  return names;
}

// "--delimiter tab" as a user types it.
std::string DelimiterOption(vekcsv::Delimiter delimiter) {
  switch (delimiter) {
    case vekcsv::Delimiter::kComma: return "--delimiter ,";
    // The semicolon is shown in quotes because a shell would otherwise end the command at it.
    case vekcsv::Delimiter::kSemicolon: return "--delimiter ';'";
    case vekcsv::Delimiter::kTab: return "--delimiter tab";
  }
  return std::string();
}

// Which delimiter was taken, when the records did not fit it, and which
// others the file has: "the delimiter was taken to be ','; the file also
// has tabs: try --delimiter tab".
std::string DelimiterHint(const vekcsv::Detection& detection) {
  static const char* const kPlural[] = {"commas", "semicolons", "tabs"};
  std::string hint = std::string("the delimiter was taken to be ") +
                     (detection.delimiter == vekcsv::Delimiter::kTab
                          ? "a tab"
                          : "'" + std::string(1, static_cast<char>(detection.delimiter)) + "'");
  // With no other delimiter found there is nothing to suggest, so the hint only names the option,
  // as in "the delimiter was taken to be ';' (--delimiter sets it)".
  if (detection.others.empty()) return hint + " (--delimiter sets it)";
  std::string has, tries;
  for (std::size_t i = 0; i < detection.others.size(); ++i) {
    const vekcsv::Delimiter other = detection.others[i];
    // The number is an index into kPlural, so the two must keep the same order.
    const int kind = other == vekcsv::Delimiter::kComma ? 0 : other == vekcsv::Delimiter::kSemicolon ? 1 : 2;
    has += (i > 0 ? " and " : "") + std::string(kPlural[kind]);
    tries += (i > 0 ? " or " : "") + DelimiterOption(other);
  }
  return hint + "; the file also has " + has + ": try " + tries;
}

// The column of `--map COLUMN=...`: a column of the header named so (as the
// import matches names: blanks around them ignored, then without regard to
// case), else a column number.
int32_t MappedColumn(const Args& args, const std::string& column, const std::vector<std::string>& header,
                     bool hasHeader, const vekcsv::Detection* detection) {
  // The views point into header's strings, so header must stay unchanged while they are in use.
  const std::vector<std::string_view> names(header.begin(), header.end());
  const std::vector<std::size_t> matches = vekcsv::ColumnsNaming(names, column);
  // Two columns of the same name leave the choice open, so this is refused rather than the first
  // one taken. Positions in matches count from 0, those shown to the user from 1.
  if (matches.size() > 1)
    throw UsageError("import: --map: columns " + std::to_string(matches[0] + 1) + " and " +
                     std::to_string(matches[1] + 1) + " of the header are both named '" + column + "'");
  if (matches.size() == 1) return static_cast<int32_t>(matches[0] + 1);
  // Reached only when no header name matched, so a name wins over a number: with the header
  // "2,Id", --map 2=Name takes column 1, not column 2.
  if (!column.empty() && column.find_first_not_of("0123456789") == std::string::npos)
    return static_cast<int32_t>(args.Number("--map", column, 1, 65536));
  // Without a header the list of names is empty, so a column that is not all digits cannot be
  // resolved, and listing the columns would not help.
  if (!hasHeader)
    throw UsageError("import: --map: with --no-header a column is a number from 1, not '" + column + "'");
  std::string listed;
  // At most 30 names are listed, to keep the message short for a wide file; the dots after them
  // say that there are more.
  for (std::size_t c = 0; c < header.size() && c < 30; ++c)
    listed += (c > 0 ? ", " : "") + OneLine(header[c]);
  if (header.size() > 30) listed += ", ...";
  throw UsageError("import: --map: no column named '" + column +
                   "' in the header; the columns are: " + (header.empty() ? "(none)" : listed) +
                   (detection ? " (" + DelimiterHint(*detection) + ")" : ""));
}

// What a failed import says after its errors: the options that would read
// what was refused, and, when the records did not fit a delimiter found
// from the file, which one it was and which others the file has.
std::vector<std::string> Hints(const vekcsv::ImportResult& result, const vekcsv::Detection* detection) {
  // Looks at the listed errors only. When the list stops at its limit, a fault that was counted
  // but not listed brings no hint.
  const auto any = [&result](const auto& holds) {
    return std::any_of(result.errors.begin(), result.errors.end(), holds);
  };
  static const struct {
    vekcsv::Hint hint;
    const char* text;
  } kHints[] = {
      {vekcsv::Hint::kFirstRowNames,
       "the first line names fields of the table: without --no-header it is read as the header"},
      {vekcsv::Hint::kPadShortRows, "--pad reads the missing columns of a short row as empty"},
      {vekcsv::Hint::kEmptyAsZero,
       "--empty-as-zero reads an empty number as 0 and an empty boolean as false"},
      {vekcsv::Hint::kDecimalComma, "--decimal-comma reads numbers written with a decimal comma, as 1,5"},
      {vekcsv::Hint::kNoQuote, "--no-quote reads quotes as part of the values"},
  };
  std::vector<std::string> hints;
  // Walks the table of hints, not the errors, so a hint appears once however many errors ask for
  // it, and in the order of the table.
  for (const auto& h : kHints)
    if (any([&h](const vekcsv::Error& error) { return error.hint == h.hint; })) hints.emplace_back(h.text);
  const bool ragged = any([](const vekcsv::Error& error) {
    return error.code == vekcsv::ErrorCode::kRagged || error.code == vekcsv::ErrorCode::kMapping;
  });
  // A null detection means that the user chose the delimiter, and then there is no guess to
  // explain.
  if (ragged && detection) hints.push_back(DelimiterHint(*detection));
  return hints;
}

// The head line of a failed import's list of errors.
std::string Summary(const vekcsv::ImportResult& result) {
  // A single error needs no count: its own line follows the "nothing was imported" line directly.
  if (result.errorCount <= 1) return std::string();
  std::string summary =
      " " + Grouped(result.errorCount) +
      (result.valueErrors == result.errorCount ? " values could not be read" : " faults were found");
  if (result.errorLimitReached) summary += "; the first " + std::to_string(result.errors.size());
  return summary + ":";
}

}  // namespace

// Runs in stages that depend on each other: the arguments are read and checked against one
// another, the table and the CSV source are opened, then encoding, delimiter and quote are settled
// in that order, then --map is resolved against the header read with those settings, and last
// ImportCsv adds the records. Any failure leaves by an exception, and the destructors close what
// was opened.
int Import(Args& args, std::FILE* out) {
  std::string path, csv;
  vekcsv::ImportOptions options;
  // These record what the user set, since the values in options look the same whether given or
  // default. A setting that was given is not replaced by what is found in the file.
  bool delimiterGiven = false, encodingGiven = false, quoteGiven = false;
  // Kept as text until the table is open and the header can be read, because resolving a pair
  // needs both.
  std::vector<std::pair<std::string, std::string>> maps;  // column, field
  while (!args.Done()) {
    if (args.Take("--delimiter")) {
      options.delimiter = DelimiterNamed(args, args.Value("--delimiter"));
      delimiterGiven = true;
    } else if (args.Take("--no-header")) {
      options.header = false;
    } else if (args.Take("--empty-as-zero")) {
      options.emptyNumbersAsZero = true;
    } else if (args.Take("--pad")) {
      options.padShortRows = true;
    } else if (args.Take("--decimal-comma")) {
      options.decimalSeparator = ',';
    } else if (args.Take("--no-quote")) {
      options.quote = '\0';
      quoteGiven = true;
    } else if (args.Take("--comment")) {
      const std::string value = args.Value("--comment");
      // Blanks and control characters, the tab among them, fall below the range. A byte of a
      // non-ASCII character is refused whether char is signed (negative, so below) or unsigned
      // (above '~').
      if (value.size() != 1 || value[0] <= ' ' || value[0] > '~' || value[0] == '"')
        throw UsageError("import: --comment takes one printable ASCII character other than '\"', not '" +
                         value + "'");
      options.comment = value[0];
    } else if (args.Take("--encoding")) {
      const std::string value = args.Value("--encoding");
      if (!vekcsv::EncodingNamed(value, options.encoding))
        throw UsageError("import: the encoding is utf-8, windows-1252, latin-1 or utf-16, not '" + value +
                         "'");
      encodingGiven = true;
    } else if (args.Take("--map")) {
      const std::string value = args.Value("--map");
      // Splits at the last '=', so a column name may contain one: "a=b=Price" maps column "a=b" to
      // field "Price". Both sides must be non-empty.
      const std::size_t equals = value.rfind('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
        throw UsageError("import: --map takes COLUMN=FIELD, not '" + value + "'");
      maps.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    } else {
      std::string arg = args.Next("FILE");
      // A lone "-" is not an option: it passes as a file name and, in second place, means standard
      // input.
      if (arg.size() > 1 && arg[0] == '-') throw UsageError("import: unknown option '" + arg + "'");
      if (path.empty())
        path = arg;
      else if (csv.empty())
        csv = arg;
      else
        throw UsageError("import: one table file and one CSV file ('" + arg + "' is one too many)");
    }
  }
  RequireTableFile(args, path);
  if (csv.empty()) throw UsageError("import: the CSV file is missing (- for standard input)");
  // Only a delimiter that was given can be compared here; one found from the file is compared
  // after detection.
  if (options.comment != '\0' && delimiterGiven && options.comment == static_cast<char>(options.delimiter))
    throw UsageError("import: the comment character cannot be the delimiter");
  const bool decimalComma = options.decimalSeparator == ',';
  if (decimalComma && delimiterGiven && options.delimiter == vekcsv::Delimiter::kComma)
    throw UsageError("import: --decimal-comma needs a delimiter other than the comma");

  const Table table = OpenTable(path);
  // A regular file is opened once, read as often as needed and proved
  // unchanged before the records are kept. Standard input, a pipe or a
  // device is read once, as it comes: the start read to look at it is kept.
  vekcsv::InputFile file;
  vekposix::UniqueFd input;  // closed when the command ends
  // Declared after input, so it is destroyed first, before the descriptor it reads from is closed.
  std::unique_ptr<vekcsv::Rewindable> once;
  // Stays 0 for a source that is read as it comes, whose length is not known beforehand; it is the
  // total handed to the progress display.
  int64_t size = 0;
  if (csv == "-") {
    once = std::make_unique<vekcsv::Rewindable>(vekcsv::FdSource(0));
  } else {
    struct stat st {};
    if (::stat(csv.c_str(), &st) != 0) throw Failure(csv + ": " + std::strerror(errno));
    // Opening a folder for reading can succeed and fail only at the first read, so it is refused
    // here with a clear message.
    if (S_ISDIR(st.st_mode)) throw Failure(csv + ": is a folder, not a CSV file");
    if (S_ISREG(st.st_mode)) {
      std::string why;
      if (!file.Open(csv, why)) throw Failure(csv + ": " + why);
      size = static_cast<int64_t>(file.Size());
      // Holds a reference to file, which therefore has to live until ImportCsv has returned.
      options.inputChanged = [&file] { return file.Changed(); };
    } else {
      input.Reset(::open(csv.c_str(), O_RDONLY | O_CLOEXEC));
      if (!input.Valid()) throw Failure(csv + ": " + std::strerror(errno));
      once = std::make_unique<vekcsv::Rewindable>(vekcsv::FdSource(input.Get()));
    }
  }
  // Gives a new reading for each look at the file: the byte-order mark, the detection and the
  // header. For a source read once these all go through the same Rewindable, and the import itself
  // takes its data with Release, after which open is not called again.
  const std::function<vekcsv::ReadFn()> open = [&] { return once ? once->Open() : file.Source(); };

  // Without --encoding, a byte-order mark says UTF-16 (or UTF-8).
  if (!encodingGiven) {
    // Four bytes are enough to hold a UTF-8 or UTF-16 byte-order mark. A guess made without a mark
    // is not used, and the encoding keeps its default.
    const vekcsv::EncodingGuess guess = vekcsv::GuessEncoding(StartOf(open(), 4), true);
    if (guess.byteOrderMark) options.encoding = guess.encoding;
  }
  // Copies the options as they stand, so the encoding must be settled before this. Later changes
  // to delimiter and quote are written to both options and reading; otherwise the header would be
  // read differently from the records.
  vekcsv::ReaderOptions reading{options.delimiter, options.comment, options.encoding, options.limits,
                                options.quote};
  vekcsv::Detection detection;
  if (!delimiterGiven) {
    detection = vekcsv::DetectDelimiter(open, reading, decimalComma);
    options.delimiter = reading.delimiter = detection.delimiter;
    // With --no-quote the detection already ran without a quote character, and its own finding
    // must not bring one back.
    if (!quoteGiven) options.quote = reading.quote = detection.quote;
    // Repeats the earlier check for a detected delimiter, as when --comment ';' meets a file
    // separated by semicolons.
    if (options.comment == static_cast<char>(options.delimiter))
      throw UsageError("import: the comment character is the delimiter found in the file; give --delimiter");
  } else if (!quoteGiven) {
    // Tab-separated text whose quotes open no field is read without them.
    options.quote = reading.quote = vekcsv::DetectQuote(open, reading);
  }

  vekcsv::Mapping mapping;
  if (!maps.empty()) {
    const TFieldDefBlock& fields = *table->FieldDefs;
    // One entry per field of the table, in field order. Fields that no --map names keep kByName
    // and are still matched by their names.
    mapping.columns.assign(fields.Count, vekcsv::Mapping::kByName);
    const std::vector<std::string> header =
        options.header ? HeaderNames(open(), reading) : std::vector<std::string>{};
    for (const auto& [column, field] : maps) {
      // Field numbers count from 1 and 0 means not found, hence the minus one in the index below.
      // When a field is mapped twice, the later --map replaces the earlier.
      const int number = FieldNumber(fields, field);
      if (number == 0) throw UsageError("import: the table has no field '" + field + "'");
      mapping.columns[static_cast<std::size_t>(number - 1)] =
          column == "-"
              ? vekcsv::Mapping::kUnmapped
              : MappedColumn(args, column, header, options.header, delimiterGiven ? nullptr : &detection);
    }
  }

  Progress progress("import");
  const vekcsv::ImportResult result =
      vekcsv::ImportCsv(table.get(), once ? once->Release() : file.Source(), options, mapping,
                        [&](int64_t, uint64_t bytes) { progress.Show(static_cast<int64_t>(bytes), size); });
  // Ends the progress display before the notes are written to standard error. The notes appear
  // whether or not the import succeeded.
  progress.Finish();
  for (const std::string& note : result.notes)
    std::fprintf(stderr, "vektool: %s: %s\n", csv.c_str(), note.c_str());
  if (result.notUtf8)
    std::fprintf(stderr, "vektool: %s: --encoding windows-1252 (or latin-1) reads text in that encoding\n",
                 csv.c_str());
  // A busy table is not a fault of the CSV file, so it gets a message of its own without the error
  // list and hints.
  if (!result.ok && !result.errors.empty() && result.errors.front().code == vekcsv::ErrorCode::kBusy)
    throw Failure(BusyMessage(path, "imported", result.errors.front().message));
  if (!result.ok) {
    std::string message = csv + ": nothing was imported into " + path + ":" + Summary(result);
    for (const vekcsv::Error& error : result.errors) message += "\n  " + error.message;
    for (const std::string& hint : Hints(result, delimiterGiven ? nullptr : &detection))
      message += "\n  (" + hint + ")";
    throw Failure(message);
  }
  std::fprintf(out, "imported %lld record(s) into %s\n", static_cast<long long>(result.imported),
               path.c_str());
  return kOk;
}

int Export(Args& args, std::FILE* out) {
  std::string path, target;
  // Order 0 is the order in which the records were added.
  std::string index = "0";
  vekcsv::ExportOptions options;
  std::vector<std::string> where;
  while (!args.Done()) {
    if (args.Take("--index")) {
      index = args.Value("--index");
    } else if (args.Take("--where")) {
      where.push_back(args.Value("--where"));
    } else if (args.Take("-o") || args.Take("--output")) {
      target = args.Value("-o");
    } else if (args.Take("--delimiter")) {
      options.delimiter = DelimiterNamed(args, args.Value("--delimiter"));
    } else {
      TakeTableFile(args, path);
    }
  }
  RequireTableFile(args, path);
  const Table table = OpenTable(path);
  // Index and conditions are resolved before any output starts, so a mistake in them leaves an
  // existing target file untouched.
  const int32_t order = OrderWhere(args, table.get(), path, IndexNumber(args, *table, index), where);
  Progress progress("export");
  const auto shown = [&](int64_t done, int64_t total) { progress.Show(done, total); };
  vekcsv::ExportResult result;
  if (target.empty() || target == "-") {
    // FdSink writes to the descriptor directly, past the buffer of out. Text still in that buffer
    // would otherwise come out after the CSV.
    std::fflush(out);
    result = vekcsv::ExportTable(table.get(), order, vekcsv::FdSink(::fileno(out)), options, shown);
  } else {
    result = vekcsv::ExportTableToFile(table.get(), order, target, options, shown);
  }
  progress.Finish();
  if (!result.ok) throw Failure(result.error.message);
  // Goes to standard error, and only when a file was written, so CSV sent to standard output can
  // be piped on without extra messages.
  if (!target.empty() && target != "-")
    std::fprintf(stderr, "exported %lld record(s) to %s\n", static_cast<long long>(result.records),
                 target.c_str());
  return kOk;
}

int Check(Args& args, std::FILE* out) {
  const std::string path = args.Next("the table FILE");
  if (!args.Done()) throw UsageError("check: one table file at a time");
  const Table table = OpenTable(path);
  // A failed check becomes a Failure like other errors, so the summary line is printed only for a
  // table that passed.
  if (!VEKCheck(table.get())) throw Failure(EngineReason(path));
  std::fprintf(out, "%s: all is well: %d record(s), %d index(es)\n", path.c_str(), table->RecordCount,
               table->IndexDefs->Count);
  return kOk;
}

}  // namespace vektool
