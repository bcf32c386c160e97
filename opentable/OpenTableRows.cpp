// The commands on the records the rows on screen show: each record is found
// again by its values where it stands now, also after another program's
// changes, and only a record that is no longer there is refused.
#include <algorithm>
#include <functional>

#include "OpenTable.h"

namespace {

// A command is tried again after each move to a newer state: another
// program that changes the table again and again gets this many tries.
constexpr int kTries = 3;

bool Holds(const std::vector<int32_t>& positions, int64_t position) {
  return std::find(positions.begin(), positions.end(), position) != positions.end();
}

}  // namespace

std::optional<TShownRecord> TOpenTable::ShownRecord(int row) const {
  const std::optional<int32_t> position = PositionOfRow(row);
  if (!position || static_cast<std::size_t>(row) >= ShownValues_.size()) return std::nullopt;
  TShownRecord record{TValueBuffers(*CurTable_->FieldDefs), *position};
  record.Values.CopyFrom(ShownValues_[static_cast<std::size_t>(row)].Data());
  return record;
}

std::optional<std::vector<TShownRecord>> TOpenTable::ShownRecords(const std::vector<int>& rows) const {
  std::vector<int> distinct = rows;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<TShownRecord> records;
  records.reserve(distinct.size());
  for (const int row : distinct) {
    std::optional<TShownRecord> record = ShownRecord(row);
    if (!record) return std::nullopt;
    records.push_back(std::move(*record));
  }
  return records;
}

TOpenTable::TLocated TOpenTable::Compare(int32_t position, void* const* values,
                                         const std::vector<int32_t>& taken) {
  if (Holds(taken, position)) return {TLocated::Missing, 0};
  if (!Calls_.Get(CurTable_, Order(), position, CurTable_->ReadBuffers, 0)) {
    Fail();
    return {TLocated::Failed, 0};
  }
  return {ReadBuffersHold(values) ? TLocated::Found : TLocated::Missing, position};
}

TOpenTable::TLocated TOpenTable::Locate(const TShownRecord& record, const std::vector<int32_t>& taken) {
  const int64_t count = RecordCount();
  void* const* values = record.Values.Data();
  // While nothing changed, it is where it stood.
  if (record.Position >= 1 && record.Position <= count) {
    const TLocated there = Compare(record.Position, values, taken);
    if (there.What != TLocated::Missing) return there;
  }
  if (CurIndex_ != 0) {
    // Among the records of its key.
    int32_t first = 0;
    if (!Calls_.Find(CurTable_, Order(), values, &first)) {
      Fail();
      return {TLocated::Failed, 0};
    }
    const int64_t last = std::min<int64_t>(count, int64_t{first} + kEqualKeysLooked - 1);
    for (int64_t at = first; at <= last; ++at) {
      const TLocated found = Compare(static_cast<int32_t>(at), values, taken);
      if (found.What != TLocated::Missing) return found;
    }
    return {TLocated::Missing, 0};
  }
  // In the order of adding, nearest first: deletes before it move it
  // forward, and a filter's view may take in records before it.
  for (int64_t step = 1; step <= kEqualKeysLooked; ++step) {
    const int64_t before = record.Position - step, after = record.Position + step;
    if (before < 1 && after > count) break;
    for (const int64_t at : {before, after}) {
      if (at < 1 || at > count) continue;
      const TLocated found = Compare(static_cast<int32_t>(at), values, taken);
      if (found.What != TLocated::Missing) return found;
    }
  }
  return {TLocated::Missing, 0};
}

TOpenTable::TRowResult TOpenTable::TakeNewest(bool& moved, VEKProgress progress, void* context) {
  moved = false;
  const int32_t refreshed = Calls_.Refresh(CurTable_);
  if (refreshed < 0) {
    Fail();
    return TRowResult::Failed;
  }
  if (refreshed > 0) {
    moved = true;
    ++Change_;
    FollowPending_ = true;
    if (View_ != 0) ViewOutOfDate_ = true;
  }
  if (!ViewOutOfDate_) return TRowResult::Done;
  moved = true;
  if (OpenFilter(Filter_.Clone(*CurTable_->FieldDefs), CurIndex_, progress, context)) return TRowResult::Done;
  return progress && progress(context, 0, 0) == 0 ? TRowResult::Cancelled : TRowResult::Failed;
}

TOpenTable::TRowResult TOpenTable::Retried(const std::function<TTry()>& attempt, VEKProgress progress,
                                           void* context) {
  if (!CurTable_) return TRowResult::Failed;
  for (int tried = 1;; ++tried) {
    const TTry outcome = attempt();
    if (outcome == TTry::Done) return TRowResult::Done;
    if (outcome == TTry::Failed) return TRowResult::Failed;
    if (outcome == TTry::Missing && tried == kTries) return TRowResult::Gone;
    // Moved on at every try: another program keeps changing the table.
    if (tried == kTries) return TRowResult::Busy;
    if (progress && progress(context, 0, 0) == 0) return TRowResult::Cancelled;
    // Refused, or not found where it stood: the state may be older than
    // the newest, which another program made.
    bool moved = false;
    const TRowResult newest = TakeNewest(moved, progress, context);
    if (newest != TRowResult::Done) return newest;
    if (!moved) {
      if (outcome == TTry::Missing) return TRowResult::Gone;
      return Busy_ ? TRowResult::Busy : TRowResult::Failed;
    }
  }
}

