// Batches: one transaction over many changes, begun on the newest state,
// committed or rolled back at its end.
#include <string>

#include "Change.h"
#include "EngineParts.h"
#include "Errors.h"
#include "Table.h"

namespace vek::detail {

namespace {

// SQLite's page cache in a batch, and back for reading after it: a batch
// keeps its changed pages in memory rather than spilling them to the log,
// where each would be read back through the log's index and written again
// when the log is folded in. (Texts that need no memory of their own to be
// made; a cache that cannot be resized stays as it is.)
static_assert(kBatchCacheKb == 32768 && kCacheKb == 16384);
constexpr const char* kBatchCache = "PRAGMA cache_size=-32768";
constexpr const char* kReadCache = "PRAGMA cache_size=-16384";

void SetCache(Table& t, const char* pragma) noexcept {
  sqlite3_exec(t.db, pragma, nullptr, nullptr, nullptr);
}

}  // namespace

bool BeginBatchOf(TTableRec* rec) {
  Table* t = ReadyTable(rec);
  if (!t) return false;
  if (t->batch.open) return Fail("a batch is under way already");
  if (!Writable(*t) || !Resync(*t)) return false;
  // The batch's changes may be at positions read before it began: it starts
  // only on the newest state.
  // The cache first: a pragma that fails for want of memory may end the
  // transaction it runs in.
  SetCache(*t, kBatchCache);
  struct CacheBack {
    Table& t;
    bool kept = false;
    ~CacheBack() {
      if (!kept) SetCache(t, kReadCache);
    }
  } cacheBack{*t};
  Change change(*t, Change::Kind::kBatch);
  if (!change.Begin()) return false;
  cacheBack.kept = true;
  return change.KeepOpen();
}

bool EndBatchOf(TTableRec* rec, bool commit) {
  Table* t = OpenTableOf(rec);
  if (!t) return false;
  if (!t->batch.open) return Fail("no batch is under way");
  // The cache goes back to its size for reading once the batch has ended.
  struct CacheBack {
    Table& t;
    ~CacheBack() { SetCache(t, kReadCache); }
  } cacheBack{*t};
  if (t->batch.broken) {
    const std::string reason = std::move(t->batch.reason);
    t->batch = Table::Batch{};
    return !commit || Fail("the batch was rolled back after a failure (" + reason + ")");
  }
  // The batch's end is a change of its own: committed, or (when not asked
  // to or when it fails) rolled back with the memory as it was before the
  // batch. Either way the batch is over.
  Change change(*t, Change::Kind::kBatchEnd);
  if (!commit || !change.Begin()) return !commit;
  const int64_t before = t->batch.count;
  return change.Commit([&] { return change.ByCount(before, t->count); });
}

}  // namespace vek::detail
