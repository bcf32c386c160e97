// An open table: the engine's memory of one table file, its statements, the
// checks that the file is one of ours, keeping the memory in step with the
// file, and the registry of the tables open in this process.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Files.h"
#include "Orders.h"
#include "Sqlite.h"
#include "VekTypes.h"
#include "Views.h"

namespace vek::detail {

struct Table {
  TTableRec rec{};
  std::string path;  // as the caller named it, for the reasons of failures
  FileId file{};
  sqlite3* db = nullptr;
  vekposix::UniqueFd lockFd;
  bool readOnly = false;
  bool alone = false;  // on a file system where programs cannot share a table: open here only
  // The committed state the table record shows: a read transaction held
  // between calls, started again by the first call after a change or a
  // refresh ended it. `dataVersion` is SQLite's count of the commits of
  // other programs that this connection has seen, when the snapshot began;
  // `unseen` says that a move to a newer state was made that VEKRefresh
  // has not reported yet.
  int64_t dataVersion = -1;
  bool unseen = false;
  std::unique_ptr<TFieldDefBlock> fieldDefs = std::make_unique<TFieldDefBlock>();
  std::unique_ptr<TIndexDefBlock> indexDefs = std::make_unique<TIndexDefBlock>();
  std::vector<void*> readBuffers;
  std::vector<std::size_t> stringCapacity;  // payload bytes each string buffer holds
  std::vector<int> keyFields;               // fields with a key column
  RecordLayout layout;                      // how the records table keeps a record
  std::string dataColumn = "data";          // the name of its bytes column
  int version = 0;                          // the format version the file had when it was opened
  int64_t count = 0;
  int64_t minId = 1;                           // smallest and largest row id present (maxId 0: none);
  int64_t maxId = 0;                           // a new record gets maxId + 1
  std::vector<std::unique_ptr<Order>> orders;  // 0..IndexDefs.Count
  bool outOfStep = false;                      // a failed change left the file's state unknown
  // A batch: one transaction over many changes. What the table was before
  // it, to go back to when it is rolled back; `broken` after a failure that
  // rolled it back already, with the reason of that failure.
  struct Batch {
    bool open = false;
    bool broken = false;
    std::string reason;
    int64_t count = 0, minId = 1, maxId = 0;
  } batch;
  Views views;
  uint64_t serial = 0;  // grows with every change of the records, for the views that are slices
  Stmt selectData, insert, update, remove, setCount, storedCount, bounds, boundsBeside, keysOf, takeLock,
      dataVersionOf;
  // The transaction's steps: a snapshot's begin, a write's begin and
  // commit, the rollback of either.
  Stmt begin, beginWrite, commit, rollback;
  std::string scratch, stored;
  std::vector<int32_t> lengths;
  std::vector<KeyRef> keyRefs;

  Table() = default;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table();
};

// The table of rec, or null with the reason.
Table* OpenTableOf(const TTableRec* rec);

// The table of rec with its snapshot started: OpenTableOf for the calls
// that read or change records.
Table* ReadyTable(TTableRec* rec);

// Starts the snapshot when none is open (after a change or a rollback ended
// it). When other programs committed since the last one, the memory of the
// table (record count, bounds, orders) is read again, open views are lost,
// and `changed` is set.
bool EnsureSnapshot(Table& t, bool* changed = nullptr);

// Takes the transaction the open read the definitions in (or a new one
// when it ended) as the table's first snapshot and reads the memory of the
// table in it: the records are then seen in the state the definitions
// describe.
bool FirstSnapshot(Table& t);

// Ends the snapshot and starts one on the newest committed state; `changed`
// tells whether other programs committed since the last one (or a move
// that was not reported yet was made).
bool MoveToNewest(Table& t, bool& changed);

// How a change gets the right to write.
enum class WriteLock { kTaken, kStale, kFailed };
// Takes the write lock on the snapshot the table shows, waiting for
// another program's change for a few seconds at most. kStale (no reason
// set) when another program committed since the snapshot began: the
// snapshot stays. kFailed with the reason.
WriteLock TakeWriteLock(Table& t);
// Ends the snapshot, takes the write lock on the newest state (waiting as
// TakeWriteLock does) and reads the memory of the table again from it.
bool LockNewest(Table& t);

// The reason of a change refused because the snapshot is older than the
// newest state.
bool ChangedElsewhere();

// The key columns of the record `id`, in the order of Table::keyFields.
bool ReadKeyColumns(Table& t, int64_t id, std::vector<KeyValue>& columns);
// Appends to `out` the bytes of the record of a row that `stmt` read: its
// stored bytes in column `dataColumn` (a blob: the caller checks the type),
// its key columns (every one of keyFields, in order) from `keysColumn` on.
// False when they do not make a record of the fields (a damaged file).
bool AppendRecord(Table& t, sqlite3_stmt* stmt, int dataColumn, int keysColumn, std::string& out);
// ", k1, k2": the key columns of the records table, each after a comma.
std::string KeyColumnList(const Table& t);
// The stored bytes of a record's bytes, in the table's layout (see
// RecordLayout::Store); valid until the next call.
std::string_view StoredBytes(Table& t, std::string_view record);

// Where the record with these key columns and row id stands in an order
// (of index number `index`).
Entry EntryOf(const Order& order, const std::vector<KeyValue>& columns, int64_t id);
Entry EntryOf(const Table& t, int index, const std::vector<KeyValue>& columns, int64_t id);

// Sets the reason "<path> is damaged: <where>" and returns false.
bool Damaged(const Table& t, const std::string& where);
// Damaged: a record count outside 0..INT32_MAX.
bool CountOutOfRange(const Table& t, int64_t count);

// The statements of the records table, after keyFields is known.
bool PrepareStatements(Table& t);
// Those of its transactions alone (PrepareStatements makes them too).
void PrepareTransactions(Table& t);
// One Order per index number; its statements are prepared on first use.
void MakeOrders(Table& t);

// Reads and checks everything the file says about itself: its marks, its
// definitions, its record count and its schema. A file of an earlier format
// version has the schema of that version; `version` tells which.
bool ReadDefinitions(Table& t);

// Brings a file of versions 1 to 3 to this version in one transaction: the
// range tables of version 1, built by one scan of each order, and the group
// tables, built from the ranges. A failure leaves it as it was.
bool Upgrade(Table& t);

// The record count stored in the file, or -1 when it cannot be read.
int64_t StoredCount(Table& t);

// Brings the memory of a table that is out of step back to what its file
// holds, once the file can be read again.
bool Resync(Table& t);

// Reads the memory of the table again from the state its open transaction
// sees: the record count, the bounds of the row ids, the orders (read again
// when next used); views that hold records are lost (`elsewhere`: to a
// state another program made). Nothing changes when it fails.
bool ReadMemory(Table& t, bool elsewhere);

// Sets the memory back to what it was when the batch began: the file has
// been rolled back.
void RestoreBatch(Table& t) noexcept;

// Finalizes every statement of the table and of its orders.
void FinalizeStatements(Table& t) noexcept;

// The registry of open tables: by their record, and by their file.
Table* Find(const TTableRec* rec);
bool IsOpenHere(const FileId& file);
// Adds t, unless a table of the same file is open already.
bool Register(Table* t);
// Removes and returns the table of rec; null when it is not open.
Table* Unregister(const TTableRec* rec);

}  // namespace vek::detail
