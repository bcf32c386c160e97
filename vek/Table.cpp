/*
 * Keeps what the operations on an open table share: its SQL statements, the record count, row id
 * bounds and orders held in memory, and a process-wide register that leads from the caller's
 * record to the table. An operation enters through ReadyTable, which looks the table up and sees
 * that a snapshot is open before anything is read. ReadMemory renews the memory from the file,
 * while RestoreBatch puts back the values saved with the batch. The statement texts and the orders
 * are built from the key fields, so those must be settled first.
 */
#include "Table.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "Change.h"
#include "Errors.h"
#include "Format.h"
#include "ValueBuffers.h"

namespace vek::detail {

Table::~Table() {
  // Whatever is open ends without a commit: a batch, or a change that could
  // not roll itself back, is undone; a snapshot is let go.
  RollBack(*this);
  // After the rollback, which has a statement of its own, and before CloseDb: sqlite3_close_v2
  // puts off the real closing while a statement is still unfinalized, and the steps below count on
  // the file being closed.
  FinalizeStatements(*this);
  CloseDb(db);
  // The last connection that can write folds the log into the file and
  // removes it; one that could only read cannot. When no other program has
  // the table open and the log holds nothing, nothing is left beside it.
  try {
    if (lockFd.Valid() && Relock(lockFd.Get(), Lock::kAlone)) RemoveEmptyLog(path);
  } catch (...) {
    // Out of memory for the log's name: the log stays, as after a crash.
  }
  lockFd.Reset();  // after SQLite has closed its own descriptor
  for (void* buffer : readBuffers) FreeFieldValue(buffer);
}

// Finalize also drops a deferred statement's text, so none of these can be used again until it is
// deferred anew.
void FinalizeStatements(Table& t) noexcept {
  t.orders.clear();
  for (Stmt* s : {&t.selectData, &t.insert, &t.update, &t.remove, &t.setCount, &t.storedCount, &t.bounds,
                  &t.boundsBeside, &t.keysOf, &t.takeLock, &t.dataVersionOf, &t.begin, &t.beginWrite,
                  &t.commit, &t.rollback})
    s->Finalize();
}

Table* OpenTableOf(const TTableRec* rec) {
  if (!rec) {
    Fail("no table was given");
    return nullptr;
  }
  Table* t = Find(rec);
  if (!t) Fail("the table is not open");
  return t;
}

// Null means that the reason has been set. Beginning a snapshot can reread the memory, so look up
// positions and row ids after this call, not before it.
Table* ReadyTable(TTableRec* rec) {
  Table* t = OpenTableOf(rec);
  return t && EnsureSnapshot(*t) ? t : nullptr;
}

// Gives the values in the order of t.keyFields, which EntryOf relies on. Without key fields it
// succeeds with an empty list and does not look whether the row exists; keysOf has no text then.
bool ReadKeyColumns(Table& t, int64_t id, std::vector<KeyValue>& columns) {
  columns.clear();
  if (t.keyFields.empty()) return true;
  Use q(t.keysOf);
  sqlite3_bind_int64(*q, 1, id);
  const int rc = sqlite3_step(*q);
  if (rc == SQLITE_DONE) return Damaged(t, "the record in row " + std::to_string(id) + " is missing");
  if (rc != SQLITE_ROW) return FailSqlite(t.db, t.path);
  for (std::size_t k = 0; k < t.keyFields.size(); ++k) columns.push_back(ColumnKey(*q, static_cast<int>(k)));
  return true;
}

bool AppendRecord(Table& t, sqlite3_stmt* stmt, int dataColumn, int keysColumn, std::string& out) {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, dataColumn));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, dataColumn));
  // SQLite gives a null pointer for an empty blob too, so only null with a size above 0 is a
  // failure.
  if (bytes == nullptr && size > 0) return false;
  const std::string_view stored(bytes == nullptr ? "" : bytes, size);
  if (!t.layout.Compact()) {
    out.append(stored);
    return true;
  }
  // A compact record is put together from its stored bytes and the key columns. The refs point
  // into the statement's own memory, so they hold only until it is stepped or reset.
  t.keyRefs.resize(t.keyFields.size());
  for (std::size_t k = 0; k < t.keyFields.size(); ++k) {
    const int column = keysColumn + static_cast<int>(k);
    KeyRef& key = t.keyRefs[k];
    switch (sqlite3_column_type(stmt, column)) {
      case SQLITE_INTEGER:
        key.type = KeyRef::kInteger;
        key.integer = sqlite3_column_int64(stmt, column);
        break;
      case SQLITE_BLOB: {
        const auto* b = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
        key.type = b == nullptr && n > 0 ? KeyRef::kOther : KeyRef::kBlob;
        key.bytes = std::string_view(b == nullptr ? "" : b, n);
        break;
      }
      default: key.type = KeyRef::kOther;
    }
  }
  const std::size_t before = out.size();
  if (t.layout.Load(stored, t.keyRefs.data(), out)) return true;
  // Takes back whatever was appended, so a failure leaves out as it came.
  out.resize(before);
  return false;
}

