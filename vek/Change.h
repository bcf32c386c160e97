// One change of an open table's file: the one way every write goes.
//
// A change takes the right to write (Begin), is planned and written to the
// file by its caller, and then commits (Commit): its planned memory steps
// are applied (they cannot fail), the counts of the orders and the record
// count are written, the transaction is committed, and what memory holds of
// the table (its record count, its row id bounds) follows. On every other
// way out (a failure, an exception, memory that runs out) the change's
// destructor rolls the file back and drops what memory may have taken, so
// that the table is exactly as it was before the change.
//
// The kinds of change:
// - kRecord, an add, delete or put. Outside a batch it is a transaction of
//   its own, durable when it commits. Inside a batch it is a part of the
//   batch's transaction: its plan reads everything it needs first, and then
//   one statement writes it, which SQLite undoes alone when it fails (as a
//   savepoint would, without copying every page the change touches, which
//   made a batch of a million adds a third slower), so that the batch goes
//   on as it was; its memory steps come after that statement, and a failure
//   never reaches memory. A failure that leaves the batch's transaction
//   unusable (SQLite rolled it back, as it does when memory runs out inside
//   a statement that keeps no journal of its own, or a write of the file
//   failed) rolls the whole batch back, keeping the reason for its end.
// - kBatch, the begin of a batch: the write lock on the newest state, kept
//   open as the batch's transaction when it commits.
// - kBatchEnd, the end of a batch: its counts and its transaction are
//   committed; either way the batch is over, and a batch that does not
//   commit takes memory back to where it began.
// - kAlone, a change of a table held alone (its definitions changed in
//   place, a new file being built): a transaction of its own, committed as
//   it is; the table's memory is the caller's.
//
// A COMMIT that fails may have reached the file all the same (a sync that
// failed after the log was written): the caller's probe tells from the file
// which way it went; when it cannot, the table is marked out of step and its
// memory is read again before the next call.
#pragma once

#include <cstdint>
#include <exception>

#include "Table.h"

namespace vek::detail {

// What a failed COMMIT left in the file, as a probe finds it.
enum class Reached { kYes, kNo, kUnknown };

// The table as a change leaves it in memory: its record count and the
// bounds of its row ids.
struct Counts {
  int64_t count = 0;
  int64_t minId = 1, maxId = 0;
};

class Change {
 public:
  enum class Kind { kRecord, kBatch, kBatchEnd, kAlone };

  Change(Table& t, Kind kind) noexcept;
  ~Change();
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;

  // Takes the right to write; false with the reason. A record change
  // outside a batch takes the write lock on the table's snapshot: at a
  // position (`atPosition`), once another program has changed the table
  // since, it is refused ("the table was changed by another program"); an
  // add moves to the newest state instead. A batch begins on the newest
  // state only.
  bool Begin(bool atPosition = true);

  // Commits the change (see above), leaving the table at `after`. `apply`
  // takes the planned memory steps and must not fail; `reached` probes the
  // file after a COMMIT that failed. False with the reason; the destructor
  // then undoes it.
  template <typename Apply, typename Probe>
  bool Commit(const Counts& after, Apply apply, Probe reached) {
    if (InBatch()) {
      apply();
      return Done(after);
    }
    apply();
    applied_ = true;
    if (kind_ != Kind::kAlone && !WriteCounts(after.count)) return false;
    if (!CommitTransaction()) {
      const Reached how = reached();
      if (how != Reached::kYes) return Failed(how);
    }
    return Done(after);
  }
  // A change with no memory steps, its memory as it is.
  template <typename Probe>
  bool Commit(Probe reached) {
    return Commit(
        Counts{t_.count, t_.minId, t_.maxId}, [] {}, reached);
  }
  // A batch begun: its transaction stays open.
  bool KeepOpen();

  // The probe of a change that leaves `after` records where the file held
  // `before`: the stored record count tells.
  Reached ByCount(int64_t before, int64_t after);

 private:
  bool InBatch() const { return kind_ == Kind::kRecord && t_.batch.open; }
  bool WriteCounts(int64_t count);
  // COMMIT; when it fails, rolls back and keeps the reason for Failed.
  bool CommitTransaction();
  bool Failed(Reached how);
  bool Done(const Counts& after) noexcept;
  // Undoes a change that did not commit.
  void Undo() noexcept;

  Table& t_;
  Kind kind_;
  int exceptions_;        // uncaught when it began: more at its end is one leaving it
  bool began_ = false;    // it holds the right to write
  bool applied_ = false;  // memory took its steps before the commit
  bool done_ = false;
};

// Whether the change's transaction is still open, right before the change
// writes: SQLite rolls a transaction back itself when a statement in it
// fails for want of memory or in writing the file, and what ran after that
// would be committed statement by statement. False with the reason.
bool StillHeld(const Table& t);

// After a call on a table in a batch: when a failure in it made SQLite roll
// the batch's transaction back, the batch is rolled back whole (its memory
// back to its begin, its later changes refused, its end failing with the
// reason), and the call fails too. Returns whether the call stands.
bool BatchStands(const TTableRec* rec, bool ok) noexcept;

// Rolls the whole batch back after a failure that left its transaction
// unusable; its end reports the reason (memory ran out, when an exception
// is leaving).
void BreakBatch(Table& t, bool byException) noexcept;

// Rolls back whatever transaction the table's connection has open (a
// write, or the read of its snapshot), without committing anything; when
// even that cannot run, a write left open is rolled back at the start of
// the next call.
void RollBack(Table& t) noexcept;

// Whether the table's connection holds a write that no batch holds: a
// change or a rollback that could not end it.
bool WriteLeftOpen(const Table& t);

}  // namespace vek::detail
