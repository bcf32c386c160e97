// The table engine: one SQLite database per table file.
//
// A record is stored as one row: its bytes exactly as the value buffers held
// them, plus a sort-key column for every field used by an index, and one
// SQLite index per table index on those columns. Row ids grow with every
// add, so "order of adding" is row id order and ties in an index are broken
// by row id.
//
// Access by position: for each order in use the engine keeps the row ids in
// that order in memory (RowSeq), loaded from the SQLite index on first use
// and kept current by every add and delete. Until an order is needed deep
// inside, positions near its start are read with a short query, and the
// table's own order needs no list at all while its gaps are known.
#include "Engine.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Format.h"
#include "RowSeq.h"
#include "Schema.h"

namespace vek {

namespace {

// Positions below this are read with a short query while an order is not
// loaded; deeper ones load the order.
constexpr std::size_t kWindowReach = 5000;
constexpr int kWindowSize = 128;

// ---------------------------------------------------------------- SQLite

class Stmt {
 public:
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { Finalize(); }

  bool Prepare(sqlite3* db, const std::string& sql) {
    Finalize();
    return sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) == SQLITE_OK;
  }
  void Finalize() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement and its bindings when a use of it ends.
class Use {
 public:
  explicit Use(const Stmt& stmt) : stmt_(stmt.get()) {}
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  ~Use() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  sqlite3_stmt* operator*() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

bool Exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

void CloseDb(sqlite3*& db) {
  if (db) sqlite3_close_v2(db);
  db = nullptr;
}

// SQLite reads a name starting with "file:" as a URI when URIs are enabled
// process-wide; a relative path gets "./" so that it is always a plain path.
std::string PlainPath(const std::string& path) { return path[0] == '/' ? path : "./" + path; }

bool BindKey(sqlite3_stmt* stmt, int column, const KeyValue& key) {
  if (!key.isBlob) return sqlite3_bind_int64(stmt, column, key.integer) == SQLITE_OK;
  // A zero-length blob needs a non-null pointer, else SQLite stores NULL.
  return sqlite3_bind_blob64(stmt, column, key.bytes.empty() ? "" : key.bytes.data(), key.bytes.size(),
                             SQLITE_STATIC) == SQLITE_OK;
}

KeyValue ColumnKey(sqlite3_stmt* stmt, int column) {
  KeyValue key;
  if (sqlite3_column_type(stmt, column) == SQLITE_INTEGER) {
    key.integer = sqlite3_column_int64(stmt, column);
  } else {
    // Anything but an integer sorts after integers in SQLite; a damaged
    // file's stray value is compared by its bytes.
    key.isBlob = true;
    const void* bytes = sqlite3_column_blob(stmt, column);
    key.bytes.assign(static_cast<const char*>(bytes ? bytes : ""),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
  }
  return key;
}

// -------------------------------------------------------- files and locks

struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
  bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

bool StatFile(const std::string& path, FileId& id, bool& regular) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  id = FileId{st.st_dev, st.st_ino};
  regular = S_ISREG(st.st_mode);
  return true;
}

// A file descriptor closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens path and takes an exclusive flock on it, the mark of a table that is
// open. Returns -1 when it cannot, in particular when the table is open in
// another process (a flock of this process on another descriptor conflicts
// too, but tables open here are found in the registry before any descriptor
// is opened: closing a second descriptor would drop SQLite's fcntl locks).
int LockFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SyncPath(const std::string& path, int flags) {
  Fd fd(::open(path.c_str(), flags | O_CLOEXEC));
  return fd.get() >= 0 && fsync(fd.get()) == 0;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// ------------------------------------------------------------ open tables

struct Order {
  std::vector<int> keyFields;  // empty for the table's own order
  bool loaded = false;
  RowSeq ids;
  // Row ids of positions windowFirst.. (0-based), valid until a change.
  std::size_t windowFirst = 0;
  std::vector<uint32_t> window;
  Stmt scan;  // row ids in this order: LIMIT ?1 OFFSET ?2
  Stmt keys;  // this order's key values of row ?1

  void Unload() {
    loaded = false;
    ids.Clear();
    window.clear();
  }
};

struct Table {
  TTableRec rec{};
  FileId file{};
  sqlite3* db = nullptr;
  int lockFd = -1;
  bool readOnly = false;
  std::unique_ptr<TFieldDefBlock> fieldDefs = std::make_unique<TFieldDefBlock>();
  std::unique_ptr<TIndexDefBlock> indexDefs = std::make_unique<TIndexDefBlock>();
  std::vector<void*> readBuffers;
  std::vector<std::size_t> stringCapacity;  // payload bytes each string buffer holds
  std::vector<int> keyFields;               // fields with a key column
  int64_t count = 0;
  int64_t minId = 1;   // smallest and largest row id present (maxId 0: none);
  int64_t maxId = 0;   // a new record gets maxId + 1
  // The row ids of the table's own order are minId..maxId less `gaps`
  // (sorted), as long as gapsKnown: true when a table opens without gaps,
  // kept up by every delete. Then its positions need no list.
  bool gapsKnown = false;
  std::vector<uint32_t> gaps;
  std::vector<std::unique_ptr<Order>> orders;  // 0..IndexDefs.Count
  bool outOfStep = false;  // a failed change left the file's state unknown
  Stmt selectData, insert, remove, setCount, storedCount, bounds;
  std::string scratch;
  std::vector<int32_t> lengths;

  Table() = default;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table() {
    orders.clear();
    selectData.Finalize();
    insert.Finalize();
    remove.Finalize();
    setCount.Finalize();
    storedCount.Finalize();
    bounds.Finalize();
    CloseDb(db);
    if (lockFd >= 0) ::close(lockFd);  // after SQLite has closed its own descriptor
    for (void* buffer : readBuffers) FreeFieldValue(buffer);
  }
};

std::mutex g_mutex;
std::map<const TTableRec*, Table*> g_tables;
std::set<FileId> g_files;

Table* Find(const TTableRec* rec) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_tables.find(rec);
  return it == g_tables.end() ? nullptr : it->second;
}

bool IsOpenHere(const FileId& file) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_files.count(file) != 0;
}

// Reads the smallest and largest row id.
bool ReadBounds(Table& t) {
  Use q(t.bounds);
  if (sqlite3_step(*q) != SQLITE_ROW) return false;
  if (sqlite3_column_type(*q, 0) == SQLITE_NULL) {
    t.minId = 1;
    t.maxId = 0;
  } else {
    t.minId = sqlite3_column_int64(*q, 0);
    t.maxId = sqlite3_column_int64(*q, 1);
    if (t.minId < 1 || t.maxId > UINT32_MAX) return false;
  }
  return true;
}

// Starts the gap list afresh: known (and empty) only when there are none.
void ResetGaps(Table& t) {
  t.gaps.clear();
  t.gapsKnown = t.maxId - t.minId + 1 == t.count;
}

// Notes the deleted row id in the gap list, after ReadBounds.
void AddGap(Table& t, uint32_t id) {
  if (!t.gapsKnown) return;
  auto& gaps = t.gaps;
  gaps.insert(std::lower_bound(gaps.begin(), gaps.end(), id), id);
  gaps.erase(gaps.begin(), std::lower_bound(gaps.begin(), gaps.end(), static_cast<uint32_t>(t.minId)));
  gaps.erase(std::upper_bound(gaps.begin(), gaps.end(), static_cast<uint32_t>(std::max<int64_t>(t.maxId, 0))),
             gaps.end());
  t.gapsKnown = t.maxId - t.minId + 1 - static_cast<int64_t>(gaps.size()) == t.count;
  if (!t.gapsKnown) gaps.clear();
}

// The record count stored in the file, or -1 when it cannot be read.
int64_t StoredCount(Table& t) {
  Use q(t.storedCount);
  return sqlite3_step(*q) == SQLITE_ROW ? sqlite3_column_int64(*q, 0) : -1;
}

// Commits a change that leaves `newCount` records. When COMMIT reports an
// error the change may still have reached the file (a failed sync after the
// journal was closed, say): the stored count tells which way it went, so
// that the caller reports what the file holds. When that cannot be told,
// the table is marked out of step and every later call starts with Resync.
bool Commit(Table& t, int64_t newCount) {
  if (Exec(t.db, "COMMIT")) return true;
  Exec(t.db, "ROLLBACK");
  const int64_t stored = StoredCount(t);
  if (stored == newCount) return true;
  if (stored != t.count) t.outOfStep = true;
  return false;
}

// Brings the memory of a table that is out of step back to what its file
// holds, once the file can be read again.
bool Resync(Table& t) {
  if (!t.outOfStep) return true;
  const int64_t stored = StoredCount(t);
  if (stored < 0 || stored > INT32_MAX) return false;
  if (stored != t.count) {
    for (auto& order : t.orders) order->Unload();
    t.count = stored;
    t.rec.RecordCount = static_cast<int32_t>(stored);
  }
  for (auto& order : t.orders) order->window.clear();
  if (!ReadBounds(t)) return false;
  ResetGaps(t);
  t.outOfStep = false;
  return true;
}

bool FetchKeys(const Order& order, uint32_t id, std::vector<KeyValue>& keys) {
  Use q(order.keys);
  sqlite3_bind_int64(*q, 1, id);
  if (sqlite3_step(*q) != SQLITE_ROW) return false;
  keys.clear();
  for (int i = 0; i < static_cast<int>(order.keyFields.size()); ++i) keys.push_back(ColumnKey(*q, i));
  return true;
}

// Reads the whole order into memory; its length must be the record count.
bool Load(Table& t, Order& order) {
  order.Unload();
  Use q(order.scan);
  sqlite3_bind_int64(*q, 1, -1);
  sqlite3_bind_int64(*q, 2, 0);
  int rc;
  while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
    const int64_t id = sqlite3_column_int64(*q, 0);
    if (id < 1 || id > UINT32_MAX || static_cast<int64_t>(order.ids.size()) >= t.count) break;
    order.ids.PushBack(static_cast<uint32_t>(id));
  }
  if (rc != SQLITE_DONE || static_cast<int64_t>(order.ids.size()) != t.count) {
    order.Unload();
    return false;
  }
  order.loaded = true;
  return true;
}

// The row id at 0-based position pos < count of order `index`.
bool IdAt(Table& t, int index, std::size_t pos, uint32_t& id) {
  Order& order = *t.orders[static_cast<std::size_t>(index)];
  if (order.loaded) {
    id = order.ids.At(pos);
    return true;
  }
  if (index == 0 && t.gapsKnown) {
    // Gap j has gaps[j] - minId - j ids before it; skip every gap that has
    // no more than pos.
    std::size_t lo = 0, hi = t.gaps.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (static_cast<int64_t>(t.gaps[mid]) - t.minId - static_cast<int64_t>(mid) > static_cast<int64_t>(pos))
        hi = mid;
      else
        lo = mid + 1;
    }
    id = static_cast<uint32_t>(t.minId + static_cast<int64_t>(pos) + static_cast<int64_t>(lo));
    return true;
  }
  if (pos >= order.windowFirst && pos - order.windowFirst < order.window.size()) {
    id = order.window[pos - order.windowFirst];
    return true;
  }
  if (pos >= kWindowReach) {
    if (!Load(t, order)) return false;
    id = order.ids.At(pos);
    return true;
  }
  order.window.clear();
  Use q(order.scan);
  sqlite3_bind_int64(*q, 1, kWindowSize);
  sqlite3_bind_int64(*q, 2, static_cast<int64_t>(pos));
  int rc;
  while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
    const int64_t rowId = sqlite3_column_int64(*q, 0);
    if (rowId < 1 || rowId > UINT32_MAX) break;
    order.window.push_back(static_cast<uint32_t>(rowId));
  }
  if (rc != SQLITE_DONE || order.window.empty()) {
    order.window.clear();
    return false;
  }
  order.windowFirst = pos;
  id = order.window[0];
  return true;
}

