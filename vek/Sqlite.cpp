#include "Sqlite.h"

#include <cerrno>

#include "Errors.h"
#include "Files.h"

namespace vek::detail {

bool Exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

void CloseDb(sqlite3*& db) {
  if (db) sqlite3_close_v2(db);
  db = nullptr;
}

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

namespace {

// Whether a write that SQLite reports as a full disk ran into the file size
// limit instead: SQLite reports any write cut short as a full disk, without
// its errno, and under a file size limit the file written has then reached
// that limit.
bool FileSizeLimitReached(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  if (!file || !*file) return false;
  const std::string path = file;
  return AtFileSizeLimit(path) || AtFileSizeLimit(path + "-journal");
}

// The errno of the system call that failed under db: the one SQLite keeps
// with the database file or its journal (sqlite3_system_errno reads errno
// only after SQLite's own clean-up calls, often as 0).
int FailedErrno(sqlite3* db) {
  int err = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &err) == SQLITE_OK && err != 0) return err;
  sqlite3_file* journal = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) == SQLITE_OK && journal &&
      journal->pMethods) {
    err = 0;
    if (journal->pMethods->xFileControl(journal, SQLITE_FCNTL_LAST_ERRNO, &err) == SQLITE_OK && err != 0)
      return err;
  }
  return sqlite3_system_errno(db);
}

// Why a file beside db's table file keeps it from being used (Files.h),
// naming it after path when that names db's file; "" when none does.
std::string BesideReason(sqlite3* db, const std::string& path) {
  const char* file = sqlite3_db_filename(db, "main");
  if (!file || !*file) return "";
  FileId table{}, opened{};
  bool regular = false;
  const bool same = StatFile(path, table, regular) && StatFile(file, opened, regular) && table == opened;
  return BesideFileReason(file, same ? path : std::string(file));
}

}  // namespace

std::string SqliteReason(sqlite3* db, const std::string& path) {
  if (!db) return kOutOfMemory;
  const int code = sqlite3_extended_errcode(db);
  const int primary = code & 0xff;
  const int sysErrno = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ? FailedErrno(db) : 0;
  // Opening or writing a file beside the table fails when it is no file:
  // that is the cause, whatever errno SQLite's last call on it left.
  if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY) {
    const std::string beside = BesideReason(db, path);
    if (!beside.empty()) return beside;
  }
  switch (primary) {
    case SQLITE_FULL:
      if (FileSizeLimitReached(db)) return SystemReason(EFBIG, path, Access::kWrite);
      return SystemReason(ENOSPC, path, Access::kWrite);
    case SQLITE_IOERR:
      if (code == SQLITE_IOERR_NOMEM) return kOutOfMemory;
      switch (sysErrno) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
        case EACCES:
        case EPERM:
        case EROFS: return SystemReason(sysErrno, path, Access::kWrite);
        default: break;
      }
      if (code == SQLITE_IOERR_READ || code == SQLITE_IOERR_SHORT_READ || code == SQLITE_IOERR_FSTAT)
        return "an I/O error occurred while reading " + path;
      if (code == SQLITE_IOERR_LOCK || code == SQLITE_IOERR_RDLOCK || code == SQLITE_IOERR_UNLOCK)
        return "an I/O error occurred while locking " + path;
      return "an I/O error occurred while writing " + path;
    case SQLITE_CANTOPEN:
      if (sysErrno != 0) return SystemReason(sysErrno, path, Access::kRead);
      return "cannot open " + path;
    case SQLITE_CORRUPT: return path + " is damaged: its storage pages are corrupt";
    case SQLITE_NOTADB: return path + " is not a table file (it is not an SQLite database)";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return path + " is open in another program";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return "no permission to write " + path;
    case SQLITE_NOMEM: return kOutOfMemory;
    case SQLITE_TOOBIG: return "the record is too large to store";
    case SQLITE_CONSTRAINT:
    case SQLITE_ERROR: return path + " is damaged: " + sqlite3_errmsg(db);
    default: return "cannot use " + path + ": " + sqlite3_errstr(code);
  }
}

bool FailSqlite(sqlite3* db, const std::string& path) { return Fail(SqliteReason(db, path)); }

}  // namespace vek::detail
