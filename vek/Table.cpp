#include "Table.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "Errors.h"
#include "Format.h"
#include "ValueBuffers.h"

namespace vek::detail {

Table::~Table() {
  if (batch.open && !batch.broken && db) Exec(db, "ROLLBACK");
  orders.clear();
  selectData.Finalize();
  insert.Finalize();
  update.Finalize();
  remove.Finalize();
  setCount.Finalize();
  storedCount.Finalize();
  bounds.Finalize();
  keysOf.Finalize();
  takeLock.Finalize();
  dataVersionOf.Finalize();
  if (db && !sqlite3_get_autocommit(db)) Exec(db, "COMMIT");  // the snapshot
  CloseDb(db);
  // The last connection that can write folds the log into the file and
  // removes it; one that could only read cannot. When no other program has
  // the table open and the log holds nothing, nothing is left beside it.
  if (lockFd.Valid() && Relock(lockFd.Get(), Lock::kAlone)) RemoveEmptyLog(path);
  lockFd.Reset();  // after SQLite has closed its own descriptor
  for (void* buffer : readBuffers) FreeFieldValue(buffer);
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

Table* ReadyTable(TTableRec* rec) {
  Table* t = OpenTableOf(rec);
  return t && EnsureSnapshot(*t) ? t : nullptr;
}

namespace {

// How long a change waits for another program's change to end.
constexpr auto kWriteWait = std::chrono::seconds(5);

bool ReadDataVersion(Table& t, int64_t& value) {
  Use q(t.dataVersionOf);
  if (sqlite3_step(*q) != SQLITE_ROW) return FailSqlite(t.db, t.path);
  value = sqlite3_column_int64(*q, 0);
  return true;
}

// Reads the memory of the table again from the state the open transaction
// sees.
bool Reload(Table& t) {
  ViewsLost(t, true);
  ForgetOrders(t);
  const int64_t stored = StoredCount(t);
  if (stored < 0) return false;
  if (stored > INT32_MAX)
    return Damaged(
        t, "its record count " + std::to_string(stored) + " is outside 0.." + std::to_string(INT32_MAX));
  t.count = stored;
  t.rec.RecordCount = static_cast<int32_t>(stored);
  if (!ReadBounds(t)) return false;
  t.outOfStep = false;
  return true;
}

// Notes the data version of the transaction just begun; reads the memory
// again when other programs committed since the last one.
bool Follow(Table& t, bool& changed) {
  int64_t version = 0;
  // The record count starts the read; the data version is then that of the
  // state read.
  if (StoredCount(t) < 0 || !ReadDataVersion(t, version)) return false;
  // The first snapshot after opening reads the memory in any case: another
  // program may have committed since the definitions were read.
  const bool first = t.dataVersion < 0;
  changed = !first && version != t.dataVersion;
  if ((first || changed) && !Reload(t)) return false;
  t.dataVersion = version;
  return true;
}

}  // namespace

bool EnsureSnapshot(Table& t, bool* changed) {
  bool moved = false;
  if (!t.batch.open && sqlite3_get_autocommit(t.db)) {
    if (!Exec(t.db, "BEGIN")) return FailSqlite(t.db, t.path);
    if (!Follow(t, moved)) {
      Exec(t.db, "ROLLBACK");
      return false;
    }
    if (moved) t.unseen = true;
  }
  if (changed) *changed = moved;
  return true;
}

bool FirstSnapshot(Table& t) {
  if (sqlite3_get_autocommit(t.db)) return EnsureSnapshot(t);
  // The record count was read with the definitions, in this transaction.
  int64_t version = 0;
  if (!ReadDataVersion(t, version) || !ReadBounds(t)) {
    Exec(t.db, "ROLLBACK");
    return false;
  }
  t.dataVersion = version;
  t.outOfStep = false;
  return true;
}

bool MoveToNewest(Table& t, bool& changed) {
  changed = false;
  if (t.batch.open) return true;  // a batch holds the write lock: its state is the newest
  if (!sqlite3_get_autocommit(t.db)) Exec(t.db, "COMMIT");
  if (!EnsureSnapshot(t)) return false;
  changed = t.unseen;
  t.unseen = false;
  return true;
}

bool ChangedElsewhere() { return Fail("the table was changed by another program"); }

namespace {

bool Waited(const std::string& path) {
  return Fail(path + " is being changed by another program (waited " +
              std::to_string(std::chrono::seconds(kWriteWait).count()) + " seconds for it to finish)");
}

}  // namespace

WriteLock TakeWriteLock(Table& t) {
  const auto deadline = std::chrono::steady_clock::now() + kWriteWait;
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    int code;
    {
      Use q(t.takeLock);
      if (sqlite3_step(*q) == SQLITE_DONE) return WriteLock::kTaken;
      code = sqlite3_extended_errcode(t.db);
      if ((code & 0xff) != SQLITE_BUSY) {
        FailSqlite(t.db, t.path);
        return WriteLock::kFailed;
      }
    }
    // A read transaction that asks for the write lock gets no busy handler:
    // wait here. Once the other change is committed the snapshot is old.
    if (code == SQLITE_BUSY_SNAPSHOT) return WriteLock::kStale;
    if (std::chrono::steady_clock::now() >= deadline) {
      Waited(t.path);
      return WriteLock::kFailed;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
}

bool LockNewest(Table& t) {
  if (!sqlite3_get_autocommit(t.db)) Exec(t.db, "COMMIT");
  if (!Exec(t.db, "BEGIN IMMEDIATE")) {
    if ((sqlite3_errcode(t.db) & 0xff) == SQLITE_BUSY) return Waited(t.path);
    return FailSqlite(t.db, t.path);
  }
  bool changed = false;
  if (!Follow(t, changed)) {
    Exec(t.db, "ROLLBACK");
    return false;
  }
  if (changed) t.unseen = true;
  return true;
}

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
  if (bytes == nullptr && size > 0) return false;
  const std::string_view stored(bytes == nullptr ? "" : bytes, size);
  if (!t.layout.Compact()) {
    out.append(stored);
    return true;
  }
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
  out.resize(before);
  return false;
}

std::string KeyColumnList(const Table& t) {
  std::string list;
  for (int field : t.keyFields) list += ", " + KeyColumn(field);
  return list;
}

std::string_view StoredBytes(Table& t, std::string_view record) { return t.layout.Store(record, t.stored); }

Entry EntryOf(const Order& order, const std::vector<KeyValue>& columns, int64_t id) {
  Entry e;
  for (std::size_t column : order.keyColumns) e.key.push_back(columns[column]);
  e.id = id;
  return e;
}

bool Damaged(const Table& t, const std::string& where) { return Fail(t.path + " is damaged: " + where); }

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
  t.bounds.Defer(db, "SELECT (SELECT min(id) FROM vek_records), (SELECT max(id) FROM vek_records)");
  t.takeLock.Defer(db, "UPDATE vek_meta SET record_count = record_count WHERE id = 1");
  t.dataVersionOf.Defer(db, "PRAGMA data_version");
  if (!t.keyFields.empty()) {
    std::string columns;
    for (int field : t.keyFields) columns += (columns.empty() ? "" : ", ") + KeyColumn(field);
    t.keysOf.Defer(db, "SELECT " + columns + " FROM vek_records WHERE id = ?1");
  }
  return true;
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
        const auto at = std::lower_bound(t.keyFields.begin(), t.keyFields.end(), field);
        order->keyColumns.push_back(static_cast<std::size_t>(at - t.keyFields.begin()));
      }
    }
    t.orders.push_back(std::move(order));
  }
}

