// The table engine: one SQLite database per table file.
//
// A record is stored as one row: its bytes exactly as the value buffers held
// them, plus a sort-key column for every field used by an index, and one
// SQLite index per table index on those columns. Row ids grow with every
// add, so "order of adding" is row id order and ties in an index are broken
// by row id. Positions are found through the orders (Orders.h).
//
// Every operation that fails says why (Errors.h): each refusal and each
// failing step sets the reason where it happens.
#include "Engine.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Build.h"
#include "Errors.h"
#include "Files.h"
#include "Format.h"
#include "Orders.h"
#include "Schema.h"
#include "Sqlite.h"
#include "Table.h"

namespace vek {

using namespace detail;

namespace {

// The table of rec, or null with the reason.
Table* OpenTableOf(const TTableRec* rec) {
  if (!rec) {
    Fail("no table was given");
    return nullptr;
  }
  Table* t = Find(rec);
  if (!t) Fail("the table is not open");
  return t;
}

bool IndexInRange(const Table& t, int32_t index) {
  if (index >= 0 && index <= t.indexDefs->Count) return true;
  return Fail("index " + std::to_string(index) + " is outside 0.." + std::to_string(t.indexDefs->Count));
}

bool PositionInRange(const Table& t, int32_t position) {
  if (position >= 1 && position <= t.count) return true;
  return Fail("position " + std::to_string(position) + " is outside 1.." + std::to_string(t.count) +
              (t.count == 0 ? " (the table has no records)" : ""));
}

bool Writable(const Table& t) {
  return !t.readOnly || Fail("no permission to write " + t.path + " (it could only be opened for reading)");
}

bool OpenTable(Table& t) {
  const std::string& path = t.path;
  bool regular = false;
  if (!StatFile(path, t.file, regular)) return Fail(SystemReason(errno, path, Access::kRead));
  if (!regular) return Fail(NotAFileReason(path));
  if (IsOpenHere(t.file)) return Fail(path + " is already open in this program");
  t.lockFd = LockFile(path);
  if (t.lockFd < 0) return Fail(LockReason(errno, path));
  struct stat st {};
  if (fstat(t.lockFd, &st) != 0) return Fail(SystemReason(errno, path, Access::kRead));
  if (!(FileId{st.st_dev, st.st_ino} == t.file))
    return Fail(path + " was replaced while it was being opened");
  if (st.st_size == 0) return Fail(path + " is not a table file (it is empty)");

  if (sqlite3_open_v2(PlainPath(path).c_str(), &t.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return FailSqlite(t.db, path);
  t.readOnly = sqlite3_db_readonly(t.db, "main") == 1;
  auto run = [&](const char* sql) { return Exec(t.db, sql) || FailSqlite(t.db, path); };
  // Keep the database lock from the first read until close (nobody else
  // writes underneath, and reads need no locking each), but check the file
  // in a read transaction first: a write transaction would turn an empty
  // file that is not ours into a database.
  if (!run("PRAGMA locking_mode=EXCLUSIVE") || !run("PRAGMA trusted_schema=OFF") ||
      !run("PRAGMA cell_size_check=ON") || !run("PRAGMA cache_size=-16384") ||
      !run("PRAGMA synchronous=EXTRA") || !run("BEGIN"))
    return false;
  const bool ok = ReadDefinitions(t) && PrepareStatements(t) && PrepareOrders(t) && ReadBounds(t);
  ResetGaps(t);
  if (!ok) {
    Exec(t.db, "COMMIT");
    return false;
  }
  if (!run("COMMIT")) return false;
  // Ours: now take the write lock too, so that no other program can start
  // a change of its own.
  if (!t.readOnly && (!run("BEGIN EXCLUSIVE") || !run("COMMIT"))) return false;
  // A file left in another journal mode by some other program is not ours
  // to change; write-ahead logs also do not work on read-only files.
  Stmt mode;
  if (!mode.Prepare(t.db, "PRAGMA journal_mode")) return FailSqlite(t.db, path);
  {
    Use q(mode);
    if (sqlite3_step(*q) != SQLITE_ROW) return FailSqlite(t.db, path);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(*q, 0));
    if (!text || std::strcmp(text, "delete") != 0)
      return Fail(path + " is not a table file (another program left it in journal mode " +
                  (text ? text : "unknown") + ")");
  }

  const TFieldDefBlock& fields = *t.fieldDefs;
  t.readBuffers.assign(fields.Count, nullptr);
  t.stringCapacity.assign(fields.Count, 0);
  for (int i = 0; i < fields.Count; ++i)
    t.readBuffers[static_cast<std::size_t>(i)] = AllocFieldValue(fields.Fields[i].Kind);
  t.rec.FieldDefs = t.fieldDefs.get();
  t.rec.IndexDefs = t.indexDefs.get();
  t.rec.RecordCount = static_cast<int32_t>(t.count);
  t.rec.ReadBuffers = t.readBuffers.data();
  return true;
}

bool GetRecord(TTableRec* rec, int32_t index, int32_t position, void** buffers, int32_t reserved) {
  Table* t = OpenTableOf(rec);
  if (!t) return false;
  if (reserved != 0) return Fail("reserved is " + std::to_string(reserved) + ", but must be 0");
  if (!buffers) return Fail("no read buffers were given");
  if (buffers != t->readBuffers.data()) return Fail("the buffers are not the table's ReadBuffers");
  if (!Resync(*t) || !IndexInRange(*t, index) || !PositionInRange(*t, position)) return false;
  uint32_t id = 0;
  if (!IdAt(*t, index, static_cast<std::size_t>(position - 1), id)) return false;

  auto row = [id] { return "the record in row " + std::to_string(id); };
  Use q(t->selectData);
  sqlite3_bind_int64(*q, 1, id);
  const int rc = sqlite3_step(*q);
  if (rc == SQLITE_DONE) return Damaged(*t, row() + " is missing");
  if (rc != SQLITE_ROW) return FailSqlite(t->db, t->path);
  if (sqlite3_column_type(*q, 0) != SQLITE_BLOB) return Damaged(*t, row() + " is unreadable");
  const auto* data = static_cast<const char*>(sqlite3_column_blob(*q, 0));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(*q, 0));
  if (!data)
    return sqlite3_errcode(t->db) == SQLITE_NOMEM ? Fail(kOutOfMemory)
                                                  : Damaged(*t, row() + " is unreadable");
  if (!CheckRecord(*t->fieldDefs, std::string_view(data, size), t->lengths))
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

bool AddRecord(TTableRec* rec, int32_t index, void* const* values) {
  Table* t = OpenTableOf(rec);
  if (!t) return false;
  if (!values) return Fail("no values were given");
  if (!IndexInRange(*t, index) || !Writable(*t) || !Resync(*t)) return false;
  const TFieldDefBlock& fields = *t->fieldDefs;
  std::string why;
  if (!EncodeRecord(fields, values, t->scratch, &why)) return Fail(why);
  if (t->count >= INT32_MAX || t->maxId >= UINT32_MAX)
    return Fail("the table holds as many records as it can");
  const int64_t id = t->maxId + 1;

  // The record's key values, once: one per key column, in the order of
  // Table::keyFields; every order takes its keys from these.
  std::vector<KeyValue> columnKeys(t->keyFields.size());
  for (std::size_t k = 0; k < t->keyFields.size(); ++k) {
    const int field = t->keyFields[k];
    columnKeys[k] = MakeKey(fields.Fields[field - 1].Kind, values[field - 1]);
  }

  if (!Exec(t->db, "BEGIN IMMEDIATE")) return FailSqlite(t->db, t->path);
  bool ok;
  {
    Use q(t->insert);
    sqlite3_bind_int64(*q, 1, id);
    ok = sqlite3_bind_blob64(*q, 2, t->scratch.data(), t->scratch.size(), SQLITE_STATIC) == SQLITE_OK ||
         FailSqlite(t->db, t->path);
    for (std::size_t k = 0; ok && k < columnKeys.size(); ++k)
      ok = BindKey(*q, static_cast<int>(k) + 3, columnKeys[k]) || FailSqlite(t->db, t->path);
    ok = ok && (sqlite3_step(*q) == SQLITE_DONE || FailSqlite(t->db, t->path));
  }
  if (ok) {
    Use q(t->setCount);
    sqlite3_bind_int64(*q, 1, t->count + 1);
    ok = sqlite3_step(*q) == SQLITE_DONE || FailSqlite(t->db, t->path);
  }
  if (!ok) {
    Exec(t->db, "ROLLBACK");
    return false;
  }
  if (!Commit(*t, t->count + 1)) return false;

  // Stored; now the memory of the orders follows.
  ++t->count;
  t->rec.RecordCount = static_cast<int32_t>(t->count);
  if (t->count == 1) t->minId = id;
  t->maxId = id;  // one more id at the top: no new gap
  std::vector<KeyValue> newKey, probe;
  for (std::size_t k = 0; k < t->orders.size(); ++k) {
    Order& order = *t->orders[k];
    order.window.clear();
    if (!order.loaded) continue;
    try {
      if (k == 0) {
        order.ids.Append(static_cast<uint32_t>(id));
        continue;
      }
      newKey.clear();
      for (std::size_t column : order.keyColumns) newKey.push_back(columnKeys[column]);
      // After every record whose key is not greater: equal keys keep the
      // order of adding.
      bool failed = false;
      const std::size_t pos = order.ids.LowerBound([&](uint32_t other) {
        if (failed || !FetchKeys(order, other, probe)) {
          failed = true;
          return false;
        }
        return CompareKeys(probe, newKey) <= 0;
      });
      if (failed)
        order.Unload();
      else
        order.ids.Insert(pos, static_cast<uint32_t>(id));
    } catch (...) {
      order.Unload();
    }
  }
  return true;
}

bool DelRecord(TTableRec* rec, int32_t index, int32_t position) {
  Table* t = OpenTableOf(rec);
  if (!t) return false;
  if (!Writable(*t) || !Resync(*t) || !IndexInRange(*t, index) || !PositionInRange(*t, position))
    return false;
  const auto pos = static_cast<std::size_t>(position - 1);
  uint32_t id = 0;
  if (!IdAt(*t, index, pos, id)) return false;

  // The record's keys, to find it in the other orders afterwards.
  std::vector<std::vector<KeyValue>> oldKeys(t->orders.size());
  for (std::size_t k = 1; k < t->orders.size(); ++k) {
    Order& order = *t->orders[k];
    if (order.loaded && static_cast<int>(k) != index && !FetchKeys(order, id, oldKeys[k])) order.Unload();
  }

  if (!Exec(t->db, "BEGIN IMMEDIATE")) return FailSqlite(t->db, t->path);
  bool ok;
  {
    Use q(t->remove);
    sqlite3_bind_int64(*q, 1, id);
    ok = sqlite3_step(*q) == SQLITE_DONE || FailSqlite(t->db, t->path);
    ok = ok && (sqlite3_changes(t->db) == 1 ||
                Damaged(*t, "the record in row " + std::to_string(id) + " could not be found"));
  }
  if (ok) {
    Use q(t->setCount);
    sqlite3_bind_int64(*q, 1, t->count - 1);
    ok = sqlite3_step(*q) == SQLITE_DONE || FailSqlite(t->db, t->path);
  }
  if (!ok) {
    Exec(t->db, "ROLLBACK");
    return false;
  }
  if (!Commit(*t, t->count - 1)) return false;

  --t->count;
  t->rec.RecordCount = static_cast<int32_t>(t->count);
  if (ReadBounds(*t)) {
    AddGap(*t, id);
  } else {
    t->gapsKnown = false;  // keeps the old maxId: new ids stay above every old one
    t->gaps.clear();
  }
  std::vector<KeyValue> probe;
  for (std::size_t k = 0; k < t->orders.size(); ++k) {
    Order& order = *t->orders[k];
    order.window.clear();
    if (!order.loaded) continue;
    std::size_t at = pos;
    if (static_cast<int>(k) != index) {
      if (k == 0) {
        at = order.ids.LowerBound([&](uint32_t other) { return other < id; });
      } else {
        bool failed = false;
        at = order.ids.LowerBound([&](uint32_t other) {
          if (other == id) return false;  // the deleted row itself: its keys are gone now
          if (failed || !FetchKeys(order, other, probe)) {
            failed = true;
            return false;
          }
          const int c = CompareKeys(probe, oldKeys[k]);
          return c < 0 || (c == 0 && other < id);
        });
        if (failed) at = order.ids.size();
      }
    }
    if (at < order.ids.size() && order.ids.At(at) == id)
      order.ids.Erase(at);
    else
      order.Unload();  // not where it should be: read the order again when needed
  }
  return true;
}

}  // namespace

// ------------------------------------------------------------- operations

bool Create(const char* path, const TFieldDefBlock* fieldDefs, const TIndexDefBlock* indexDefs) {
  Call call;
  if (!path) return call.Result(Fail("no path was given"));
  if (!*path) return call.Result(Fail("the path is empty"));
  if (!fieldDefs) return call.Result(Fail("no field definitions were given"));
  if (!indexDefs) return call.Result(Fail("no index definitions were given"));
  return call.Result(BuildFile(path, *fieldDefs, *indexDefs, 0, nullptr));
}

bool BulkCreate(const char* path, const TFieldDefBlock& fieldDefs, const TIndexDefBlock& indexDefs,
                int64_t count, const FillRecord& fill) {
  Call call;
  if (!path) return call.Result(Fail("no path was given"));
  if (!*path) return call.Result(Fail("the path is empty"));
  if (!fill) return call.Result(Fail("no way to fill the records was given"));
  return call.Result(BuildFile(path, fieldDefs, indexDefs, count, &fill));
}

TTableRec* Open(const char* path) {
  Call call;
  if (!path || !*path) {
    Fail(path ? "the path is empty" : "no path was given");
    return call.Result<TTableRec>(nullptr);
  }
  auto t = std::make_unique<Table>();
  t->path = path;
  if (!OpenTable(*t)) return call.Result<TTableRec>(nullptr);
  if (!Register(t.get())) {
    Fail(t->path + " is already open in this program");
    return call.Result<TTableRec>(nullptr);
  }
  return call.Result(&t.release()->rec);
}

bool Get(TTableRec* table, int32_t index, int32_t position, void** buffers, int32_t reserved) {
  Call call;
  return call.Result(GetRecord(table, index, position, buffers, reserved));
}

bool Add(TTableRec* table, int32_t index, void* const* values) {
  Call call;
  return call.Result(AddRecord(table, index, values));
}

bool Del(TTableRec* table, int32_t index, int32_t position) {
  Call call;
  return call.Result(DelRecord(table, index, position));
}

void Close(TTableRec* table) { delete Unregister(table); }

}  // namespace vek
