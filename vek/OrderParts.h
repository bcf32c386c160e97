// What the files of the orders share: OrderStatements.cpp (the statements
// and the reasons that name an order), Orders.cpp (the ranges in memory,
// and the plans of changes), OrderStore.cpp (reading and writing the
// counts), OrderRead.cpp (the entries, and the window at a position),
// OrderCheck.cpp and Rank.cpp (the rank of a key).
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Orders.h"

namespace vek::detail {

// ------------------------------------------------------------ reasons

bool BadRowId(const Table& t);
std::string OrderName(const Order& order);
bool BadRanges(const Table& t, const Order& order, const std::string& what);
bool BadGroups(const Table& t, const Order& order, const std::string& what);
bool TooFew(const Table& t, const Order& order);

// ---------------------------------------------------------- statements

inline std::size_t KeyCount(const Order& order) { return order.keyFields.size(); }

// Binds a boundary as ?1..?n (key columns) and ?n+1 (row id).
bool BindBoundary(sqlite3_stmt* stmt, const Order& order, const std::vector<KeyValue>& key, int64_t id);
// Binds a row of a range or group table, (lo, key columns, row id), as
// ?first.. .
bool BindRow(sqlite3_stmt* stmt, int first, const Order& order, int64_t lo, const std::vector<KeyValue>& key,
             int64_t id);
// The entry in the current row of stmt: key columns 0..n-1, row id at idColumn.
Entry RowEntry(sqlite3_stmt* stmt, const Order& order, int idColumn);
// Makes the texts of the order's statements that read, once.
bool Prepare(Table& t, Order& order);
// The statement, prepared from `sql` when it is not yet.
bool Ready(Table& t, Stmt& stmt, const std::string& sql);
// The statements that write the order's ranges, prepared on the first
// change: a table that is only read never needs them.
bool PrepareWrites(Table& t, Order& order);

// ------------------------------------------------------ ranges in memory

// The range holding 0-based position pos < count, its group's ranges read
// when it is in an unread group.
bool ReadRangeAt(Table& t, Order& order, int64_t pos, std::size_t& j);
// The range of entry e (CountedRanges::Locate), its group's ranges read
// when it is in an unread group.
bool ReadLocate(Table& t, Order& order, const Entry& e, std::size_t& j);
// Prepares the order's statements and reads its groups, when not yet.
bool LoadOrder(Table& t, Order& order);

// ------------------------------------------------------------- storing

// Reads the order's groups (or, in a file without groups, its ranges) and
// checks them; their counts add up to the record count.
bool Load(Table& t, Order& order);
// Reads the ranges of unread group j and puts them in its place.
bool ReadGroup(Table& t, Order& order, std::size_t j);

// ------------------------------------------------------------- reading

// Scan from the start of the order (fromKey null) or from the boundary
// (fromKey, fromId); with `withData` the record's bytes follow the row id.
bool ScanFrom(Table& t, Order& order, const std::vector<KeyValue>* fromKey, int64_t fromId, int64_t skip,
              int64_t limit, bool withData, const RowFn& row);

}  // namespace vek::detail
