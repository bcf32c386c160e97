#include "OpenTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "Schema.h"

TPageFacts PageFactsOf(int64_t recordCount, int32_t page) {
  // 64-bit arithmetic: the first position of a large page number is beyond
  // the 32-bit range.
  const int64_t count = std::max<int64_t>(recordCount, 0);
  TPageFacts facts;
  facts.First = (int64_t{page} - 1) * PageSize + 1;
  facts.Last = std::min<int64_t>(int64_t{page} * PageSize, count);
  facts.Valid = page >= 1 && facts.First <= count;
  facts.HasPrior = page > 1;
  facts.HasNext = int64_t{page} * PageSize < count;
  return facts;
}

int64_t LastPageOf(int64_t recordCount) {
  const int64_t count = std::max<int64_t>(recordCount, 0);
  return count / PageSize + (count % PageSize > 0 ? 1 : 0);
}

TOpenTable::~TOpenTable() { Close(); }

bool TOpenTable::Open(const std::string& path) {
  Close();
  TTableRec* table = Calls_.Open(path.c_str());
  if (!table) {
    Fail();
    return false;
  }
  try {
    FieldValues_ = AllocFieldValues(*table->FieldDefs);
    FindValues_ = AllocFieldValues(*table->FieldDefs);
  } catch (...) {
    FreeFieldValues(FieldValues_, *table->FieldDefs);
    FieldValues_ = nullptr;
    Calls_.Close(table);
    throw;
  }
  CurTable_ = table;
  FindNumber_ = 1;
  ReadOnly_ = Calls_.CanWrite(table) == 0;
  return true;
}

void TOpenTable::Close() {
  if (CurTable_) {
    FreeFieldValues(FieldValues_, *CurTable_->FieldDefs);
    FieldValues_ = nullptr;
    FreeFieldValues(FindValues_, *CurTable_->FieldDefs);
    FindValues_ = nullptr;
    Calls_.Close(CurTable_);
    CurTable_ = nullptr;
    ReadOnly_ = false;
  }
  CurIndex_ = 0;
  CurPage_ = 1;
  ++Change_;
  Shown_ = TShownRows{};
}

int64_t TOpenTable::RecordCount() const {
  return CurTable_ ? std::max<int32_t>(CurTable_->RecordCount, 0) : 0;
}

bool TOpenTable::SetCurIndex(int32_t index) {
  if (!CurTable_ || index < 0 || index > CurTable_->IndexDefs->Count) return false;
  CurIndex_ = index;
  return true;
}

bool TOpenTable::ReadPage(int32_t page, const TRowSink& row, int32_t& rowsRead) {
  rowsRead = 0;
  const TPageFacts facts = PageFacts(page);
  if (!CurTable_ || !facts.Valid) return false;
  CurPage_ = page;
  Shown_ = TShownRows{CurIndex_, RecordCount(), Change_, facts.First, 0};
  bool ok = true;
  for (int64_t position = facts.First; position <= facts.Last; ++position) {
    if (!Calls_.Get(CurTable_, CurIndex_, static_cast<int32_t>(position), CurTable_->ReadBuffers, 0)) {
      Fail();
      ok = false;
      break;
    }
    // Re-read the pointer: the engine may replace buffers between reads.
    row(CurTable_->ReadBuffers);
    Shown_.Count = ++rowsRead;
  }
  return ok;
}

void TOpenTable::ShowNoRows() {
  CurPage_ = 1;
  Shown_ = TShownRows{CurIndex_, RecordCount(), Change_, 1, 0};
}

bool TOpenTable::RowsAreCurrent() const {
  return CurTable_ && Shown_.Index == CurIndex_ && Shown_.RecordCount == RecordCount() &&
         Shown_.Change == Change_;
}

std::optional<int32_t> TOpenTable::PositionOfRow(int row) const {
  if (!RowsAreCurrent() || row < 0 || row >= Shown_.Count) return std::nullopt;
  const int64_t position = Shown_.FirstPosition + row;
  if (position < 1 || position > RecordCount()) return std::nullopt;
  return static_cast<int32_t>(position);
}

bool TOpenTable::AddRecord() {
  if (!CurTable_) return false;
  if (!Calls_.Add(CurTable_, CurIndex_, FieldValues_)) {
    Fail();
    return false;
  }
  ++Change_;
  return true;
}

TOpenTable::TRowResult TOpenTable::DeleteRow(int row) {
  const std::optional<int32_t> position = PositionOfRow(row);
  if (!position) return TRowResult::Stale;
  if (!Calls_.Del(CurTable_, CurIndex_, *position)) {
    Fail();
    return TRowResult::Failed;
  }
  ++Change_;
  return TRowResult::Done;
}

