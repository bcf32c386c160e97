// The table engine: one SQLite database per table file.
//
// A record is stored as one row: its bytes exactly as the value buffers held
// them, plus a sort-key column for every field used by an index, and one
// SQLite index per table index on those columns. Row ids grow with every
// add, so "order of adding" is row id order and ties in an index are broken
// by row id. Positions are found through the counted ranges of each order
// (Orders.h), which every change keeps in the same transaction.
//
// A change outside a batch is one transaction, durable when it returns. In a
// batch every change runs inside the batch's transaction: a change that
// fails is undone alone and the batch goes on, unless SQLite rolled the
// whole transaction back (an I/O error, a full disk), and then the batch is
// rolled back whole and its end reports that. The counts of the ranges are
// written once, when the batch ends.
//
// Every operation that fails says why (Errors.h): each refusal and each
// failing step sets the reason where it happens.
#include "Engine.h"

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
#include "Errors.h"
#include "FieldKinds.h"
#include "Files.h"
#include "Format.h"
#include "Orders.h"
#include "Sqlite.h"
#include "Table.h"
#include "TableDef.h"
#include "ValueBuffers.h"

namespace vek {

using namespace detail;

namespace {

// SQLite's page cache of an open table, in KiB: for reading, and during a
// batch.
constexpr int kCacheKb = 16384;
constexpr int kBatchCacheKb = 32768;

bool Writable(const Table& t) { return !t.readOnly || Fail(ReadOnlyReason(t.path)); }

// How long an open table waits for another program's change to end before
// a write of its own gives up.
constexpr int kBusyMillis = 5000;

// A URI for SQLite that opens path for reading as a file nobody changes.
std::string ImmutableUri(const std::string& path) {
  std::string uri = "file:";
  static const char kHex[] = "0123456789ABCDEF";
  for (const unsigned char c : PlainPath(path)) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + "?immutable=1";
}

// The journal mode SQLite reports for the open file, "" when it cannot.
std::string JournalMode(Table& t) {
  Stmt mode;
  if (!mode.Prepare(t.db, "PRAGMA journal_mode")) return "";
  Use q(mode);
  if (sqlite3_step(*q) != SQLITE_ROW) return "";
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(*q, 0));
  return text ? text : "";
}

// Brings a file of an earlier format to this one: the range tables of
// version 1 and the group tables, with the format version, then the
// write-ahead log. Needs the table alone. Each step is whole on its own,
// and a file left between them is taken up again at the next open. A
// version 3 file that another program has open is used as it is, without
// groups, until an open finds it alone.
bool BringUpToDate(Table& t) {
  auto run = [&](const char* sql) { return Exec(t.db, sql) || FailSqlite(t.db, t.path); };
  if (!sqlite3_get_autocommit(t.db) && !run("COMMIT")) return false;
  if (!Relock(t.lockFd.Get(), Lock::kAlone)) {
    if (errno == EWOULDBLOCK && t.version == kFormatVersion3 && !t.alone)
      return Relock(t.lockFd.Get(), Lock::kShared) || Fail(LockReason(errno, t.path));
    return Fail(LockReason(errno, t.path));
  }
  bool ok = true;
  if (t.version != kFormatVersion) ok = Upgrade(t);
  if (ok && JournalMode(t) != "wal") {
    ok = Exec(t.db, "PRAGMA journal_mode=WAL") || FailSqlite(t.db, t.path);
    ok = ok &&
         (JournalMode(t) == "wal" ||
          Fail(t.path + " cannot be shared between programs on its file system (no write-ahead log can be"
                        " kept beside it)"));
  }
  if (!t.alone && !Relock(t.lockFd.Get(), Lock::kShared) && ok)
    return Fail(SystemReason(errno, t.path, Access::kRead));
  return ok;
}

// Whether the last failure of db was in making or mapping the log's
// shared-memory index.
bool SharedIndexFailed(sqlite3* db) {
  if (!db) return false;
  switch (sqlite3_extended_errcode(db)) {
    case SQLITE_IOERR_SHMOPEN:
    case SQLITE_IOERR_SHMSIZE:
    case SQLITE_IOERR_SHMMAP:
    case SQLITE_IOERR_SHMLOCK: return true;
    default: return false;
  }
}

bool OpenTable(Table& t) {
  const std::string& path = t.path;
  bool regular = false;
  if (!StatFile(path, t.file, regular)) return Fail(SystemReason(errno, path, Access::kRead));
  if (!regular) return Fail(NotAFileReason(path));
  if (IsOpenHere(t.file)) return Fail(path + " is already open in this program");
  // On a file system where programs cannot share a table, one program at
  // a time has it, alone.
  bool alone = !CanShare(path);
  t.alone = alone;
  // A program closing the table holds it alone for a moment, to remove an
  // empty log: wait that moment out.
  for (int tries = 0;; ++tries) {
    t.lockFd = LockFile(path, alone ? Lock::kAlone : Lock::kShared);
    if (t.lockFd.Valid()) break;
    if (errno != EWOULDBLOCK || tries == 50) {
      if (alone && errno == EWOULDBLOCK)
        return Fail(path + " is open in another program (on a network file system a table is used by one" +
                    " program at a time)");
      return Fail(LockReason(errno, path));
    }
    ::usleep(2000);
  }
  struct stat st {};
  if (fstat(t.lockFd.Get(), &st) != 0) return Fail(SystemReason(errno, path, Access::kRead));
  if (!(FileId{st.st_dev, st.st_ino} == t.file))
    return Fail(path + " was replaced while it was being opened");
  if (st.st_size == 0) return Fail(path + " is not a table file (it is empty)");

  auto run = [&](const char* sql) { return Exec(t.db, sql) || FailSqlite(t.db, path); };
  // Connects and reads the definitions in a read transaction (a write
  // transaction would turn an empty file that is not ours into a database).
  // Calls on one table never overlap, so its connection needs no lock of
  // its own around every SQLite call (a read of a record makes several).
  auto connect = [&](bool immutable) {
    CloseDb(t.db);
    const int rc =
        immutable ? sqlite3_open_v2(ImmutableUri(path).c_str(), &t.db,
                                    SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr)
                  : sqlite3_open_v2(PlainPath(path).c_str(), &t.db,
                                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) return FailSqlite(t.db, path);
    t.readOnly = sqlite3_db_readonly(t.db, "main") == 1;
    sqlite3_busy_timeout(t.db, kBusyMillis);
    // Alone, the log's index is kept in this program's memory: no shared
    // memory file, which a network file system cannot keep in step.
    if (alone && !immutable && !run("PRAGMA locking_mode=EXCLUSIVE")) return false;
    return run("PRAGMA trusted_schema=OFF") && run("PRAGMA cell_size_check=ON") &&
           run(("PRAGMA cache_size=" + std::to_string(-kCacheKb)).c_str()) &&
           run("PRAGMA synchronous=FULL") && run("BEGIN") && ReadDefinitions(t);
  };
  bool immutable = false;
  bool connected = connect(false);
  if (!connected && !alone && SharedIndexFailed(t.db)) {
    // The log's shared index cannot be made beside the file (no room for
    // it, a file size limit): one program at a time has the table, and its
    // log's index is kept in memory.
    const std::string reason = LastError();
    if (!Relock(t.lockFd.Get(), Lock::kAlone))
      return Fail(errno == EWOULDBLOCK
                      ? path + " is open in another program, and cannot be shared with it here (" + reason +
                            ")"
                      : LockReason(errno, path));
    alone = t.alone = true;
    RemoveEmptyLog(path);
    connected = connect(false);
  }
  if (!connected) {
    // A table in a folder where nothing can be written (read-only media)
    // has no room for the log's shared index; with no log beside it, no
    // program can be changing it, and it is read as a file that stays.
    const std::string reason = LastError();
    if (Exists(path + "-wal") || ::faccessat(AT_FDCWD, DirectoryOf(path).c_str(), W_OK, AT_EACCESS) == 0 ||
        !connect(true))
      return Fail(reason);
    immutable = true;
    t.readOnly = true;
  }
  const std::string mode = immutable ? "wal" : JournalMode(t);
  // A file left in another journal mode by some other program is not ours
  // to change; an earlier layout never has a write-ahead log.
  if ((mode != "wal" && mode != "delete") || (mode == "wal" && t.version < kFormatVersion3 && !immutable))
    return Fail(path + " is not a table file (another program left it in journal mode " +
                (mode.empty() ? "unknown" : mode) + ")");
  if (!PrepareStatements(t)) return false;
  MakeOrders(t);
  if (!immutable && (t.version != kFormatVersion || mode != "wal")) {
    if (!t.readOnly) {
      if (!BringUpToDate(t)) return false;
    } else if (t.version == kFormatVersion1) {
      return Fail(path + " was made by an earlier version and must be opened once with permission to write" +
                  " to bring it up to date");
    }
  }
  if (!FirstSnapshot(t)) return false;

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

// The bytes of the record in row `id`; empty when it cannot be read.
std::string StoredData(Table& t, int64_t id) {
  Use q(t.selectData);
  sqlite3_bind_int64(*q, 1, id);
  if (sqlite3_step(*q) != SQLITE_ROW || sqlite3_column_type(*q, 0) != SQLITE_BLOB) return {};
  std::string record;
  if (!AppendRecord(t, *q, 0, 1, record)) return {};
  return record;
}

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

bool BeginBatchOf(TTableRec* rec) {
  Table* t = ReadyTable(rec);
  if (!t) return false;
  if (t->batch.open) return Fail("a batch is under way already");
  if (!Writable(*t) || !Resync(*t)) return false;
  // The batch's changes may be at positions read before it began: it starts
  // only on the newest state.
  switch (TakeWriteLock(*t)) {
    case WriteLock::kTaken: break;
    case WriteLock::kFailed: return false;
    case WriteLock::kStale: return ChangedElsewhere();
  }
  t->batch = Table::Batch{true, false, "", t->count, t->minId, t->maxId};
  ViewsBatchEnded(*t);
  // A batch keeps its changed pages in memory rather than spilling them to
  // the log, where each would be read back through the log's index and
  // written again when the log is folded in.
  Exec(t->db, "PRAGMA cache_size=" + std::to_string(-kBatchCacheKb));
  return true;
}

bool EndBatchOf(TTableRec* rec, bool commit) {
  Table* t = OpenTableOf(rec);
  if (!t) return false;
  if (!t->batch.open) return Fail("no batch is under way");
  // The cache goes back to its size for reading once the batch has ended.
  struct CacheBack {
    sqlite3* db;
    ~CacheBack() { Exec(db, "PRAGMA cache_size=" + std::to_string(-kCacheKb)); }
  } cacheBack{t->db};
  Table::Batch& batch = t->batch;
  if (batch.broken) {
    const std::string reason = batch.reason;
    batch = Table::Batch{};
    return !commit || Fail("the batch was rolled back after a failure (" + reason + ")");
  }
  if (!commit) {
    if (!Exec(t->db, "ROLLBACK")) t->outOfStep = true;  // read the file again before the next call
    RestoreBatch(*t);
    batch = Table::Batch{};
    return true;
  }
  bool ok = Flush(*t);
  if (ok) {
    Use q(t->setCount);
    sqlite3_bind_int64(*q, 1, t->count);
    ok = sqlite3_step(*q) == SQLITE_DONE || FailSqlite(t->db, t->path);
  }
  if (ok && !Exec(t->db, "COMMIT")) {
    // As in Commit: the stored count tells whether it reached the file, when
    // the batch changed it; else the memory is read again from the file.
    const std::string reason = SqliteReason(t->db, t->path);
    Exec(t->db, "ROLLBACK");
    const int64_t stored = StoredCount(*t);
    if (stored == t->count && t->count != batch.count) {
      batch = Table::Batch{};
      ViewsBatchEnded(*t);
      return true;
    }
    if (stored != batch.count || t->count == batch.count) t->outOfStep = true;
    RestoreBatch(*t);
    batch = Table::Batch{};
    return Fail(reason);
  }
  if (!ok) {
    Exec(t->db, "ROLLBACK");
    RestoreBatch(*t);
  }
  batch = Table::Batch{};
  ViewsBatchEnded(*t);
  return ok;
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
  if (!PositionOfKey(*t, index, key, before)) return false;
  if (before > t->count)
    return Damaged(*t, "the order of index " + std::to_string(index) +
                           " holds more records than the record count (" + std::to_string(t->count) + ")");
  *position = static_cast<int32_t>(before + 1);
  return true;
}

bool CheckTable(TTableRec* rec) {
  Table* t = ReadyTable(rec);
  if (!t) return false;
  if (t->batch.open) return Fail("the table cannot be checked while a batch is under way");
  if (!Resync(*t)) return false;
  {
    Stmt check;
    if (!check.Prepare(t->db, "PRAGMA integrity_check(1)")) return FailSqlite(t->db, t->path);
    Use q(check);
    if (sqlite3_step(*q) != SQLITE_ROW) return FailSqlite(t->db, t->path);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(*q, 0));
    std::string said = text ? text : "";
    if (said != "ok") {
      for (char& c : said)
        if (c == '\n' || c == '\r') c = ' ';
      while (!said.empty() && (said.back() == ' ' || said.back() == '.')) said.pop_back();
      return Damaged(*t, "its storage does not pass SQLite's integrity check (" + said + ")");
    }
  }
  // Every record: its bytes match the fields, its key columns its values.
  const TFieldDefBlock& fields = *t->fieldDefs;
  const std::string sql = "SELECT id, " + t->dataColumn + KeyColumnList(*t);
  Stmt records;
  if (!records.Prepare(t->db, sql + " FROM vek_records")) return FailSqlite(t->db, t->path);
  int64_t held = 0;
  {
    Use q(records);
    int rc;
    std::vector<const char*> at(static_cast<std::size_t>(fields.Count));
    while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
      ++held;
      const int64_t id = sqlite3_column_int64(*q, 0);
      const std::string row = "the record in row " + std::to_string(id);
      if (id < 1 || id > UINT32_MAX) return Damaged(*t, "a row number is outside 1..4294967295");
      if (sqlite3_column_type(*q, 1) != SQLITE_BLOB) return Damaged(*t, row + " is unreadable");
      t->scratch.clear();
      if (!AppendRecord(*t, *q, 1, 2, t->scratch) || !CheckRecord(fields, t->scratch, t->lengths))
        return Damaged(*t, row + " does not match the field definitions");
      const char* data = t->scratch.data();
      std::size_t offset = 0;
      for (int f = 0; f < fields.Count; ++f) {
        at[static_cast<std::size_t>(f)] = data + offset;
        offset += fields.Fields[f].Kind == fkString
                      ? 4 + static_cast<std::size_t>(t->lengths[static_cast<std::size_t>(f)])
                      : FieldValueSize(fields.Fields[f].Kind);
      }
      for (std::size_t k = 0; k < t->keyFields.size(); ++k) {
        const int field = t->keyFields[k];
        const int type = sqlite3_column_type(*q, static_cast<int>(k) + 2);
        const KeyValue want = MakeKey(fields.Fields[field - 1].Kind, at[static_cast<std::size_t>(field - 1)]);
        const KeyValue have = ColumnKey(*q, static_cast<int>(k) + 2);
        if ((type != SQLITE_INTEGER && type != SQLITE_BLOB) || CompareKeys({want}, {have}) != 0)
          return Damaged(*t, "the sort key of field " + std::to_string(field) + " in row " +
                                 std::to_string(id) + " does not match its value");
      }
    }
    if (rc != SQLITE_DONE) return FailSqlite(t->db, t->path);
  }
  if (held != t->count)
    return Damaged(*t, "its record count " + std::to_string(t->count) + " does not match the " +
                           std::to_string(held) + " records it holds");
  return CheckRanges(*t);
}

}  // namespace