std::string KeyColumnList(const Table& t) {
  std::string list;
  for (int field : t.keyFields) list += ", " + KeyColumn(field);
  return list;
}

std::string_view StoredBytes(Table& t, std::string_view record) { return t.layout.Store(record, t.stored); }

// Order 0 has no key columns, so its entries have an empty key and are told apart by id alone.
Entry EntryOf(const Order& order, const std::vector<KeyValue>& columns, int64_t id) {
  Entry e;
  for (std::size_t column : order.keyColumns) e.key.push_back(columns[column]);
  e.id = id;
  return e;
}

Entry EntryOf(const Table& t, int index, const std::vector<KeyValue>& columns, int64_t id) {
  return EntryOf(*t.orders[static_cast<std::size_t>(index)], columns, id);
}

bool Damaged(const Table& t, const std::string& where) { return Fail(t.path + " is damaged: " + where); }

bool CountOutOfRange(const Table& t, int64_t count) {
  return Damaged(t,
                 "its record count " + std::to_string(count) + " is outside 0.." + std::to_string(INT32_MAX));
}

// Nothing is compiled here, so a faulty text shows up only at the statement's first use. The
// parameters are numbered as WriteRecord binds them: ?1 the row id, ?2 the data, and ?3 onwards
// the key columns in the order of t.keyFields.
bool PrepareStatements(Table& t) {
  sqlite3* db = t.db;
  std::string insertSql = "INSERT INTO vek_records(id, " + t.dataColumn;
  std::string values = "?1, ?2";
  for (std::size_t i = 0; i < t.keyFields.size(); ++i) {
    insertSql += ", " + KeyColumn(t.keyFields[i]);
    values += ", ?" + std::to_string(i + 3);
  }
  insertSql += ") VALUES(" + values + ")";
  std::string updateSql = "UPDATE vek_records SET " + t.dataColumn + " = ?2";
  for (std::size_t i = 0; i < t.keyFields.size(); ++i)
    updateSql += ", " + KeyColumn(t.keyFields[i]) + " = ?" + std::to_string(i + 3);
  updateSql += " WHERE id = ?1";
  t.selectData.Defer(db, "SELECT " + t.dataColumn + KeyColumnList(t) + " FROM vek_records WHERE id = ?1");
  t.insert.Defer(db, insertSql);
  t.update.Defer(db, updateSql);
  t.remove.Defer(db, "DELETE FROM vek_records WHERE id = ?1");
  t.setCount.Defer(db, "UPDATE vek_meta SET record_count = ?1 WHERE id = 1");
  t.storedCount.Defer(db, "SELECT record_count FROM vek_meta WHERE id = 1");
  // Two subqueries, since SQLite finds a lone min or max at one end of the tree but scans the
  // table when both are asked of one SELECT.
  t.bounds.Defer(db, "SELECT (SELECT min(id) FROM vek_records), (SELECT max(id) FROM vek_records)");
  // With ids 3, 4 and 9 and ?1 = 3 this gives 4 and NULL; with ?1 = 9 it gives NULL and 4.
  t.boundsBeside.Defer(db,
                       "SELECT (SELECT min(id) FROM vek_records WHERE id > ?1), "
                       "(SELECT max(id) FROM vek_records WHERE id < ?1)");
  // Changes no value: the write alone makes SQLite take the write lock inside the read transaction
  // already open.
  t.takeLock.Defer(db, "UPDATE vek_meta SET record_count = record_count WHERE id = 1");
  t.dataVersionOf.Defer(db, "PRAGMA data_version");
  PrepareTransactions(t);
  if (!t.keyFields.empty()) {
    std::string columns;
    for (int field : t.keyFields) columns += (columns.empty() ? "" : ", ") + KeyColumn(field);
    t.keysOf.Defer(db, "SELECT " + columns + " FROM vek_records WHERE id = ?1");
  }
  return true;
}

