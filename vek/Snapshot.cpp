// The snapshot of an open table: the read transaction it shows between
// calls, following other programs' commits, and the write lock a change
// takes on it.
#include <algorithm>
#include <chrono>
#include <thread>

#include "Change.h"
#include "Errors.h"
#include "Table.h"

namespace vek::detail {

namespace {

// How long a change waits for another program's change to end.
constexpr auto kWriteWait = std::chrono::seconds(5);

bool ReadDataVersion(Table& t, int64_t& value) {
  Use q(t.dataVersionOf);
  if (sqlite3_step(*q) != SQLITE_ROW) return FailSqlite(t.db, t.path);
  value = sqlite3_column_int64(*q, 0);
  return true;
}

// A transaction being begun: rolled back unless it is kept, also when an
// exception leaves.
class Beginning {
 public:
  explicit Beginning(Table& t) : t_(t) {}
  ~Beginning() {
    if (!kept_) RollBack(t_);
  }
  Beginning(const Beginning&) = delete;
  Beginning& operator=(const Beginning&) = delete;
  void Keep() { kept_ = true; }

 private:
  Table& t_;
  bool kept_ = false;
};

// Runs BEGIN (or BEGIN IMMEDIATE) on the table's connection.
bool Begin(const Stmt& begin) {
  Use q(begin);
  return *q && sqlite3_step(*q) == SQLITE_DONE;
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
  if ((first || changed) && !ReadMemory(t, true)) return false;
  t.dataVersion = version;
  return true;
}

}  // namespace

bool EnsureSnapshot(Table& t, bool* changed) {
  bool moved = false;
  if (t.batch.open && !t.batch.broken && sqlite3_get_autocommit(t.db)) {
    // A failure that SQLite answered by rolling the batch's transaction
    // back (one whose call ended by an exception): the batch goes whole.
    Fail("a failure rolled the batch's transaction back");
    BreakBatch(t, false);
  }
  if (WriteLeftOpen(t)) {
    // A change that could not roll itself back: nothing of it may stay.
    RollBack(t);
    if (WriteLeftOpen(t)) return FailSqlite(t.db, t.path);
  }
  if (!t.batch.open && sqlite3_get_autocommit(t.db)) {
    if (!Begin(t.begin)) return FailSqlite(t.db, t.path);
    Beginning snapshot(t);
    if (!Follow(t, moved)) return false;
    snapshot.Keep();
    if (moved) t.unseen = true;
  }
  if (changed) *changed = moved;
  return true;
}

bool FirstSnapshot(Table& t) {
  if (sqlite3_get_autocommit(t.db)) return EnsureSnapshot(t);
  // The record count was read with the definitions, in this transaction.
  Beginning snapshot(t);
  int64_t version = 0;
  if (!ReadDataVersion(t, version) || !ReadBounds(t)) return false;
  snapshot.Keep();
  t.dataVersion = version;
  t.outOfStep = false;
  return true;
}

bool MoveToNewest(Table& t, bool& changed) {
  changed = false;
  if (t.batch.open) return true;  // a batch holds the write lock: its state is the newest
  RollBack(t);                    // the snapshot ends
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
  RollBack(t);  // the snapshot ends
  if (!Begin(t.beginWrite)) {
    if ((sqlite3_errcode(t.db) & 0xff) == SQLITE_BUSY) return Waited(t.path);
    return FailSqlite(t.db, t.path);
  }
  Beginning write(t);
  bool changed = false;
  if (!Follow(t, changed)) return false;
  write.Keep();
  if (changed) t.unseen = true;
  return true;
}

}  // namespace vek::detail