namespace {

// The bytes of a value buffer of the type.
std::string_view ValueBytes(TFieldKind kind, const void* buffer) {
  const auto* bytes = static_cast<const char*>(buffer);
  if (kind != fkString) return std::string_view(bytes, FieldValueSize(kind));
  int32_t length = 0;
  std::memcpy(&length, bytes, sizeof length);
  return std::string_view(bytes, 4 + static_cast<std::size_t>(std::max(length, 0)));
}

// How far past the first record of an equal key a put record is looked
// for among the records of the same key.
constexpr int32_t kEqualKeysLooked = 1000;

}  // namespace

TOpenTable::TRowResult TOpenTable::ReadRow(int row, void**& values) {
  const std::optional<int32_t> position = PositionOfRow(row);
  if (!position) return TRowResult::Stale;
  if (!Calls_.Get(CurTable_, CurIndex_, *position, CurTable_->ReadBuffers, 0)) {
    Fail();
    return TRowResult::Failed;
  }
  const TFieldDefBlock& defs = *CurTable_->FieldDefs;
  values = AllocFieldValues(defs);
  for (int f = 0; f < defs.Count; ++f) {
    const std::string_view bytes = ValueBytes(defs.Fields[f].Kind, CurTable_->ReadBuffers[f]);
    if (bytes.size() > FieldValueSize(defs.Fields[f].Kind)) {
      void* grown = std::realloc(values[f], bytes.size());
      if (!grown) {
        FreeFieldValues(values, defs);
        values = nullptr;
        throw std::bad_alloc();
      }
      values[f] = grown;
    }
    std::memcpy(values[f], bytes.data(), bytes.size());
  }
  return TRowResult::Done;
}

TOpenTable::TRowResult TOpenTable::PutRow(int row, void* const* values, std::optional<int32_t>& newPosition) {
  newPosition.reset();
  const std::optional<int32_t> position = PositionOfRow(row);
  if (!position) return TRowResult::Stale;
  if (!Calls_.Put(CurTable_, CurIndex_, *position, values)) {
    Fail();
    return TRowResult::Failed;
  }
  ++Change_;
  if (CurIndex_ == 0) {
    newPosition = position;
    return TRowResult::Done;
  }
  // The record is among those of its key, in the order of adding: the first
  // of them whose every value is the one put (records that are the same in
  // every value look the same on screen).
  int32_t first = 0;
  if (!Calls_.Find(CurTable_, CurIndex_, values, &first)) return TRowResult::Done;
  const TFieldDefBlock& defs = *CurTable_->FieldDefs;
  const int64_t last = std::min<int64_t>(RecordCount(), int64_t{first} + kEqualKeysLooked - 1);
  for (int64_t at = first; at <= last; ++at) {
    if (!Calls_.Get(CurTable_, CurIndex_, static_cast<int32_t>(at), CurTable_->ReadBuffers, 0)) break;
    bool same = true;
    for (int f = 0; f < defs.Count && same; ++f)
      same = ValueBytes(defs.Fields[f].Kind, CurTable_->ReadBuffers[f]) ==
             ValueBytes(defs.Fields[f].Kind, values[f]);
    if (same) {
      newPosition = static_cast<int32_t>(at);
      break;
    }
  }
  return TRowResult::Done;
}

bool TOpenTable::Find(int32_t& position) {
  if (!CurTable_) return false;
  if (CurIndex_ == 0) {
    position = static_cast<int32_t>(std::clamp<int64_t>(FindNumber_, 1, RecordCount() + 1));
    return true;
  }
  if (!Calls_.Find(CurTable_, CurIndex_, FindValues_, &position)) {
    Fail();
    return false;
  }
  return true;
}

vekcsv::ImportResult TOpenTable::ImportCsv(vekcsv::ReadFn source, const vekcsv::ImportOptions& options,
                                           const vekcsv::Mapping& mapping,
                                           const vekcsv::ImportProgress& progress,
                                           const std::atomic<bool>* cancel) {
  if (!CurTable_) {
    vekcsv::ImportResult result;
    result.errors.push_back({vekcsv::ErrorCode::kBadArgument, 0, 0, "no open table"});
    return result;
  }
  vekcsv::ImportResult result =
      vekcsv::ImportCsv(CurTable_, std::move(source), options, mapping, progress, cancel);
  if (result.ok && result.imported > 0) ++Change_;
  return result;
}

vekcsv::ExportResult TOpenTable::ExportCsv(const std::string& path, const vekcsv::ExportOptions& options,
                                           const vekcsv::ExportProgress& progress,
                                           const std::atomic<bool>* cancel) {
  // A null table is refused by the export itself.
  return vekcsv::ExportTableToFile(CurTable_, CurIndex_, path, options, progress, cancel);
}

void TOpenTable::Fail() {
  const char* reason = VEKLastError();
  Reason_ = reason ? reason : "";
}
