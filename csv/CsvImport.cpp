#include "CsvImport.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "Bytes.h"
#include "CsvText.h"
#include "CsvValues.h"
#include "EngineReasons.h"
#include "Names.h"
#include "ValueBuffers.h"

namespace vekcsv {

namespace {

// Null and empty both give the fallback text, so a message that ends in this reason is not left
// blank.
std::string EngineReason() {
  const char* reason = VEKLastError();
  return reason != nullptr && *reason != '\0' ? reason : "the engine refused";
}

// One import: the errors so far and the rules for adding to them. Without
// a table it only checks: it reads the records as an import does and finds
// their faults, adding nothing.
class Import {
 public:
  Import(const TFieldDefBlock* defs, TTableRec* table, const ImportOptions& options,
         const EngineCalls& engine = {})
      : defs_(defs),
        table_(table),
        options_(options),
        engine_(engine),
        maxErrors_(std::max<std::size_t>(options.maxErrors, 1)) {}

  // Reads at most `records` data records (-1: all).
  ImportResult Run(ReadFn source, const Mapping& mapping, const ImportProgress& progress,
                   const std::atomic<bool>* cancel, int64_t records = -1);

 private:
  // Adds an error; false once the list is full.
  bool AddError(ErrorCode code, int64_t line, int64_t column, const std::string& what,
                std::string_view field = {}, Hint hint = Hint::kNone);
  // Notes the first string of a UTF-8 input that is not UTF-8.
  void CheckUtf8(const Record& record, int field, int32_t column);
  bool MapColumns(const Mapping& mapping, const Record& first);
  // Reads the mapped fields of `record` into the entry buffers; false when
  // one could not be read (the errors added).
  bool ReadRecord(const Record& record, void** values);
  // The hint of a value of `kind` that could not be read.
  Hint ValueHint(TFieldKind kind, std::string_view text) const;
  // Notes, once, that the columns of a record wider than columns_ feed no
  // field (only with freeWidth_).
  void NoteWiderRecord(const Record& record);

