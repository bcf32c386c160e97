#include "Build.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "Errors.h"
#include "Files.h"
#include "Format.h"
#include "Schema.h"
#include "Sqlite.h"
#include "Table.h"

namespace vek::detail {

namespace {

// Fills the records of the bulk path, in row id order, into the open
// transaction of db; the indexes are built afterwards.
bool FillRecords(sqlite3* db, const std::string& target, const TFieldDefBlock& fields,
                 const TIndexDefBlock& indexes, const std::vector<int>& keyFields, int64_t count,
                 const FillRecord& fill) {
  Table t;
  t.db = db;
  t.path = target;
  *t.fieldDefs = fields;
  *t.indexDefs = indexes;
  t.keyFields = keyFields;
  bool ok = PrepareStatements(t);
  void** values = AllocFieldValues(fields);
  std::string data, why;
  std::vector<KeyValue> keys(t.keyFields.size());
  for (int64_t i = 0; ok && i < count; ++i) {
    for (int f = 0; f < fields.Count; ++f) {
      FreeFieldValue(values[f]);
      values[f] = nullptr;
      values[f] = AllocFieldValue(fields.Fields[f].Kind);
    }
    fill(i, values);
    ok = EncodeRecord(fields, values, data, &why) || Fail("record " + std::to_string(i + 1) + ": " + why);
    Use q(t.insert);
    sqlite3_bind_int64(*q, 1, i + 1);
    sqlite3_bind_blob64(*q, 2, data.data(), data.size(), SQLITE_STATIC);
    for (std::size_t k = 0; ok && k < t.keyFields.size(); ++k) {
      const int field = t.keyFields[k];
      keys[k] = MakeKey(fields.Fields[field - 1].Kind, values[field - 1]);
      ok = BindKey(*q, static_cast<int>(k) + 3, keys[k]) || FailSqlite(db, target);
    }
    ok = ok && (sqlite3_step(*q) == SQLITE_DONE || FailSqlite(db, target));
  }
  FreeFieldValues(values, fields);
  t.db = nullptr;  // the statements go with t; the connection stays open
  return ok;
}

}  // namespace

bool BuildFile(const std::string& target, const TFieldDefBlock& fields, const TIndexDefBlock& indexes,
               int64_t count, const FillRecord* fill) {
  std::string why;
  if (!ValidFieldDefs(fields, &why) || !ValidIndexDefs(indexes, fields.Count, &why)) return Fail(why);
  if (count < 0 || count > INT32_MAX)
    return Fail("the record count " + std::to_string(count) + " is outside 0.." + std::to_string(INT32_MAX));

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
  Fd oldLock;
  if (StatFile(path, file, regular)) {
    if (!regular) return Fail(NotAFileReason(target));
    if (IsOpenHere(file)) return Fail(target + " is open in this program");
    oldLock.Reset(LockFile(path));  // held until the new file is in place
    if (oldLock.get() < 0) return Fail(LockReason(errno, target));
  } else if (errno != ENOENT) {
    return Fail(SystemReason(errno, target, Access::kRead));
  }

  const std::string dir = DirectoryOf(path);
  std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  std::string tmp = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
  Fd tmpFd(mkostemp(tmp.data(), O_CLOEXEC));
  if (tmpFd.get() < 0) {
    // Some file systems (/proc, say) refuse new files as if they had no
    // folder; say so only when the folder is really missing.
    const int err = errno;
    if (err == ENOENT && Exists(dir)) return Fail("no file can be made in the folder " + DirectoryOf(target));
    return Fail(SystemReason(err, DirectoryOf(target), Access::kFolder));
  }
  // mkostemp makes the file private; a table file gets the usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(tmpFd.get(), 0666 & ~mask) != 0) {
    Fail(SystemReason(errno, target, Access::kWrite));
    ::unlink(tmp.c_str());
    return false;
  }

  const Schema schema = MakeSchema(fields, indexes);
  sqlite3* db = nullptr;
  // Each step that fails says why at once, before another call on db.
  auto run = [&](const std::string& sql) { return Exec(db, sql) || FailSqlite(db, target); };
  bool ok = sqlite3_open_v2(PlainPath(tmp).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK ||
            FailSqlite(db, target);
  ok = ok && run("PRAGMA journal_mode=OFF") && run("PRAGMA synchronous=OFF") &&
       run("PRAGMA locking_mode=EXCLUSIVE") && run("PRAGMA cache_size=-262144") &&
       run("PRAGMA application_id=" + std::to_string(kApplicationId)) &&
       run("PRAGMA user_version=" + std::to_string(kFormatVersion)) && run("BEGIN");
  for (std::size_t i = 0; ok && i < 2; ++i) ok = run(schema.create[i]);  // the two tables
  if (ok) {
    Stmt meta;
    ok = meta.Prepare(
             db, "INSERT INTO vek_meta(id, field_defs, index_defs, record_count) VALUES(1, ?1, ?2, ?3)") ||
         FailSqlite(db, target);
    if (ok) {
      Use q(meta);
      sqlite3_bind_blob(*q, 1, &fields, static_cast<int>(1 + fields.Count * sizeof(TFieldDefRec)),
                        SQLITE_STATIC);
      sqlite3_bind_blob(*q, 2, &indexes, static_cast<int>(1 + indexes.Count * sizeof(TIndexDefRec)),
                        SQLITE_STATIC);
      sqlite3_bind_int64(*q, 3, count);
      ok = sqlite3_step(*q) == SQLITE_DONE || FailSqlite(db, target);
    }
  }
  if (ok && count > 0 && fill) ok = FillRecords(db, target, fields, indexes, schema.keyFields, count, *fill);
  for (std::size_t i = 2; ok && i < schema.create.size(); ++i) ok = run(schema.create[i]);
  ok = ok && run("COMMIT");
  CloseDb(db);
  ok = ok && (fsync(tmpFd.get()) == 0 || Fail(SystemReason(errno, target, Access::kWrite)));
  if (ok) {
    ClearSidecars(path);
    ok = ::rename(tmp.c_str(), path.c_str()) == 0 || Fail(SystemReason(errno, target, Access::kWrite));
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  SyncPath(dir, O_RDONLY | O_DIRECTORY);  // make the rename durable
  return true;
}

}  // namespace vek::detail
