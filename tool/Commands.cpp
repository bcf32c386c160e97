/*
 * Carries out the create, info, show, count and delete commands on table files through the
 * engine's calls, and holds the argument helpers they share. A command reads its arguments to the
 * end before it opens or creates a table, so a malformed command line is refused without touching
 * the file. Create gathers fields and indexes into a definition and hands its blocks to the
 * engine. Show and Count turn their conditions into an order and work on the positions of that
 * order, while Delete removes a range of positions within one batch. Errors leave as exceptions:
 * UsageError for a wrong command line, Failure for work that could not be done.
 */
#include "Commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Bytes.h"
#include "CsvImport.h"
#include "FieldKinds.h"
#include "Names.h"
#include "Table.h"
#include "TableDef.h"
#include "ValueCodec.h"
#include "Where.h"
#include "uVek.h"

namespace vektool {

namespace {

// Characters on a terminal: UTF-8 continuation bytes take no column.
std::size_t Columns(const std::string& text) {
  // Counts the bytes that begin a character. "é" is C3 A9 in UTF-8: A9 masked with C0 gives 80 and
  // is skipped, so the two bytes count as one column.
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// "NAME:REST", split at the last colon; UsageError when there is none or a
// side is empty.
std::pair<std::string, std::string> SplitAtColon(const Args& args, const std::string& option,
                                                 const std::string& text) {
  // Splitting at the last colon lets a name hold colons: "a:b:T" gives the name "a:b" and the rest
  // "T".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
    throw UsageError(args.Command() + ": " + option + " takes NAME:" +
                     (option == "--field" ? "TYPE" : "FIELD[,FIELD...]") + ", not '" + text + "'");
  return {text.substr(0, colon), text.substr(colon + 1)};
}

}  // namespace

// Takes the next argument as the table file, so callers try their own options first. Whatever
// still begins with '-' is then an unknown option, except a lone "-", which passes as a file name.
// A second file is refused, since path is already filled.
void TakeTableFile(Args& args, std::string& path) {
  std::string arg = args.Next("FILE");
  if (arg.size() > 1 && arg[0] == '-') throw UsageError(args.Command() + ": unknown option '" + arg + "'");
  if (!path.empty())
    throw UsageError(args.Command() + ": one table file at a time ('" + path + "', '" + arg + "')");
  path = std::move(arg);
}

// Called once the arguments are used up. An empty path stands for none given, so an argument that
// is itself empty is reported as missing too.
void RequireTableFile(const Args& args, const std::string& path) {
  if (path.empty()) throw UsageError(args.Command() + ": the table FILE is missing");
}

// Returns only for a name CheckName finds no fault with, and otherwise throws with the fault
// spelled out.
void RefuseBadName(const Args& args, const std::string& what, const std::string& name) {
  switch (CheckName(name)) {
    case TNameFault::None: return;
    case TNameFault::Empty:
    case TNameFault::BlankAtEnd:
      throw UsageError(args.Command() + ": " + what + " '" + name + "' has blanks at an end or is empty");
    case TNameFault::TooLong:
      throw UsageError(args.Command() + ": " + what + " '" + name + "' is longer than 255 bytes");
    case TNameFault::ControlCharacter:
      // The name goes through OneLine here because the control character it holds could otherwise
      // break up the message.
      throw UsageError(args.Command() + ": " + what + " '" + OneLine(name) + "' holds a control character");
  }
}

// Makes a new table file from --field and --index options. All names and key lists are checked
// before the engine is called, so a refused definition leaves an existing file as it was, even
// with --force.
int Create(Args& args, std::FILE* out) {
  std::string path;
  std::vector<std::pair<std::string, TFieldKind>> fields;
  std::vector<std::pair<std::string, std::string>> indexes;  // name, field list
  bool force = false;
  while (!args.Done()) {
    if (args.Take("--field")) {
      const std::string value = args.Value("--field");
      const auto [name, type] = SplitAtColon(args, "--field", value);
      const TFieldKind kind = FieldKindNamed(type);
      if (kind == 0)
        throw UsageError("create: '" + type + "' is not a field type (see vektool create --help)");
      fields.emplace_back(name, kind);
    } else if (args.Take("--index")) {
      const std::string value = args.Value("--index");
      // The key list stays text until every field is known, so an --index may come before the
      // --field options it names.
      indexes.push_back(SplitAtColon(args, "--index", value));
    } else if (args.Take("--force")) {
      force = true;
    } else {
      TakeTableFile(args, path);
    }
  }
  RequireTableFile(args, path);
  if (fields.empty()) throw UsageError("create: a table needs at least one --field NAME:TYPE");
  if (fields.size() > VEK_MAX_FIELDS) throw UsageError("create: a table has at most 255 fields");
  if (indexes.size() > VEK_MAX_INDEXES) throw UsageError("create: a table has at most 255 indexes");

  TTableDef def;
  for (const auto& [name, kind] : fields) {
    RefuseBadName(args, "field name", name);
    // Each name is checked against the fields added before it, so the second of two equal names is
    // the one refused.
    if (def.FieldNumber(name) != 0) throw UsageError("create: two fields are named '" + name + "'");
    def.AddField(name, kind);
  }
  const auto fieldBlock = def.FieldBlock();
  for (const auto& [name, list] : indexes) {
    RefuseBadName(args, "index name", name);
    for (const TIndexDef& index : def.Indexes())
      if (SameName(index.Name, name)) throw UsageError("create: two indexes are named '" + name + "'");
    std::vector<int> keys;
    std::size_t at = 0;
    // Walks the list comma by comma. For "City,Zip" the first comma is at 4, giving "City" and at
    // = 5; no further comma is found, so the end, 8, is used, giving "Zip" and at = 9, which ends
    // the loop. An empty part, as in "City,,Zip", is looked up like any other.
    while (at <= list.size()) {
      const std::size_t comma = std::min(list.find(',', at), list.size());
      const std::string field = list.substr(at, comma - at);
      const int number = FieldNumber(*fieldBlock, field);
      if (number == 0) throw UsageError("create: index '" + name + "' names no field '" + field + "'");
      if (std::find(keys.begin(), keys.end(), number) != keys.end())
        throw UsageError("create: index '" + name + "' names field '" + field + "' twice");
      keys.push_back(number);
      at = comma + 1;
    }
    def.AddIndex(name, std::move(keys));
  }
  const auto indexBlock = def.IndexBlock();

  struct stat st {};
  // Any failure of stat counts as no file in the way; if the path cannot be used for another
  // reason, VEKCreate is left to report it.
  if (!force && ::stat(path.c_str(), &st) == 0) throw Failure(path + " exists already (--force replaces it)");
  if (!VEKCreate(path.c_str(), fieldBlock.get(), indexBlock.get())) throw Failure(EngineReason(path));
  std::fprintf(out, "created %s: %zu field(s), %zu index(es)\n", path.c_str(), fields.size(), indexes.size());
  return kOk;
}

int Info(Args& args, std::FILE* out) {
  const std::string path = args.Next("the table FILE");
  if (!args.Done()) throw UsageError("info: one table file at a time");
  const Table table = OpenTable(path);
  const TFieldDefBlock& fields = *table->FieldDefs;
  const TIndexDefBlock& indexes = *table->IndexDefs;
  std::fprintf(out, "file: %s\n", path.c_str());
  std::fprintf(out, "format: %d\n", VEKFormatVersion(table.get()));
  std::fprintf(out, "records: %d\n", table->RecordCount);
  std::fprintf(out, "fields: %d\n", fields.Count);
  std::size_t width = 0;
  // The widest name is measured in its escaped form, the form that is printed.
  for (int f = 0; f < fields.Count; ++f) width = std::max(width, Columns(OneLine(fields.Fields[f].Name)));
  for (int f = 0; f < fields.Count; ++f) {
    const std::string name = OneLine(fields.Fields[f].Name);
    // The padding is a separate empty string because printf measures widths in bytes. With a width
    // of 5, "né" has 3 bytes but 2 columns and gets 3 blanks.
    std::fprintf(out, "  %3d  %s%*s  %s\n", f + 1, name.c_str(), static_cast<int>(width - Columns(name)), "",
                 FieldKindText(fields.Fields[f].Kind));
  }
  std::fprintf(out, "indexes: %d\n", indexes.Count);
  width = 0;
  for (int k = 0; k < indexes.Count; ++k) width = std::max(width, Columns(OneLine(indexes.Indexes[k].Name)));
  for (int k = 0; k < indexes.Count; ++k) {
    const std::string name = OneLine(indexes.Indexes[k].Name);
    std::string keys;
    for (const int field : IndexKeyList(indexes.Indexes[k])) {
      if (!keys.empty()) keys += ", ";
      // A key beyond the field count is shown as "?" rather than used to read past the table's
      // fields.
      keys += field <= fields.Count ? OneLine(fields.Fields[field - 1].Name) : "?";
    }
    std::fprintf(out, "  %3d  %s%*s  %s\n", k + 1, name.c_str(), static_cast<int>(width - Columns(name)), "",
                 keys.c_str());
  }
  return kOk;
}

// Prints a header and the chosen records as aligned columns. The records are read twice, first to
// measure and then to print, so only one record's texts are held at a time however many are shown.
int Show(Args& args, std::FILE* out) {
  std::string path;
  std::string index = "0";
  int64_t from = 1;
  // Below zero means up to the last record. The option accepts nothing under 0, so this cannot be
  // typed.
  int64_t count = -1;
  std::vector<std::string> where;
  while (!args.Done()) {
    if (args.Take("--index")) {
      index = args.Value("--index");
    } else if (args.Take("--where")) {
      where.push_back(args.Value("--where"));
    } else if (args.Take("--from")) {
      from = args.Number("--from", args.Value("--from"), 1, INT32_MAX);
    } else if (args.Take("--count")) {
      count = args.Number("--count", args.Value("--count"), 0, INT32_MAX);
    } else {
      TakeTableFile(args, path);
    }
  }
  RequireTableFile(args, path);
  const Table table = OpenTable(path);
  const int32_t order = OrderWhere(args, table.get(), path, IndexNumber(args, *table, index), where);
  const TFieldDefBlock& fields = *table->FieldDefs;
  const int64_t shown = CountOf(table.get(), path, order);
  // With 12 records, --from 11 and --count 5 the range would end at 15 and is cut to 12, so two
  // lines are shown. A count of 0 or a start beyond the end puts last before from, and both loops
  // are skipped. The sum is 64-bit, as from and count may each be INT32_MAX.
  const int64_t last = count < 0 ? shown : std::min<int64_t>(shown, from - 1 + count);

  // Two passes: the widths of the columns, then the lines.
  std::vector<std::size_t> widths(fields.Count);
  for (int f = 0; f < fields.Count; ++f) widths[f] = Columns(OneLine(fields.Fields[f].Name));
  Progress progress("show");
  std::vector<std::string> cells(fields.Count);
  // Fills cells from one record by way of the table's read buffers. Both are overwritten by the
  // next call, so a caller must use the texts before reading on.
  auto read = [&](int64_t position) {
    if (!VEKGet(table.get(), order, static_cast<int32_t>(position), table->ReadBuffers, 0))
      throw Failure(EngineReason(path));
    for (int f = 0; f < fields.Count; ++f) {
      const TFieldKind kind = fields.Fields[f].Kind;
      const void* value = table->ReadBuffers[f];
      // A char as its character in UTF-8, as export writes it and the
      // program shows it.
      cells[f] = OneLine(kind == fkChar && value ? CharText(*static_cast<const uint8_t*>(value))
                                                 : FormatFieldValue(kind, value, '.'));
    }
  };
  for (int64_t position = from; position <= last; ++position) {
    read(position);
    for (int f = 0; f < fields.Count; ++f) widths[f] = std::max(widths[f], Columns(cells[f]));
    // The total is doubled for the two passes: with 10 records the first pass ends at 10 of 20.
    progress.Show((position - from + 1), 2 * (last - from + 1));
  }
  auto line = [&](const std::vector<std::string>& texts, bool header) {
    std::string text;
    for (int f = 0; f < fields.Count; ++f) {
      const std::size_t pad = widths[f] - Columns(texts[f]);
      // Numbers are set to the right, while the header and other kinds are set to the left. The
      // last column gets no padding behind it, so lines do not end in filler blanks.
      const bool right = !header && IsNumberKind(fields.Fields[f].Kind);
      if (f > 0) text += "  ";
      if (right) text.append(pad, ' ');
      text += texts[f];
      if (!right && f + 1 < fields.Count) text.append(pad, ' ');
    }
    text += '\n';
    std::fputs(text.c_str(), out);
  };
  std::vector<std::string> names(fields.Count);
  for (int f = 0; f < fields.Count; ++f) names[f] = OneLine(fields.Fields[f].Name);
  // The progress line is removed before the first output, so the two do not mix on a terminal.
  progress.Finish();
  line(names, true);
  for (int64_t position = from; position <= last; ++position) {
    read(position);
    line(cells, false);
  }
  return kOk;
}

// Prints the number of records that meet the conditions, taken from CountOf for the chosen order,
// without formatting any record.
int Count(Args& args, std::FILE* out) {
  std::string path;
  std::vector<std::string> where;
  while (!args.Done()) {
    if (args.Take("--where")) {
      where.push_back(args.Value("--where"));
    } else {
      TakeTableFile(args, path);
    }
  }
  RequireTableFile(args, path);
  const Table table = OpenTable(path);
  // The order does not matter to a count: take one that seeks.
  const int32_t order = OrderWhere(args, table.get(), path, SeekingIndex(args, *table, where), where);
  std::fprintf(out, "%lld\n", static_cast<long long>(CountOf(table.get(), path, order)));
  return kOk;
}

// Deletes count records from a position on, in the order of the chosen index. Either the whole
// range goes or nothing does, which is why the deletes share one batch that is given up at the
// first failure.
int Delete(Args& args, std::FILE* out) {
  std::string path;
  std::string index = "0";
  // Zero means not given, since the option accepts nothing below 1.
  int64_t from = 0;
  int64_t count = 1;
  while (!args.Done()) {
    if (args.Take("--index")) {
      index = args.Value("--index");
    } else if (args.Take("--from")) {
      from = args.Number("--from", args.Value("--from"), 1, INT32_MAX);
    } else if (args.Take("--count")) {
      count = args.Number("--count", args.Value("--count"), 0, INT32_MAX);
    } else {
      TakeTableFile(args, path);
    }
  }
  RequireTableFile(args, path);
  if (from == 0) throw UsageError("delete: --from POSITION is missing");
  const Table table = OpenTable(path);
  const int32_t order = IndexNumber(args, *table, index);
  // The range includes both ends: from 5 with a count of 3 gives 7. With a count of 0 it ends
  // before it starts, and neither the check nor the batch does anything.
  const int64_t last = from - 1 + count;
  // All or none: a position beyond the records deletes nothing.
  const auto refuseBeyond = [&] {
    // The message names the first position of the range that has no record. With 10 records, a
    // range from 8 to 12 names 11, and one starting at 15 names 15.
    if (count > 0 && last > table->RecordCount)
      throw Failure(
          path + " has " + std::to_string(table->RecordCount) + " record(s): no record at position " +
          std::to_string(std::max<int64_t>(from, table->RecordCount + 1)) + "; nothing was deleted");
  };
  refuseBeyond();
  if (count > 0) {
    // The positions are those of the table when the delete can be made:
    // another program's change since it was opened moves it to the newest
    // state, where they are checked again.
    bool moved = false;
    switch (vekcsv::BeginNewestBatch(table.get(), vekcsv::EngineCalls{}, moved)) {
      case vekcsv::BatchStart::kBegun: break;
      case vekcsv::BatchStart::kBusy: throw Failure(BusyMessage(path, "deleted", EngineReason(path)));
      case vekcsv::BatchStart::kFailed: throw Failure(EngineReason(path) + "; nothing was deleted");
    }
    // The batch is ended without keeping anything before refuseBeyond throws, so that it is not
    // left open. If the newer state still has enough records, the delete goes ahead on that state.
    if (moved && last > table->RecordCount) {
      VEKEndBatch(table.get(), 0);
      refuseBeyond();
    }
    // From the last to the first, so that no delete moves a record still to
    // be deleted.
    for (int64_t position = last; position >= from; --position) {
      if (!VEKDel(table.get(), order, static_cast<int32_t>(position))) {
        // The reason is read before the batch is ended, so that ending it cannot replace the
        // message of the failed delete.
        const std::string reason = EngineReason(path);
        VEKEndBatch(table.get(), 0);
        throw Failure(reason + "; nothing was deleted");
      }
    }
    if (!VEKEndBatch(table.get(), 1)) throw Failure(EngineReason(path) + "; nothing was deleted");
  }
  // The requested count is also the number deleted, because falling short of it has thrown before
  // this point.
  std::fprintf(out, "deleted %lld record(s) from %s\n", static_cast<long long>(count), path.c_str());
  return kOk;
}

}  // namespace vektool
