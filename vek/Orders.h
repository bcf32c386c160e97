// Access by position: for each order in use the engine keeps the row ids in
// that order in memory (RowSeq), loaded from the SQLite index on first use
// and kept current by every add and delete. Until an order is needed deep
// inside, positions near its start are read with a short query (a window),
// and the table's own order needs no list at all while its gaps are known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Format.h"
#include "RowSeq.h"
#include "Sqlite.h"

namespace vek::detail {

struct Table;

// Positions below this are read with a short query while an order is not
// loaded; deeper ones load the order.
constexpr std::size_t kWindowReach = 5000;
constexpr int kWindowSize = 128;

struct Order {
  int index = 0;                        // its index number: 0 is the table's own order
  std::vector<int> keyFields;           // empty for the table's own order
  std::vector<std::size_t> keyColumns;  // where each key field is in Table::keyFields
  bool loaded = false;
  RowSeq ids;
  // Row ids of positions windowFirst.. (0-based), valid until a change.
  std::size_t windowFirst = 0;
  std::vector<uint32_t> window;
  Stmt scan;  // row ids in this order: LIMIT ?1 OFFSET ?2
  Stmt keys;  // this order's key values of row ?1

  void Unload() {
    loaded = false;
    ids.Clear();
    window.clear();
  }
};

// Reads the smallest and largest row id.
bool ReadBounds(Table& t);

// Starts the gap list afresh: known (and empty) only when there are none.
void ResetGaps(Table& t);
// Notes the deleted row id in the gap list, after ReadBounds.
void AddGap(Table& t, uint32_t id);

// The key values of row id in this order.
bool FetchKeys(const Order& order, uint32_t id, std::vector<KeyValue>& keys);

// Reads the whole order into memory; its length must be the record count.
bool Load(Table& t, Order& order);

// The row id at 0-based position pos < count of order `index`.
bool IdAt(Table& t, int index, std::size_t pos, uint32_t& id);

}  // namespace vek::detail
