#include "OpenTable.h"

#include <algorithm>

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
  } catch (...) {
    Calls_.Close(table);
    throw;
  }
  CurTable_ = table;
  return true;
}

void TOpenTable::Close() {
  if (CurTable_) {
    FreeFieldValues(FieldValues_, *CurTable_->FieldDefs);
    FieldValues_ = nullptr;
    Calls_.Close(CurTable_);
    CurTable_ = nullptr;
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