  const TFieldDefBlock* defs_;
  TTableRec* table_;  // null: only check
  const ImportOptions& options_;
  const EngineCalls engine_;
  const std::size_t maxErrors_;
  ImportResult result_;
  std::size_t columns_ = 0;       // fields of every record
  bool freeWidth_ = false;        // records may be wider than columns_ (no header, short rows padded)
  bool wideNoted_ = false;        // a record wider than columns_ was noted
  bool firstData_ = false;        // the record being read is the first, read as data
  std::vector<int32_t> sources_;  // per field: the 0-based column feeding it, or -1
};

// Counting comes before the limit is applied, so errorCount stays exact when the list is full.
// With a limit of 20, the 20th error is listed and makes this return false; the 21st is only
// counted and sets errorLimitReached.
bool Import::AddError(ErrorCode code, int64_t line, int64_t column, const std::string& what,
                      std::string_view field, Hint hint) {
  ++result_.errorCount;
  if (code == ErrorCode::kBadValue) ++result_.valueErrors;
  if (result_.errors.size() < maxErrors_) {
    Error error;
    error.code = code;
    error.line = line;
    error.column = column;
    error.message = detail::Where(line, column, field) + what;
    error.hint = hint;
    result_.errors.push_back(std::move(error));
  }
  result_.errorLimitReached = result_.errorCount > static_cast<int64_t>(result_.errors.size());
  return result_.errors.size() < maxErrors_;
}

bool Import::MapColumns(const Mapping& mapping, const Record& first) {
  const TFieldDefBlock& defs = *defs_;
  const int64_t line = first.line;
  columns_ = first.fields.size();
  const std::string columnsText = std::to_string(columns_) + (columns_ == 1 ? " column" : " columns");
  const std::string where = options_.header ? "the header has " : "the first record has ";
  // Without a header and with short rows padded, no record sets the width:
  // it is at least the table's and every column mapped, and a wider record
  // is taken too (its last columns feed no field).
  freeWidth_ = !options_.header && options_.padShortRows;
  if (freeWidth_) {
    columns_ = std::max(columns_, static_cast<std::size_t>(defs.Count));
    for (int32_t wanted : mapping.columns)
      if (wanted > 0) columns_ = std::max(columns_, static_cast<std::size_t>(wanted));
  }
  // Without a header, a column beyond the first record is one that padding
  // reads.
  const Hint beyond = options_.header ? Hint::kNone : Hint::kPadShortRows;
  sources_.assign(defs.Count, -1);
  std::vector<int> unmatched;  // fields matched by name that no column matches
  std::vector<bool> used(columns_, false);
  std::vector<std::string_view> header;
  for (const auto& field : first.fields) header.emplace_back(field.bytes);
  bool byName = false;
  for (int f = 0; f < defs.Count; ++f) {
    const int32_t wanted =
        static_cast<std::size_t>(f) < mapping.columns.size() ? mapping.columns[f] : Mapping::kByName;
    const std::string name = QuotedBytes(NameOf(defs.Fields[f].Name));
    if (wanted == Mapping::kUnmapped) continue;
    if (wanted > 0) {
      if (static_cast<std::size_t>(wanted) > columns_) {
        AddError(ErrorCode::kMapping, line, 0,
                 "field " + name + " is to come from column " + std::to_string(wanted) + ", but " + where +
                     columnsText,
                 {}, beyond);
        continue;
      }
      sources_[f] = wanted - 1;
      used[wanted - 1] = true;
      continue;
    }
    byName = true;
    if (!options_.header) {  // by position
      if (static_cast<std::size_t>(f) < columns_) {
        sources_[f] = f;
        used[f] = true;
      } else {
        AddError(ErrorCode::kMapping, line, 0,
                 "field " + name + " is field " + std::to_string(f + 1) + ", but " + where + columnsText, {},
                 beyond);
      }
      continue;
    }
    const std::vector<std::size_t> matches = ColumnsNaming(header, NameOf(defs.Fields[f].Name));
    if (matches.size() > 1) {
      AddError(ErrorCode::kMapping, line, 0,
               "columns " + std::to_string(matches[0] + 1) + " and " + std::to_string(matches[1] + 1) +
                   " of the header both match field " + name);
      sources_[f] = -2;  // neither unmatched nor fed
    } else if (matches.size() == 1) {
      sources_[f] = static_cast<int32_t>(matches[0]);
      used[matches[0]] = true;
    }
    if (sources_[f] == -1) unmatched.push_back(f);
  }
  if (!result_.errors.empty()) return false;
  if (std::find(used.begin(), used.end(), true) == used.end()) {
    AddError(ErrorCode::kMapping, line, 0,
             options_.header && byName ? "no column of the header is named as a field of the table (is the "
                                         "delimiter right?)"
                                       : "no column feeds a field of the table");
    return false;
  }
  for (int f : unmatched)
    AddError(ErrorCode::kMapping, line, 0,
             "no column of the header is named " + QuotedBytes(NameOf(defs.Fields[f].Name)));
  if (!result_.errors.empty()) return false;
  for (std::size_t c = 0; c < first.fields.size(); ++c) {
    if (used[c]) continue;
    std::string note = "column " + std::to_string(c + 1);
    if (options_.header) note += " " + QuotedBytes(first.fields[c].bytes);
    result_.notes.push_back(note + " feeds no field and is ignored");
  }
  return true;
}

void Import::CheckUtf8(const Record& record, int field, int32_t column) {
  const std::string& bytes = record.fields[static_cast<std::size_t>(column)].bytes;
  // The caller stops calling this once notUtf8 is set, so an input gets at most one such note.
  if (IsUtf8(bytes, true)) return;
  result_.notUtf8 = true;
  result_.notes.push_back(detail::Where(record.line, column + 1, NameOf(defs_->Fields[field].Name)) +
                          QuotedBytes(bytes) + " is not UTF-8 text; its bytes are kept as they are");
}

bool Import::ReadRecord(const Record& record, void** values) {
  const TFieldDefBlock& defs = *defs_;
  const std::size_t have = record.fields.size();
  if (freeWidth_ && have > columns_ && !wideNoted_) NoteWiderRecord(record);
  if ((have > columns_ && !freeWidth_) || (have < columns_ && !options_.padShortRows)) {
    AddError(ErrorCode::kRagged, record.line, 0,
             std::to_string(have) + (have == 1 ? " field" : " fields") + ", but " +
                 (options_.header ? "the header has " : "the first record has ") + std::to_string(columns_),
             {}, have < columns_ ? Hint::kPadShortRows : Hint::kNone);
    return false;
  }
  const ValueOptions valueOptions{options_.emptyNumbersAsZero, options_.decimalSeparator};
  bool good = true;
  std::string reason;
  for (int f = 0; f < defs.Count; ++f) {
    if (sources_[f] < 0) continue;
    const auto column = static_cast<std::size_t>(sources_[f]);
    // A column beyond a short record reads as empty (only when padding).
    const std::string_view text = column < have ? std::string_view(record.fields[column].bytes) : "";
    const TFieldKind kind = defs.Fields[f].Kind;
    if (ReadValue(kind, text, valueOptions, values[f], reason)) {
      if (kind == fkString && column < have && options_.encoding == Encoding::kUtf8 && !result_.notUtf8)
        CheckUtf8(record, f, sources_[f]);
      continue;
    }
    good = false;
    AddError(ErrorCode::kBadValue, record.line, sources_[f] + 1, reason, NameOf(defs.Fields[f].Name),
             ValueHint(kind, text));
  }
  return good;
}

Hint Import::ValueHint(TFieldKind kind, std::string_view text) const {
  if (kind != fkString && kind != fkChar && TrimSpacesAndTabs(text).empty()) return Hint::kEmptyAsZero;
  if (firstData_) {
    for (int f = 0; f < defs_->Count; ++f)
      if (!ColumnsNaming({text}, NameOf(defs_->Fields[f].Name)).empty()) return Hint::kFirstRowNames;
  }
  if (options_.decimalSeparator == '.' && ReadsWithDecimalComma(kind, TrimSpacesAndTabs(text)))
    return Hint::kDecimalComma;
  return Hint::kNone;
}

void Import::NoteWiderRecord(const Record& record) {
  // The columns from columns_ on feed no field; those before were noted
  // with the first record, or feed one.
  wideNoted_ = true;
  result_.notes.push_back(detail::Where(record.line, 0) + "the columns from " + std::to_string(columns_ + 1) +
                          " on feed no field and are ignored");
}

ImportResult Import::Run(ReadFn source, const Mapping& mapping, const ImportProgress& progress,
                         const std::atomic<bool>* cancel, int64_t records) {
  if (defs_ == nullptr || defs_->Count == 0) {
    AddError(ErrorCode::kBadArgument, 0, 0, "no open table");
    return result_;
  }
  const TFieldDefBlock& defs = *defs_;
  if (mapping.columns.size() > defs.Count) {
    AddError(ErrorCode::kBadArgument, 0, 0,
             "the mapping is for " + std::to_string(mapping.columns.size()) + " fields; the table has " +
                 std::to_string(defs.Count));
    return result_;
  }
  if (std::any_of(mapping.columns.begin(), mapping.columns.end(),
                  [](int32_t c) { return c < Mapping::kUnmapped; })) {
    AddError(ErrorCode::kBadArgument, 0, 0, "a column number in the mapping is negative");
    return result_;
  }
  if (options_.decimalSeparator != '.' && options_.decimalSeparator != ',') {
    AddError(ErrorCode::kBadArgument, 0, 0, "the decimal separator must be a point or a comma");
    return result_;
  }
  if (options_.decimalSeparator == ',' && options_.delimiter == Delimiter::kComma) {
    AddError(ErrorCode::kBadArgument, 0, 0,
             "the decimal separator cannot be the comma that is the delimiter");
    return result_;
  }

  const ReaderOptions reading{options_.delimiter, options_.comment, options_.encoding, options_.limits,
                              options_.quote};
  Reader reader(std::move(source), reading);
  const auto readerFailed = [&] {
    Error error = reader.LastError();
    error.hint = TextFaultHint(error, reading);
    ++result_.errorCount;
    if (result_.errors.size() < maxErrors_) result_.errors.push_back(std::move(error));
    result_.errorLimitReached = result_.errorCount > static_cast<int64_t>(result_.errors.size());
  };
  Record record;
  if (!reader.Next(record)) {
    if (!reader.Ok())
      readerFailed();
    else if (options_.header)
      AddError(ErrorCode::kEmptyInput, 0, 0, "the input is empty: there is no header");
    else
      result_.ok = true;  // nothing to import
    return result_;
  }
  if (!MapColumns(mapping, record)) return result_;
  const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };
  if (cancelled()) {
    AddError(ErrorCode::kCancelled, 0, 0, "cancelled");
    return result_;
  }