namespace {

// Copies a definition blob of `count` slots of `slotSize` bytes into a
// zero-filled block; false when the blob's size does not match its count.
template <typename Block>
bool ReadBlock(sqlite3_stmt* stmt, int column, std::size_t slotSize, Block& block) {
  if (sqlite3_column_type(stmt, column) != SQLITE_BLOB) return false;
  const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
  if (!bytes || size < 1 || size != 1 + bytes[0] * slotSize) return false;
  std::memset(&block, 0, sizeof block);
  std::memcpy(&block, bytes, size);
  return true;
}

// Reads one integer from a PRAGMA.
bool ReadPragma(Table& t, const char* sql, int& value) {
  Stmt stmt;
  if (!stmt.Prepare(t.db, sql)) return FailSqlite(t.db, t.path);
  Use q(stmt);
  if (sqlite3_step(*q) != SQLITE_ROW) return FailSqlite(t.db, t.path);
  value = sqlite3_column_int(*q, 0);
  return true;
}

bool CountOutOfRange(const Table& t, int64_t count) {
  return Damaged(t,
                 "its record count " + std::to_string(count) + " is outside 0.." + std::to_string(INT32_MAX));
}

}  // namespace

bool ReadDefinitions(Table& t) {
  sqlite3* db = t.db;
  int value = 0;
  if (!ReadPragma(t, "PRAGMA application_id", value)) return false;
  if (value != kApplicationId)
    return Fail(t.path + " is not a table file (it is a database of another application)");
  if (!ReadPragma(t, "PRAGMA user_version", value)) return false;
  t.version = value;
  if (value < kFormatVersion1 || value > kFormatVersion)
    return Fail(t.path + " is not a table file of this version (it was made by another version, format " +
                std::to_string(value) + ")");
  Stmt stmt;
  if (!stmt.Prepare(db,
                    "SELECT field_defs, index_defs, record_count, (SELECT count(*) FROM vek_meta) "
                    "FROM vek_meta WHERE id = 1"))
    return sqlite3_errcode(db) == SQLITE_ERROR ? Damaged(t, "its definitions are missing")
                                               : FailSqlite(db, t.path);
  {
    Use q(stmt);
    const int rc = sqlite3_step(*q);
    if (rc == SQLITE_DONE) return Damaged(t, "its definitions are missing");
    if (rc != SQLITE_ROW) return FailSqlite(db, t.path);
    std::string why;
    if (!ReadBlock(*q, 0, sizeof(TFieldDefRec), *t.fieldDefs))
      return Damaged(t, "its field definitions are unreadable");
    if (!ValidFieldDefs(*t.fieldDefs, &why)) return Damaged(t, "in its definitions, " + why);
    if (!ReadBlock(*q, 1, sizeof(TIndexDefRec), *t.indexDefs))
      return Damaged(t, "its index definitions are unreadable");
    if (!ValidIndexDefs(*t.indexDefs, t.fieldDefs->Count, &why))
      return Damaged(t, "in its definitions, " + why);
    if (sqlite3_column_type(*q, 2) != SQLITE_INTEGER) return Damaged(t, "its record count is not a number");
    if (sqlite3_column_int64(*q, 3) != 1) return Damaged(t, "it holds its definitions more than once");
    t.count = sqlite3_column_int64(*q, 2);
    if (t.count < 0 || t.count > INT32_MAX) return CountOutOfRange(t, t.count);
  }
  // The schema must be the one these definitions make in one of the
  // layouts its version may have: nothing missing, nothing added (no
  // triggers, views or other tables; see SchemaMatches).
  std::vector<std::string> stored;
  if (!stmt.Prepare(db, "SELECT sql FROM sqlite_schema")) return FailSqlite(db, t.path);
  {
    Use q(stmt);
    int rc;
    while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
      const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(*q, 0));
      stored.emplace_back(sql ? sql : "");
    }
    if (rc != SQLITE_DONE) return FailSqlite(db, t.path);
  }
  for (const bool compact : {true, false}) {
    if (compact && t.version != kFormatVersion) continue;
    Schema schema = MakeSchema(*t.fieldDefs, *t.indexDefs, compact);
    if (t.version == kFormatVersion1) schema.create.resize(schema.version1Count);
    if (t.version == kFormatVersion2 || t.version == kFormatVersion3)
      schema.create.resize(schema.version3Count);
    if (!SchemaMatches(stored, schema.create)) continue;
    t.keyFields = schema.keyFields;
    t.dataColumn = schema.dataColumn;
    t.layout = RecordLayout(*t.fieldDefs, t.keyFields, compact);
    return true;
  }
  return Damaged(t, "its schema does not match its definitions");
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

