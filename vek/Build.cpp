#include "Build.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "Change.h"
#include "Errors.h"
#include "Files.h"
#include "Format.h"
#include "Orders.h"
#include "Sqlite.h"
#include "Table.h"
#include "TableDef.h"

namespace vek::detail {

namespace {

// Removes the temporary file and closes its database unless the new file
// was put in place: on every failure, an exception (out of memory) too.
// The names are made first: the destructor may not allocate.
class TempFileGuard {
 public:
  TempFileGuard(const std::string& path, sqlite3*& db)
      : path_(path), wal_(path + "-wal"), shm_(path + "-shm"), db_(db) {}
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard() {
    CloseDb(db_);
    if (!kept_) ::unlink(path_.c_str());
    ::unlink(wal_.c_str());
    ::unlink(shm_.c_str());
  }
  void Keep() { kept_ = true; }

 private:
  const std::string& path_;
  const std::string wal_, shm_;
  sqlite3*& db_;
  bool kept_ = false;
};

// A table of these definitions and `count` records on db, for the steps
// of the engine that work on a file with no table open on it: its
// connection stays the caller's.
class TableOn {
 public:
  TableOn(sqlite3* db, const std::string& path, const TFieldDefBlock& fields, const TIndexDefBlock& indexes,
          const std::vector<int>& keyFields, int64_t count) {
    t_.db = db;
    t_.path = path;
    *t_.fieldDefs = fields;
    *t_.indexDefs = indexes;
    t_.keyFields = keyFields;
    t_.count = count;
    PrepareTransactions(t_);
  }
  ~TableOn() {
    FinalizeStatements(t_);
    t_.db = nullptr;  // the caller's
  }
  TableOn(const TableOn&) = delete;
  TableOn& operator=(const TableOn&) = delete;
  Table& operator*() { return t_; }