bool PrepareStatements(Table& t) {
  sqlite3* db = t.db;
  std::string insertSql = "INSERT INTO vek_records(id, data";
  std::string values = "?1, ?2";
  for (std::size_t i = 0; i < t.keyFields.size(); ++i) {
    insertSql += ", " + KeyColumn(t.keyFields[i]);
    values += ", ?" + std::to_string(i + 3);
  }
  insertSql += ") VALUES(" + values + ")";
  if (!t.selectData.Prepare(db, "SELECT data FROM vek_records WHERE id = ?1") ||
      !t.insert.Prepare(db, insertSql) || !t.remove.Prepare(db, "DELETE FROM vek_records WHERE id = ?1") ||
      !t.setCount.Prepare(db, "UPDATE vek_meta SET record_count = ?1 WHERE id = 1") ||
      !t.storedCount.Prepare(db, "SELECT record_count FROM vek_meta WHERE id = 1") ||
      !t.bounds.Prepare(db, "SELECT (SELECT min(id) FROM vek_records), (SELECT max(id) FROM vek_records)"))
    return false;
  return true;
}

// One Order per index number, with its statements.
bool PrepareOrders(Table& t) {
  sqlite3* db = t.db;
  for (int k = 0; k <= t.indexDefs->Count; ++k) {
    auto order = std::make_unique<Order>();
    std::string by;
    if (k > 0) {
      order->keyFields = IndexKeyFields(t.indexDefs->Indexes[k - 1]);
      std::string columns;
      for (int field : order->keyFields) columns += (columns.empty() ? "" : ", ") + KeyColumn(field);
      by = columns + ", ";
      if (!order->keys.Prepare(db, "SELECT " + columns + " FROM vek_records WHERE id = ?1")) return false;
    }
    const std::string scan = "SELECT id FROM vek_records" + (k > 0 ? " INDEXED BY " + IndexName(k) : "") +
                             " ORDER BY " + by + "id LIMIT ?1 OFFSET ?2";
    if (!order->scan.Prepare(db, scan)) return false;
    t.orders.push_back(std::move(order));
  }
  return true;
}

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