TOpenTable::TTry TOpenTable::DeleteOne(const TShownRecord& record) {
  const TLocated at = Locate(record, {});
  if (at.What != TLocated::Found) return at.What == TLocated::Missing ? TTry::Missing : TTry::Failed;
  if (!Calls_.Del(CurTable_, Order(), at.Position)) {
    Fail();
    return TTry::Refused;
  }
  ++Change_;
  return TTry::Done;
}

TOpenTable::TTry TOpenTable::DeleteInBatch(const std::vector<TShownRecord>& records) {
  if (!Calls_.BeginBatch(CurTable_)) {
    Fail();
    return TTry::Refused;
  }
  // The batch holds the newest state until it ends: every record is found
  // before anything is deleted.
  std::vector<int32_t> positions;
  positions.reserve(records.size());
  for (const TShownRecord& record : records) {
    const TLocated at = Locate(record, positions);
    if (at.What != TLocated::Found) {
      Calls_.EndBatch(CurTable_, 0);
      return at.What == TLocated::Missing ? TTry::Missing : TTry::Failed;
    }
    positions.push_back(at.Position);
  }
  // From the last position to the first, so that no delete moves a record
  // still to be deleted.
  std::sort(positions.begin(), positions.end(), std::greater<>());
  for (const int32_t position : positions) {
    if (!Calls_.Del(CurTable_, Order(), position)) {
      Fail();
      // Undoes the deletes made so far: the table is as it was.
      Calls_.EndBatch(CurTable_, 0);
      return TTry::Failed;
    }
  }
  if (!Calls_.EndBatch(CurTable_, 1)) {
    // A commit that fails leaves the table as it was.
    Fail();
    return TTry::Failed;
  }
  ++Change_;
  return TTry::Done;
}

TOpenTable::TRowResult TOpenTable::DeleteRecords(const std::vector<TShownRecord>& records,
                                                 VEKProgress progress, void* context) {
  if (records.empty()) return TRowResult::Done;
  if (records.size() == 1) return Retried([&] { return DeleteOne(records.front()); }, progress, context);
  return Retried([&] { return DeleteInBatch(records); }, progress, context);
}

TOpenTable::TRowResult TOpenTable::PutRecord(const TShownRecord& record, void* const* values,
                                             std::optional<int32_t>& newPosition, VEKProgress progress,
                                             void* context) {
  newPosition.reset();
  int32_t putAt = 0;
  const TRowResult result = Retried(
      [&] {
        const TLocated at = Locate(record, {});
        if (at.What != TLocated::Found) return at.What == TLocated::Missing ? TTry::Missing : TTry::Failed;
        // The last added record, when it is the one put, takes the values
        // put.
        const bool lastAdded = HasLastAdded() && PositionOfLastAdded() == at.Position;
        TValueBuffers put;
        if (lastAdded) {
          put = TValueBuffers(*CurTable_->FieldDefs);
          put.CopyFrom(values);
        }
        if (!Calls_.Put(CurTable_, Order(), at.Position, values)) {
          Fail();
          return TTry::Refused;
        }
        ++Change_;
        if (lastAdded) LastAdded_ = std::move(put);
        putAt = at.Position;
        return TTry::Done;
      },
      progress, context);
  if (result == TRowResult::Done) newPosition = PositionAfterPut(putAt, values);
  return result;
}

std::optional<int32_t> TOpenTable::PositionAfterPut(int32_t position, void* const* values) {
  if (CurIndex_ == 0 && View_ == 0) return position;
  if (CurIndex_ == 0) {
    // In the order of adding the record keeps its place, where it still is
    // when the filter still holds it.
    if (position <= RecordCount() && Calls_.Get(CurTable_, Order(), position, CurTable_->ReadBuffers, 0) &&
        ReadBuffersHold(values))
      return position;
    return std::nullopt;
  }
  return PositionOfValues(values);
}

TOpenTable::TRowResult TOpenTable::ReadRecords(const std::vector<TShownRecord>& records,
                                               std::vector<TValueBuffers>& copies, VEKProgress progress,
                                               void* context) {
  if (!CurTable_) return TRowResult::Failed;
  bool moved = false;
  const TRowResult newest = TakeNewest(moved, progress, context);
  if (newest != TRowResult::Done) return newest;
  std::vector<TValueBuffers> read;
  std::vector<int32_t> positions;
  for (const TShownRecord& record : records) {
    const TLocated at = Locate(record, positions);
    if (at.What == TLocated::Failed) return TRowResult::Failed;
    if (at.What == TLocated::Missing) return TRowResult::Gone;
    positions.push_back(at.Position);
    // Locate leaves the record found in the read buffers.
    read.emplace_back(*CurTable_->FieldDefs);
    read.back().CopyFrom(CurTable_->ReadBuffers);
  }
  copies = std::move(read);
  return TRowResult::Done;
}

TOpenTable::TRowResult TOpenTable::DeleteRow(int row) { return DeleteRows({row}); }

TOpenTable::TRowResult TOpenTable::DeleteRows(const std::vector<int>& rows) {
  const std::optional<std::vector<TShownRecord>> records = ShownRecords(rows);
  if (!records) return TRowResult::Stale;
  return DeleteRecords(*records);
}

TOpenTable::TRowResult TOpenTable::PutRow(int row, void* const* values, std::optional<int32_t>& newPosition) {
  newPosition.reset();
  const std::optional<TShownRecord> record = ShownRecord(row);
  if (!record) return TRowResult::Stale;
  return PutRecord(*record, values, newPosition);
}

TOpenTable::TRowResult TOpenTable::ReadRow(int row, TValueBuffers& values) {
  std::optional<TShownRecord> record = ShownRecord(row);
  if (!record) return TRowResult::Stale;
  values = std::move(record->Values);
  return TRowResult::Done;
}