 private:
  Table t_;
};

}  // namespace

bool BuildRangesIn(sqlite3* db, const std::string& path, const TFieldDefBlock& fields,
                   const TIndexDefBlock& indexes, const std::vector<int>& keyFields, int64_t count,
                   const std::vector<int>* build) {
  TableOn on(db, path, fields, indexes, keyFields, count);
  Table& t = *on;
  MakeOrders(t);
  if (build) {
    std::vector<std::unique_ptr<Order>> all = std::move(t.orders);
    t.orders.clear();
    for (int k : *build) t.orders.push_back(std::move(all[static_cast<std::size_t>(k)]));
  }
  return BuildRanges(t);
}

bool BuildFile(const std::string& target, const TFieldDefBlock& fields, const TIndexDefBlock& indexes,
               const Rebuild* rebuild) {
  std::string why;
  if (!ValidFieldDefs(fields, &why) || !ValidIndexDefs(indexes, fields.Count, &why)) return Fail(why);
  // A new table takes no two fields, and no two indexes, of one name; files
  // that already hold such names still open.
  if (!DistinctNames(fields, indexes, &why)) return Fail(why);

  // Replace the file a symbolic link names, not the link.
  std::string path = target;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) {
      if (errno == ENOENT) return Fail(target + " is a symbolic link to a missing file");
      return Fail(SystemReason(errno, target, Access::kRead));
    }
    path = real;
    std::free(real);
  }
  FileId file{};
  bool regular = false;
  vekposix::UniqueFd oldLock;
  bool replacing = false;  // a table is at the path
  if (rebuild) {
    replacing = true;  // open and locked by the caller
  } else if (StatFile(path, file, regular)) {
    if (!regular) return Fail(NotAFileReason(target));
    if (IsOpenHere(file)) return Fail(target + " is open in this program");
    oldLock = LockFile(path);  // held until the new file is in place
    if (!oldLock.Valid()) return Fail(LockReason(errno, target));
    replacing = true;
  } else if (errno != ENOENT) {
    return Fail(SystemReason(errno, target, Access::kRead));
  }

  const std::string dir = DirectoryOf(path);
  std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  std::string tmp = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
  const vekposix::UniqueFd tmpFd(mkostemp(tmp.data(), O_CLOEXEC));
  if (!tmpFd.Valid()) {
    // Some file systems (/proc, say) refuse new files as if they had no
    // folder; say so only when the folder is really missing.
    const int err = errno;
    if (err == ENOENT && Exists(dir)) return Fail("no file can be made in the folder " + DirectoryOf(target));
    return Fail(SystemReason(err, DirectoryOf(target), Access::kFolder));
  }
  sqlite3* db = nullptr;
  TempFileGuard guard(tmp, db);
  // mkostemp makes the file private; a table file gets the usual mode, a
  // rebuilt one the mode it had.
  const mode_t mask = umask(0);
  umask(mask);
  const mode_t mode = rebuild ? rebuild->mode & 07777 : 0666 & ~mask;
  if (fchmod(tmpFd.Get(), mode) != 0) return Fail(SystemReason(errno, target, Access::kWrite));

  const Schema schema = MakeSchema(fields, indexes);
  // Each step that fails says why at once, before another call on db.
  auto run = [&](const std::string& sql) { return Exec(db, sql) || FailSqlite(db, target); };
  bool ok = sqlite3_open_v2(PlainPath(tmp).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK ||
            FailSqlite(db, target);
  ok = ok && run("PRAGMA journal_mode=OFF") && run("PRAGMA synchronous=OFF") &&
       run("PRAGMA locking_mode=EXCLUSIVE") &&
       run("PRAGMA application_id=" + std::to_string(kApplicationId)) &&
       run("PRAGMA user_version=" + std::to_string(kFormatVersion));
  if (!ok) return false;
  {
    // The new file's contents, one change of it (a file nobody else sees:
    // one that fails is removed).
    TableOn on(db, target, fields, indexes, schema.keyFields, 0);
    Change change(*on, Change::Kind::kAlone);
    ok = change.Begin();
    // The records go in between their table and its indexes, so that every
    // index is built once from sorted keys.
    int64_t count = 0;
    const std::size_t indexCount = static_cast<std::size_t>(indexes.Count);
    for (std::size_t i = 0; ok && i < schema.create.size(); ++i) {
      if (rebuild && i >= 2 && i < 2 + indexCount && rebuild->indexing)
        rebuild->indexing(static_cast<int>(i - 2), indexes.Count);
      ok = run(schema.create[i]);
      if (ok && rebuild && i == 1) ok = rebuild->fill(db, count);
    }
    for (int k = 0; ok && k <= indexes.Count; ++k)
      ok = run(FirstRangeRow(indexes, k)) && run(FirstGroupRow(indexes, k));
    if (ok && rebuild) {
      if (rebuild->indexing) rebuild->indexing(indexes.Count, indexes.Count);
      ok = BuildRangesIn(db, target, fields, indexes, schema.keyFields, count, nullptr);
    }
    if (ok) {
      Stmt meta;
      ok = meta.Prepare(
               db, "INSERT INTO vek_meta(id, field_defs, index_defs, record_count) VALUES(1, ?1, ?2, ?3)") ||
           FailSqlite(db, target);
      if (ok) {
        Use q(meta);
        sqlite3_bind_blob(*q, 1, &fields, StoredSize(fields), SQLITE_STATIC);
        sqlite3_bind_blob(*q, 2, &indexes, StoredSize(indexes), SQLITE_STATIC);
        sqlite3_bind_int64(*q, 3, count);
        ok = sqlite3_step(*q) == SQLITE_DONE || FailSqlite(db, target);
      }
    }
    ok = ok && change.Commit([] { return Reached::kUnknown; });
  }
  // The file keeps a write-ahead log once it is in use, so that readers
  // work beside a writer; closing the connection leaves no log behind.
  ok = ok && run("PRAGMA journal_mode=WAL");
  CloseDb(db);
  ok = ok && (fsync(tmpFd.Get()) == 0 || Fail(SystemReason(errno, target, Access::kWrite)));
  // A second name for the table being replaced, so that it can be put back
  // if the rename cannot be made durable (best effort: without hard links
  // there is none).
  const std::string kept = tmp + ".old";
  const bool hadOld = ok && replacing && ::link(path.c_str(), kept.c_str()) == 0;
  if (ok && ClearSidecars(path)) {
    // The removal of a log must be on the disk before the new file takes
    // the name: a log that came back after a loss would be applied to it.
    const int error = SyncFolder(dir);
    if (error == EIO || error == ENOSPC || error == EDQUOT)
      ok = Fail(SystemReason(error, target, Access::kWrite));
  }
  if (ok) {
    ok = ::rename(tmp.c_str(), path.c_str()) == 0 || Fail(SystemReason(errno, target, Access::kWrite));
  }
  if (!ok) {
    if (hadOld) ::unlink(kept.c_str());
    return false;
  }
  guard.Keep();
  // Make the rename durable. A folder that cannot be synced at all (a file
  // system without it) is taken as it is; a sync that fails for the disk's
  // sake leaves the rename undecided: the old table (or no table) is put
  // back and the create fails.
  const int syncError = SyncFolder(dir);
  if (syncError == EIO || syncError == ENOSPC || syncError == EDQUOT) {
    if (hadOld)
      ::rename(kept.c_str(), path.c_str());
    else
      ::unlink(path.c_str());
    SyncFolder(dir);
    return Fail(SystemReason(syncError, target, Access::kWrite));
  }
  if (hadOld) ::unlink(kept.c_str());
  return true;
}

}  // namespace vek::detail
