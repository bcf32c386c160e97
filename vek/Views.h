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

namespace vek::detail {

struct Table;

// The first index of each chunk of a chunked list, summed when asked for
// and kept until a chunk before them changes (Invalidate).
class ChunkStarts {
 public:
  // The first index of chunk c of `count` chunks, chunk i holding
  // sizeOf(i) items.
  template <class SizeOf>
  int64_t Of(std::size_t c, std::size_t count, SizeOf sizeOf) {
    if (valid_ <= c) {
      starts_.resize(count);
      std::size_t i = valid_;
      if (i == 0) {
        starts_[0] = 0;
        i = 1;
      }
      for (; i < count; ++i) starts_[i] = starts_[i - 1] + static_cast<int64_t>(sizeOf(i - 1));
      valid_ = count;
    }
    return starts_[c];
  }
  // The chunk of `count` (at least one) that holds index `at`.
  template <class SizeOf>
  std::size_t ChunkOf(int64_t at, std::size_t count, SizeOf sizeOf) {
    Of(count - 1, count, sizeOf);
    const auto end = starts_.begin() + static_cast<std::ptrdiff_t>(count);
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), end, at) - starts_.begin()) - 1;
  }
  // The first index of chunk c, summed already by Of or ChunkOf.
  int64_t operator[](std::size_t c) const { return starts_[c]; }
  void Invalidate(std::size_t from) { valid_ = std::min(valid_, from); }
  void Clear() {
    starts_.clear();
    starts_.shrink_to_fit();
    valid_ = 0;
  }

 private:
  std::vector<int64_t> starts_;
  std::size_t valid_ = 0;  // starts_ below it are summed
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
  void Invalidate(std::size_t from) { starts_.Invalidate(from); }

  std::vector<std::vector<uint32_t>> chunks_;
  ChunkStarts starts_;
  int64_t size_ = 0;
};

// Increasing positions (0-based, below 2^32) in chunks: each chunk keeps its
// first and last position and the gap from each to the next as a varint.
class PositionList {
 public:
  int64_t Size() const { return size_; }
  // The position at `index` (0-based, below Size()).
  uint32_t At(int64_t index);
  // How many positions are below `position`: the index it has or would have.
  int64_t CountBelow(uint32_t position);
  // Takes in a position that is not in the list yet; false when it is.
  bool Insert(uint32_t position);
  // Lets a position go; false when it is not in the list.
  bool Erase(uint32_t position);
  // Moves every position not below `from` by `by` (+1 or -1); a move down
  // needs from - 1 free.
  void Shift(uint32_t from, int32_t by);
  // Appends a position above every one held.
  void PushBack(uint32_t position);
  // Gives back the memory a series of PushBack left unused.
  void Trim();
  void Clear();

 private:
  struct Chunk {
    uint32_t first = 0, last = 0, count = 0;
    std::vector<uint8_t> gaps;  // count - 1 varints
  };
  std::size_t ChunkOf(int64_t index);
  std::size_t ChunkFor(uint32_t position) const;  // the first chunk whose last is not below position
  int64_t StartOf(std::size_t c);
  void Invalidate(std::size_t from) {
    starts_.Invalidate(from);
    cursor_.valid = false;
  }
  void Decode(const Chunk& chunk, std::vector<uint32_t>& out) const;
  static void Encode(const uint32_t* at, std::size_t n, Chunk& chunk);
  void Store(std::size_t c, const std::vector<uint32_t>& values);  // rewrites chunk c, splitting or merging

  std::vector<Chunk> chunks_;
  ChunkStarts starts_;  // the index of each chunk's first position
  int64_t size_ = 0;
  // Where the last At stopped, so that the next ones of a page go on from there.
  struct Cursor {
    bool valid = false;
    std::size_t chunk = 0, byte = 0;
    int64_t index = 0;  // within the chunk
    uint32_t value = 0;
  } cursor_;
  std::vector<uint32_t> scratch_;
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

  // Otherwise its records: by their positions in its order when it holds
  // many of the order's records (gaps of a few positions cost a byte
  // each), else by their row ids (4 bytes each, but read without the order).
  bool byPlace = false;
  PositionList places;
  IdList ids;
  bool stale = false;      // a failed write, or another program's change, left it unknown
  bool elsewhere = false;  // stale by another program's change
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
  // The count of an order's entries below an entry (from a range's
  // boundary, or from the start), by order: prepared on first use.
  struct CountQuery {
    std::string sql;
    Stmt stmt;
  };
  std::vector<std::unique_ptr<CountQuery>> countQueries;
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
// or was put (both). Views that hold positions follow; any that cannot
// becomes stale. Slices are found again on their next use.
void ViewsAfterChange(Table& t, uint32_t id, const std::vector<KeyValue>* oldColumns,
                      const std::string* oldData, const std::vector<KeyValue>* newColumns,
                      void* const* newValues);
// The batch is over: forget its moves; or undo them, as it was rolled back.
void ViewsBatchEnded(Table& t);
void ViewsBatchRolledBack(Table& t);
// The table's state is unknown after a failed write: every view holding
// positions becomes stale; `elsewhere` when the table moved to a state another
// program committed, which the views do not follow.
void ViewsLost(Table& t, bool elsewhere = false);

}  // namespace vek::detail