// Reads and checks everything the file says about itself.
bool ReadDefinitions(Table& t) {
  sqlite3* db = t.db;
  Stmt stmt;
  if (!stmt.Prepare(db, "PRAGMA application_id")) return false;
  {
    Use q(stmt);
    if (sqlite3_step(*q) != SQLITE_ROW || sqlite3_column_int(*q, 0) != kApplicationId) return false;
  }
  if (!stmt.Prepare(db, "PRAGMA user_version")) return false;
  {
    Use q(stmt);
    if (sqlite3_step(*q) != SQLITE_ROW || sqlite3_column_int(*q, 0) != kFormatVersion) return false;
  }
  if (!stmt.Prepare(db, "SELECT field_defs, index_defs, record_count, (SELECT count(*) FROM vek_meta) "
                        "FROM vek_meta WHERE id = 1"))
    return false;
  {
    Use q(stmt);
    if (sqlite3_step(*q) != SQLITE_ROW) return false;
    if (!ReadBlock(*q, 0, sizeof(TFieldDefRec), *t.fieldDefs) || !ValidFieldDefs(*t.fieldDefs)) return false;
    if (!ReadBlock(*q, 1, sizeof(TIndexDefRec), *t.indexDefs) ||
        !ValidIndexDefs(*t.indexDefs, t.fieldDefs->Count))
      return false;
    if (sqlite3_column_type(*q, 2) != SQLITE_INTEGER || sqlite3_column_int64(*q, 3) != 1) return false;
    t.count = sqlite3_column_int64(*q, 2);
    if (t.count < 0 || t.count > INT32_MAX) return false;
  }
  // The schema must be exactly the one these definitions make: nothing
  // missing, nothing added (no triggers, views or other tables).
  const Schema schema = MakeSchema(*t.fieldDefs, *t.indexDefs);
  if (!stmt.Prepare(db, "SELECT sql FROM sqlite_schema ORDER BY rowid")) return false;
  {
    Use q(stmt);
    std::size_t n = 0;
    int rc;
    while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
      const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(*q, 0));
      if (n >= schema.create.size() || !sql || schema.create[n] != sql) return false;
      ++n;
    }
    if (rc != SQLITE_DONE || n != schema.create.size()) return false;
  }
  t.keyFields = schema.keyFields;
  return true;
}

