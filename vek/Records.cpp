// The operations on records: reading one, finding a key, and the changes
// (add, delete, put), each one transaction outside a batch, or a part of
// the batch's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Build.h"
#include "EngineParts.h"
#include "Errors.h"
#include "FieldKinds.h"
#include "Files.h"
#include "Format.h"
#include "Orders.h"
#include "Sqlite.h"
#include "Table.h"
#include "TableDef.h"
#include "ValueBuffers.h"

namespace vek::detail {

bool GetRecord(TTableRec* rec, int32_t index, int32_t position, void** buffers, int32_t reserved) {
  Table* t = ReadyTable(rec);
  if (!t) return false;
  if (reserved != 0) return Fail("reserved is " + std::to_string(reserved) + ", but must be 0");
  if (!buffers) return Fail("no read buffers were given");
  if (buffers != t->readBuffers.data()) return Fail("the buffers are not the table's ReadBuffers");
  uint32_t id = 0;
  int order = 0;
  std::size_t pos = 0;
  bool sparse = false;
  if (!Resync(*t) || !PlaceOf(*t, index, position, order, pos, id, &sparse)) return false;

  auto row = [&id] { return "the record in row " + std::to_string(id); };
  std::string_view record;
  if (order >= 0 && !sparse) {
    // Read with its neighbours in the order, which the next positions take.
    if (!RecordAt(*t, order, pos, id, record)) return false;
  } else {
    // A view's record apart from the last one in its order: its row id
    // from the order's window of row ids (read from the index alone), then
    // the record alone.
    if (order >= 0 && !IdAt(*t, order, pos, id)) return false;
    Use q(t->selectData);
    sqlite3_bind_int64(*q, 1, id);
    const int rc = sqlite3_step(*q);
    if (rc == SQLITE_DONE) return Damaged(*t, row() + " is missing");
    if (rc != SQLITE_ROW) return FailSqlite(t->db, t->path);
    if (sqlite3_column_type(*q, 0) != SQLITE_BLOB) return Damaged(*t, row() + " is unreadable");
    t->scratch.clear();
    if (!AppendRecord(*t, *q, 0, 1, t->scratch))
      return sqlite3_errcode(t->db) == SQLITE_NOMEM
                 ? Fail(kOutOfMemory)
                 : Damaged(*t, row() + " does not match the field definitions");
    record = t->scratch;
  }
  const char* data = record.data();
  if (!CheckRecord(*t->fieldDefs, record, t->lengths))
    return Damaged(*t, row() + " does not match the field definitions");

  const TFieldDefBlock& fields = *t->fieldDefs;
  // Grow string buffers first, so that a failure changes no value.
  for (int i = 0; i < fields.Count; ++i) {
    const auto f = static_cast<std::size_t>(i);
    const auto length = static_cast<std::size_t>(t->lengths[f]);
    if (fields.Fields[i].Kind != fkString || length <= t->stringCapacity[f]) continue;
    void* grown = std::realloc(t->readBuffers[f], 4 + length);
    if (!grown) return Fail(kOutOfMemory);
    t->readBuffers[f] = grown;
    t->stringCapacity[f] = length;
  }
  std::size_t at = 0;
  for (int i = 0; i < fields.Count; ++i) {
    const auto f = static_cast<std::size_t>(i);
    const std::size_t size1 = fields.Fields[i].Kind == fkString ? 4 + static_cast<std::size_t>(t->lengths[f])
                                                                : FieldValueSize(fields.Fields[i].Kind);
    std::memcpy(t->readBuffers[f], data + at, size1);
    at += size1;
  }
  return true;
}

// The reason for a change refused because an earlier failure rolled the
// batch back.
bool BrokenBatch(const Table& t) {
  return Fail("the batch was rolled back after a failure (" + t.batch.reason + "); end it with VEKEndBatch");
}

// The checks every change makes first.
bool ChangeAllowed(Table& t) {
  if (t.batch.broken) return BrokenBatch(t);
  return Writable(t) && Resync(t);
}

// Rolls back the whole batch after a failure that left its transaction
// unusable, keeping the reason of that failure.
void BreakBatch(Table& t) {
  if (!sqlite3_get_autocommit(t.db)) Exec(t.db, "ROLLBACK");
  RestoreBatch(t);
  t.batch.broken = true;
  t.batch.reason = LastError();
}

namespace {

// Starts a change outside a batch: the snapshot becomes its transaction
// when it is the newest state. A change at a position made against an
// older state is refused (its position may name another record now), the
// snapshot staying as it was; an add (`atPosition` false) moves to the
// newest state instead.
bool BeginChange(Table& t, bool atPosition) {
  if (t.batch.open) return true;
  switch (TakeWriteLock(t)) {
    case WriteLock::kTaken: return true;
    case WriteLock::kFailed: return false;
    case WriteLock::kStale: break;
  }
  return atPosition ? ChangedElsewhere() : LockNewest(t);
}

// Whether the last failure on the table's connection was in writing its
// files (an I/O error, a full disk). SQLite may then keep the transaction
// with its pager unable to go on: a batch is rolled back whole.
bool WriteFailed(const Table& t) {
  const int code = sqlite3_errcode(t.db) & 0xff;
  return code == SQLITE_IOERR || code == SQLITE_FULL;
}

// Undoes a change that failed before the memory followed it; returns false
// for `return AbandonChange(t)`. Inside a batch, a failed statement has
// undone itself, and a record inserted already (`inserted`, else 0) is
// removed again, so that the batch stays as it was before the change; when
// SQLite has rolled the whole transaction back, or the record cannot be
// removed, the batch is rolled back whole.
bool AbandonChange(Table& t, int64_t inserted = 0) {
  if (!t.batch.open) {
    Exec(t.db, "ROLLBACK");
    return false;
  }
  bool kept = !sqlite3_get_autocommit(t.db) && !WriteFailed(t);
  if (kept && inserted != 0) {
    Use q(t.remove);
    sqlite3_bind_int64(*q, 1, inserted);
    kept = sqlite3_step(*q) == SQLITE_DONE && sqlite3_changes(t.db) == 1;
  }
  if (!kept) BreakBatch(t);
  return false;
}

// Ends a change whose memory has followed it: commits it with the ranges it
// changed and the new record count, or, in a batch, keeps it for the
// batch's end. On a failure the memory of the orders is read again.
bool FinishChange(Table& t, int64_t newCount) {
  if (t.batch.open) return true;
  bool ok = Flush(t);
  if (ok) {
    Use q(t.setCount);
    sqlite3_bind_int64(*q, 1, newCount);
    ok = sqlite3_step(*q) == SQLITE_DONE || FailSqlite(t.db, t.path);
  }
  if (!ok) {
    Exec(t.db, "ROLLBACK");
    ForgetOrders(t);
    return false;
  }
  if (Commit(t, newCount)) return true;
  ForgetOrders(t);
  return false;
}

}  // namespace

bool AddRecord(TTableRec* rec, int32_t index, void* const* values) {
  Table* t = ReadyTable(rec);
  if (!t) return false;
  if (!values) return Fail("no values were given");
  if (!OrderOrViewInRange(*t, index) || !ChangeAllowed(*t)) return false;
  const TFieldDefBlock& fields = *t->fieldDefs;
  std::string why;
  if (!EncodeRecord(fields, values, t->scratch, &why)) return Fail(why);

  // The record's key values, once: one per key column, in the order of
  // Table::keyFields; every order takes its keys from these.
  std::vector<KeyValue> columnKeys(t->keyFields.size());
  for (std::size_t k = 0; k < t->keyFields.size(); ++k) {
    const int field = t->keyFields[k];
    columnKeys[k] = MakeKey(fields.Fields[field - 1].Kind, values[field - 1]);
  }
  // The write lock first: the new record's row id and places come from the
  // newest state.
  if (!BeginChange(*t, false)) return false;
  if (t->count >= INT32_MAX || t->maxId >= UINT32_MAX) {
    Fail("the table holds as many records as it can");
    return AbandonChange(*t);
  }
  if (!UseAllOrders(*t)) return AbandonChange(*t);
  const int64_t id = t->maxId + 1;
  bool ok;
  {
    Use q(t->insert);
    sqlite3_bind_int64(*q, 1, id);
    const std::string_view stored = StoredBytes(*t, t->scratch);
    ok = sqlite3_bind_blob64(*q, 2, stored.data(), stored.size(), SQLITE_STATIC) == SQLITE_OK ||
         FailSqlite(t->db, t->path);
    for (std::size_t k = 0; ok && k < columnKeys.size(); ++k)
      ok = BindKey(*q, static_cast<int>(k) + 3, columnKeys[k]) || FailSqlite(t->db, t->path);
    ok = ok && (sqlite3_step(*q) == SQLITE_DONE || FailSqlite(t->db, t->path));
  }
  if (!ok) return AbandonChange(*t);
  std::vector<RangeChange> changes(t->orders.size());
  for (std::size_t k = 0; ok && k < t->orders.size(); ++k)
    ok = PlanAdd(*t, *t->orders[k], EntryOf(*t->orders[k], columnKeys, id), changes[k]);
  if (!ok) return AbandonChange(*t, id);

  // The memory of the orders follows, then the change is committed.
  for (std::size_t k = 0; k < t->orders.size(); ++k) ApplyAdd(*t->orders[k], changes[k]);
  if (!FinishChange(*t, t->count + 1)) return false;
  ++t->count;
  t->rec.RecordCount = static_cast<int32_t>(t->count);
  if (t->count == 1) t->minId = id;
  t->maxId = id;
  ViewsAfterChange(*t, static_cast<uint32_t>(id), nullptr, nullptr, &columnKeys, values);
  return true;
}

namespace {

// The bytes of the record in row `id`; empty when it cannot be read.
std::string StoredData(Table& t, int64_t id) {
  Use q(t.selectData);
  sqlite3_bind_int64(*q, 1, id);
  if (sqlite3_step(*q) != SQLITE_ROW || sqlite3_column_type(*q, 0) != SQLITE_BLOB) return {};
  std::string record;
  if (!AppendRecord(t, *q, 0, 1, record)) return {};
  return record;
}

}  // namespace

bool DelRecord(TTableRec* rec, int32_t index, int32_t position) {
  Table* t = ReadyTable(rec);
  if (!t) return false;
  uint32_t id = 0;
  std::vector<KeyValue> columnKeys;
  if (!ChangeAllowed(*t) || !RowAt(*t, index, position, id) || !UseAllOrders(*t) ||
      !ReadKeyColumns(*t, id, columnKeys))
    return false;
  // The views that hold ids need the record's values to let it go.
  const std::string oldData = t->views.anyIds ? StoredData(*t, id) : std::string();
  std::vector<RangeChange> changes(t->orders.size());
  for (std::size_t k = 0; k < t->orders.size(); ++k) {
    Order& order = *t->orders[k];
    if (!PlanDelete(*t, order, EntryOf(order, columnKeys, id), changes[k])) return false;
  }

  if (!BeginChange(*t, true)) return false;
  bool ok;
  {
    Use q(t->remove);
    sqlite3_bind_int64(*q, 1, id);
    ok = sqlite3_step(*q) == SQLITE_DONE || FailSqlite(t->db, t->path);
    ok = ok && (sqlite3_changes(t->db) == 1 ||
                Damaged(*t, "the record in row " + std::to_string(id) + " could not be found"));
  }
  if (!ok) return AbandonChange(*t);
  for (std::size_t k = 0; k < t->orders.size(); ++k) ApplyDelete(*t->orders[k], changes[k]);
  if (!FinishChange(*t, t->count - 1)) return false;

  --t->count;
  t->rec.RecordCount = static_cast<int32_t>(t->count);
  // Keeps the old maxId when the bounds cannot be read: new ids stay above
  // every old one.
  const int64_t maxId = t->maxId;
  if (!ReadBounds(*t)) {
    t->minId = 0;  // unknown: the positions of the order of adding come from its ranges
    t->maxId = maxId;
  }
  ViewsAfterChange(*t, id, &columnKeys, t->views.anyIds ? &oldData : nullptr, nullptr, nullptr);
  return true;
}

namespace {

// Writes a record's bytes and key columns into row `id`.
bool WriteRecord(Table& t, int64_t id, const std::string& data, const std::vector<KeyValue>& columnKeys) {
  Use q(t.update);
  sqlite3_bind_int64(*q, 1, id);
  const std::string_view stored = StoredBytes(t, data);
  bool ok = sqlite3_bind_blob64(*q, 2, stored.data(), stored.size(), SQLITE_STATIC) == SQLITE_OK;
  for (std::size_t k = 0; ok && k < columnKeys.size(); ++k)
    ok = BindKey(*q, static_cast<int>(k) + 3, columnKeys[k]);
  if (!ok || sqlite3_step(*q) != SQLITE_DONE) return FailSqlite(t.db, t.path);
  return sqlite3_changes(t.db) == 1 ||
         Damaged(t, "the record in row " + std::to_string(id) + " could not be found");
}

}  // namespace

bool PutRecord(TTableRec* rec, int32_t index, int32_t position, void* const* values) {
  Table* t = ReadyTable(rec);
  if (!t) return false;
  if (!values) return Fail("no values were given");
  if (!ChangeAllowed(*t)) return false;
  const TFieldDefBlock& fields = *t->fieldDefs;
  std::string why, data;
  uint32_t id = 0;
  if (!RowAt(*t, index, position, id)) return false;
  if (!EncodeRecord(fields, values, data, &why)) return Fail(why);
  std::vector<KeyValue> oldKeys;
  if (!UseAllOrders(*t) || !ReadKeyColumns(*t, id, oldKeys)) return false;
  const std::string oldData = StoredData(*t, id);
  std::vector<KeyValue> newKeys(t->keyFields.size());
  for (std::size_t k = 0; k < t->keyFields.size(); ++k) {
    const int field = t->keyFields[k];
    newKeys[k] = MakeKey(fields.Fields[field - 1].Kind, values[field - 1]);
  }

  if (!BeginChange(*t, true)) return false;
  if (!WriteRecord(*t, id, data, newKeys)) return AbandonChange(*t);
  // The record leaves its place in every order whose key changed and goes
  // to its new one; the order of adding keeps it, as its row id stays.
  bool touched = false, ok = true;
  for (std::size_t k = 1; ok && k < t->orders.size(); ++k) {
    Order& order = *t->orders[k];
    const Entry before = EntryOf(order, oldKeys, id), after = EntryOf(order, newKeys, id);
    if (CompareKeys(before.key, after.key) == 0) continue;
    RangeChange change;
    if (!PlanDelete(*t, order, before, change)) {
      ok = false;
      break;
    }
    ApplyDelete(order, change);
    touched = true;
    ok = PlanAdd(*t, order, after, change);
    if (ok) ApplyAdd(order, change);
  }
  if (!ok) {
    if (!t->batch.open) {
      Exec(t->db, "ROLLBACK");
      ForgetOrders(*t);
    } else if (touched || oldData.empty() || WriteFailed(*t) || !WriteRecord(*t, id, oldData, oldKeys)) {
      BreakBatch(*t);  // the counts in memory are the batch's only copy: start again from the file
    }
    return false;
  }
  auto done = [&] {
    ViewsAfterChange(*t, id, &oldKeys, &oldData, &newKeys, values);
    return true;
  };
  if (t->batch.open) return done();
  if (!Flush(*t)) {
    Exec(t->db, "ROLLBACK");
    ForgetOrders(*t);
    return false;
  }
  if (Exec(t->db, "COMMIT")) return done();
  // As in Commit: what the row holds now tells whether the change reached
  // the file.
  const std::string reason = SqliteReason(t->db, t->path);
  Exec(t->db, "ROLLBACK");
  const std::string stored = StoredData(*t, id);
  if (stored == data && data != oldData) return done();
  ForgetOrders(*t);
  if (stored != oldData || data == oldData) t->outOfStep = true;
  return Fail(reason);
}

bool FindKey(TTableRec* rec, int32_t index, void* const* values, int32_t* position) {
  Table* t = ReadyTable(rec);
  if (!t) return false;
  if (!values) return Fail("no values were given");
  if (!position) return Fail("no place for the position was given");
  if (!OrderOrViewInRange(*t, index) || !Resync(*t)) return false;
  const int order = OrderOf(*t, index);
  if (order == 0)
    return Fail(index == 0 ? "index 0 is the order of adding, which has no key to find"
                           : "view " + std::to_string(index) +
                                 " is in the order of adding, which has no key to find");
  const TFieldDefBlock& fields = *t->fieldDefs;
  std::vector<KeyValue> key;
  for (int field : t->orders[static_cast<std::size_t>(order)]->keyFields) {
    const void* buffer = values[field - 1];
    if (!buffer) return Fail("field " + std::to_string(field) + " has no value (its buffer is null)");
    const TFieldKind kind = fields.Fields[field - 1].Kind;
    if (kind == fkString) {
      int32_t length = 0;
      std::memcpy(&length, buffer, sizeof length);
      if (length < 0)
        return Fail("the string of field " + std::to_string(field) + " has a negative length (" +
                    std::to_string(length) + ")");
    }
    key.push_back(MakeKey(kind, buffer));
  }
  if (IsViewNumber(index)) {
    View* v = ViewOf(*t, index);
    int32_t at = 0;
    if (!v || !FindInView(*t, *v, key, at)) return false;
    *position = at;
    return true;
  }
  int64_t before = 0;
  if (!RankOfKey(*t, index, key, before)) return false;
  if (before > t->count)
    return Damaged(*t, "the order of index " + std::to_string(index) +
                           " holds more records than the record count (" + std::to_string(t->count) + ")");
  *position = static_cast<int32_t>(before + 1);
  return true;
}

}  // namespace vek::detail
