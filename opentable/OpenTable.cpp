#include "OpenTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <string_view>

#include "EngineReasons.h"
#include "ValueBytes.h"

TOpenTable::~TOpenTable() { Close(); }

bool TOpenTable::Open(const std::string& path) {
  Close();
  TTableRec* table = Calls_.Open(path.c_str());
  if (!table) {
    Fail();
    return false;
  }
  try {
    TValueBuffers entry(*table->FieldDefs);
    TValueBuffers find(*table->FieldDefs);
    FieldValues_ = std::move(entry);
    FindValues_ = std::move(find);
  } catch (...) {
    Calls_.Close(table);
    throw;
  }
  CurTable_ = table;
  FindNumber_ = 1;
  ReadOnly_ = Calls_.CanWrite(table) == 0;
  return true;
}

void TOpenTable::Close() {
  // The engine closes the view with the table.
  View_ = 0;
  Filter_ = TConditions();
  LastAdded_ = TValueBuffers();
  LastAddedAt_ = 0;
  FoundAdded_ = TFoundAdded{};
  ShownValues_.clear();
  FollowPending_ = false;
  ViewOutOfDate_ = false;
  if (CurTable_) {
    FieldValues_ = TValueBuffers();
    FindValues_ = TValueBuffers();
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
  if (!CurTable_) return 0;
  // A view the engine no longer knows (after a failed write) shows nothing.
  if (View_ != 0) return std::max<int32_t>(Calls_.ViewCount(CurTable_, View_), 0);
  return std::max<int32_t>(CurTable_->RecordCount, 0);
}

int64_t TOpenTable::TableRecordCount() const {
  return CurTable_ ? std::max<int32_t>(CurTable_->RecordCount, 0) : 0;
}

bool TOpenTable::SetCurIndex(int32_t index) {
  if (!CurTable_ || View_ != 0 || index < 0 || index > CurTable_->IndexDefs->Count) return false;
  CurIndex_ = index;
  return true;
}

bool TOpenTable::OpenFilter(TConditions conditions, int32_t index, VEKProgress progress, void* context) {
  if (!CurTable_) return false;
  const int32_t view =
      Calls_.OpenView(CurTable_, index, conditions.Data(), conditions.Count(), progress, context);
  if (view == 0) {
    Fail();
    return false;
  }
  if (View_ != 0) Calls_.CloseView(CurTable_, View_);
  View_ = view;
  Filter_ = std::move(conditions);
  CurIndex_ = index;
  ViewOutOfDate_ = false;
  ++Change_;
  return true;
}

int TOpenTable::FollowOthers() {
  if (!CurTable_) return 0;
  const int32_t moved = Calls_.Refresh(CurTable_);
  if (moved < 0) {
    Fail();
    return -1;
  }
  if (moved > 0) {
    ++Change_;
    ViewOutOfDate_ = View_ != 0;
  } else if (!FollowPending_ && !ViewOutOfDate_) {
    return 0;
  }
  FollowPending_ = false;
  return 1;
}

void TOpenTable::NoteMovedByOthers() {
  ++Change_;
  FollowPending_ = true;
  if (View_ != 0) ViewOutOfDate_ = true;
}

void TOpenTable::ClearFilter() {
  if (View_ == 0) return;
  if (CurTable_) Calls_.CloseView(CurTable_, View_);
  View_ = 0;
  Filter_ = TConditions();
  ViewOutOfDate_ = false;
  ++Change_;
}

bool TOpenTable::ReadPage(int32_t page, const TRowSink& row, int32_t& rowsRead) {
  rowsRead = 0;
  const TPageFacts facts = PageFacts(page);
  if (!CurTable_ || !facts.Valid) return false;
  CurPage_ = page;
  Shown_ = TShownRows{Order(), RecordCount(), Change_, facts.First, 0};
  // What is shown now is the table's state: a move of a command is shown.
  FollowPending_ = false;
  bool ok = true;
  for (int64_t position = facts.First; position <= facts.Last; ++position) {
    if (!Calls_.Get(CurTable_, Order(), static_cast<int32_t>(position), CurTable_->ReadBuffers, 0)) {
      Fail();
      ok = false;
      break;
    }
    // The record as the row shows it, for the commands on the row.
    if (ShownValues_.size() <= static_cast<std::size_t>(rowsRead))
      ShownValues_.emplace_back(*CurTable_->FieldDefs);
    // Re-read the pointer: the engine may replace buffers between reads.
    ShownValues_[static_cast<std::size_t>(rowsRead)].CopyFrom(CurTable_->ReadBuffers);
    row(CurTable_->ReadBuffers);
    Shown_.Count = ++rowsRead;
  }
  return ok;
}

void TOpenTable::ShowNoRows() {
  CurPage_ = 1;
  Shown_ = TShownRows{Order(), RecordCount(), Change_, 1, 0};
}

bool TOpenTable::RowsAreCurrent() const {
  return CurTable_ && Shown_.Index == Order() && Shown_.RecordCount == RecordCount() &&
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
  // Copied first, so that a failure to copy leaves the table as it was.
  TValueBuffers added(*CurTable_->FieldDefs);
  added.CopyFrom(FieldValues_.Data());
  if (!Calls_.Add(CurTable_, Order(), FieldValues_.Data())) {
    Fail();
    return false;
  }
  ++Change_;
  LastAdded_ = std::move(added);
  // Last in the order of adding, after every record of the table.
  LastAddedAt_ = TableRecordCount();
  FoundAdded_ = TFoundAdded{};
  return true;
}

std::optional<int32_t> TOpenTable::PositionOfLastAdded() {
  if (!CurTable_ || LastAdded_.Empty()) return std::nullopt;
  if (!FoundAdded_.Known || FoundAdded_.Change != Change_ || FoundAdded_.Order != Order())
    FoundAdded_ = TFoundAdded{true, Change_, Order(), FindLastAdded()};
  return FoundAdded_.Position;
}

std::optional<int32_t> TOpenTable::FindLastAdded() {
  if (CurIndex_ != 0) return PositionOfValues(LastAdded_.Data());
  // In the order of adding, from the last place it can be at back to the
  // first: records added later come after it, deletes move it forward. A
  // filter's view lists some of the table's records in that order.
  const int64_t from = View_ == 0 ? std::min(RecordCount(), LastAddedAt_) : RecordCount();
  const int64_t to = std::max<int64_t>(1, from - kEqualKeysLooked + 1);
  for (int64_t at = from; at >= to; --at) {
    if (!Calls_.Get(CurTable_, Order(), static_cast<int32_t>(at), CurTable_->ReadBuffers, 0)) break;
    if (ReadBuffersHold(LastAdded_.Data())) return static_cast<int32_t>(at);
  }
  return std::nullopt;
}

std::optional<int32_t> TOpenTable::PositionOfValues(void* const* values) {
  // The record is among those of its key, in the order of adding: the first
  // of them whose every value is the one put (records that are the same in
  // every value look the same on screen). In the order of adding there is
  // no key to find it by.
  int32_t first = 0;
  if (CurIndex_ == 0 || !Calls_.Find(CurTable_, Order(), values, &first)) return std::nullopt;
  const int64_t last = std::min<int64_t>(RecordCount(), int64_t{first} + kEqualKeysLooked - 1);
  for (int64_t at = first; at <= last; ++at) {
    if (!Calls_.Get(CurTable_, Order(), static_cast<int32_t>(at), CurTable_->ReadBuffers, 0)) break;
    if (ReadBuffersHold(values)) return static_cast<int32_t>(at);
  }
  return std::nullopt;
}

bool TOpenTable::ReadBuffersHold(void* const* values) const {
  const TFieldDefBlock& defs = *CurTable_->FieldDefs;
  for (int f = 0; f < defs.Count; ++f)
    if (ValueBytes(defs.Fields[f].Kind, CurTable_->ReadBuffers[f]) !=
        ValueBytes(defs.Fields[f].Kind, values[f]))
      return false;
  return true;
}

std::string TOpenTable::ReadRecordBytes() const {
  const TFieldDefBlock& defs = *CurTable_->FieldDefs;
  std::string bytes;
  for (int f = 0; f < defs.Count; ++f) bytes += ValueBytes(defs.Fields[f].Kind, CurTable_->ReadBuffers[f]);
  return bytes;
}

std::optional<int32_t> TOpenTable::PositionOfAdded(int64_t countBefore) {
  if (!CurTable_ || countBefore < 0 || countBefore >= TableRecordCount()) return std::nullopt;
  const auto first = static_cast<int32_t>(countBefore + 1);
  if (CurIndex_ == 0 && View_ == 0) return first;
  if (!Calls_.Get(CurTable_, 0, first, CurTable_->ReadBuffers, 0)) return std::nullopt;
  TValueBuffers values(*CurTable_->FieldDefs);
  values.CopyFrom(CurTable_->ReadBuffers);
  return PositionOfValues(values.Data());
}

std::vector<int> TOpenTable::ShownRowsAddedSince(int64_t countBefore) {
  std::vector<int> rows;
  if (!RowsAreCurrent()) return rows;
  if (CurIndex_ == 0 && View_ == 0) {
    for (int row = 0; row < Shown_.Count; ++row)
      if (Shown_.FirstPosition + row > countBefore) rows.push_back(row);
    return rows;
  }
  // Every value's bytes, each string's with its length word, so that no two
  // different records give the same text.
  std::set<std::string> added;
  const int64_t last = std::min(TableRecordCount(), countBefore + kAddedRecordsCompared);
  for (int64_t position = std::max<int64_t>(countBefore, 0) + 1; position <= last; ++position) {
    if (!Calls_.Get(CurTable_, 0, static_cast<int32_t>(position), CurTable_->ReadBuffers, 0)) return rows;
    added.insert(ReadRecordBytes());
  }
  for (int row = 0; row < Shown_.Count; ++row) {
    const int64_t position = Shown_.FirstPosition + row;
    if (!Calls_.Get(CurTable_, Order(), static_cast<int32_t>(position), CurTable_->ReadBuffers, 0)) break;
    if (added.count(ReadRecordBytes()) > 0) rows.push_back(row);
  }
  return rows;
}

bool TOpenTable::Find(int32_t& position) {
  if (!CurTable_) return false;
  if (CurIndex_ == 0) {
    position = static_cast<int32_t>(std::clamp<int64_t>(FindNumber_, 1, RecordCount() + 1));
    return true;
  }
  if (!Calls_.Find(CurTable_, Order(), FindValues_.Data(), &position)) {
    Fail();
    return false;
  }
  return true;
}

void TOpenTable::Fail() {
  const char* reason = VEKLastError();
  Reason_ = reason ? reason : "";
  Busy_ = SaysTableBusy(Reason_);
}
