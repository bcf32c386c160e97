// Batches: one transaction over many changes, begun on the newest state,
// committed or rolled back at its end.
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
#include "EngineParts.h"
#include "Errors.h"
#include "FieldKinds.h"
#include "Files.h"
#include "Format.h"
#include "Orders.h"
#include "Sqlite.h"
#include "Table.h"
#include "TableDef.h"
#include "ValueBuffers.h"

namespace vek::detail {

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

}  // namespace vek::detail