// Removes what SQLite may have left beside a table file after a crash,
// so that it is never applied to a new file at that path. An existing file
// is opened first, which rolls back its hot journal the proper way.
void ClearSidecars(const std::string& path) {
  static const char* const kSuffixes[] = {"-journal", "-wal", "-shm"};
  bool any = false;
  for (const char* suffix : kSuffixes) any = any || Exists(path + suffix);
  if (!any) return;
  if (Exists(path)) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(PlainPath(path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
      Exec(db, "SELECT count(*) FROM sqlite_schema");
    }
    CloseDb(db);
  }
  for (const char* suffix : kSuffixes) ::unlink((path + suffix).c_str());
}

// Writes a complete table file beside `path` and renames it into place.
bool BuildFile(const std::string& target, const TFieldDefBlock& fields, const TIndexDefBlock& indexes,
               int64_t count, const FillRecord* fill) {
  if (!ValidFieldDefs(fields) || !ValidIndexDefs(indexes, fields.Count)) return false;
  if (count < 0 || count > INT32_MAX) return false;

  // Replace the file a symbolic link names, not the link.
  std::string path = target;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return false;
    path = real;
    std::free(real);
  }
  FileId file{};
  bool regular = false;
  Fd oldLock;
  if (StatFile(path, file, regular)) {
    if (!regular || IsOpenHere(file)) return false;
    oldLock.Reset(LockFile(path));  // held until the new file is in place
    if (oldLock.get() < 0) return false;
  } else if (errno != ENOENT) {
    return false;
  }

  const std::string dir = DirectoryOf(path);
  std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  std::string tmp = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
  Fd tmpFd(mkostemp(tmp.data(), O_CLOEXEC));
  if (tmpFd.get() < 0) return false;
  // mkostemp makes the file private; a table file gets the usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(tmpFd.get(), 0666 & ~mask) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }

  const Schema schema = MakeSchema(fields, indexes);
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(PlainPath(tmp).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  ok = ok && Exec(db, "PRAGMA journal_mode=OFF") && Exec(db, "PRAGMA synchronous=OFF") &&
       Exec(db, "PRAGMA locking_mode=EXCLUSIVE") && Exec(db, "PRAGMA cache_size=-262144") &&
       Exec(db, "PRAGMA application_id=" + std::to_string(kApplicationId)) &&
       Exec(db, "PRAGMA user_version=" + std::to_string(kFormatVersion)) && Exec(db, "BEGIN");
  for (std::size_t i = 0; ok && i < 2; ++i) ok = Exec(db, schema.create[i]);  // the two tables
  if (ok) {
    Stmt meta;
    ok = meta.Prepare(db,
                      "INSERT INTO vek_meta(id, field_defs, index_defs, record_count) VALUES(1, ?1, ?2, ?3)");
    if (ok) {
      Use q(meta);
      sqlite3_bind_blob(*q, 1, &fields, static_cast<int>(1 + fields.Count * sizeof(TFieldDefRec)), SQLITE_STATIC);
      sqlite3_bind_blob(*q, 2, &indexes, static_cast<int>(1 + indexes.Count * sizeof(TIndexDefRec)),
                        SQLITE_STATIC);
      sqlite3_bind_int64(*q, 3, count);
      ok = sqlite3_step(*q) == SQLITE_DONE;
    }
  }
  if (ok && count > 0 && fill) {
    // The bulk path: records in row id order, indexes built afterwards.
    Table t;
    t.db = db;
    *t.fieldDefs = fields;
    *t.indexDefs = indexes;
    t.keyFields = schema.keyFields;
    ok = PrepareStatements(t);
    void** values = AllocFieldValues(fields);
    std::string data;
    std::vector<KeyValue> keys(t.keyFields.size());
    for (int64_t i = 0; ok && i < count; ++i) {
      for (int f = 0; f < fields.Count; ++f) {
        FreeFieldValue(values[f]);
        values[f] = nullptr;
        values[f] = AllocFieldValue(fields.Fields[f].Kind);
      }
      (*fill)(i, values);
      ok = EncodeRecord(fields, values, data);
      Use q(t.insert);
      sqlite3_bind_int64(*q, 1, i + 1);
      sqlite3_bind_blob64(*q, 2, data.data(), data.size(), SQLITE_STATIC);
      for (std::size_t k = 0; ok && k < t.keyFields.size(); ++k) {
        const int field = t.keyFields[k];
        keys[k] = MakeKey(fields.Fields[field - 1].Kind, values[field - 1]);
        ok = BindKey(*q, static_cast<int>(k) + 3, keys[k]);
      }
      ok = ok && sqlite3_step(*q) == SQLITE_DONE;
    }
    FreeFieldValues(values, fields);
    t.db = nullptr;  // the statements go with t; the connection stays open
  }
  for (std::size_t i = 2; ok && i < schema.create.size(); ++i) ok = Exec(db, schema.create[i]);
  ok = ok && Exec(db, "COMMIT");
  CloseDb(db);
  ok = ok && fsync(tmpFd.get()) == 0;
  if (ok) {
    ClearSidecars(path);
    ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  SyncPath(dir, O_RDONLY | O_DIRECTORY);  // make the rename durable
  return true;
}

}  // namespace

