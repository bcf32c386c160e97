#include "Change.h"

#include <cassert>

#include "Errors.h"
#include "Orders.h"
#include "Sqlite.h"
#include "Views.h"

namespace vek::detail {

namespace {

// Runs a statement that gives no rows (a transaction's step); false with
// the reason.
bool Step(Table& t, const Stmt& stmt) {
  Use q(stmt);
  return (*q && sqlite3_step(*q) == SQLITE_DONE) || FailSqlite(t.db, t.path);
}

// Whether the last failure on the table's connection was in writing its
// files (an I/O error, a full disk): SQLite may then keep the transaction
// with its pager unable to go on.
bool WriteFailed(const Table& t) {
  const int code = sqlite3_errcode(t.db) & 0xff;
  return code == SQLITE_IOERR || code == SQLITE_FULL;
}

// The statement that undoes a change, ready before it writes anything: an
// undo must not have to be prepared when memory may be short.
bool UndoReady(Table& t) { return t.rollback.get() || FailSqlite(t.db, t.path); }

}  // namespace

void BreakBatch(Table& t, bool byException) noexcept {
  RollBack(t);
  RestoreBatch(t);
  t.batch.broken = true;
  try {
    t.batch.reason = byException ? kOutOfMemory : LastError();
  } catch (...) {
    t.batch.reason = kOutOfMemory;  // short enough to need no memory of its own
  }
}

bool StillHeld(const Table& t) {
  if (!sqlite3_get_autocommit(t.db)) return true;
  return Fail(t.path + " was not changed: a failure before the change rolled its transaction back");
}

bool BatchStands(const TTableRec* rec, bool ok) noexcept {
  Table* t = Find(rec);
  if (!t || !t->batch.open || t->batch.broken || !t->db || !sqlite3_get_autocommit(t->db)) return ok;
  BreakBatch(*t, false);
  return false;
}

void RollBack(Table& t) noexcept {
  if (!t.db || sqlite3_get_autocommit(t.db)) return;
  if (sqlite3_stmt* stmt = t.rollback.get()) {
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
  if (!sqlite3_get_autocommit(t.db)) sqlite3_exec(t.db, "ROLLBACK", nullptr, nullptr, nullptr);
  // Still open: the next call rolls it back (WriteLeftOpen); closing the
  // connection rolls it back too.
}

bool WriteLeftOpen(const Table& t) {
  return !t.batch.open && t.db && sqlite3_txn_state(t.db, "main") == SQLITE_TXN_WRITE;
}

Change::Change(Table& t, Kind kind) noexcept : t_(t), kind_(kind), exceptions_(std::uncaught_exceptions()) {}

Change::~Change() {
  if (!done_) Undo();
}

bool Change::Begin(bool atPosition) {
  switch (kind_) {
    case Kind::kRecord:
      if (t_.batch.open) {
        began_ = true;  // the batch holds the transaction
        return true;
      }
      break;
    case Kind::kBatch: atPosition = true; break;
    case Kind::kBatchEnd:
      began_ = true;  // the batch holds the transaction
      return true;
    case Kind::kAlone:
      if (!UndoReady(t_) || !Step(t_, t_.beginWrite)) return false;
      began_ = true;
      return true;
  }
  if (!UndoReady(t_)) return false;
  if (sqlite3_get_autocommit(t_.db)) {
    // No snapshot to take the lock on (a failed read ended it): the newest
    // state, unless positions of the call's state are used and another
    // program has changed the table since.
    const int64_t version = t_.dataVersion;
    if (!LockNewest(t_)) return false;
    began_ = true;
    return !atPosition || t_.dataVersion == version || ChangedElsewhere();
  }
  switch (TakeWriteLock(t_)) {
    case WriteLock::kTaken: began_ = true; return true;
    case WriteLock::kFailed: return false;
    case WriteLock::kStale: break;
  }
  // A position read from an older state may name another record now.
  if (atPosition) return ChangedElsewhere();
  if (!LockNewest(t_)) return false;
  began_ = true;
  return true;
}

bool Change::KeepOpen() {
  assert(kind_ == Kind::kBatch && began_);
  t_.batch = Table::Batch{true, false, std::string(), t_.count, t_.minId, t_.maxId};
  ViewsBatchEnded(t_);
  done_ = true;
  return true;
}

Reached Change::ByCount(int64_t before, int64_t after) {
  const int64_t stored = StoredCount(t_);
  if (before != after && stored == after) return Reached::kYes;
  if (before != after && stored == before) return Reached::kNo;
  return Reached::kUnknown;
}

bool Change::WriteCounts(int64_t count) {
  if (!Flush(t_)) return false;
  Use q(t_.setCount);
  sqlite3_bind_int64(*q, 1, count);
  return sqlite3_step(*q) == SQLITE_DONE || FailSqlite(t_.db, t_.path);
}

bool Change::CommitTransaction() {
  {
    Use q(t_.commit);
    if (*q && sqlite3_step(*q) == SQLITE_DONE) return true;
  }
  FailSqlite(t_.db, t_.path);
  RollBack(t_);
  return false;
}

bool Change::Failed(Reached how) {
  // The reason is the COMMIT's, set before the probe ran; a probe that
  // failed may have set its own.
  if (how == Reached::kUnknown) t_.outOfStep = true;
  return false;
}

bool Change::Done(const Counts& after) noexcept {
  done_ = true;
  if (kind_ == Kind::kBatchEnd) {
    t_.batch = Table::Batch{};
    ViewsBatchEnded(t_);
  }
  if (kind_ == Kind::kAlone) return true;
  t_.count = after.count;
  t_.rec.RecordCount = static_cast<int32_t>(after.count);
  t_.minId = after.minId;
  t_.maxId = after.maxId;
#ifndef NDEBUG
  for (const auto& order : t_.orders) assert(!order->loaded || order->ranges.Count() == t_.count);
#endif
  return true;
}

void Change::Undo() noexcept {
  const bool byException = std::uncaught_exceptions() > exceptions_;
  switch (kind_) {
    case Kind::kRecord:
      if (t_.batch.open) {
        // Its one statement undid itself (or never ran), unless SQLite
        // rolled the whole transaction back or can no longer write it.
        if (sqlite3_get_autocommit(t_.db) || WriteFailed(t_)) BreakBatch(t_, byException);
        return;
      }
      break;
    case Kind::kBatch: break;
    case Kind::kBatchEnd:
      RollBack(t_);
      if (!sqlite3_get_autocommit(t_.db)) t_.outOfStep = true;  // read the file again before the next call
      RestoreBatch(t_);
      t_.batch = Table::Batch{};
      return;
    case Kind::kAlone:
      if (began_) RollBack(t_);
      return;
  }
  if (!began_) return;
  RollBack(t_);
  // Memory took the change's steps, which the file no longer holds: it is
  // read again from the file when next needed.
  if (applied_) ForgetOrders(t_);
}

}  // namespace vek::detail
