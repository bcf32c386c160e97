// Access by position. Each order (0 = the order of adding, by row id; k =
// the order of index k, by its key columns and row id, as its SQLite index
// sorts) is cut into ranges of consecutive positions, and the file keeps one
// row per range in the order's range table: the range's lower boundary and
// how many records it holds (Format.h). Over the ranges, the order's group
// table keeps one row per group of about GroupSizes::build consecutive
// ranges: the boundary of its first range and how many records its ranges
// hold. No row ids are kept anywhere but in the SQLite indexes; ranges and
// groups only add counts.
//
// In memory an order holds a list of ranges (boundaries and counts) and the
// start position of each. On first use it is read from the group table
// alone: each group stands in the list as one unread range, covering the
// positions of all its ranges. When a position or an entry falls in an
// unread group, its ranges are read (one seek of the range table between
// the group's boundary and the next one's), checked against the group's
// count, and take its place in the list. A file of an earlier version that
// can only be read has no groups: its ranges are all read on first use.
//
// Position p is found in range j; its row id is read from the SQLite index
// by a seek to the boundary of j and a skip of p - start(j) entries, never
// more than one range. A window of row ids from there serves the next
// positions of a page without another query. A read of records (RecordAt)
// keeps their bytes in the window too, read by the same statement, and a
// read just past the window's end continues from its last entry instead of
// seeking by position again, so that reading an order from start to end is
// one pass over its index.
//
// Adds and deletes change the count of one range per order, split a range
// that grows above RangeSizes::max at its middle and merge one that shrinks
// below RangeSizes::min with a neighbour; each such change reads the ranges
// it touches first. A group whose ranges grow above GroupSizes::max is
// split at its middle range; one that shrinks below GroupSizes::min joins a
// neighbouring group that is read, when the two fit in one. A change is
// planned first (PlanAdd, PlanDelete: whatever it reads from the file, and
// room in memory for it), and applied to memory (ApplyAdd, ApplyDelete)
// only once the file has taken it: applying cannot fail. Flush writes the
// ranges and groups that changed into the open transaction, so that a
// change and its counts commit together. After a change that failed once
// its memory was applied, the caller drops the memory (Forget) and it is
// read again from the file when next needed.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Format.h"
#include "Ranges.h"
#include "Sqlite.h"

namespace vek::detail {

struct Table;

constexpr int kWindowSize = 128;
constexpr int kRecordWindow = 100;                   // records read into the window at once
constexpr int kRecordWindowOn = 1000;                // the same, going on past the window's end
constexpr std::size_t kRecordWindowBytes = 1 << 20;  // and no more bytes than this, past the first

struct Order {
  int index = 0;                        // its index number: 0 is the table's own order
  std::vector<int> keyFields;           // empty for the table's own order
  std::vector<std::size_t> keyColumns;  // where each key field is in Table::keyFields
  std::string rangeTable;               // the name of its range table
  std::string groupTable;               // and of its group table

  // Statements, each prepared on its first use from its text.
  struct Texts {
    std::string all, allRows, loadRanges, loadGroups, groupRanges;
    // The counts of the rank (Rank.cpp), one per length of the key sought
    // (1..key columns); and the entries of one key between two row ids.
    std::vector<std::string> countBelow, countBetween;
    std::string countTies;
    std::vector<std::string> parts, rowParts, counts;
  } sql;
  bool prepared = false;        // the texts of the statements that read are made
  bool preparedWrites = false;  // those that write the ranges (see PrepareWrites)
  Stmt all;                     // every entry from the start: LIMIT ?L OFFSET ?O
  std::vector<Stmt> parts;      // entries from a boundary, one statement per part (see Scan)
  Stmt allRows;                 // the same two with the record's bytes after the row id
  std::vector<Stmt> rowParts;
  std::vector<Stmt> counts;  // how many entries a part has, up to ?O (all parts but the last)
  Stmt loadRanges, insertRange, updateRange, updateFirst, deleteRange;
  Stmt loadGroups, groupRanges, insertGroup, updateGroup, updateFirstGroup, deleteGroup;
  std::vector<Stmt> countBelow, countBetween;
  Stmt countTies;

  // The ranges, read on first use.
  bool loaded = false;
  CountedRanges ranges;

  // Row ids of positions windowFirst.. (0-based), valid until a change.
  // When `windowHasData`, also the bytes of their records (record i is
  // windowData[windowEnds[i - 1]..windowEnds[i])), valid while the table's
  // `serial` is windowSerial, and the last entry, where a read past the
  // window's end continues.
  std::size_t windowFirst = 0;
  std::vector<uint32_t> window;
  bool windowHasData = false;
  uint64_t windowSerial = 0;
  std::string windowData;
  std::vector<std::size_t> windowEnds;
  Entry windowLast;
  bool windowLastValid = false;