// ------------------------------------------------------------- operations

bool Create(const char* path, const TFieldDefBlock* fieldDefs, const TIndexDefBlock* indexDefs) {
  if (!path || !*path || !fieldDefs || !indexDefs) return false;
  return BuildFile(path, *fieldDefs, *indexDefs, 0, nullptr);
}

bool BulkCreate(const char* path, const TFieldDefBlock& fieldDefs, const TIndexDefBlock& indexDefs,
                int64_t count, const FillRecord& fill) {
  if (!path || !*path || !fill) return false;
  return BuildFile(path, fieldDefs, indexDefs, count, &fill);
}

TTableRec* Open(const char* path) {
  if (!path || !*path) return nullptr;
  auto t = std::make_unique<Table>();
  bool regular = false;
  if (!StatFile(path, t->file, regular) || !regular || IsOpenHere(t->file)) return nullptr;
  t->lockFd = LockFile(path);
  if (t->lockFd < 0) return nullptr;
  struct stat st {};
  if (fstat(t->lockFd, &st) != 0 || !(FileId{st.st_dev, st.st_ino} == t->file)) return nullptr;  // replaced

  if (sqlite3_open_v2(PlainPath(path).c_str(), &t->db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return nullptr;
  t->readOnly = sqlite3_db_readonly(t->db, "main") == 1;
  // Keep the database lock from the first read until close (nobody else
  // writes underneath, and reads need no locking each), but check the file
  // in a read transaction first: a write transaction would turn an empty
  // file that is not ours into a database.
  if (!Exec(t->db, "PRAGMA locking_mode=EXCLUSIVE") || !Exec(t->db, "PRAGMA trusted_schema=OFF") ||
      !Exec(t->db, "PRAGMA cell_size_check=ON") || !Exec(t->db, "PRAGMA cache_size=-16384") ||
      !Exec(t->db, "PRAGMA synchronous=EXTRA") || !Exec(t->db, "BEGIN"))
    return nullptr;
  const bool ok = ReadDefinitions(*t) && PrepareStatements(*t) && PrepareOrders(*t) && ReadBounds(*t);
  ResetGaps(*t);
  if (!Exec(t->db, "COMMIT") || !ok) return nullptr;
  // Ours: now take the write lock too, so that no other program can start
  // a change of its own.
  if (!t->readOnly && (!Exec(t->db, "BEGIN EXCLUSIVE") || !Exec(t->db, "COMMIT"))) return nullptr;
  // A file left in another journal mode by some other program is not ours
  // to change; write-ahead logs also do not work on read-only files.
  Stmt mode;
  if (!mode.Prepare(t->db, "PRAGMA journal_mode")) return nullptr;
  {
    Use q(mode);
    if (sqlite3_step(*q) != SQLITE_ROW) return nullptr;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(*q, 0));
    if (!text || std::strcmp(text, "delete") != 0) return nullptr;
  }

  const TFieldDefBlock& fields = *t->fieldDefs;
  t->readBuffers.assign(fields.Count, nullptr);
  t->stringCapacity.assign(fields.Count, 0);
  for (int i = 0; i < fields.Count; ++i) t->readBuffers[static_cast<std::size_t>(i)] = AllocFieldValue(fields.Fields[i].Kind);
  t->rec.FieldDefs = t->fieldDefs.get();
  t->rec.IndexDefs = t->indexDefs.get();
  t->rec.RecordCount = static_cast<int32_t>(t->count);
  t->rec.ReadBuffers = t->readBuffers.data();

  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_files.count(t->file)) return nullptr;
  Table* table = t.release();
  g_tables[&table->rec] = table;
  g_files.insert(table->file);
  return &table->rec;
}

