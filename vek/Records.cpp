// The operations on records: reading one, finding a key, and the changes
// (add, delete, put), each one transaction outside a batch, or a part of
// the batch's.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Change.h"
#include "EngineParts.h"
#include "Errors.h"
#include "FieldKinds.h"
#include "Format.h"
#include "Orders.h"
#include "Sqlite.h"
#include "Table.h"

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

namespace {

// The key values of a record given as value buffers, once: one per key
// column, in the order of Table::keyFields; every order takes its keys
// from these.
std::vector<KeyValue> KeysOf(const Table& t, void* const* values) {
  std::vector<KeyValue> keys(t.keyFields.size());
  for (std::size_t k = 0; k < t.keyFields.size(); ++k) {
    const int field = t.keyFields[k];
    keys[k] = MakeKey(t.fieldDefs->Fields[field - 1].Kind, values[field - 1]);
  }
  return keys;
}

// The bytes of the record in row `id`; false with the reason when they
// cannot be read.
bool StoredData(Table& t, int64_t id, std::string& record) {
  Use q(t.selectData);
  sqlite3_bind_int64(*q, 1, id);
  const int rc = sqlite3_step(*q);
  auto row = [&] { return "the record in row " + std::to_string(id); };
  if (rc == SQLITE_DONE) return Damaged(t, row() + " is missing");
  if (rc != SQLITE_ROW) return FailSqlite(t.db, t.path);
  if (sqlite3_column_type(*q, 0) != SQLITE_BLOB) return Damaged(t, row() + " is unreadable");
  record.clear();
  if (AppendRecord(t, *q, 0, 1, record)) return true;
  return sqlite3_errcode(t.db) == SQLITE_NOMEM ? Fail(kOutOfMemory)
                                               : Damaged(t, row() + " does not match the field definitions");
}

// Runs a statement on row `id` that must change exactly that row.
bool ChangeRow(Table& t, sqlite3_stmt* stmt, int64_t id) {
  if (sqlite3_step(stmt) != SQLITE_DONE) return FailSqlite(t.db, t.path);
  return sqlite3_changes(t.db) == 1 ||
         Damaged(t, "the record in row " + std::to_string(id) + " could not be found");
}

// Writes a record's bytes and key columns into a new row `id` (insert) or
// over row `id`.
bool WriteRecord(Table& t, bool insert, int64_t id, const std::string& data,
                 const std::vector<KeyValue>& keys) {
  if (!StillHeld(t)) return false;
  Use q(insert ? t.insert : t.update);
  const std::string_view stored = StoredBytes(t, data);
  bool ok = *q && sqlite3_bind_int64(*q, 1, id) == SQLITE_OK &&
            sqlite3_bind_blob64(*q, 2, stored.data(), stored.size(), SQLITE_STATIC) == SQLITE_OK;
  for (std::size_t k = 0; ok && k < keys.size(); ++k) ok = BindKey(*q, static_cast<int>(k) + 3, keys[k]);
  if (!ok) return FailSqlite(t.db, t.path);
  if (insert) return sqlite3_step(*q) == SQLITE_DONE || FailSqlite(t.db, t.path);
  return ChangeRow(t, *q, id);
}

// Commits the add or delete of one record, planned in every order
// (plans[k] for order k, applied by `apply`), leaving `after`: the stored
// record count tells whether a COMMIT that failed reached the file.
template <typename Plan>
bool CommitInEveryOrder(Change& change, Table& t, const Counts& after, std::vector<RangeChange>& plans,
                        void (*apply)(Order&, Plan) noexcept) {
  return change.Commit(
      after,
      [&]() noexcept {
        for (std::size_t k = 0; k < plans.size(); ++k) apply(*t.orders[k], plans[k]);
      },
      [&] { return change.ByCount(t.count, after.count); });
}

}  // namespace

bool AddRecord(TTableRec* rec, int32_t index, void* const* values) {
  Table* t = ReadyTable(rec);
  if (!t) return false;
  if (!values) return Fail("no values were given");
  if (!OrderOrViewInRange(*t, index) || !ChangeAllowed(*t)) return false;
  std::string why, data;
  if (!EncodeRecord(*t->fieldDefs, values, data, &why)) return Fail(why);
  const std::vector<KeyValue> keys = KeysOf(*t, values);

  // The write lock first: the new record's row id and places come from the
  // newest state.
  Change change(*t, Change::Kind::kRecord);
  if (!change.Begin(false)) return false;
  if (t->count >= INT32_MAX || t->maxId >= UINT32_MAX)
    return Fail("the table holds as many records as it can");
  const int64_t id = t->maxId + 1;
  if (!UseAllOrders(*t)) return false;
  std::vector<RangeChange> plans(t->orders.size());
  for (std::size_t k = 0; k < t->orders.size(); ++k)
    if (!PlanAdd(*t, *t->orders[k], EntryOf(*t->orders[k], keys, id), plans[k])) return false;
  if (!WriteRecord(*t, true, id, data, keys)) return false;

  const Counts after{t->count + 1, t->count == 0 ? id : t->minId, id};
  if (!CommitInEveryOrder(change, *t, after, plans, &ApplyAdd)) return false;
  ViewsAfterChange(*t, static_cast<uint32_t>(id), nullptr, nullptr, &keys, values);
  return true;
}