  // Drops the window of row ids and records.
  void DropWindow() noexcept {
    window.clear();
    windowHasData = false;
    windowLastValid = false;
  }
  // Drops the ranges and the window; they are read again when needed.
  void Forget() noexcept {
    loaded = false;
    ranges.Clear();
    DropWindow();
  }
};

// Reads the smallest and largest row id (1 and 0 when there is none).
bool ReadBounds(Table& t, int64_t& minId, int64_t& maxId);
// The same into the table's memory.
bool ReadBounds(Table& t);
// The bounds the row ids will have once the record of row `id` is gone.
bool BoundsWithout(Table& t, int64_t id, int64_t& minId, int64_t& maxId);

// Prepares the order's statements and reads its groups, checking them
// against the record count; false with the reason "damaged" when they do
// not agree. The order of adding is read whole, every group's ranges with
// it: the reads of views in row order go range by range through it. The
// reads by position and the changes (UseAllOrders) read only the groups
// they touch.
bool UseOrder(Table& t, Order& order);
bool UseAllOrders(Table& t);

// The row id at 0-based position pos < count of order `index`.
bool IdAt(Table& t, int index, std::size_t pos, uint32_t& id);

// The row id and the bytes of the record at 0-based position pos < count of
// order `index`; `data` stays valid until the next call on the table.
bool RecordAt(Table& t, int index, std::size_t pos, uint32_t& id, std::string_view& data);

// Reads the entries of an order in order, starting `skip` entries after the
// lower boundary of range j (from the first entry for j = 0), at most
// `limit` of them (-1: no limit). Calls row(stmt, idColumn) for each: the
// key columns are columns 0.. of stmt, the row id is column idColumn; row
// returns false to stop. False with the reason when a query fails.
using RowFn = std::function<bool(sqlite3_stmt* stmt, int idColumn)>;
bool Scan(Table& t, Order& order, std::size_t j, int64_t skip, int64_t limit, const RowFn& row);

// Reads the ranges of every unread group of a used order.
bool ReadAllGroups(Table& t, Order& order);

// The plans are made before the file is written: they read what they need
// (the middle of a range that grows too big, the ranges of a group not
// read yet) from the file as it is before the change, and make room in
// memory for it.
// Plans an add of entry e, which the records do not hold yet.
bool PlanAdd(Table& t, Order& order, const Entry& e, RangeChange& change);
// Plans a delete of entry e, which the records hold; false with the reason
// when its range counts no record or its group cannot be read.
bool PlanDelete(Table& t, Order& order, const Entry& e, RangeChange& change);
// Plans a put that moves a record from entry `from` to entry `to` of one
// order: its delete (`out`), and its add (`in`) on the ranges as the delete
// will leave them. Applied in that order.
bool PlanMove(Table& t, Order& order, const Entry& from, const Entry& to, RangeChange& out, RangeChange& in);
// Apply a planned change to memory: they cannot fail.
void ApplyAdd(Order& order, RangeChange& change) noexcept;
void ApplyDelete(Order& order, const RangeChange& change) noexcept;

// Writes the ranges that changed since the last flush into the open
// transaction.
bool Flush(Table& t);
// Drops the ranges and windows of every order.
void ForgetOrders(Table& t) noexcept;

// Writes the ranges and groups of every order of a file that has none (a
// version 1 file, a new one), by one scan of each order, into the open
// transaction. The first row of each range and group table is the caller's.
bool BuildRanges(Table& t);

// Writes the groups of every order of a file that has ranges but no groups
// (versions 2 and 3) from its ranges, into the open transaction. The first
// row of each group table is the caller's.
bool BuildGroups(Table& t);

// Checks every range of every order against the records: each holds the
// count its row says; and every group against its ranges. Nothing else is
// in the range and group tables.
bool CheckRanges(Table& t);

// ------------------------------------- what the views use of the orders

// The key fields of order `index` (none for the order of adding).
const std::vector<int>& KeyFieldsOf(const Table& t, int index);

// Reads order `index`'s groups when it is not used yet (see UseOrder).
bool UseOrder(Table& t, int index);

// The rank of a key in order `index`: how many of its entries come before
// it. RankOfKey: the entries whose key (its first key.size() columns) is
// less than `key` (key.size() <= the order's key columns; none: 0).
// RankOfEntry: the entries before entry e, whose key has every key column,
// e itself not counted whether it is in the order or not. Each counts in
// one range at most, by seeks of the order's SQLite index.
bool RankOfKey(Table& t, int index, const std::vector<KeyValue>& key, int64_t& rank);
bool RankOfEntry(Table& t, int index, const Entry& e, int64_t& rank);

// The order of adding as blocks of row ids, its ranges all read, for reads
// of the table in row order: range j holds Count(j) records, those with row
// ids Low(j) <= id < High(j), and its first is at position Start(j).
class RowIdRanges {
 public:
  explicit RowIdRanges(Table& t);
  // Reads every range; false with the reason.
  bool Use();
  std::size_t Size() const;
  int64_t Low(std::size_t j) const;
  int64_t High(std::size_t j) const;
  int64_t Count(std::size_t j) const;
  int64_t Start(std::size_t j);

 private:
  Table& t_;
  Order& order_;
};

}  // namespace vek::detail