// ------------------------------------------------------------- operations

bool Create(const char* path, const TFieldDefBlock* fieldDefs, const TIndexDefBlock* indexDefs) {
  Call call;
  if (!path) return call.Result(Fail("no path was given"));
  if (!*path) return call.Result(Fail("the path is empty"));
  if (!fieldDefs) return call.Result(Fail("no field definitions were given"));
  if (!indexDefs) return call.Result(Fail("no index definitions were given"));
  // A new table takes no two fields, and no two indexes, of one name; files
  // that already hold such names still open.
  std::string why;
  if (ValidFieldDefs(*fieldDefs) && ValidIndexDefs(*indexDefs, fieldDefs->Count) &&
      !DistinctNames(*fieldDefs, *indexDefs, &why))
    return call.Result(Fail(why));
  return call.Result(BuildFile(path, *fieldDefs, *indexDefs));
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

bool BeginBatch(TTableRec* table) {
  Call call;
  return call.Result(BeginBatchOf(table));
}

bool EndBatch(TTableRec* table, bool commit) {
  Call call;
  return call.Result(EndBatchOf(table, commit));
}

bool Check(TTableRec* table) {
  Call call;
  return call.Result(CheckTable(table));
}

bool Put(TTableRec* table, int32_t index, int32_t position, void* const* values) {
  Call call;
  return call.Result(PutRecord(table, index, position, values));
}

bool Find(TTableRec* table, int32_t index, void* const* values, int32_t* position) {
  Call call;
  return call.Result(FindKey(table, index, values, position));
}

int32_t FormatVersion(const TTableRec* table) {
  Call call;
  const Table* t = OpenTableOf(table);
  return call.Result(t != nullptr) ? t->version : 0;
}

bool CanWrite(const TTableRec* table) {
  Call call;
  const Table* t = OpenTableOf(table);
  return call.Result(t != nullptr && Writable(*t));
}

int32_t Refresh(TTableRec* table) {
  Call call;
  Table* t = OpenTableOf(table);
  bool changed = false;
  if (!call.Result(t != nullptr && MoveToNewest(*t, changed))) return -1;
  return changed ? 1 : 0;
}

void Close(TTableRec* table) { delete Unregister(table); }

}  // namespace vek