bool Commit(Table& t, int64_t newCount) {
  if (Exec(t.db, "COMMIT")) return true;
  const std::string reason = SqliteReason(t.db, t.path);
  Exec(t.db, "ROLLBACK");
  const int64_t stored = StoredCount(t);
  if (stored == newCount) return true;
  if (stored != t.count) t.outOfStep = true;
  return Fail(reason);
}

bool Resync(Table& t) {
  if (!t.outOfStep) return true;
  ViewsLost(t);
  const int64_t stored = StoredCount(t);
  if (stored < 0) return false;
  if (stored > INT32_MAX) return CountOutOfRange(t, stored);
  ForgetOrders(t);
  t.count = stored;
  t.rec.RecordCount = static_cast<int32_t>(stored);
  if (!ReadBounds(t)) return false;
  t.outOfStep = false;
  return true;
}

void RestoreBatch(Table& t) {
  ForgetOrders(t);
  ViewsBatchRolledBack(t);
  t.count = t.batch.count;
  t.rec.RecordCount = static_cast<int32_t>(t.count);
  t.minId = t.batch.minId;
  t.maxId = t.batch.maxId;
}

bool Upgrade(Table& t) {
  Schema schema = MakeSchema(*t.fieldDefs, *t.indexDefs, false);
  auto run = [&](const std::string& sql) { return Exec(t.db, sql) || FailSqlite(t.db, t.path); };
  if (!run("BEGIN IMMEDIATE")) return false;
  // Version 1 has neither ranges nor groups; versions 2 and 3 have ranges.
  const bool ranges = t.version != kFormatVersion1;
  bool ok = true;
  for (std::size_t i = ranges ? schema.version3Count : schema.version1Count; ok && i < schema.create.size();
       ++i)
    ok = run(schema.create[i]);
  for (int k = 0; ok && !ranges && k <= t.indexDefs->Count; ++k) ok = run(FirstRangeRow(*t.indexDefs, k));
  for (int k = 0; ok && k <= t.indexDefs->Count; ++k) ok = run(FirstGroupRow(*t.indexDefs, k));
  ok = ok && (ranges ? BuildGroups(t) : BuildRanges(t)) &&
       run("PRAGMA user_version=" + std::to_string(kFormatVersion));
  if (ok && !run("COMMIT")) {
    // The upgrade may have reached the file all the same (a failed sync
    // after the journal was closed): its format version tells.
    Exec(t.db, "ROLLBACK");
    int version = 0;
    ok = ReadPragma(t, "PRAGMA user_version", version) && version == kFormatVersion;
  } else if (!ok) {
    Exec(t.db, "ROLLBACK");
  }
  ForgetOrders(t);
  if (ok) t.version = kFormatVersion;
  return ok;
}

namespace {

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

bool Register(Table* t) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_files.count(t->file)) return false;
  g_tables[&t->rec] = t;
  g_files.insert(t->file);
  return true;
}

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
