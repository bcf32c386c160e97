// Views: the records of a table that satisfy a list of conditions, in the
// order of one of its orders, with positions of their own.
//
// A view whose conditions are all answered by a seek in its order (equal on
// the leading key fields, then a range on the next one) is a slice of that
// order: its positions are the order's between two keys, found again
// through the order's counted ranges after every change. Nothing is kept but
// the keys.
//
// Any other view is filled by reading the seeked part of its order (or, when
// its conditions need the records and the part is large, the table in row
// order and then the part of the index; see Fill) and holds its records in
// one of two ways, chosen by how many of the part's records it keeps:
// - most often by their positions in the order: an increasing list kept in
//   chunks as gaps between neighbours (one byte each while below 128, so a
//   view of every record costs about a byte a record). A change of the
//   table finds the record's position in each such order, by the order's
//   counted ranges and index seeks that count within one range, and the
//   view moves the positions after it by one and takes it in or lets it go;
// - when it keeps few (under one in kFewPlaces), by their row ids, in chunks
//   of at most kMaxChunk ids with the start index of each chunk: its pages
//   then read no entries of the order between its records. A change moves
//   one id in or out, its place found by a binary search over the chunks
//   and within one, comparing with the keys of the ids there (read by row
//   id).
// Either way keeping a view exact reads some dozens of rows and never the
// table. Inside a batch each of these steps is logged, to be undone in
// reverse if the batch is rolled back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Format.h"
#include "Sqlite.h"
#include "VekTypes.h"
#include "ViewConditions.h"
#include "ViewLists.h"

namespace vek::detail {

struct Table;

struct View {
  int number = 0;
  int index = 0;  // its order
  std::vector<Condition> conditions;
  std::vector<Condition> rest;  // those the seek does not answer

  // The seek: the keys between which the view's records lie in its order
  // (empty: from the start, to the end).
  bool none = false;            // the seek's bounds exclude everything
  std::vector<KeyValue> equal;  // the leading key fields' equal values
  bool hasFrom = false, hasBelow = false;
  KeyValue from, below;  // the range on the next key field: from <= k < below

  // A slice of the order (rest is empty): its first position and count,
  // valid while serial is the table's.
  bool slice = false;
  uint64_t serial = 0;
  bool known = false;
  int64_t first = 0, count = 0;

  // Otherwise its records: by their positions in its order when it holds
  // many of the order's records (gaps of a few positions cost a byte
  // each), else by their row ids (4 bytes each, but read without the order).
  bool byPlace = false;
  PositionList places;
  IdList ids;
  // Why a view that holds records no longer shows the table (until it is
  // closed): a failed write, another program's change, or a change it could
  // not follow (the reason of that failure in `staleReason`).
  enum class Stale : uint8_t { kNo, kFailedWrite, kElsewhere, kNotFollowed };
  Stale stale = Stale::kNo;
  std::string staleReason;
};

// One step of a view inside a batch: an id taken in or let go at an index, a
// position taken in or let go, or the positions from `pos` on moved by `by`.
struct ViewMove {
  enum Kind : uint8_t { kIdIn, kIdOut, kIn, kOut, kShift };
  int view = 0;
  Kind kind = kIn;
  int32_t by = 0;
  int64_t pos = 0;  // an id's index in the view; a position in the order
  uint32_t id = 0;
};

// Views of one table.
struct Views {
  std::vector<std::unique_ptr<View>> open;
  int next = VEK_FIRST_VIEW;
  std::vector<ViewMove> log;  // the moves of the batch under way
  bool anyIds = false;        // some view is not a slice: it holds ids or positions
  // The state of the SQL function with which SQLite counts the entries it
  // reads for a view being opened, registered on connection stepDb.
  struct StepState {
    void* filler = nullptr;  // the read under way
    int64_t place = 0;       // the position of the entry last counted
    bool cancelled = false;
  };
  StepState step;
  sqlite3* stepDb = nullptr;

  View* Find(int number) const;
  void Refresh();
};

bool IsViewNumber(int32_t number);

// The order or view `index` exists (views: open and not stale).
bool OrderOrViewInRange(Table& t, int32_t index);
// The view of number `index`, with the reason when it is not open or stale.
View* ViewOf(Table& t, int32_t index);
// The order a number shows: an index, or a view's order.
int OrderOf(Table& t, int32_t index);
// The row id at 1-based position of an order or view, checking the
// position against its count.
bool RowAt(Table& t, int32_t index, int32_t position, uint32_t& id);
// Where 1-based position of an order or view is, checking the position
// against its count: 0-based position pos of order `order`, or, for a view
// that holds row ids, order -1 and the row id. `sparse` (when given) tells
// whether the next positions of the view are apart in the order (a view
// that holds positions), so that reading the order's records from pos on
// would read many that the view does not show.
bool PlaceOf(Table& t, int32_t index, int32_t position, int& order, std::size_t& pos, uint32_t& id,
             bool* sparse = nullptr);
// The number of records of a view.
bool CountOf(Table& t, View& v, int64_t& count);
// The 1-based position in view v (of an index order) of the first record
// whose key is not less than key.
bool FindInView(Table& t, View& v, const std::vector<KeyValue>& key, int32_t& position);

// After a change has been committed (or done inside a batch): the record of
// row id left the table (old* its key columns and bytes); was added (new*);
// or was put (both). Views that hold records follow; any that cannot (a
// read that fails, memory that runs out) becomes stale with the reason.
// Slices are found again on their next use. It cannot fail.
void ViewsAfterChange(Table& t, uint32_t id, const std::vector<KeyValue>* oldColumns,
                      const std::string* oldData, const std::vector<KeyValue>* newColumns,
                      void* const* newValues) noexcept;
// The batch is over: forget its moves; or undo them, as it was rolled back
// (a view whose moves cannot be undone becomes stale).
void ViewsBatchEnded(Table& t) noexcept;
void ViewsBatchRolledBack(Table& t) noexcept;
// The table's state is unknown after a failed write: every view holding
// records becomes stale; `elsewhere` when the table moved to a state another
// program committed, which the views do not follow.
void ViewsLost(Table& t, bool elsewhere = false) noexcept;

}  // namespace vek::detail