bool DelRecord(TTableRec* rec, int32_t index, int32_t position) {
  Table* t = ReadyTable(rec);
  if (!t) return false;
  uint32_t id = 0;
  if (!ChangeAllowed(*t) || !RowAt(*t, index, position, id)) return false;

  Change change(*t, Change::Kind::kRecord);
  std::vector<KeyValue> keys;
  if (!change.Begin(true) || !UseAllOrders(*t) || !ReadKeyColumns(*t, id, keys)) return false;
  // The views that hold records need the record's values to let it go.
  std::string oldData;
  if (t->views.anyIds && !StoredData(*t, id, oldData)) return false;
  std::vector<RangeChange> plans(t->orders.size());
  for (std::size_t k = 0; k < t->orders.size(); ++k)
    if (!PlanDelete(*t, *t->orders[k], EntryOf(*t->orders[k], keys, id), plans[k])) return false;
  // The bounds of the row ids left.
  Counts after{t->count - 1, t->minId, t->maxId};
  if ((id == t->minId || id == t->maxId) && !BoundsWithout(*t, id, after.minId, after.maxId)) return false;
  if (!StillHeld(*t)) return false;
  {
    Use q(t->remove);
    if (!*q) return FailSqlite(t->db, t->path);
    sqlite3_bind_int64(*q, 1, id);
    if (!ChangeRow(*t, *q, id)) return false;
  }

  if (!CommitInEveryOrder(change, *t, after, plans, &ApplyDelete)) return false;
  ViewsAfterChange(*t, id, &keys, t->views.anyIds ? &oldData : nullptr, nullptr, nullptr);
  return true;
}

bool PutRecord(TTableRec* rec, int32_t index, int32_t position, void* const* values) {
  Table* t = ReadyTable(rec);
  if (!t) return false;
  if (!values) return Fail("no values were given");
  uint32_t id = 0;
  if (!ChangeAllowed(*t) || !RowAt(*t, index, position, id)) return false;
  std::string why, data;
  if (!EncodeRecord(*t->fieldDefs, values, data, &why)) return Fail(why);
  const std::vector<KeyValue> newKeys = KeysOf(*t, values);

  Change change(*t, Change::Kind::kRecord);
  std::vector<KeyValue> oldKeys;
  if (!change.Begin(true) || !UseAllOrders(*t) || !ReadKeyColumns(*t, id, oldKeys)) return false;
  std::string oldData;
  if (!StoredData(*t, id, oldData)) return false;
  // The record leaves its place in every order whose key changed and goes
  // to its new one; the order of adding keeps it, as its row id stays.
  struct Move {
    std::size_t order = 0;
    RangeChange out, in;
  };
  std::vector<Move> moves;
  for (std::size_t k = 1; k < t->orders.size(); ++k) {
    Order& order = *t->orders[k];
    const Entry before = EntryOf(order, oldKeys, id), after = EntryOf(order, newKeys, id);
    if (CompareKeys(before.key, after.key) == 0) continue;
    moves.emplace_back();
    moves.back().order = k;
    if (!PlanMove(*t, order, before, after, moves.back().out, moves.back().in)) return false;
  }
  if (!WriteRecord(*t, false, id, data, newKeys)) return false;

  const bool ok = change.Commit(
      Counts{t->count, t->minId, t->maxId},
      [&]() noexcept {
        for (Move& m : moves) {
          ApplyDelete(*t->orders[m.order], m.out);
          ApplyAdd(*t->orders[m.order], m.in);
        }
      },
      // What the row holds now tells whether the change reached the file.
      [&] {
        std::string stored;
        if (data == oldData || !StoredData(*t, id, stored)) return Reached::kUnknown;
        return stored == data ? Reached::kYes : stored == oldData ? Reached::kNo : Reached::kUnknown;
      });
  if (!ok) return false;
  ViewsAfterChange(*t, id, &oldKeys, &oldData, &newKeys, values);
  return true;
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