  TValueBuffers buffers(defs);
  if (table_ != nullptr) {
    const BatchStart start = BeginNewestBatch(table_, engine_, result_.moved);
    if (start != BatchStart::kBegun) {
      AddError(start == BatchStart::kBusy ? ErrorCode::kBusy : ErrorCode::kEngine, 0, 0,
               "the engine cannot start adding records: " + EngineReason());
      return result_;
    }
  }
  bool stopped = false;  // by the engine or cancel
  // Without a header the first record is data.
  bool have = !options_.header || reader.Next(record);
  while (have && result_.read != records) {
    ++result_.read;
    firstData_ = !options_.header && result_.read == 1;
    if (ReadRecord(record, buffers.Data())) {
      if (result_.errors.empty() && table_ != nullptr) {
        if (engine_.add(table_, 0, buffers.Data()) == 0) {
          AddError(ErrorCode::kEngine, record.line, 0, "the engine refused the record: " + EngineReason());
          stopped = true;
          break;
        }
        ++result_.imported;
      }
    }
    if (result_.read % kProgressStep == 0) {
      if (progress) progress(result_.read, reader.InputBytes());
      if (cancelled()) {
        AddError(ErrorCode::kCancelled, 0, 0, "cancelled");
        stopped = true;
        break;
      }
    }
    if (result_.read != records) have = reader.Next(record);
  }
  if (!stopped && !reader.Ok()) readerFailed();
  if (progress) progress(result_.read, reader.InputBytes());
  if (result_.errors.empty() && options_.inputChanged) {
    const std::string changed = options_.inputChanged();
    if (!changed.empty())
      AddError(ErrorCode::kInputChanged, 0, 0, "the input changed while it was read: " + changed);
  }

