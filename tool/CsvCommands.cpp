// vektool import, export and check.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "Csv.h"
#include "Table.h"
#include "uVek.h"

namespace vektool {

namespace {

vekcsv::Delimiter DelimiterNamed(const Args& args, const std::string& text) {
  if (text == ",") return vekcsv::Delimiter::kComma;
  if (text == ";") return vekcsv::Delimiter::kSemicolon;
  if (text == "\t" || text == "\\t" || text == "tab" || text == "TAB") return vekcsv::Delimiter::kTab;
  throw UsageError(args.Command() + ": the delimiter is , ; or tab, not '" + text + "'");
}

// Closes a descriptor when the command ends.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd > 0) ::close(fd);
  }
};

// The names of the header's columns, read from the start of the input,
// which the source then gives again from its first byte.
std::vector<std::string> HeaderNames(vekcsv::ReadFn& source, vekcsv::Delimiter delimiter) {
  std::string head;
  char buffer[65536];
  for (;;) {
    const std::ptrdiff_t n = source(buffer, sizeof buffer);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
    if (head.find('\n') != std::string::npos || head.size() > (1u << 24)) break;
  }
  source = vekcsv::PrefixedSource(head, source);
  vekcsv::Reader reader(vekcsv::StringSource(head), delimiter);
  vekcsv::Record record;
  std::vector<std::string> names;
  if (reader.Next(record))
    for (const vekcsv::Field& field : record.fields) names.push_back(field.bytes);
  return names;
}

}  // namespace

int Import(Args& args, std::FILE* out) {
  std::string path, csv;
  vekcsv::ImportOptions options;
  bool delimiterGiven = false;
  std::vector<std::pair<std::string, std::string>> maps;  // column, field
  while (!args.Done()) {
    if (args.Take("--delimiter")) {
      options.delimiter = DelimiterNamed(args, args.Value("--delimiter"));
      delimiterGiven = true;
    } else if (args.Take("--no-header")) {
      options.header = false;
    } else if (args.Take("--empty-as-zero")) {
      options.empty_numbers_as_zero = true;
    } else if (args.Take("--map")) {
      const std::string value = args.Value("--map");
      const std::size_t equals = value.rfind('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
        throw UsageError("import: --map takes COLUMN=FIELD, not '" + value + "'");
      maps.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    } else {
      std::string arg = args.Next("FILE");
      if (arg.size() > 1 && arg[0] == '-') throw UsageError("import: unknown option '" + arg + "'");
      if (path.empty())
        path = arg;
      else if (csv.empty())
        csv = arg;
      else
        throw UsageError("import: one table file and one CSV file ('" + arg + "' is one too many)");
    }
  }
  if (path.empty()) throw UsageError("import: the table FILE is missing");
  if (csv.empty()) throw UsageError("import: the CSV file is missing (- for standard input)");

  const Table table = OpenTable(path);
  FdCloser input;
  int64_t size = 0;
  if (csv == "-") {
    input.fd = 0;
  } else {
    input.fd = ::open(csv.c_str(), O_RDONLY | O_CLOEXEC);
    if (input.fd < 0) throw Failure(csv + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(input.fd, &st) == 0 && S_ISREG(st.st_mode)) size = st.st_size;
  }
  vekcsv::ReadFn source = vekcsv::FdSource(input.fd);
  if (!delimiterGiven) options.delimiter = vekcsv::DetectDelimiter(source).delimiter;

  vekcsv::Mapping mapping;
  if (!maps.empty()) {
    const TFieldDefBlock& fields = *table->FieldDefs;
    mapping.columns.assign(fields.Count, vekcsv::Mapping::kByName);
    const std::vector<std::string> header =
        options.header ? HeaderNames(source, options.delimiter) : std::vector<std::string>{};
    for (const auto& [column, field] : maps) {
      const int number = FieldNumber(fields, field);
      if (number == 0) throw UsageError("import: the table has no field '" + field + "'");
      int32_t from = vekcsv::Mapping::kUnmapped;
      if (column != "-") {
        from = 0;
        for (std::size_t c = 0; c < header.size() && from == 0; ++c)
          if (header[c] == column) from = static_cast<int32_t>(c + 1);
        if (from == 0) from = static_cast<int32_t>(args.Number("--map", column, 1, 65536));
      }
      mapping.columns[static_cast<std::size_t>(number - 1)] = from;
    }
  }

  Progress progress("import");
  const vekcsv::ImportResult result =
      vekcsv::ImportCsv(table.get(), source, options, mapping,
                        [&](int64_t, uint64_t bytes) { progress.Show(static_cast<int64_t>(bytes), size); });
  progress.Finish();
  for (const std::string& note : result.notes)
    std::fprintf(stderr, "vektool: %s: %s\n", csv.c_str(), note.c_str());
  if (!result.ok) {
    std::string message;
    for (const vekcsv::Error& error : result.errors) message += "\n  " + error.message;
    if (result.error_limit_reached) message += "\n  (and possibly more)";
    throw Failure(csv + ": nothing was imported into " + path + ":" + message);
  }
  std::fprintf(out, "imported %lld record(s) into %s\n", static_cast<long long>(result.imported),
               path.c_str());
  return kOk;
}

int Export(Args& args, std::FILE* out) {
  std::string path, target;
  std::string index = "0";
  vekcsv::ExportOptions options;
  while (!args.Done()) {
    if (args.Take("--index")) {
      index = args.Value("--index");
    } else if (args.Take("-o") || args.Take("--output")) {
      target = args.Value("-o");
    } else if (args.Take("--delimiter")) {
      options.delimiter = DelimiterNamed(args, args.Value("--delimiter"));
    } else {
      std::string arg = args.Next("FILE");
      if (arg.size() > 1 && arg[0] == '-') throw UsageError("export: unknown option '" + arg + "'");
      if (!path.empty()) throw UsageError("export: one table file at a time");
      path = arg;
    }
  }
  if (path.empty()) throw UsageError("export: the table FILE is missing");
  const Table table = OpenTable(path);
  const int32_t order = IndexNumber(args, *table, index);
  Progress progress("export");
  const auto shown = [&](int64_t done, int64_t total) { progress.Show(done, total); };
  vekcsv::ExportResult result;
  if (target.empty() || target == "-") {
    std::fflush(out);
    result = vekcsv::ExportTable(table.get(), order, vekcsv::FdSink(::fileno(out)), options, shown);
  } else {
    result = vekcsv::ExportTableToFile(table.get(), order, target, options, shown);
  }
  progress.Finish();
  if (!result.ok) throw Failure(result.error.message);
  if (!target.empty() && target != "-")
    std::fprintf(stderr, "exported %lld record(s) to %s\n", static_cast<long long>(result.records),
                 target.c_str());
  return kOk;
}

int Check(Args& args, std::FILE* out) {
  const std::string path = args.Next("the table FILE");
  if (!args.Done()) throw UsageError("check: one table file at a time");
  const Table table = OpenTable(path);
  if (!VEKCheck(table.get())) throw Failure(EngineReason(path));
  std::fprintf(out, "%s: all is well: %d record(s), %d index(es)\n", path.c_str(), table->RecordCount,
               table->IndexDefs->Count);
  return kOk;
}

}  // namespace vektool
