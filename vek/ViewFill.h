// One read of records for a view, shared by the two files that read:
// ViewFill.cpp (the seeked part of an index order, and the choice of read)
// and ViewFillRows.cpp (the table in row order).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "Errors.h"
#include "Sqlite.h"
#include "Table.h"
#include "Views.h"

namespace vek::detail {

// A view that keeps fewer than one in this many records of the part of the
// order it reads holds their row ids; any other their positions.
constexpr int64_t kFewPlaces = 16;

// The read that vek_view_step reports to, from construction to
// destruction (also when the read fails or throws).
class StepScope {
 public:
  StepScope(Views::StepState& state, void* filler) : state_(state) {
    state_ = Views::StepState{filler, 0, false};
  }
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;
  ~StepScope() { state_.filler = nullptr; }

 private:
  Views::StepState& state_;
};

using Clock = std::chrono::steady_clock;

// One read of records for a view: its progress, and the view's two lists
// filling side by side (the positions and, while they are few, the ids: the
// view keeps one of them when the read is over).
struct Filler {
  Table& t;
  View& v;
  uint8_t (*progress)(void*, int64_t, int64_t) = nullptr;
  void* context = nullptr;
  int64_t first = 0, total = 0;     // the part of the order read
  int64_t done = 0;                 // entries of the part read
  int64_t shown = 0, reported = 0;  // the progress: of total
  Clock::time_point last{};
  bool fewIds = true;

  bool Report() {
    last = Clock::now();
    reported = shown;
    return !progress || progress(context, shown, total) != 0 || Fail("opening the view was cancelled");
  }
  // Reports a hundredth of the read, or every 100 ms.
  bool Progress() {
    return (shown - reported < std::max<int64_t>(1, total / 100) &&
            Clock::now() - last < std::chrono::milliseconds(100)) ||
           Report();
  }
  // The record of row id at 0-based position `place` of the order is in the view.
  void Keep(int64_t id, int64_t place) {
    v.places.PushBack(static_cast<uint32_t>(place));
    if (!fewIds) return;
    if (v.ids.Size() + 1 >= std::max<int64_t>(1, total / kFewPlaces)) {
      fewIds = false;
      v.ids.Clear();
    } else {
      v.ids.PushBack(static_cast<uint32_t>(id));
    }
  }
  void Finish() {
    v.byPlace = !fewIds;
    if (v.byPlace)
      v.places.Trim();
    else
      v.places.Clear();
  }
};

// Reads the table in row order, in blocks of ranges of the order of adding
// of about kBlock records: SQLite tests the conditions on key columns; those

// Prepares a query that calls vek_view_step, registering it on the
// connection first when needed.
bool PrepareWithStep(Table& t, Stmt& stmt, const std::string& sql);

// The view of the order of adding, read from the table.
bool FillInRowOrder(Filler& f);

// A view in an index order whose conditions need the records: the table in
// row order, then the seeked part of the index alone (`indexSql`, with
// `seekParams` parameters).
bool FillThroughTable(Filler& f, const std::string& indexSql, int seekParams);

// The view of the order of adding when index `index` holds every field its
// conditions read.
bool FillInRowOrderByIndex(Filler& f, int index);

}  // namespace vek::detail