  if (table_ == nullptr) {
    result_.ok = result_.errors.empty();
    return result_;
  }
  if (!result_.errors.empty()) {
    engine_.endBatch(table_, 0);
    result_.imported = 0;
    return result_;
  }
  if (engine_.endBatch(table_, 1) == 0) {
    AddError(ErrorCode::kEngine, 0, 0, "the engine cannot keep the records: " + EngineReason());
    result_.imported = 0;
    return result_;
  }
  result_.ok = true;
  return result_;
}

}  // namespace

BatchStart BeginNewestBatch(TTableRec* table, const EngineCalls& engine, bool& moved) {
  // Each try may wait for another program's change; another program that
  // commits one change after another could keep the table moving for ever.
  constexpr int kTries = 5;
  moved = false;
  for (int tried = 1;; ++tried) {
    if (engine.beginBatch(table) != 0) return BatchStart::kBegun;
    const std::string reason = EngineReason();
    // A table that moved on at every try is kept busy by another program.
    if (tried == kTries) return moved || SaysTableBusy(reason) ? BatchStart::kBusy : BatchStart::kFailed;
    const int32_t refreshed = engine.refresh(table);
    if (refreshed < 0) return BatchStart::kFailed;
    // The refusal was not about the state: its reason (which a refresh that
    // works leaves as it is) is the one to tell.
    if (refreshed == 0) return SaysTableBusy(reason) ? BatchStart::kBusy : BatchStart::kFailed;
    moved = true;
  }
}

std::vector<std::size_t> ColumnsNaming(const std::vector<std::string_view>& header, std::string_view name) {
  std::vector<std::size_t> matches;
  for (std::size_t c = 0; c < header.size(); ++c)
    if (TrimSpacesAndTabs(header[c]) == name) matches.push_back(c);
  if (!matches.empty()) return matches;
  const std::string key = FoldedName(name);
  for (std::size_t c = 0; c < header.size(); ++c)
    if (FoldedName(TrimSpacesAndTabs(header[c])) == key) matches.push_back(c);
  return matches;
}

bool NamesFields(const TFieldDefBlock& fields, const Record& record) {
  std::size_t naming = 0, others = 0;
  std::vector<bool> named(fields.Count, false);
  // Each name folded once: a text names a field when their caseless forms
  // are equal, as ColumnsNaming finds it.
  std::vector<std::string> keys;
  for (int f = 0; f < fields.Count; ++f) keys.push_back(FoldedName(NameOf(fields.Fields[f].Name)));
  for (const Field& cell : record.fields) {
    const std::string_view text = TrimSpacesAndTabs(cell.bytes);
    if (text.empty()) continue;
    const std::string key = FoldedName(text);
    bool names = false;
    for (int f = 0; f < fields.Count; ++f) {
      if (keys[static_cast<std::size_t>(f)] != key) continue;
      names = true;
      named[f] = true;
    }
    ++(names ? naming : others);
  }
  if (naming == 0) return false;
  return others == 0 || (others == 1 && std::find(named.begin(), named.end(), false) == named.end());
}

Hint TextFaultHint(const Error& fault, const ReaderOptions& options) {
  return fault.code == ErrorCode::kStrayQuote && options.delimiter == Delimiter::kTab && options.quote != '\0'
             ? Hint::kNoQuote
             : Hint::kNone;
}

ImportResult ImportCsv(TTableRec* table, ReadFn source, const ImportOptions& options, const Mapping& mapping,
                       const ImportProgress& progress, const std::atomic<bool>* cancel,
                       const EngineCalls& engine) {
  if (table == nullptr) {
    ImportResult result;
    result.errorCount = 1;
    result.errors.push_back(Error{ErrorCode::kBadArgument, 0, 0, "no open table", Hint::kNone});
    return result;
  }
  return Import(table->FieldDefs, table, options, engine).Run(std::move(source), mapping, progress, cancel);
}

ImportResult CheckCsv(const TFieldDefBlock& fields, ReadFn source, const ImportOptions& options,
                      const Mapping& mapping, int64_t records) {
  // A copy, so the caller's options stay as they are. It outlives the Import that refers to it,
  // and without inputChanged a check cannot end in kInputChanged.
  ImportOptions checking = options;
  checking.inputChanged = nullptr;
  return Import(&fields, nullptr, checking).Run(std::move(source), mapping, {}, nullptr, records);
}

}  // namespace vekcsv
