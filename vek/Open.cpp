// Opening a table file: its lock, the connection (for reading only, as a
// file nobody changes, when nothing can be written beside it), the checks
// that it is one of ours, and a file of an earlier format brought up to
// date.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Change.h"
#include "EngineParts.h"
#include "Errors.h"
#include "Files.h"
#include "Format.h"
#include "Orders.h"
#include "Sqlite.h"
#include "Table.h"
#include "ValueBuffers.h"

namespace vek::detail {

namespace {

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

// The journal mode SQLite reports for the open file; false with the
// reason when it cannot be read (memory that runs out, say: the mode is
// then not known to be foreign).
bool JournalMode(Table& t, std::string& mode) {
  Stmt pragma;
  if (!pragma.Prepare(t.db, "PRAGMA journal_mode")) return FailSqlite(t.db, t.path);
  Use q(pragma);
  if (sqlite3_step(*q) != SQLITE_ROW) return FailSqlite(t.db, t.path);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(*q, 0));
  if (!text) return FailSqlite(t.db, t.path);
  mode = text;
  return true;
}

// Brings a file of an earlier format to this one: the range tables of
// version 1 and the group tables, with the format version, then the
// write-ahead log. Needs the table alone. Each step is whole on its own,
// and a file left between them is taken up again at the next open. A
// version 3 file that another program has open is used as it is, without
// groups, until an open finds it alone.
bool BringUpToDate(Table& t) {
  RollBack(t);  // the read of the definitions ends
  if (!Relock(t.lockFd.Get(), Lock::kAlone)) {
    if (errno == EWOULDBLOCK && t.version == kFormatVersion3 && !t.alone)
      return Relock(t.lockFd.Get(), Lock::kShared) || Fail(LockReason(errno, t.path));
    return Fail(LockReason(errno, t.path));
  }
  bool ok = true;
  if (t.version != kFormatVersion) ok = Upgrade(t);
  std::string mode;
  ok = ok && JournalMode(t, mode);
  if (ok && mode != "wal") {
    ok = (Exec(t.db, "PRAGMA journal_mode=WAL") || FailSqlite(t.db, t.path)) && JournalMode(t, mode);
    ok = ok &&
         (mode == "wal" ||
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

}  // namespace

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
  std::string mode = "wal";
  if (!immutable && !JournalMode(t, mode)) return false;
  // A file left in another journal mode by some other program is not ours
  // to change; an earlier layout never has a write-ahead log.
  if ((mode != "wal" && mode != "delete") || (mode == "wal" && t.version < kFormatVersion3 && !immutable))
    return Fail(path + " is not a table file (another program left it in journal mode " + mode + ")");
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

}  // namespace vek::detail
