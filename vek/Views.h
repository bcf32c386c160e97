// Views: the records of a table that satisfy a list of conditions, in the
// order of one of its orders, with positions of their own.
//
// A view whose conditions are all answered by a seek in its order (equal on
// the leading key fields, then a range on the next one) is a slice of that
// order: its positions are the order's between two keys, found again
// through the order's counted ranges after every change. Nothing is kept but
// the keys.
//
// Any other view holds the row ids of its records in its order, in chunks
// of at most kMaxChunk ids with the start position of each chunk, filled by
// one read of the seeked part of the order. A change of the table moves one
// id in or out: its place is found by a binary search over the chunks and
// within one, comparing with the keys of the ids there (read by row id), so
// keeping a view exact reads some dozens of rows and never the table.
// Inside a batch each of these moves is logged, to be undone in reverse if
// the batch is rolled back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Format.h"
#include "VekTypes.h"

namespace vek::detail {

struct Table;

// One condition, checked and with its value as a key.
struct Condition {
  int field = 0;  // 1-based
  TViewOp op = 0;
  TFieldKind kind = 0;
  KeyValue key;       // the value as the orders sort it
  std::string bytes;  // a string's or char's bytes, for contains and starts with
};

// Row ids in chunks.
class IdList {
 public:
  int64_t Size() const { return size_; }
  uint32_t At(int64_t pos);
  void Insert(int64_t pos, uint32_t id);
  void Erase(int64_t pos);
  void PushBack(uint32_t id);
  void Clear();

  std::size_t ChunkCount() const { return chunks_.size(); }
  const std::vector<uint32_t>& Chunk(std::size_t c) const { return chunks_[c]; }
  int64_t StartOf(std::size_t c);

 private:
  std::size_t ChunkAt(int64_t pos);
  void Invalidate(std::size_t from) { startsValid_ = std::min(startsValid_, from); }

  std::vector<std::vector<uint32_t>> chunks_;
  std::vector<int64_t> starts_;
  std::size_t startsValid_ = 0;
  int64_t size_ = 0;
};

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

  // Otherwise its ids.
  IdList ids;
  bool stale = false;      // a failed write, or another program's change, left it unknown
  bool elsewhere = false;  // stale by another program's change
};

// One move of an id into or out of a view inside a batch.
struct ViewMove {
  int view = 0;
  bool in = false;
  int64_t pos = 0;
  uint32_t id = 0;
};

// Views of one table.
struct Views {
  std::vector<std::unique_ptr<View>> open;
  int next = VEK_FIRST_VIEW;
  std::vector<ViewMove> log;  // the moves of the batch under way
  bool anyIds = false;        // some view holds ids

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
// that holds row ids, order -1 and the row id.
bool PlaceOf(Table& t, int32_t index, int32_t position, int& order, std::size_t& pos, uint32_t& id);
// The number of records of a view.
bool CountOf(Table& t, View& v, int64_t& count);
// The 1-based position in view v (of an index order) of the first record
// whose key is not less than key.
bool FindInView(Table& t, View& v, const std::vector<KeyValue>& key, int32_t& position);

// After a change has been committed (or done inside a batch): the record of
// row id left the table (old* its key columns and bytes); was added (new*);
// or was put (both). Views that hold ids follow; any that cannot becomes
// stale. Slices are found again on their next use.
void ViewsAfterChange(Table& t, uint32_t id, const std::vector<KeyValue>* oldColumns,
                      const std::string* oldData, const std::vector<KeyValue>* newColumns,
                      void* const* newValues);
// The batch is over: forget its moves; or undo them, as it was rolled back.
void ViewsBatchEnded(Table& t);
void ViewsBatchRolledBack(Table& t);
// The table's state is unknown after a failed write: every view holding ids
// becomes stale; `elsewhere` when the table moved to a state another
// program committed, which the views do not follow.
void ViewsLost(Table& t, bool elsewhere = false);

}  // namespace vek::detail