bool Get(TTableRec* rec, int32_t index, int32_t position, void** buffers, int32_t reserved) {
  Table* t = Find(rec);
  if (!t || reserved != 0 || buffers != t->readBuffers.data() || !Resync(*t)) return false;
  if (index < 0 || index > t->indexDefs->Count || position < 1 || position > t->count) return false;
  uint32_t id = 0;
  if (!IdAt(*t, index, static_cast<std::size_t>(position - 1), id)) return false;

  Use q(t->selectData);
  sqlite3_bind_int64(*q, 1, id);
  if (sqlite3_step(*q) != SQLITE_ROW || sqlite3_column_type(*q, 0) != SQLITE_BLOB) return false;
  const auto* data = static_cast<const char*>(sqlite3_column_blob(*q, 0));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(*q, 0));
  if (!data || !CheckRecord(*t->fieldDefs, std::string_view(data, size), t->lengths)) return false;

  const TFieldDefBlock& fields = *t->fieldDefs;
  // Grow string buffers first, so that a failure changes no value.
  for (int i = 0; i < fields.Count; ++i) {
    const auto f = static_cast<std::size_t>(i);
    const auto length = static_cast<std::size_t>(t->lengths[f]);
    if (fields.Fields[i].Kind != fkString || length <= t->stringCapacity[f]) continue;
    void* grown = std::realloc(t->readBuffers[f], 4 + length);
    if (!grown) return false;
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

bool Add(TTableRec* rec, int32_t index, void* const* values) {
  Table* t = Find(rec);
  if (!t || !values || index < 0 || t->readOnly || !Resync(*t) || index > t->indexDefs->Count) return false;
  const TFieldDefBlock& fields = *t->fieldDefs;
  if (!EncodeRecord(fields, values, t->scratch)) return false;
  if (t->count >= INT32_MAX || t->maxId >= UINT32_MAX) return false;
  const int64_t id = t->maxId + 1;

  std::vector<KeyValue> columnKeys(t->keyFields.size());
  for (std::size_t k = 0; k < t->keyFields.size(); ++k) {
    const int field = t->keyFields[k];
    columnKeys[k] = MakeKey(fields.Fields[field - 1].Kind, values[field - 1]);
  }

  if (!Exec(t->db, "BEGIN IMMEDIATE")) return false;
  bool ok;
  {
    Use q(t->insert);
    sqlite3_bind_int64(*q, 1, id);
    ok = sqlite3_bind_blob64(*q, 2, t->scratch.data(), t->scratch.size(), SQLITE_STATIC) == SQLITE_OK;
    for (std::size_t k = 0; ok && k < columnKeys.size(); ++k)
      ok = BindKey(*q, static_cast<int>(k) + 3, columnKeys[k]);
    ok = ok && sqlite3_step(*q) == SQLITE_DONE;
  }
  if (ok) {
    Use q(t->setCount);
    sqlite3_bind_int64(*q, 1, t->count + 1);
    ok = sqlite3_step(*q) == SQLITE_DONE;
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
      for (int field : order.keyFields) newKey.push_back(MakeKey(fields.Fields[field - 1].Kind, values[field - 1]));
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

bool Del(TTableRec* rec, int32_t index, int32_t position) {
  Table* t = Find(rec);
  if (!t || t->readOnly || !Resync(*t)) return false;
  if (index < 0 || index > t->indexDefs->Count || position < 1 || position > t->count) return false;
  const auto pos = static_cast<std::size_t>(position - 1);
  uint32_t id = 0;
  if (!IdAt(*t, index, pos, id)) return false;

  // The record's keys, to find it in the other orders afterwards.
  std::vector<std::vector<KeyValue>> oldKeys(t->orders.size());
  for (std::size_t k = 1; k < t->orders.size(); ++k) {
    Order& order = *t->orders[k];
    if (order.loaded && static_cast<int>(k) != index && !FetchKeys(order, id, oldKeys[k])) order.Unload();
  }

  if (!Exec(t->db, "BEGIN IMMEDIATE")) return false;
  bool ok;
  {
    Use q(t->remove);
    sqlite3_bind_int64(*q, 1, id);
    ok = sqlite3_step(*q) == SQLITE_DONE && sqlite3_changes(t->db) == 1;
  }
  if (ok) {
    Use q(t->setCount);
    sqlite3_bind_int64(*q, 1, t->count - 1);
    ok = sqlite3_step(*q) == SQLITE_DONE;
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

void Close(TTableRec* rec) {
  Table* t = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_tables.find(rec);
    if (it == g_tables.end()) return;
    t = it->second;
    g_tables.erase(it);
    g_files.erase(t->file);
  }
  delete t;
}

}  // namespace vek