void PrepareTransactions(Table& t) {
  sqlite3* db = t.db;
  t.begin.Defer(db, "BEGIN");
  t.beginWrite.Defer(db, "BEGIN IMMEDIATE");
  t.commit.Defer(db, "COMMIT");
  t.rollback.Defer(db, "ROLLBACK");
}

void MakeOrders(Table& t) {
  for (int k = 0; k <= t.indexDefs->Count; ++k) {
    auto order = std::make_unique<Order>();
    order->index = k;
    order->rangeTable = RangeTable(k);
    order->groupTable = GroupTable(k);
    if (k > 0) {
      order->keyFields = IndexKeyFields(t.indexDefs->Indexes[k - 1]);
      for (int field : order->keyFields) {
        // The binary search needs t.keyFields ascending and holding every index field. With key
        // fields 2, 5, 7, an index on 7 then 2 gets the key columns 2, 0.
        const auto at = std::lower_bound(t.keyFields.begin(), t.keyFields.end(), field);
        order->keyColumns.push_back(static_cast<std::size_t>(at - t.keyFields.begin()));
      }
    }
    t.orders.push_back(std::move(order));
  }
}

int64_t StoredCount(Table& t) {
  Use q(t.storedCount);
  const int rc = sqlite3_step(*q);
  if (rc == SQLITE_ROW) return sqlite3_column_int64(*q, 0);
  if (rc == SQLITE_DONE)
    Damaged(t, "its record count is missing");
  else
    FailSqlite(t.db, t.path);
  return -1;
}

bool Resync(Table& t) { return !t.outOfStep || ReadMemory(t, false); }

// Everything is read into locals before the memory is touched, so a failed read leaves the old
// state and outOfStep as they were.
bool ReadMemory(Table& t, bool elsewhere) {
  const int64_t stored = StoredCount(t);
  if (stored < 0) return false;
  if (stored > INT32_MAX) return CountOutOfRange(t, stored);
  int64_t minId = 1, maxId = 0;
  if (!ReadBounds(t, minId, maxId)) return false;
  ViewsLost(t, elsewhere);
  ForgetOrders(t);
  t.count = stored;
  t.rec.RecordCount = static_cast<int32_t>(stored);
  t.minId = minId;
  t.maxId = maxId;
  t.outOfStep = false;
  return true;
}

// Works without reading the file, from the count and bounds saved in t.batch.
void RestoreBatch(Table& t) noexcept {
  ForgetOrders(t);
  ViewsBatchRolledBack(t);
  t.count = t.batch.count;
  t.rec.RecordCount = static_cast<int32_t>(t.count);
  t.minId = t.batch.minId;
  t.maxId = t.batch.maxId;
}

namespace {

// Guards both containers below, but only during a lookup or change; it does not keep a found table
// alive.
std::mutex g_mutex;
std::map<const TTableRec*, Table*> g_tables;
std::set<FileId> g_files;

}  // namespace

Table* Find(const TTableRec* rec) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_tables.find(rec);
  return it == g_tables.end() ? nullptr : it->second;
}

bool IsOpenHere(const FileId& file) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_files.count(file) != 0;
}

// False, with no reason set, when the file is already open here. The key is the address of t->rec,
// so a registered table must stay where it is in memory.
bool Register(Table* t) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_files.count(t->file)) return false;
  // Both or neither, also when memory runs out in between.
  const auto file = g_files.insert(t->file).first;
  try {
    g_tables[&t->rec] = t;
  } catch (...) {
    g_files.erase(file);
    throw;
  }
  return true;
}

// Only takes the table out of the register and hands it back, without destroying it; a second call
// for the same record gives null.
Table* Unregister(const TTableRec* rec) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_tables.find(rec);
  if (it == g_tables.end()) return nullptr;
  Table* t = it->second;
  g_tables.erase(it);
  g_files.erase(t->file);
  return t;
}

}  // namespace vek::detail
