// What the files of the views share: Views.cpp (the entry points),
// ViewPlan.cpp (the seek a view's conditions allow), ViewFill.cpp (reading
// a view's records) and ViewFollow.cpp (keeping it exact after changes).
#pragma once

#include <cstdint>
#include <string>

#include "Orders.h"
#include "Views.h"

namespace vek::detail {

// "view <number>", as reasons name a view.
std::string ViewName(int number);

// Splits the conditions into those a seek in the view's order answers and
// the rest.
void PlanSeek(Table& t, View& v);

// The positions (0-based) in the view's order between which the seek's
// records lie.
bool SeekBounds(Table& t, const View& v, int64_t& first, int64_t& end);

// The 0-based position of the first id of the view (one that holds row ids)
// not less than target.
bool LowerBound(Table& t, View& v, const Entry& target, int64_t& pos);

// Reads the records of the seeked part of the view's order, keeping those
// that satisfy the rest of the conditions.
bool Fill(Table& t, View& v, uint8_t (*progress)(void*, int64_t, int64_t), void* context);

}  // namespace vek::detail
